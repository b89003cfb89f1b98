#pragma once

// A translucent rectangle blended straight into the pixels of an ARGB
// software target, eight pixels at a time (four without AVX2). JUCE's
// renderer blends such a fill a pixel at a time; a tint over the whole
// lanes' area (a region's) cost a few ms a frame that way. Message thread
// (inside paint).

#include <juce_graphics/juce_graphics.h>

namespace TranslucentFill
{
/** Fills `area` with `colour` as g.fillRect (area) would, pixel for pixel
    (its edge columns' coverage, its blend), blending the inside in vectors
    when the target is an ARGB software image reached by a translation or
    an unturned scale (an interface scale) through a clip of rectangles and
    the area's top and bottom land on whole pixels of the target; any other
    case goes to g.fillRect. Sets g's colour. */
void fillRect (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

/** For the tests: false when the call would go to g.fillRect. */
bool blendsDirectly (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);
} // namespace TranslucentFill
