#pragma once

// The fonts every plug-in of the family draws with.
//
// UI text is set in the look-and-feel's default sans-serif face: the kit sets
// no typeface of its own, so a host's or the system's choice of sans-serif
// applies. Only the title face (Allura) is compiled into each plug-in.

#include <juce_graphics/juce_graphics.h>

namespace tolva
{
/** A font of the default sans-serif face at the given height (font-height
    units, not points), style "Bold" or "Regular"; the extra kerning factor is
    applied only when it is greater than 0. Any thread. */
juce::Font getFont (float height, bool bold = false, float extraKerning = 0.0f);

/** A new typeface made from the embedded "Allura Regular" title font; an
    editor makes one at construction and keeps it for its lifetime. */
juce::Typeface::Ptr makeTitleTypeface();
} // namespace tolva
