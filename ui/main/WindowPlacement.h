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

// Where a window's content goes so that the window, its frame `frame`
// included, lies inside the work area `area`: larger than the area it shrinks
// to fit, never below `minimum` (the content's least size); then it moves
// right and down until its frame's top left is inside, and left and up until
// it ends inside (as far as that keeps the top left inside: the title bar
// stays reachable even when the minimum is larger than the area).
juce::Rectangle<int> insideWorkArea (juce::Rectangle<int> content, juce::BorderSize<int> frame,
                                     juce::Rectangle<int> area, juce::Point<int> minimum);

// The frame the window has, or the one a window manager's title bar and
// borders are likely to give it while it has none yet (a window not yet shown
// learns its frame only when it is mapped): the frame its saved bounds
// recorded, else the main window's frame when it has a title bar, else 32 px
// above and 4 px around.
juce::BorderSize<int> likelyFrame (juce::Component& window, juce::Component* mainWindow);

// Opens the window with a 130 ms fade from 15 % and a scale of its content
// from 97 %, on the animation clock. Nothing moves while "ui.reduceMotion" is
// on or the window is not on the desktop: it simply appears.
void appear (juce::ResizableWindow& window);

// One step of that animation, `elapsedMs` after it began: the window's alpha
// and its content's scale. True while it still moves.
bool appearStep (juce::ResizableWindow& window, juce::Component* content, double elapsedMs);
} // namespace WindowPlacement
