// Deferred calls and repeating timers: they run on the message thread, once,
// never synchronously, in the order of their delays.

#include "app/shell/Later.h"

#include <gtest/gtest.h>

namespace
{
void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Pumps in 5 ms slices until the condition holds or the limit passes. Running out of time is not
// reported here, so callers check the result themselves.
void pumpUntil (const std::function<bool()>& done, int limitMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        pumpFor (5);
}
} // namespace

class LaterCallDelay : public ::testing::TestWithParam<int> {};

TEST_P (LaterCallDelay, RunsOnceOnTheMessageThreadAndNeverInsideTheCall)
{
    int runs = 0;
    bool onMessageThread = false;
    // The lambda holds references to locals, so the test has to pump until it has run before
    // returning.
    Later::call (GetParam(), [&]
    {
        ++runs;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    });

    EXPECT_EQ (runs, 0) << "a deferred call must not run inside Later::call";
    pumpUntil ([&] { return runs > 0; });
    pumpFor (60); // a second run would show up here
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (onMessageThread);
}

// Zero and negative delays are held to the same rule as positive ones: still deferred, still run
// once.
INSTANTIATE_TEST_SUITE_P (Delays, LaterCallDelay, ::testing::Values (-5, 0, 1, 30));

TEST (Later, CallsRunInTheOrderOfTheirDelays)
{
    juce::StringArray order;
    // Requested out of order on purpose, so running them in the order of the requests would give
    // "late,early,middle" and fail.
    Later::call (80, [&] { order.add ("late"); });
    Later::call (10, [&] { order.add ("early"); });
    Later::call (40, [&] { order.add ("middle"); });

    pumpUntil ([&] { return order.size() == 3; });
    EXPECT_EQ (order.joinIntoString (","), "early,middle,late");
}

TEST (Later, AChainedCallIsANewIndependentCall)
{
    int outer = 0, inner = 0;
    Later::call (5, [&]
    {
        ++outer;
        // Asks for the next call while the first is still being delivered; neither may be lost or
        // repeated.
        Later::call (5, [&] { ++inner; });
    });

    pumpUntil ([&] { return inner > 0; });
    pumpFor (40);
    EXPECT_EQ (outer, 1);
    EXPECT_EQ (inner, 1);
}

TEST (Later, AnEmptyFunctionIsDroppedSilently)
{
    Later::call (1, {});
    bool after = false;
    // Due after the empty call, so by the time this one runs the empty one has had its turn and
    // has not disturbed later calls.
    Later::call (20, [&] { after = true; });
    pumpUntil ([&] { return after; });
    EXPECT_TRUE (after);
}

TEST (Later, TheFunctionMayDeleteWhatAskedForIt)
{
    struct Owner
    {
        int* deletions;
        ~Owner() { ++*deletions; }
    };

    int deletions = 0;
    auto* owner = new Owner { &deletions };
    // The lambda is the only one to delete the owner; the counter lives outside it, so it can
    // still be read afterwards.
    Later::call (5, [owner] { delete owner; });
    pumpUntil ([&] { return deletions > 0; });
    EXPECT_EQ (deletions, 1);
}

TEST (TimedCallback, RepeatsUntilStoppedAndStopsWhenDeleted)
{
    int ticks = 0;
    auto timer = std::make_unique<TimedCallback> ([&] { ++ticks; });
    timer->startTimer (5);
    pumpUntil ([&] { return ticks >= 3; });
    EXPECT_GE (ticks, 3);

    timer->stopTimer();
    // Nothing is pumped between stopping and taking this copy, so any later tick shows up as a
    // difference.
    const auto whenStopped = ticks;
    pumpFor (40);
    EXPECT_EQ (ticks, whenStopped);

    // Started again so that the timer is deleted while running, without a stopTimer call first.
    timer->startTimer (5);
    timer.reset();
    const auto whenDeleted = ticks;
    pumpFor (40);
    EXPECT_EQ (ticks, whenDeleted);
}
