#pragma once

// How the program's menus show under a window manager, and where a context
// menu opens.
//
// JUCE (7.0.5, X11) closes every open menu when one of the program's framed
// windows gets a configure event, taking it for the user dragging the title
// bar. Under a window manager such events come without any move: JUCE itself
// sends a window's unchanged bounds again whenever it repaints after three
// seconds of rest (its drawing buffer is dropped meanwhile), and the window
// manager answers every such request with a configure event. A menu opened
// from a window that had rested (the piano roll, mostly) was gone within a
// tenth of a second. JUCE does this only to menus in windows it made as
// "temporary"; `keepOpen` makes the menu's window again without that mark
// and keeps it out of the window manager's hands itself (override-redirect,
// as before), and closes the menu only when one of the program's framed
// windows really moves or changes size. The look-and-feel calls it for every
// menu window. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace MenuWindows
{
/** Makes a menu window just made by JUCE (not yet shown) one that no
    window-manager event closes; nothing for a menu inside a component. */
void keepOpen (juce::Component& menuWindow);

/** Options for a context menu: it opens at the pointer, for `target` (the
    element clicked, whose look and scale it takes). */
juce::PopupMenu::Options atPointer (juce::Component& target);
} // namespace MenuWindows
