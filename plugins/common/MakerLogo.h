#pragma once

// The maker's logo in the editors' headers.

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolva
{
/** Where an 880-pixel-wide editor shows the logo: on its header divider,
    centred at x = 440. */
inline constexpr float makerLogoX = 424.5f, makerLogoY = 66.0f, makerLogoW = 31.0f, makerLogoH = 50.0f;

/** The logo outline, upright with y pointing down, built once per process. */
const juce::Path& getMakerLogoPath();

/** Draws the logo fitted (centred, proportions kept) into `area`, as a raised
    gold shape. Editors of other widths pass their own rectangle. */
void drawMakerLogo (juce::Component& editor, juce::Graphics& g,
                    juce::Rectangle<float> area = { makerLogoX, makerLogoY, makerLogoW, makerLogoH });
} // namespace tolva
