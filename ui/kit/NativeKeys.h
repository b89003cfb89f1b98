#pragma once

// The window system sends keys to the native window that has its focus. A
// plug-in's own editor is a native window inside ours, and once clicked it
// keeps the focus, also while the user works the header and menus we draw
// around it: the arrow keys and Return meant for a menu would reach the
// plug-in (and switch its controls). Taking the keys back gives the focus to
// our window itself. The program plugs in the window system's call; without
// one nothing happens. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace NativeKeys
{
// Gives the keyboard to `window` itself when a native window inside it has
// it; true when it did.
inline std::function<bool (juce::Component& window)> takeFromInside;

// The same for the window a component lies in.
inline bool takeFor (juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    return top != nullptr && takeFromInside != nullptr && takeFromInside (*top);
}

// Keeps the window manager from giving `window` (on the desktop) the keyboard
// when it is clicked or opened: only the program, or a plug-in's own window
// inside it, takes it (their X call). A window manager that gives a clicked
// window the keyboard takes it from the plug-in's window inside (a window's
// keyboard goes to its frame's client first), and JUCE in the plug-in, told
// it lost and got the keyboard back, hands its focus back to the control it
// had before: the text field just clicked never saw a key. Left alone, the
// keyboard stays with the window that had it (the workstation's keys work
// over a plug-in that takes none) until the plug-in asks for it. True when
// the window system took the change.
bool leaveKeysToTheProgram (juce::Component& window);
} // namespace NativeKeys
