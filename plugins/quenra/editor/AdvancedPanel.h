#pragma once

// The advanced settings sheet that slides over Quenra's page (300 px wide):
// heading, the gate's labels and value texts, and two hints. Its switches,
// sliders and "Done" button are the editor's children placed on it. Message
// thread.

#include <juce_gui_basics/juce_gui_basics.h>

class AdvancedPanel : public juce::Component
{
public:
    void paint (juce::Graphics&) override;

    /** Written by the editor from the parameters. */
    juce::String thresholdText, floorText;
};
