// The wrapper's message thread (below) opens the display through JUCE's X11
// layer, whose declarations come only with this set, as in the wrapper's own
// build.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugins/common/IdleMessageLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_gui_basics/juce_gui_basics.h>
 // The wrapper's message thread, and the event loop's descriptor list, as the
 // VST3 wrapper itself uses them.
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

 #include <poll.h>
 #include <sys/eventfd.h>
 #include <unistd.h>

 #include <atomic>
 #include <functional>
 #include <mutex>
 #include <vector>
#endif

namespace tolva
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
void signalFd (int fd) noexcept
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (fd, &one, sizeof (one));
}

void drainFd (int fd) noexcept
{
    uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read (fd, &count, sizeof (count));
}
} // namespace

/** The wrapper's message thread, shared with the wrapper (which made it). */
struct IdleMessageLoop::Wrapper : juce::SharedResourcePointer<juce::MessageThread>
{
};

/** The descriptor that is always readable and its waiting callback. Shared
    with the callback JUCE keeps, so a round of the loop that collected the
    callback before it was taken away still finds it alive. */
struct IdleMessageLoop::Rest : private juce::Thread::Listener,
                               private juce::LinuxEventLoopInternal::Listener
{
    explicit Rest (juce::Thread& wrapperThread) : messageThread (&wrapperThread)
    {
        ready = ::eventfd (1, EFD_NONBLOCK | EFD_CLOEXEC);
        wake = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    }

    ~Rest() override
    {
        if (ready >= 0)
            ::close (ready);
        if (wake >= 0)
            ::close (wake);
    }

    /** The owner's thread: starts taking part in the wrapper's loop.
        `whenDisarmed` is called on the host's thread when it takes over. */
    void attach (const std::shared_ptr<Rest>& self, std::function<void()> whenDisarmed)
    {
        onDisarm = std::move (whenDisarmed);
        if (ready < 0 || wake < 0)
            return;
        messageThread->addListener (this);
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        juce::LinuxEventLoop::registerFdCallback (ready, [self] (int) { self->waitForWork(); });
        attached = true;
    }

    /** The owner's thread: leaves the loop and wakes a wait under way. */
    void detach()
    {
        if (! attached)
            return;
        {
            const std::lock_guard<std::mutex> lock (disarmLock);
            closing.store (true);
            onDisarm = nullptr;
        }
        juce::LinuxEventLoop::unregisterFdCallback (ready);
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        messageThread->removeListener (this);
        signalFd (wake);
        attached = false;
    }

    /** True on the wrapper's own message thread (not a host's). */
    bool onWrapperThread() const noexcept
    {
        return juce::Thread::getCurrentThread() == messageThread;
    }

    /** Message thread (the wrapper's): lets the loop wait here again. */
    void arm() noexcept { signalFd (ready); }

    std::atomic<bool> disarmed { false };

private:
    /** Called by whichever thread runs the bundle's JUCE loop, each round. */
    void waitForWork()
    {
        if (! onWrapperThread())
        {
            // A host's run loop drives JUCE now: it must never wait here, nor
            // see this descriptor ready again.
            drainFd (ready);
            disarmed.store (true);
            const std::lock_guard<std::mutex> lock (disarmLock);
            if (onDisarm != nullptr)
                onDisarm();
            return;
        }
        if (closing.load() || messageThread->threadShouldExit())
            return;

        // Everything JUCE listens on but our own descriptor, and the wake-up.
        const auto registered = juce::LinuxEventLoopInternal::getRegisteredFds();
        fds.clear();
        for (const int fd : registered)
            if (fd != ready)
                fds.push_back ({ fd, POLLIN, 0 });
        fds.push_back ({ wake, POLLIN, 0 });
        // Two seconds at most, as JUCE's own blocking loop waits: a lost
        // wake-up costs a little delay, never a hang.
        ::poll (fds.data(), (nfds_t) fds.size(), 2000);
        drainFd (wake);
    }

    // The wrapper's thread stops (for a host's loop, or for good).
    void exitSignalSent() override { signalFd (wake); }

    // A descriptor came or went: wait again on the new set.
    void fdCallbacksChanged() override { signalFd (wake); }

    // The wrapper's thread: its owner (IdleMessageLoop) keeps it alive until
    // detach(). Not owned here: the last copy of this object may go on that
    // very thread, which cannot wait for itself to stop.
    juce::Thread* const messageThread;
    int ready = -1, wake = -1;
    bool attached = false;
    std::atomic<bool> closing { false };
    std::mutex disarmLock;
    std::function<void()> onDisarm; // guarded by disarmLock
    std::vector<pollfd> fds;
};

/** Arms the descriptor again once the wrapper's thread runs JUCE again after
    a host's loop did (the last editor closed). Ticks only while disarmed:
    started on the host's thread, the bundle's message thread then. */
struct IdleMessageLoop::Rearm : public juce::Timer
{
    explicit Rearm (Rest& r) : rest (r) {}
    ~Rearm() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (! rest.disarmed.load() || ! rest.onWrapperThread())
            return;
        stopTimer();
        rest.disarmed.store (false);
        rest.arm();
    }

    Rest& rest;
};

IdleMessageLoop::IdleMessageLoop()
    : messageThread (std::make_unique<Wrapper>()),
      rest (std::make_shared<Rest> (messageThread->getObject()))
{
    rearm = std::make_unique<Rearm> (*rest);
    rest->attach (rest, [timer = rearm.get()] {
        if (! timer->isTimerRunning())
            timer->startTimer (1000);
    });
}

IdleMessageLoop::~IdleMessageLoop()
{
    rest->detach();
    rearm.reset();
    rest.reset();
    messageThread.reset();
}

namespace
{
/** The bundle's loop, deleted with the bundle's JUCE (before its message
    manager goes). */
struct BundleLoop : juce::DeletedAtShutdown
{
    ~BundleLoop() override
    {
        const std::lock_guard<std::mutex> lock (guard);
        instance = nullptr;
    }
    IdleMessageLoop loop;
    static std::mutex guard;
    static BundleLoop* instance; // guarded by `guard`
};
std::mutex BundleLoop::guard;
BundleLoop* BundleLoop::instance = nullptr;
} // namespace

void IdleMessageLoop::startForThisBundle()
{
    const std::lock_guard<std::mutex> lock (BundleLoop::guard);
    if (BundleLoop::instance == nullptr)
        BundleLoop::instance = new BundleLoop();
}
#else
struct IdleMessageLoop::Wrapper
{
};
struct IdleMessageLoop::Rest
{
};
struct IdleMessageLoop::Rearm
{
};

IdleMessageLoop::IdleMessageLoop() = default;
IdleMessageLoop::~IdleMessageLoop() = default;

void IdleMessageLoop::startForThisBundle() {}
#endif
} // namespace tolva
