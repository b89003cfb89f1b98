#include "plugins/common/ChangeFlag.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/eventfd.h>
 #include <unistd.h>
#endif

#include <mutex>

namespace tolva
{
namespace
{
juce::StringArray listOf (std::initializer_list<const char*> ids)
{
    juce::StringArray list;
    for (const auto* id : ids)
        list.add (id);
    return list;
}
} // namespace

ChangeFlag::ChangeFlag (juce::AudioProcessorValueTreeState& t, std::initializer_list<const char*> ids,
                        std::function<void()> onMessageThread)
    : ChangeFlag (t, listOf (ids), std::move (onMessageThread))
{
}

ChangeFlag::ChangeFlag (juce::AudioProcessorValueTreeState& t, const juce::StringArray& ids, std::function<void()> onMessageThread)
    : tree (t), watched (ids), atOnce (std::move (onMessageThread))
{
    if (atOnce && juce::MessageManager::existsAndIsCurrentThread())
        messageThread = juce::Thread::getCurrentThreadId();
    if (watched.isEmpty())
        for (auto* parameter : tree.processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                watched.add (withId->getParameterID());
    for (const auto& id : watched)
        tree.addParameterListener (id, this);
}

void ChangeFlag::parameterChanged (const juce::String&, float)
{
    if (messageThread != nullptr && juce::Thread::getCurrentThreadId() == messageThread)
    {
        atOnce();
        return;
    }
    raise();
}

ChangeFlag::~ChangeFlag()
{
    for (const auto& id : watched)
        tree.removeParameterListener (id, this);
}

// ---- ChangePoll --------------------------------------------------------------

/** The eventfd and the message loop's callback on it. Shared with the
    callback, so a round of the loop that collected the callback just before
    the poll went still finds this alive (and the poll gone). */
struct ChangePoll::Link
{
    ~Link()
    {
#if JUCE_LINUX || JUCE_BSD
        if (fd >= 0)
            ::close (fd);
#endif
    }
    int fd = -1;
    // The poll, until it goes. A host may drop a plug-in on its own thread
    // while the bundle's message thread is in the callback: the lock makes
    // the one wait for the other (recursive, for a callback whose action
    // drops the plug-in on that same thread).
    std::recursive_mutex ownerLock;
    ChangePoll* owner = nullptr; // ownerLock
};

/** A look at the flag 50 ms on: once, for the change a new flag stands
    raised with, or 20 times a second where no descriptor could be had. */
struct ChangePoll::Tick : private juce::Timer
{
    Tick (ChangePoll& p, bool again) : poll (p), repeats (again) { startTimer (50); }
    ~Tick() override { stopTimer(); }
    void timerCallback() override
    {
        if (! repeats)
            stopTimer();
        poll.deliver();
    }
    ChangePoll& poll;
    const bool repeats;
};

ChangePoll::ChangePoll (ChangeFlag& flagToWatch, std::function<void()> whenChanged)
    : flag (flagToWatch), onChange (std::move (whenChanged))
{
#if JUCE_LINUX || JUCE_BSD
    auto made = std::make_shared<Link>();
    // The loop's descriptors exist only with a message manager.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        made->fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (made->fd >= 0)
    {
        made->owner = this;
        link = made;
        juce::LinuxEventLoop::registerFdCallback (made->fd, [made] (int fd) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read (fd, &count, sizeof (count));
            const std::lock_guard<std::recursive_mutex> lock (made->ownerLock);
            if (made->owner != nullptr)
                made->owner->deliver();
        });
        flag.setWake (this);
        // The flag starts raised: the settings as they are are the first
        // change, taken a little later, as a timer would, rather than by a
        // wake now: the wrapper's message thread would act on it at once,
        // while the host's thread is still making the plug-in that owns it.
        if (flag.isRaised())
            tick = std::make_unique<Tick> (*this, false);
        return;
    }
#endif
    tick = std::make_unique<Tick> (*this, true);
}

ChangePoll::~ChangePoll()
{
    flag.setWake (nullptr);
    tick.reset();
    if (link != nullptr)
    {
        {
            const std::lock_guard<std::recursive_mutex> lock (link->ownerLock);
            link->owner = nullptr;
        }
#if JUCE_LINUX || JUCE_BSD
        juce::LinuxEventLoop::unregisterFdCallback (link->fd);
#endif
    }
}

void ChangePoll::deliver()
{
    if (flag.take())
        onChange();
}

void ChangePoll::flagRaised() noexcept
{
#if JUCE_LINUX || JUCE_BSD
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (link->fd, &one, sizeof (one));
#endif
}
} // namespace tolva
