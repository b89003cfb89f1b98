#pragma once

// The room-matching plug-in's look-and-feel, shared by several plug-ins: small
// and large knobs and accent switch rows on the family's defaults. Slider
// properties read: "small", "bipolar", "unit", "noName", "note".

#include "plugins/common/KitLookAndFeel.h"

class CorvaneLookAndFeel : public tolva::KitLookAndFeel
{
public:
    CorvaneLookAndFeel();

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
    juce::Font getPopupMenuFont() override;
};
