#pragma once

// What the X server says of a test's windows: where their content is, how the
// window manager stacks them, and what they show on the screen (a plug-in's
// own native window inside ours included, which JUCE's snapshots cannot see).
// Header-only; the test links X11. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Xlib's event names would hide JUCE's classes of the same names.
#undef KeyPress
#undef KeyRelease

#include <optional>
#include <vector>

namespace xwindows
{
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A connection of the test's own to the display, closed with the object. */
struct Display
{
    Display() : display (XOpenDisplay (nullptr)) {}
    ~Display()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    ::Display* display;
    JUCE_DECLARE_NON_COPYABLE (Display)
};

/** The values of a window's property of 32-bit items (empty when it has none). */
inline std::vector<unsigned long> longs (::Display* display, ::Window window, const char* name)
{
    std::vector<unsigned long> values;
    const auto atom = XInternAtom (display, name, True);
    if (atom == None)
        return values;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, window, atom, 0, 4096, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success
        && data != nullptr)
    {
        if (format == 32)
            for (unsigned long i = 0; i < items; ++i)
                values.push_back (reinterpret_cast<unsigned long*> (data)[i]);
        XFree (data);
    }
    return values;
}

inline ::Window nativeWindow (juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

/** The content's bounds on the screen as the X server has them. */
inline juce::Rectangle<int> realBounds (juce::Component& window)
{
    const auto handle = nativeWindow (window);
    Display d;
    if (handle == 0 || d.display == nullptr)
        return {};
    ::Window root = 0, child = 0;
    int x = 0, y = 0, rx = 0, ry = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry (d.display, handle, &root, &x, &y, &w, &h, &border, &depth);
    XTranslateCoordinates (d.display, handle, root, 0, 0, &rx, &ry, &child);
    return { rx, ry, (int) w, (int) h };
}

/** Whether the X server shows the window (the window manager has mapped it);
    nothing when the server cannot say. */
inline std::optional<bool> isViewable (juce::Component& window)
{
    const auto handle = nativeWindow (window);
    Display d;
    XWindowAttributes attributes {};
    if (d.display == nullptr || handle == 0 || XGetWindowAttributes (d.display, handle, &attributes) == 0)
        return std::nullopt;
    return attributes.map_state == IsViewable;
}

/** The managed windows from the bottom of the stack to its top, as the window
    manager lists them (_NET_CLIENT_LIST_STACKING). */
inline std::vector<unsigned long> stacking()
{
    Display d;
    if (d.display == nullptr)
        return {};
    return longs (d.display, DefaultRootWindow (d.display), "_NET_CLIENT_LIST_STACKING");
}

/** Where a window is in the stack (higher is nearer the top); -1 when not listed. */
inline int stackPosition (juce::Component& window)
{
    const auto list = stacking();
    const auto handle = (unsigned long) nativeWindow (window);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == handle)
            return (int) i;
    return -1;
}

/** What the window shows on the screen, its child windows included; what of
    it lies off the screen stays black. */
inline juce::Image grab (juce::Component& window)
{
    const auto handle = nativeWindow (window);
    Display d;
    if (handle == 0 || d.display == nullptr)
        return {};
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (d.display, handle, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0)
        return {};
    ::Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates (d.display, handle, DefaultRootWindow (d.display), 0, 0, &rx, &ry, &child);
    const juce::Rectangle<int> onRoot (rx, ry, attributes.width, attributes.height);
    const auto visible = onRoot.getIntersection ({ 0, 0, DisplayWidth (d.display, DefaultScreen (d.display)),
                                                   DisplayHeight (d.display, DefaultScreen (d.display)) });
    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, true);
    if (visible.isEmpty())
        return image;
    auto* shot = XGetImage (d.display, handle, visible.getX() - rx, visible.getY() - ry, (unsigned int) visible.getWidth(),
                            (unsigned int) visible.getHeight(), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    for (int y = 0; y < visible.getHeight(); ++y)
        for (int x = 0; x < visible.getWidth(); ++x)
        {
            const auto p = XGetPixel (shot, x, y);
            image.setPixelAt (visible.getX() - rx + x, visible.getY() - ry + y,
                              juce::Colour ((juce::uint8) ((p & shot->red_mask) >> 16), (juce::uint8) ((p & shot->green_mask) >> 8),
                                            (juce::uint8) (p & shot->blue_mask)));
        }
    XDestroyImage (shot);
    return image;
}

/** The native window deepest inside `window` along its largest mapped
    children (an embedded plug-in editor's own window); the window itself
    when it has none. */
inline unsigned long deepestChild (unsigned long window)
{
    Display d;
    if (d.display == nullptr || window == 0)
        return window;
    for (;;)
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (d.display, window, &root, &parent, &children, &count) == 0)
            return window;
        ::Window best = 0;
        long bestArea = 0;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes a {};
            if (XGetWindowAttributes (d.display, children[i], &a) != 0 && a.map_state == IsViewable
                && (long) a.width * a.height > bestArea)
            {
                best = children[i];
                bestArea = (long) a.width * a.height;
            }
        }
        if (children != nullptr)
            XFree (children);
        if (best == 0 || bestArea <= 4)
            return window;
        window = best;
    }
}

/** The window that has the keyboard (0 for none). */
inline unsigned long focusWindow()
{
    Display d;
    if (d.display == nullptr)
        return 0;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus (d.display, &focus, &revert);
    return focus == PointerRoot ? 0 : focus;
}

/** Gives the keyboard to a window, as a click into it does. */
inline void setFocus (unsigned long window)
{
    Display d;
    if (d.display == nullptr)
        return;
    XSetInputFocus (d.display, window, RevertToParent, CurrentTime);
    XSync (d.display, False);
}

/** Presses and releases a key as the keyboard does (the XTEST extension: the
    test links Xtst), to whichever window has the keyboard. */
inline void pressKey (unsigned long keysym)
{
    Display d;
    if (d.display == nullptr)
        return;
    const auto code = XKeysymToKeycode (d.display, (KeySym) keysym);
    XTestFakeKeyEvent (d.display, code, True, 0);
    XTestFakeKeyEvent (d.display, code, False, 0);
    XSync (d.display, False);
}

/** Moves the pointer to a point of the screen as the mouse does (the XTEST
    extension: the test links Xtst). */
inline void movePointer (juce::Point<int> screen)
{
    Display d;
    if (d.display == nullptr)
        return;
    XTestFakeMotionEvent (d.display, -1, screen.x, screen.y, 0);
    XSync (d.display, False);
}

/** Presses and releases a mouse button where the pointer is, as the mouse does. */
inline void clickPointer (unsigned int button = 1)
{
    Display d;
    if (d.display == nullptr)
        return;
    XTestFakeButtonEvent (d.display, button, True, 0);
    XTestFakeButtonEvent (d.display, button, False, 0);
    XSync (d.display, False);
}

/** Writes an image as a PNG file (for looking at). */
inline void savePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace xwindows
