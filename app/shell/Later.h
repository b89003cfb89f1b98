#pragma once

// Deferred calls on the message thread.
//
// Much of the workstation does something "a moment later" (a window re-checked
// after the main window comes back, a test hook a few seconds after start-up, a
// plug-in window rebuilt once the old content has gone). All of it goes through
// Later::call, a fire-and-forget one-shot timer that owns itself.

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace Later
{
// The self-owning timer behind Later::call. Nobody keeps a pointer to it: it
// deletes itself on its first tick, before it runs its function, so the function
// may schedule further calls or delete whatever asked for it.
class OneShot final : private juce::Timer
{
public:
    static void start (int ms, std::function<void()> fn);

private:
    explicit OneShot (std::function<void()> fn) : function (std::move (fn)) {}
    void timerCallback() override;

    std::function<void()> function;
};

// Runs fn once on the message thread after ms milliseconds (a delay below 1
// means the next timer tick, never synchronously inside this call). There is no
// handle and no cancelling: a function that touches objects which may be gone
// by then captures weak references to them. Message thread only.
void call (int ms, std::function<void()> fn);
} // namespace Later

// A repeating timer that runs one function on every tick (JUCE 7 has no
// juce::TimedCallback; this is its equivalent). Its owner keeps it, starts it with
// startTimer and stops it or deletes it when done; deleting it stops it.
class TimedCallback final : public juce::Timer
{
public:
    TimedCallback() = default;
    explicit TimedCallback (std::function<void()> fn) : callback (std::move (fn)) {}
    ~TimedCallback() override { stopTimer(); }

    // What runs on every tick; may be replaced while the timer is stopped.
    std::function<void()> callback;

private:
    void timerCallback() override
    {
        if (callback)
            callback();
    }

    JUCE_DECLARE_NON_COPYABLE (TimedCallback)
};
