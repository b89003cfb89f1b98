// JUCE's X11 layer gives its declarations (its display connection) only with
// this set, before its headers are first included: no precompiled header here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/kit/NativeKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace NativeKeys
{
bool leaveKeysToTheProgram (juce::Component& window)
{
    auto* peer = window.isOnDesktop() ? window.getPeer() : nullptr;
    auto* system = juce::XWindowSystem::getInstance();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (peer == nullptr || display == nullptr)
        return false;
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    auto* x = juce::X11Symbols::getInstance();

    juce::XWindowSystemUtilities::ScopedXLock lock;
    // The "no input" model of the window managers' conventions (ICCCM 4.1.7):
    // no input hint, and no WM_TAKE_FOCUS among the window's protocols (JUCE
    // answers that one by giving the window the keyboard itself).
    auto* hints = x->xGetWMHints (display, handle);
    if (hints == nullptr)
        hints = x->xAllocWMHints();
    if (hints == nullptr)
        return false;
    hints->flags |= InputHint;
    hints->input = False;
    x->xSetWMHints (display, handle, hints);
    x->xFree (hints);

    const auto protocols = x->xInternAtom (display, "WM_PROTOCOLS", False);
    auto closing = x->xInternAtom (display, "WM_DELETE_WINDOW", False);
    x->xChangeProperty (display, handle, protocols, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*> (&closing), 1);
    x->xFlush (display);
    return true;
}
} // namespace NativeKeys
