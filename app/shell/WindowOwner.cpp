/*
 * Reads and changes X window properties, geometry and keyboard focus for JUCE components, through
 * Xlib functions looked up at run time. A call first turns its component into a native window
 * handle, then opens a short-lived connection that closes when the function returns. A zero handle
 * or a null display ends the call early with an empty result. The function table is shared by all
 * connections and loaded once, on first use.
 */
#include "app/shell/WindowOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

namespace WindowOwner
{
namespace
{
// The X library is loaded at run time, as JUCE loads it: the program does not
// link it, and without it (or without a display) every call does nothing.
struct Xlib
{
    // Must stay the first member: members are initialised in order of declaration, and each lookup
    // below reads this handle.
    void* handle = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    template <typename F>
    F find (const char* name) const { return handle != nullptr ? reinterpret_cast<F> (dlsym (handle, name)) : nullptr; }

    decltype (&::XOpenDisplay) openDisplay = find<decltype (&::XOpenDisplay)> ("XOpenDisplay");
    decltype (&::XCloseDisplay) closeDisplay = find<decltype (&::XCloseDisplay)> ("XCloseDisplay");
    decltype (&::XSetTransientForHint) setTransientFor = find<decltype (&::XSetTransientForHint)> ("XSetTransientForHint");
    decltype (&::XGetTransientForHint) getTransientFor = find<decltype (&::XGetTransientForHint)> ("XGetTransientForHint");
    decltype (&::XInternAtom) internAtom = find<decltype (&::XInternAtom)> ("XInternAtom");
    decltype (&::XChangeProperty) changeProperty = find<decltype (&::XChangeProperty)> ("XChangeProperty");
    decltype (&::XGetWindowProperty) getWindowProperty = find<decltype (&::XGetWindowProperty)> ("XGetWindowProperty");
    decltype (&::XGetAtomName) getAtomName = find<decltype (&::XGetAtomName)> ("XGetAtomName");
    decltype (&::XFree) release = find<decltype (&::XFree)> ("XFree");
    decltype (&::XFlush) flush = find<decltype (&::XFlush)> ("XFlush");
    decltype (&::XGetGeometry) getGeometry = find<decltype (&::XGetGeometry)> ("XGetGeometry");
    decltype (&::XTranslateCoordinates) translate = find<decltype (&::XTranslateCoordinates)> ("XTranslateCoordinates");
    decltype (&::XGetInputFocus) getInputFocus = find<decltype (&::XGetInputFocus)> ("XGetInputFocus");
    decltype (&::XSetInputFocus) setInputFocus = find<decltype (&::XSetInputFocus)> ("XSetInputFocus");
    decltype (&::XQueryTree) queryTree = find<decltype (&::XQueryTree)> ("XQueryTree");
    decltype (&::XGetWindowAttributes) getAttributes = find<decltype (&::XGetWindowAttributes)> ("XGetWindowAttributes");

    // A single missing function counts as no library at all, so code that has a display can call
    // any of these pointers without testing it.
    bool complete() const
    {
        return openDisplay && closeDisplay && setTransientFor && getTransientFor && internAtom && changeProperty
            && getWindowProperty && getAtomName && release && flush && getGeometry && translate && getInputFocus
            && setInputFocus && queryTree && getAttributes;
    }

