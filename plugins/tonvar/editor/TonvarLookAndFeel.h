#pragma once

// The equaliser's look-and-feel: outline pills behind text buttons, its own
// switch rows and the 100-px ticked band knobs on the family's defaults. Slider
// properties read: "bipolar" (lit from the centre) and "dimmed".

#include "plugins/common/KitLookAndFeel.h"

class TonvarLookAndFeel : public tolva::KitLookAndFeel
{
public:
    TonvarLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
};
