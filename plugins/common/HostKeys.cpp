// JUCE's X11 layer declares its symbol loader only with this set, before its
// headers are first included: no precompiled header for this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugins/common/HostKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolva::hostkeys
{
#if JUCE_LINUX
namespace
{
// The X server's event types (Xlib's KeyPress clashes with JUCE's and is
// undefined by JUCE's headers).
constexpr int xKeyPress = 2;
constexpr int xKeyRelease = 3;

// The key symbol of a JUCE key code as JUCE's X layer makes it: keys off the
// character keys (and the control characters Return, Escape, Tab, Backspace)
// are the low byte of their 0xff00 symbols, letters their capital.
KeySym symbolOf (const juce::KeyPress& key)
{
    constexpr int extended = 0x10000000;
    const auto code = key.getKeyCode();
    if ((code & extended) != 0)
        return (KeySym) (0xff00 | (code & 0xff));
    if (code < 0x20 || code == 0x7f)
        return (KeySym) (0xff00 | code);
    if (code >= 'A' && code <= 'Z')
        return (KeySym) (code - 'A' + 'a');
    if (code < 0x100)
        return (KeySym) code;
    return (KeySym) (0x01000000 | code);
}

unsigned int stateOf (const juce::ModifierKeys& m)
{
    unsigned int state = 0;
    if (m.isShiftDown())
        state |= ShiftMask;
    if (m.isCtrlDown())
        state |= ControlMask;
    if (m.isAltDown())
        state |= Mod1Mask;
    return state;
}

::Window parentOf (::Display* display, ::Window w, ::Window& root)
{
    ::Window parent = 0, *children = nullptr;
    unsigned int count = 0;
    auto* x = juce::X11Symbols::getInstance();
    if (x->xQueryTree (display, w, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        x->xFree (children);
    return parent;
}

bool isClientWindow (::Display* display, ::Window w)
{
    auto* x = juce::X11Symbols::getInstance();
    const auto wmState = x->xInternAtom (display, "WM_STATE", True);
    if (wmState == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    x->xGetWindowProperty (display, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data);
    if (data != nullptr)
        x->xFree (data);
    return type != None;
}

// The top window of the program `own` is embedded in: the first window above
// it that a window manager manages, or (with none) the one just under the
// root. None when `own` is a top window itself.
::Window hostWindowOf (::Display* display, ::Window own)
{
    ::Window root = 0;
    if (isClientWindow (display, own))
        return 0;
    auto w = parentOf (display, own, root);
    if (w == 0 || w == root)
        return 0;
    for (;;)
    {
        if (isClientWindow (display, w))
            return w;
        const auto parent = parentOf (display, w, root);
        if (parent == 0)
            return 0;
        if (parent == root)
            return w;
        w = parent;
    }
}
} // namespace

bool handToHost (juce::Component& c, const juce::KeyPress& key)
{
    auto* peer = c.getPeer();
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || system == nullptr || system->getDisplay() == nullptr)
        return false;
    auto* display = system->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto own = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    const auto host = hostWindowOf (display, own);
    const auto keycode = x->xKeysymToKeycode (display, symbolOf (key));
    if (host == 0 || keycode == 0)
        return false;

    XEvent event {};
    auto& k = event.xkey;
    k.display = display;
    k.window = host;
    k.root = DefaultRootWindow (display);
    k.subwindow = None;
    k.time = CurrentTime;
    k.same_screen = True;
    k.keycode = keycode;
    k.state = stateOf (key.getModifiers());
    // To the program that made the window only: nobody else (the window
    // manager) takes a key meant for it. Released at once: a host that counts
    // the keys held down sees this one go up again.
    for (const auto type : { xKeyPress, xKeyRelease })
    {
        k.type = type;
        x->xSendEvent (display, host, False, NoEventMask, &event);
    }
    x->xFlush (display);
    return true;
}
#else
bool handToHost (juce::Component&, const juce::KeyPress&) { return false; }
#endif
} // namespace tolva::hostkeys
