#pragma once

// The small desktop services the workstation's windows use, as they exist on
// Linux with JUCE 7:
// - dark title bars: the window manager draws native title bars in its own
//   colours, so while dark title bars are installed our document windows use
//   JUCE's own title bar, drawn in the theme's colours;
// - the side mouse buttons: JUCE 7's X11 layer drops buttons 8 and 9 before any
//   component sees them, so the hook reports that it is not in place and the
//   caller reads them itself (platform/SideButtons.h);
// - tool cursors: a provider of cursor images per kind and size, turned into
//   JUCE mouse cursors once per kind and size;
// - closing the sending side of a socket before it is closed.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace platform::ShellSupport
{
// Dark title bars. Colours: caption 0xFF0F0F12, text 0xFFE6E6EA, border 0xFF222228.
void installDarkTitleBars();
void removeDarkTitleBars();

// Gives a document window the title bar that matches the current choice.
void applyTitleBar (juce::DocumentWindow& window);

inline const juce::Colour titleBarColour { 0xff0f0f12 };
inline const juce::Colour titleTextColour { 0xffe6e6ea };
inline const juce::Colour titleBorderColour { 0xff222228 };

// Side buttons: (button 1 or 2, down, ctrl, shift, alt) -> used. Always false
// on Linux (see above); an empty handler removes nothing and returns false.
using SideButtonHandler = std::function<bool (int, bool, bool, bool, bool)>;
bool setMessageHook (SideButtonHandler handler);

// Cursor images: kind 0..8 (arrow, I-beam, cross, hand, west-east, north-south,
// move, NW-SE, NE-SW) and size in pixels -> image with its hot spot.
struct CursorImage
{
    juce::Image image;
    juce::Point<int> hotSpot;
};
using CursorProvider = std::function<CursorImage (int kind, int sizePixels)>;

// Installs (or, when empty, removes) the provider; true while one is set.
// Removing it drops every cursor made from it.
bool setCursorProvider (CursorProvider provider);

// The cursor of a kind at a size: the provider's image when it gives one, else
// the standard cursor JUCE offers for that kind. Message thread.
juce::MouseCursor cursorFor (int kind, int sizePixels);

// The cursor size for windows on the given display: 32 at 100 %, scaled with it.
int cursorSizeFor (const juce::Displays::Display* display);

// Shuts down the sending side of a socket; -1 does nothing. Any thread.
void shutdownSend (int socket);
} // namespace platform::ShellSupport
