#pragma once

// Keys an editor of ours does not take, handed to the program it is embedded
// in. On Linux a host shows a plug-in's editor as an X window of the plug-in's
// own, embedded in one of the host's; once a control of the editor has the
// keyboard the X server sends every key to the plug-in's window, and a key
// nobody in the editor wants (Space, the host's transport) would end there.
// Message thread throughout.

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolva::hostkeys
{
/** Sends `key` (pressed and released) to the top window of the other program
    that `c`'s native window is embedded in, as the X server would have sent it
    there. False when `c`'s window is not embedded in another's (a window of
    its own on the desktop) or the key has no key on the keyboard. */
bool handToHost (juce::Component& c, const juce::KeyPress& key);
} // namespace tolva::hostkeys
