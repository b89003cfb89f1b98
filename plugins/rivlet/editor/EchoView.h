#pragma once

// The picture of the delay: the dry signal and each repeat as a bar on a time
// axis, their heights in dB, with ducking shown as a hatched ghost of the
// unducked height. Small under the controls or large over the whole window.

#include <juce_gui_basics/juce_gui_basics.h>

class RivletProcessor;

class EchoView : public juce::Component
{
public:
    explicit EchoView (RivletProcessor&);

    /** Message thread. */
    void paint (juce::Graphics&) override;

    /** The number of time steps the axis shows for the current settings. */
    int getNumSteps() const;

    /** The feedback filters' mean gain per repeat over 100 Hz .. 8 kHz (1 when
        both are off). */
    static double filterLossPerRepeat (float lowCutHz, float highCutHz);

    /** The axis label of a time in ms. */
    static juce::String timeLabel (double ms);

    bool large = false;

private:
    void drawBar (juce::Graphics&, float x, float height, bool upward, juce::Colour, float ghost) const;

    RivletProcessor& processor;
    // Of the paint call in progress.
    float barWidth = 3.0f, centreY = 0.0f, bottomY = 0.0f;
    bool pingPong = false;
};
