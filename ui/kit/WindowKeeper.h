#pragma once

// Keeps a window where the user put it. On Linux a window manager that draws
// frames places a newly mapped window's frame, not its content, at the
// position asked for, and JUCE does not always hear where the content went;
// the window then creeps down by its title bar each time it is shown again,
// its minimum counts the frame as content, and menus open a row off the
// pointer. The keeper remembers the content's bounds while the window shows,
// puts the window back there once the frame is known after every showing, and
// keeps the size limits those of the content. Without a window manager it has
// nothing to correct.
//
// The state text is the content's bounds on the screen, "x y w h", with "fs "
// before them while full screen and " frame t l b r" after them when the
// frame is known: the form JUCE's own window state text has, so texts saved
// by either read back in both. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace WindowKeeper
{
struct State
{
    juce::Rectangle<int> bounds;   // the content's bounds on the screen
    bool fullScreen = false;
    std::optional<juce::BorderSize<int>> frame;
};

// The state text of the window (see above). A hidden window that is kept
// gives the bounds it had when it was last shown.
juce::String stateText (juce::ResizableWindow& window);

// Reads a state text; nothing when it holds fewer than four numbers or an
// empty size.
std::optional<State> parse (const juce::String& text);
juce::String format (const State& state);

// Puts the window at a saved state: its content at exactly the saved bounds,
// kept at least as large as the window's minimum and moved onto a display when
// it would lie (almost) off every display. Keeps the window (below). False,
// and the window untouched, when the text is not a state.
bool restore (juce::ResizableWindow& window, const juce::String& text);

// A display as the placement sees it: all of it, and the part windows may
// take (without the panels).
struct Screen
{
    juce::Rectangle<int> totalArea, userArea;
};

// Where restore() puts saved content bounds on these displays: where they
// were while at least 32 x 32 pixels of them lie on the displays' user areas;
// otherwise on the display they overlap most (the last one when they overlap
// none, as a window saved on a screen that is gone), shrunk to fit its user
// area and moved into it by as little as it takes.
juce::Rectangle<int> placeOnScreens (juce::Rectangle<int> bounds, const std::vector<Screen>& screens);

// Starts keeping the window: its size limits, as set when this is called, are
// taken as limits of the content; every showing ends with the content where it
// was last. Calling it again for a kept window does nothing more.
void keep (juce::ResizableWindow& window);
bool isKept (const juce::Component& window);
// True while a kept window just shown waits to be put back in its place.
bool isSettling (const juce::Component& window);

// The least size of a window's content: a kept window's limits as the program
// set them (the keeper adds the frame to the window's own); the constrainer's
// minimum for a window not kept.
juce::Rectangle<int> contentMinimum (juce::ResizableWindow& window);

// The frame the window manager gives the window: the one it has, or, while
// it has none yet (not mapped since it was made), the one its restored state
// text recorded. Nothing when neither is known.
std::optional<juce::BorderSize<int>> expectedFrame (juce::ResizableWindow& window);

// The bounds a kept window's content is brought back to (its bounds when not kept).
juce::Rectangle<int> wantedBounds (juce::ResizableWindow& window);

// Run each time a kept window is shown: the program marks it there as one of
// its main window's (so the window manager keeps it above that). Empty: nothing.
extern std::function<void (juce::ResizableWindow&)> onShown;

// Where the window system really has a window's content (JUCE's own idea can
// lag behind when a window manager moves a frame without telling the content).
// Empty: JUCE's bounds are taken.
extern std::function<std::optional<juce::Rectangle<int>> (juce::Component&)> actualBounds;

// Whether the window manager has mapped the window, that is placed it and
// shown it: until then the window system still has it where the program
// put it, and JUCE may already know its frame from an earlier showing, so
// nothing it reports yet is the window manager's answer. Empty, or nothing
// from it: the window is taken as placed once its frame is known.
extern std::function<std::optional<bool> (juce::Component&)> isMapped;
} // namespace WindowKeeper
