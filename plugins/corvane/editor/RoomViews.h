#pragma once

// The pictures of Corvane's editor: the impulse response as a level envelope
// (direct sound, early part and late part), and the detail panels (reverberation
// time per octave band, the tone-match curve). Message thread; they read the
// processor through its copy functions only.

#include "plugins/corvane/CorvaneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ImpulseView : public juce::Component
{
public:
    explicit ImpulseView (CorvaneProcessor& p) : processor (p) {}

    /** Takes a new impulse when its version changed (the editor's timer). */
    void update();
    void paint (juce::Graphics&) override;

    const std::vector<float>& getEnvelope() const noexcept { return envelope; }

private:
    CorvaneProcessor& processor;
    int lastVersion = -1;
    double rate = 48000.0;
    int earlyEnd = 0;
    std::vector<float> envelope; // dB per 2 ms window, 0 at the peak
};

class DetailView : public juce::Component
{
public:
    explicit DetailView (CorvaneProcessor& p) : processor (p) {}
    void paint (juce::Graphics&) override;

private:
    CorvaneProcessor& processor;
};
