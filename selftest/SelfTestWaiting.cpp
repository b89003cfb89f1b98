/*
 * Waits for a condition by alternating a test of it with one slice of message loop or sleep. It
 * counts slices, not clock time, so a slow predicate lengthens the wait.
 */
#include "selftest/SelfTestWaiting.h"

#include <juce_events/juce_events.h>

namespace SelfTest
{
bool waitInSteps (const std::function<bool()>& predicate, int timeoutMs, int stepMs)
{
    for (int t = 0; t < timeoutMs; t += stepMs)
    {
        if (predicate())
            break;
        // With no message manager there is no loop to run, so the thread sleeps instead.
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
            mm->runDispatchLoopUntil (stepMs);
        else
            juce::Thread::sleep (stepMs);
    }
    return predicate();
}

bool waitUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    return waitInSteps (predicate, timeoutMs, 100);
}

bool spinUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    return waitInSteps (predicate, timeoutMs, 20);
}
} // namespace SelfTest
