#include "app/shell/Later.h"

namespace Later
{
void OneShot::start (int ms, std::function<void()> fn)
{
    // Owned by nobody from here on: timerCallback deletes it.
    auto* shot = new OneShot (std::move (fn));
    shot->startTimer (juce::jmax (1, ms));
}

void OneShot::timerCallback()
{
    stopTimer();
    auto fn = std::move (function);
    delete this; // before fn runs: fn may call Later::call again or delete its requester

    if (fn)
        fn();
}

void call (int ms, std::function<void()> fn)
{
    JUCE_ASSERT_MESSAGE_THREAD
    OneShot::start (ms, std::move (fn));
}
} // namespace Later
