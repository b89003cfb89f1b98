#pragma once

// Waiting inside a self-test: the message loop keeps running in short slices,
// so timers, posted calls, repaints and the audio device go on while a check
// waits for its condition. Never blocks the loop. Message thread.

#include <functional>

namespace SelfTest
{
/** Runs the message loop in 100-ms slices until the predicate holds or
    `timeoutMs` have passed, then evaluates the predicate once more and returns
    that (so the answer is the state after the last slice). A time-out of 0
    evaluates the predicate once and runs no loop. */
bool waitUntil (const std::function<bool()>& predicate, int timeoutMs);

/** The same in 20-ms slices, for waiting on a background request (callers give
    the request's time-out + 3000 ms). */
bool spinUntil (const std::function<bool()>& predicate, int timeoutMs);

/** The slice loop itself: `stepMs` slices while less than `timeoutMs` has been stepped. */
bool waitInSteps (const std::function<bool()>& predicate, int timeoutMs, int stepMs);
} // namespace SelfTest
