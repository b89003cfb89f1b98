#pragma once

// The speech-isolation plug-in's look-and-feel: the family's defaults, with
// switch rows whose text and switch always take the full-size places, and the
// large ticked knob showing a whole percentage (with the "Denoise" knob's
// reduction in dB under its name). Message thread.

#include "plugins/common/KitLookAndFeel.h"

class QuenraLookAndFeel : public tolva::KitLookAndFeel
{
public:
    QuenraLookAndFeel();

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};
