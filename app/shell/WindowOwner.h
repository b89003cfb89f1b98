#pragma once

// Tells the X window manager which window a tool window belongs to, so that
// the mixer, the piano roll, plug-in windows and About stay above the main
// window when it is clicked (WM_TRANSIENT_FOR, as other Linux programs mark
// their dialogs and palettes), and marks the main window as a normal window:
// JUCE gives a window without the native title bar KDE's "override" type.
// Without an X display each call does nothing. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace WindowOwner
{
// Marks `window` as belonging to `owner`; both must be on the desktop.
void setOwner (juce::Component& window, juce::Component& owner);

// The X window `window` is marked as belonging to (0 when none), for tests.
unsigned long ownerOf (juce::Component& window);
unsigned long nativeId (juce::Component& window);

// Where the X server has the window's content on the screen; nothing without
// a display.
std::optional<juce::Rectangle<int>> contentBounds (juce::Component& window);
// Whether the X server shows the window (mapped, and its frame with it);
// nothing without a display or a native window.
std::optional<bool> isMapped (juce::Component& window);

// Gives the keyboard to `window` itself when a native window inside it (a
// plug-in's own editor) has it; true when it did.
bool takeKeys (juce::Component& window);
// The X window that has the keyboard (0 when none or without a display), for tests.
unsigned long keyboardWindow();

// Gives the window the window type of a normal application window.
void markNormal (juce::Component& window);
// The window's X window type atom's name (empty when none), for tests.
juce::String windowTypeOf (juce::Component& window);
} // namespace WindowOwner
