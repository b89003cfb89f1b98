#pragma once

// The fonts every plug-in of the family draws with.
//
// The UI face (Inter) and the title face (Allura) are compiled into each
// plug-in, so text measures the same on every machine whatever fonts are
// installed.

#include <juce_graphics/juce_graphics.h>

namespace juce { class LookAndFeel; }

namespace tolva
{
/** A font of the kit's UI face at the given height (font-height units, not
    points), bold or regular; the extra kerning factor is applied only when it
    is greater than 0. */
juce::Font getFont (float height, bool bold = false, float extraKerning = 0.0f);

/** The kit's UI typeface (regular or bold), made once per process. */
juce::Typeface::Ptr getUiTypeface (bool bold);

/** A new typeface made from the embedded "Allura Regular" title font; an
    editor makes one at construction and keeps it for its lifetime. */
juce::Typeface::Ptr makeTitleTypeface();

/** Makes the kit's UI face the look-and-feel's default sans-serif face, so
    text that JUCE draws by itself (tooltips, pop-ups) matches getFont. */
void useKitTypeface (juce::LookAndFeel& lookAndFeel);
} // namespace tolva
