#include "plugins/corvane/editor/CorvaneEditor.h"

CorvaneEditor::CorvaneEditor (CorvaneProcessor& p) : juce::AudioProcessorEditor (p), processor (p) { setSize (760, 620); }
CorvaneEditor::~CorvaneEditor() = default;
void CorvaneEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff0b0b0d)); }