    static const Xlib& get()
    {
        // Xlib has no destructor that unloads the library, so the function pointers stay valid
        // until the process ends.
        static const Xlib lib;
        return lib;
    }
};

// A connection of our own: the properties live on the server, so it does not
// matter that JUCE's own connection made the windows.
struct Connection
{
    // Declared before the display, whose initialiser uses it.
    const Xlib& x = Xlib::get();
    Display* display = x.complete() ? x.openDisplay (nullptr) : nullptr;
    ~Connection()
    {
        if (display != nullptr)
            x.closeDisplay (display);
    }
};

Window handleOf (juce::Component& c)
{
    // A child component can have a peer too, that of the window it sits in. The desktop test keeps
    // such a child from being taken for the whole window.
    auto* peer = c.isOnDesktop() ? c.getPeer() : nullptr;
    return peer != nullptr ? (Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}
} // namespace

unsigned long nativeId (juce::Component& window)
{
    return handleOf (window);
}

void setOwner (juce::Component& window, juce::Component& owner)
{
    const auto child = handleOf (window), parent = handleOf (owner);
    if (child == 0 || parent == 0 || child == parent)
        return;
    Connection x;
    if (x.display == nullptr)
        return;
    x.x.setTransientFor (x.display, child, parent);
    // Xlib buffers requests, so the change is pushed to the server at once.
    x.x.flush (x.display);
}

unsigned long ownerOf (juce::Component& window)
{
    const auto child = handleOf (window);
    Connection x;
    if (child == 0 || x.display == nullptr)
        return 0;
    Window parent = 0;
    // Zero means that the window carries no such hint, so it has no owner to report.
    if (x.x.getTransientFor (x.display, child, &parent) == 0)
        return 0;
    return parent;
}

std::optional<juce::Rectangle<int>> contentBounds (juce::Component& window)
{
    const auto handle = handleOf (window);
    Connection x;
    if (handle == 0 || x.display == nullptr)
        return std::nullopt;
    Window root = 0, child = 0;
    int wx = 0, wy = 0, rx = 0, ry = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    // XGetGeometry gives a position relative to the parent, which may be the window manager's
    // frame. The screen position therefore comes from translating the window's own corner (0, 0)
    // to the root, and wx and wy go unused.
    if (x.x.getGeometry (x.display, handle, &root, &wx, &wy, &w, &h, &border, &depth) == 0
        || x.x.translate (x.display, handle, root, 0, 0, &rx, &ry, &child) == 0)
        return std::nullopt;
    // The window system counts pixels; the components count at the global scale.
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    // Rounds outwards to whole units. At scale 2, x 101 and width 200 become 50.5 to 150.5, which
    // gives x 50 and width 101.
    return juce::Rectangle<int> (rx, ry, (int) w, (int) h).toFloat().transformedBy (juce::AffineTransform::scale (1.0f / scale)).getSmallestIntegerContainer();
}

std::optional<bool> isMapped (juce::Component& window)
{
    const auto handle = handleOf (window);
    Connection x;
    if (handle == 0 || x.display == nullptr)
        return std::nullopt;
    XWindowAttributes attributes {};
    if (x.x.getAttributes (x.display, handle, &attributes) == 0)
        return std::nullopt;
    // A window that is mapped inside an unmapped parent is reported by X as IsUnviewable, so it
    // counts as not shown.
    return attributes.map_state == IsViewable;
}

unsigned long keyboardWindow()
{
    Connection x;
    if (x.display == nullptr)
        return 0;
    Window focus = 0;
    int revert = 0;
    x.x.getInputFocus (x.display, &focus, &revert);
    // PointerRoot is a focus mode in which the keyboard follows the pointer, not a window id, so
    // it is reported as 0. None is already 0.
    return focus == PointerRoot ? 0 : focus;
}

bool takeKeys (juce::Component& window)
{
    const auto handle = handleOf (window);
    Connection x;
    if (handle == 0 || x.display == nullptr)
        return false;
    Window focus = 0;
    int revert = 0;
    x.x.getInputFocus (x.display, &focus, &revert);
    // There is nothing to take when the window has the keyboard itself or when no particular
    // window has it.
    if (focus == handle || focus == None || focus == PointerRoot)
        return false;

    // Only a window inside ours: the keyboard is not taken from other programs.
    for (auto w = focus; w != 0;)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // Climbs one parent per round. With the focus in an editor inside a holder inside our
        // window, the first round finds the holder and the second finds our handle. A focus in
        // another program reaches the root without a match, and the result is false.
        if (x.x.queryTree (x.display, w, &root, &parent, &children, &count) == 0)
            return false;
        // XQueryTree allocates the child list even though only the parent is wanted, so it is
        // freed in every round, before any return below. The list is null for a window without
        // children.
        if (children != nullptr)
            x.x.release (children);
        if (parent == handle)
        {
            // RevertToParent names where the focus goes if this window later stops being viewable.
            x.x.setInputFocus (x.display, handle, RevertToParent, CurrentTime);
            x.x.flush (x.display);
            return true;
        }
        w = parent == root ? 0 : parent;
    }
    return false;
}

void markNormal (juce::Component& window)
{
    const auto handle = handleOf (window);
    Connection x;
    if (handle == 0 || x.display == nullptr)
        return;
    // False creates the atom if the server does not know it yet, so both names yield a usable
    // atom.
    const auto type = x.x.internAtom (x.display, "_NET_WM_WINDOW_TYPE", False);
    Atom normal = x.x.internAtom (x.display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    // Format 32 means that Xlib reads the data as an array of long, whatever the size of long, so
    // the address of one Atom fits. Replace mode drops any types that were set before.
    x.x.changeProperty (x.display, handle, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*> (&normal), 1);
    x.x.flush (x.display);
}

juce::String windowTypeOf (juce::Component& window)
{
    const auto handle = handleOf (window);
    Connection x;
    if (handle == 0 || x.display == nullptr)
        return {};
    // True looks the name up without creating it. If the server does not know the atom, no window
    // can have the property.
    const auto type = x.x.internAtom (x.display, "_NET_WM_WINDOW_TYPE", True);
    if (type == None)
        return {};
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    juce::String name;
    // Asks for one 32-bit item, so when a window lists several types only the first is named.
    // Without the property the call still succeeds, but with no items, and the name stays empty.
    if (x.x.getWindowProperty (x.display, handle, type, 0, 1, False, XA_ATOM, &actual, &format, &items, &after, &data) == Success
        && data != nullptr)
    {
        if (items > 0)
            if (auto* text = x.x.getAtomName (x.display, *reinterpret_cast<Atom*> (data)))
            {
                // The String takes a copy, so Xlib's text can be freed straight after.
                name = text;
                x.x.release (text);
            }
        // Stands outside the item test because Xlib can hand back a buffer even when it holds no
        // items.
        x.x.release (data);
    }
    return name;
}
} // namespace WindowOwner
