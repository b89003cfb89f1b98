#include "engine/util/MessageThreadCalls.h"

namespace engine
{

// Message thread only: every queue alive, for runEveryPending().
static juce::Array<MessageThreadCalls*>& everyQueue()
{
    static juce::Array<MessageThreadCalls*> queues;
    return queues;
}

static std::atomic<juce::Thread::ThreadID> messageThreadId { nullptr };

bool MessageThreadCalls::isMessageThread() noexcept
{
    if (auto id = messageThreadId.load())
        return juce::Thread::getCurrentThreadId() == id;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

struct MessageThreadCalls::Drain final : public juce::Timer
{
    explicit Drain (MessageThreadCalls& c) : calls (c) {}
    void timerCallback() override       { calls.runPending(); }
    MessageThreadCalls& calls;
};

MessageThreadCalls::MessageThreadCalls (std::size_t capacity, int intervalMs)
    : calls (capacity), drain (std::make_unique<Drain> (*this))
{
    JUCE_ASSERT_MESSAGE_THREAD
    messageThreadId = juce::Thread::getCurrentThreadId();
    everyQueue().add (this);
    drain->startTimer (std::max (1, intervalMs));
}

MessageThreadCalls::~MessageThreadCalls()
{
    // An engine kept to the end of the process goes after JUCE's timer thread.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        drain.reset();
    else
        drain.release();   // its timer belongs to a JUCE that has gone

    everyQueue().removeFirstMatchingValue (this);
    runPending();
}

bool MessageThreadCalls::post (const Call& call) noexcept
{
    auto copy = call;
    return call.run != nullptr && calls.push (copy);
}

int MessageThreadCalls::runPending (const void* cancelledOwner)
{
    // Only the calls waiting now: one that posts again runs next time.
    auto waiting = calls.sizeApprox();
    int ran = 0;

    for (Call c; waiting > 0 && calls.pop (c); --waiting)
    {
        if (cancelledOwner != nullptr && c.owner == cancelledOwner)
        {
            if (c.drop != nullptr)
                c.drop (c.target, c.value);

            continue;
        }

        c.run (c.target, c.value);
        ++ran;
    }

    return ran;
}

int MessageThreadCalls::runEveryPending()
{
    int ran = 0;

    for (auto* q : everyQueue())
        ran += q->runPending();

    return ran;
}

} // namespace engine
