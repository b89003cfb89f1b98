/*
 * Loads the X functions at run time, opens a private X connection and turns its raw button events
 * into handler calls. start() builds a Connection and wraps it in a SideButtons only if every step
 * of open() succeeded. The constructor then registers the connection's socket with JUCE's event
 * loop, which calls drain() when data arrives. drain() empties the event queue, maps each button
 * number and applies the focus test to presses. Destroying the object ends the registration before
 * the display closes.
 */
#include "platform/SideButtons.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <dlfcn.h>

namespace platform
{
namespace
{
// The few X calls needed, found at run time (as JUCE loads libX11 itself).
struct XLibraries
{
    // Members are initialised in declaration order, so both handles must stay above the function
    // pointers that are looked up through them.
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    void* xi = dlopen ("libXi.so.6", RTLD_LAZY | RTLD_LOCAL);

    template <typename F>
    static F find (void* handle, const char* name)
    {
        // A library that failed to load gives null pointers here, which complete() then reports,
        // so no separate check of the handles is needed.
        return handle != nullptr ? reinterpret_cast<F> (dlsym (handle, name)) : nullptr;
    }

    // decltype only takes the type from the header and does not use the function, so no link-time
    // reference to libX11 arises.
    decltype (&::XOpenDisplay) openDisplay = find<decltype (&::XOpenDisplay)> (x11, "XOpenDisplay");
    decltype (&::XCloseDisplay) closeDisplay = find<decltype (&::XCloseDisplay)> (x11, "XCloseDisplay");
    decltype (&::XQueryExtension) queryExtension = find<decltype (&::XQueryExtension)> (x11, "XQueryExtension");
    decltype (&::XConnectionNumber) connectionNumber = find<decltype (&::XConnectionNumber)> (x11, "XConnectionNumber");
    decltype (&::XPending) pending = find<decltype (&::XPending)> (x11, "XPending");
    decltype (&::XNextEvent) nextEvent = find<decltype (&::XNextEvent)> (x11, "XNextEvent");
    decltype (&::XGetEventData) getEventData = find<decltype (&::XGetEventData)> (x11, "XGetEventData");
    decltype (&::XFreeEventData) freeEventData = find<decltype (&::XFreeEventData)> (x11, "XFreeEventData");
    decltype (&::XFlush) flush = find<decltype (&::XFlush)> (x11, "XFlush");
    decltype (&::XDefaultRootWindow) rootWindow = find<decltype (&::XDefaultRootWindow)> (x11, "XDefaultRootWindow");
    decltype (&::XIQueryVersion) queryVersion = find<decltype (&::XIQueryVersion)> (xi, "XIQueryVersion");
    decltype (&::XISelectEvents) selectEvents = find<decltype (&::XISelectEvents)> (xi, "XISelectEvents");

    bool complete() const
    {
        return openDisplay && closeDisplay && queryExtension && connectionNumber && pending && nextEvent
            && getEventData && freeEventData && flush && rootWindow && queryVersion && selectEvents;
    }

    static const XLibraries& get()
    {
        static const XLibraries libs;
        return libs;
    }
};
} // namespace

struct SideButtons::Connection
{
    const XLibraries& x = XLibraries::get();
    Display* display = nullptr;
    int xiOpcode = 0;
    int fd = -1;

    // Also runs after a failed open(): fd is set only at the very end there, so a half-opened
    // connection just closes its display. The callback goes first because closing the display also
    // closes its socket.
    ~Connection()
    {
        if (fd >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
        if (display != nullptr)
            x.closeDisplay (display);
    }

    bool open()
    {
        // complete() must be tested first, since openDisplay itself may be null. A null display
        // name means the one in the DISPLAY variable.
        if (! x.complete() || (display = x.openDisplay (nullptr)) == nullptr)
            return false;
        int event = 0, error = 0;
        if (! x.queryExtension (display, "XInputExtension", &xiOpcode, &event, &error))
            return false;
        // Passed in as the version wanted, overwritten with the one the server supports.
        int major = 2, minor = 0;
        if (x.queryVersion (display, &major, &minor) != Success || major < 2)
            return false;

        // Raw events come to the root window of a client that asks, whatever
        // window the pointer is over and whoever else listens.
        unsigned char bits[XIMaskLen (XI_LASTEVENT)] = {};
        XISetMask (bits, XI_RawButtonPress);
        XISetMask (bits, XI_RawButtonRelease);
        XIEventMask mask { XIAllMasterDevices, (int) sizeof (bits), bits };
        if (x.selectEvents (display, x.rootWindow (display), &mask, 1) != Success)
            return false;
        // The selection may still sit in Xlib's output buffer; unsent, no event would arrive to
        // wake the loop.
        x.flush (display);
        fd = x.connectionNumber (display);
        return true;
    }
};

int SideButtons::buttonFor (int xButton) noexcept
{
    return xButton == 8 ? 0 : xButton == 9 ? 1 : -1;
}

std::unique_ptr<SideButtons> SideButtons::start (Handler handler)
{
    auto connection = std::make_unique<Connection>();
    if (! connection->open())
        return nullptr;
    return std::unique_ptr<SideButtons> (new SideButtons (std::move (connection), std::move (handler)));
}

SideButtons::SideButtons (std::unique_ptr<Connection> c, Handler h) : connection (std::move (c)), handler (std::move (h))
{
    accepts = [] { return juce::Process::isForegroundProcess(); };
    // The callback keeps a raw this, so it must be unregistered before the object is gone;
    // destroying connection does that.
    juce::LinuxEventLoop::registerFdCallback (connection->fd, [this] (int) { drain(); });
}

SideButtons::~SideButtons() = default;

void SideButtons::drain()
{
    auto& c = *connection;
    // Loops until nothing is pending: Xlib may read several events from the socket at once, and
    // those already in its queue would not make the socket readable again.
    while (c.x.pending (c.display) > 0)
    {
        XEvent event;
        c.x.nextEvent (c.display, &event);
        auto& cookie = event.xcookie;
        // getEventData comes last so that it runs only for XInput events; once it succeeds,
        // freeEventData must follow.
        if (cookie.type != GenericEvent || cookie.extension != c.xiOpcode || ! c.x.getEventData (c.display, &cookie))
            continue;

        int button = -1;
        bool down = false;
        if (cookie.evtype == XI_RawButtonPress || cookie.evtype == XI_RawButtonRelease)
        {
            // The button number is copied out here because cookie.data is invalid after
            // freeEventData.
            button = buttonFor (static_cast<XIRawEvent*> (cookie.data)->detail);
            down = cookie.evtype == XI_RawButtonPress;
        }
        c.x.freeEventData (c.display, &cookie);

        // Releasing X button 9 calls handler (1, false) without asking accepts, even if its press
        // was dropped, so a handler must tolerate a release with no press before it.
        if (button >= 0 && handler != nullptr && (! down || accepts == nullptr || accepts()))
            handler (button, down);
    }
}
} // namespace platform
