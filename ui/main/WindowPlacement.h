#pragma once

// How the main window's other windows are placed and how they appear: the
// rule that keeps a fixed-size window its own size when its saved bounds
// carry another, and the short fade-and-scale with which a window opens.
// Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace WindowPlacement
{
// Where a window of its own fixed size (w, h) goes when its saved bounds put
// it at `saved`: the saved position, moved into `userArea` (the user area of
// the display that holds it) and never larger than that area.
juce::Rectangle<int> fixedSizeBounds (juce::Rectangle<int> saved, int w, int h, juce::Rectangle<int> userArea);

// Opens the window with a 130 ms fade from 15 % and a scale of its content
// from 97 %, on the animation clock. Nothing moves while "ui.reduceMotion" is
// on or the window is not on the desktop: it simply appears.
void appear (juce::ResizableWindow& window);

// One step of that animation, `elapsedMs` after it began: the window's alpha
// and its content's scale. True while it still moves.
bool appearStep (juce::ResizableWindow& window, juce::Component* content, double elapsedMs);
} // namespace WindowPlacement
