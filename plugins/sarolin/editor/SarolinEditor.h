#pragma once

#include "plugins/sarolin/SarolinProcessor.h"

class SarolinEditor : public juce::AudioProcessorEditor
{
public:
    explicit SarolinEditor (SarolinProcessor& p) : juce::AudioProcessorEditor (p) { setSize (760, 496); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff0b0b0d)); }
};
