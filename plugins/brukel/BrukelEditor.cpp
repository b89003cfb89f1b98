/*
 * Sets the editor to 820 by 524 pixels and paints it one dark colour.
 */
#include "plugins/brukel/BrukelEditor.h"
#include "plugins/brukel/BrukelProcessor.h"

BrukelEditor::BrukelEditor (BrukelProcessor& p) : juce::AudioProcessorEditor (p) { setSize (820, 524); }
void BrukelEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff0b0b0d)); }
