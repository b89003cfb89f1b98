#pragma once

// The message thread's pulse: a 10 ms timer that counts its ticks and the
// longest time between two of them. A message thread held up by a wait shows
// as a long gap. Message thread.

#include <juce_events/juce_events.h>

#include <algorithm>

struct MessagePulse final : private juce::Timer
{
    MessagePulse()             { startTimer (10); }
    ~MessagePulse() override   { stopTimer(); }

    void stop()                { stopTimer(); }

    int ticks = 0;
    double longestGapMs = 0.0;

private:
    double last = juce::Time::getMillisecondCounterHiRes();

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longestGapMs = std::max (longestGapMs, now - last);
        last = now;
        ++ticks;
    }
};
