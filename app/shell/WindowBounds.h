#pragma once

// The text in which windows keep their state and bounds in the settings store:
// the window's state text (the window keeper's, which reads JUCE's too), "|",
// then the content's x, y, width and height on the screen separated by single
// blanks.

#include <juce_gui_basics/juce_gui_basics.h>

namespace WindowBounds
{
juce::String toString (juce::DocumentWindow& window);

// Four numbers x, y, width, height split at commas, semicolons or white space;
// a missing piece or one that is not a number reads as 0.
juce::Rectangle<int> parse (const juce::String& text);

// Where a saved full-screen state puts the window on a display whose user area
// is `area`: the saved bounds, unless their centre is off the area or they are
// narrower than 400 (then at most 1400 x 900, 80 smaller than the area, centred).
juce::Rectangle<int> fullScreenBoundsWithin (juce::Rectangle<int> saved, juce::Rectangle<int> area);

// Applies a bounds text; true when it changed the window. A plain state puts
// the window's content exactly at the saved bounds (WindowKeeper::restore); a
// full-screen one ("fs ...") is placed on its display and made full screen.
bool apply (juce::DocumentWindow& window, const juce::String& text);
} // namespace WindowBounds
