#pragma once

// The one way code the audio thread (or a MIDI input's thread) can reach asks
// the message thread to do something: a call, queued without locking or
// allocating, that the message thread runs on its timer. It stands where
// juce::MessageManager::callAsync would, which allocates a message and takes the
// message queue's lock.
//
// A call is a plain function and two words; whatever keeps its target alive
// until it runs (a reference count taken before posting) is the poster's. A
// call carries an owner, so an owner about to go (an Edit) can have its own
// calls dropped unrun: `drop` then undoes what the poster took.

#include "lockfree/LockFreeQueue.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>

namespace engine
{

class MessageThreadCalls
{
public:
    using Function = void (*) (void* target, std::int64_t value);

    struct Call
    {
        Function run = nullptr;         // does the work and releases the target
        Function drop = nullptr;        // only releases it (may be null)
        void* target = nullptr;
        std::int64_t value = 0;
        const void* owner = nullptr;
    };

    /** Message thread: room for `capacity` waiting calls, run every `intervalMs`. */
    explicit MessageThreadCalls (std::size_t capacity = 1024, int intervalMs = 10);
    /** Message thread: runs what still waits. */
    ~MessageThreadCalls();

    /** Any thread (the audio thread too): false when the queue is full, and the
        call is not made (the caller undoes what it took for it). */
    bool post (const Call&) noexcept;

    /** Message thread: runs the waiting calls in the order they were posted, and
        drops unrun those of `cancelledOwner`. Returns how many ran. */
    int runPending (const void* cancelledOwner = nullptr);

    /** Any thread, without a lock (JUCE's own test takes one): whether this is the
        thread the first queue was made on, the message thread. Before any queue
        is made it asks JUCE. */
    static bool isMessageThread() noexcept;

    /** Message thread: runPending() on every queue there is, for tests that stand
        in for the timers with a message loop of their own. */
    static int runEveryPending();

private:
    lockfree::LockFreeQueue<Call> calls;
    struct Drain;
    std::unique_ptr<Drain> drain;       // the timer

    JUCE_DECLARE_NON_COPYABLE (MessageThreadCalls)
};

} // namespace engine
