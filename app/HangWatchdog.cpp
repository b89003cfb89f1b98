/*
 * A low-priority background thread notices when the message thread stops serving its timer, and
 * reports what that thread was doing. The timer stamps the time at 20 Hz, and the background loop
 * compares the stamp with the clock about every 100 ms. While the stamp is too old, the loop
 * collects task labels and stack samples; once a newer stamp ends the freeze, it hands one
 * formatted text to the reporter. Activity objects supply the labels through a single string
 * guarded by a spin lock.
 */
#include "app/HangWatchdog.h"

#include <map>

namespace
{
juce::SpinLock taskLock;
juce::String currentTask;

juce::String takeCurrentTask()
{
    const juce::SpinLock::ScopedLockType sl (taskLock);
    return currentTask;
}
} // namespace

HangWatchdog::Activity::Activity (const juce::String& label)
{
    const juce::SpinLock::ScopedLockType sl (taskLock);
    // Keeping the outer label lets activities nest, but they must end in reverse order because all
    // share one slot.
    previous = currentTask;
    currentTask = label;
}

HangWatchdog::Activity::~Activity()
{
    const juce::SpinLock::ScopedLockType sl (taskLock);
    currentTask = previous;
}

HangWatchdog::HangWatchdog (Reporter r, int frozenAfter)
    : juce::Thread ("Tolva watchdog"),
      reporter (std::move (r)),
      frozenAfterMs (frozenAfter),
      messageThread (platform::currentThreadForSampling()),
      lastTickMs (juce::Time::getMillisecondCounter())
{
    // Construct this on the thread to be watched: the initialiser list takes the sampling handle
    // from the calling thread.
    JUCE_ASSERT_MESSAGE_THREAD
    startTimerHz (20);
    startThread (juce::Thread::Priority::low);
}

HangWatchdog::~HangWatchdog()
{
    stopTimer();
    signalThreadShouldExit();
    notify();
    stopThread (2000);
}

void HangWatchdog::timerCallback()
{
    lastTickMs = juce::Time::getMillisecondCounter();
}

void HangWatchdog::run()
{
    bool frozen = false;
    juce::uint32 frozenSince = 0;
    juce::StringArray labels, samples;

    while (! threadShouldExit())
    {
        wait (100);
        if (threadShouldExit())
            break;

        const auto now = juce::Time::getMillisecondCounter();
        const auto tick = lastTickMs.load();
        const auto age = now - tick;

        if (age > (juce::uint32) frozenAfterMs)
        {
            if (! frozen)
            {
                frozen = true;
                // Counting from the last tick, not from detection, includes the threshold wait in
                // the reported length.
                frozenSince = tick;
                labels.clear();
                samples.clear();
            }

            if (auto label = takeCurrentTask(); label.isNotEmpty())
                labels.addIfNotAlreadyThere (label);

            // The cap limits samples only; labels are still gathered for the rest of a long
            // freeze.
            if (samples.size() < maxSamples)
                if (auto s = platform::StackSampler::sample (messageThread, maxFramesPerSample); s.isNotEmpty())
                    samples.add (s);
        }
        else if (frozen)
        {
            frozen = false;
            // With frozenSince 10000 and tick 12500, the report says 2.50 s.
            const auto seconds = (double) (tick - frozenSince) / 1000.0;
            // The reporter runs on the watchdog thread, not the message thread.
            if (reporter)
                reporter (formatReport (seconds, labels, samples));
            samples.clear();
        }
    }
}

juce::String HangWatchdog::formatReport (double seconds, const juce::StringArray& labels,
                                         const juce::StringArray& samples)
{
    juce::String text = "FREEZE: the UI didn't answer for " + juce::String (seconds, 2) + " s";

    if (labels.isEmpty())
        text << " (not inside a labelled task: a plugin window, a dialog, painting...)";
    else
        text << ", during: " << labels.joinIntoString (", ");

    text << "\n  where the UI thread was:";

    // Identical stacks (same function names, frame by frame) form one group.
    std::map<juce::String, int> counts;
    juce::StringArray order;
    for (auto& s : samples)
        if (counts[s]++ == 0)
            order.add (s);

    // Stability keeps equally frequent stacks in first-seen order.
    std::stable_sort (order.begin(), order.end(),
                      [&] (const juce::String& a, const juce::String& b) { return counts[a] > counts[b]; });

    for (int i = 0; i < juce::jmin (3, order.size()); ++i)
    {
        juce::StringArray lines;
        lines.addLines (order[i]);
        text << "\n    stack seen " << counts[order[i]] << " of " << samples.size() << " times:\n        "
             << lines.joinIntoString ("\n        ");
    }

    return text;
}
