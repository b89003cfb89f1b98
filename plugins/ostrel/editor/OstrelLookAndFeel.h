#pragma once

// The limiter's look-and-feel: the family's defaults and its ticked knob, with
// no text-editor colours of its own.

#include "plugins/common/KitLookAndFeel.h"

class OstrelLookAndFeel : public tolva::KitLookAndFeel
{
public:
    OstrelLookAndFeel();

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
};
