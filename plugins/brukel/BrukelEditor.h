/*
 * Declares a plug-in editor that needs just the processor's forward declaration.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class BrukelProcessor;

class BrukelEditor : public juce::AudioProcessorEditor
{
public:
    explicit BrukelEditor (BrukelProcessor&);
    void paint (juce::Graphics&) override;
};
