#pragma once

// Patrel's look-and-feel: the family's knobs, sliders and buttons, its popup
// colours and fonts, and toggle buttons drawn as pill switches.

#include "plugins/common/lnf/CorvaneLookAndFeel.h"

namespace patrel::colours
{
inline const juce::Colour background { 0xff0b0b0d }, headerRule { 0xff2e2a22 }, headerDot { 0xff5c4a22 },
    bottomRule { 0xff26262c }, brightText { 0xffe6e6ea }, mutedText { 0xffa2a2ac }, greyText { 0xff8e8e98 },
    dimText { 0xff6e6e7c }, accent { 0xffe8b84a }, popup { 0xff141417 }, bubbleOutline { 0xff2a2a30 },
    meterTrough { 0xff08080a }, meterHot { 0xffff5a5a };
}

class PatrelLookAndFeel : public CorvaneLookAndFeel
{
public:
    PatrelLookAndFeel();

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
};
