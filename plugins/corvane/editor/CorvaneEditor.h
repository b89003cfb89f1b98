#pragma once

#include "plugins/corvane/CorvaneProcessor.h"

class CorvaneEditor : public juce::AudioProcessorEditor
{
public:
    explicit CorvaneEditor (CorvaneProcessor&);
    ~CorvaneEditor() override;
    void paint (juce::Graphics&) override;

private:
    CorvaneProcessor& processor;
};
