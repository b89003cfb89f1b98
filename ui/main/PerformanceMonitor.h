#pragma once

// The performance log of the workstation: freezes of the interface and audio
// dropouts, each tied to what the message thread was doing.
//
// A 50 Hz timer on the message thread stamps a heartbeat and, once a second,
// looks at the audio device: a new device is logged, new dropouts (or a
// callback longer than 0.8 of the buffer) give a line with the callback times,
// the engine's load and the labelled task. The thread "Tolva watchdog" wakes
// every 100 ms; while the heartbeat is older than the limit it samples the
// message thread's stack (platform::StackSampler: a signal, no suspending, at
// most 60 samples a freeze), and when the thread answers again it logs
// "FREEZE: ..." with the labels seen and the three most frequent stacks.
// Long tasks of the message thread label themselves with Activity. The
// longest time between two heartbeats is kept too, for a reading of how long
// the interface went without answering at most (takeLongestGapMs): a thread
// that answers at once reads about the heartbeat's 20 ms.
//
// The log is "Tolva performance log.txt" in the program's folder, lines
// stamped "%Y-%m-%d %H:%M:%S  " and ended CR LF, cut to its newer half once it
// passes 2 MiB.

#include <juce_events/juce_events.h>

#include "platform/StackSampler.h"

#include <atomic>
#include <functional>

namespace engine { class DeviceManager; }

class PerfMonitor final : private juce::Timer, private juce::Thread
{
public:
    // Extra text for audio lines (the plug-ins' load); may be empty. Message thread.
    using Describer = std::function<juce::String()>;

    // Create on the message thread: that is the thread it watches. The device
    // manager may be null (no audio lines then).
    PerfMonitor (engine::DeviceManager*, Describer, int frozenAfterMs = 400);
    ~PerfMonitor() override;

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
    // The innermost label now (empty outside every labelled task). Any thread.
    static juce::String currentActivity();

    // Any thread.
    static void log (const juce::String& text);
    static juce::File logFile();
    // Points the log elsewhere (tests); an empty file restores the default.
    static void setLogFileForTesting (const juce::File&);

    // The once-a-second look at the audio device (the timer calls it; tests too). Message thread.
    void checkAudio();

    // The longest time the message thread went without a heartbeat since the
    // last reading (or since the watchdog started), counting the time since the
    // last heartbeat too; the next reading counts from now. Message thread.
    juce::uint32 takeLongestGapMs();

    // "FREEZE: ..." and the grouped stacks (pure; tested alone).
    static juce::String formatFreeze (double seconds, const juce::StringArray& labels, const juce::StringArray& samples);

    static constexpr int maxSamples = 60;
    static constexpr int maxFramesPerSample = 40;

private:
    void timerCallback() override;
    void run() override;

    engine::DeviceManager* devices;
    Describer describer;
    const int frozenAfterMs;
    const platform::SampledThread messageThread;
    std::atomic<juce::uint32> lastTick;
    juce::uint32 longestGap = 0;   // message thread
    int tickCount = 0;
    int baselineXruns = -1;
    juce::String lastDeviceText;
};
