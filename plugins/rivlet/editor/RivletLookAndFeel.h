#pragma once

// The delay's look-and-feel: the family's defaults and the ticked knob the
// limiter draws, with no text-editor colours of its own.

#include "plugins/common/KitLookAndFeel.h"

class RivletLookAndFeel : public tolva::KitLookAndFeel
{
public:
    RivletLookAndFeel();

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
};
