#pragma once

// Notices when the message thread stops answering, and where it was stuck.
//
// A 20 Hz timer on the message thread stamps a tick; the thread "Tolva
// watchdog" wakes every 100 ms and, while the tick is older than the limit,
// samples the message thread's stack (at most 60 samples a freeze). When the
// tick is fresh again it names the sampled frames (only then: the loader's name
// lookup would wait for a message thread stuck inside dlopen) and hands a
// "FREEZE: ..." report, with the three most frequent stacks, to its reporter
// (the performance log). Long tasks label themselves with Activity so the
// report says what was going on.

#include <juce_events/juce_events.h>

#include "platform/StackSampler.h"

#include <atomic>
#include <functional>

class HangWatchdog final : private juce::Timer, private juce::Thread
{
public:
    // Called on the watchdog thread with the finished report.
    using Reporter = std::function<void (const juce::String&)>;

    // Create on the message thread: that is the thread it watches.
    explicit HangWatchdog (Reporter reporter, int frozenAfterMs = 400);
    ~HangWatchdog() override;

    // Scope marker: for its lifetime its label is the message thread's current task.
    class Activity
    {
    public:
        explicit Activity (const juce::String& label);
        ~Activity();

    private:
        juce::String previous;
        JUCE_DECLARE_NON_COPYABLE (Activity)
    };

    static constexpr int maxSamples = 60;
    static constexpr int maxFramesPerSample = 40;

    // How many stacks the freeze in progress has collected so far; 0 while the
    // message thread answers. Any thread.
    int samplesOfCurrentFreeze() const noexcept { return freezeSamples.load(); }

    // Builds the report text from what a freeze collected (pure; tested alone).
    static juce::String formatReport (double seconds, const juce::StringArray& labels,
                                      const juce::StringArray& samples);

private:
    void timerCallback() override;
    void run() override;

    Reporter reporter;
    const int frozenAfterMs;
    const platform::SampledThread messageThread;
    std::atomic<juce::uint32> lastTickMs;
    std::atomic<int> freezeSamples { 0 };
};
