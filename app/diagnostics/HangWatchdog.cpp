/*
 * Two threads meet here through a few shared values: the message thread stamps lastTickMs from its
 * timer and sets currentTask through Activity, while run on the watchdog thread polls both. The
 * state of a freeze (start, labels, samples) lives in local variables of run and needs no lock;
 * only the sample count is published, as an atomic. When the freeze ends, run turns the samples
 * into text and passes formatReport's result to the reporter.
 */
#include "app/diagnostics/HangWatchdog.h"

#include <map>
#include <vector>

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
    // Saving the outer label lets activities nest: the destructor puts it back, so scopes must end
    // in reverse order of their start.
    const juce::SpinLock::ScopedLockType sl (taskLock);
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
    JUCE_ASSERT_MESSAGE_THREAD
    startTimerHz (20);
    startThread (juce::Thread::Priority::low);
}

HangWatchdog::~HangWatchdog()
{
    stopTimer();
    signalThreadShouldExit();
    // Wakes run from its 100 ms wait so it sees the exit flag at once. A freeze still in progress
    // then ends without a report.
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
    juce::StringArray labels;
    std::vector<platform::StackSampler::Frames> samples;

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
                // The freeze is dated from the last stamp, not from its detection, so the time
                // before the limit passed counts too.
                frozenSince = tick;
                labels.clear();
                samples.clear();
            }

            if (auto label = takeCurrentTask(); label.isNotEmpty())
                labels.addIfNotAlreadyThere (label);

            // Past the cap no more stacks are taken, but labels are still gathered and the
            // duration keeps growing.
            if (samples.size() < (size_t) maxSamples)
            {
                if (auto frames = platform::StackSampler::capture (messageThread, maxFramesPerSample); ! frames.empty())
                {
                    samples.push_back (std::move (frames));
                    freezeSamples = (int) samples.size();
                }
            }
        }
        else if (frozen)
        {
            frozen = false;
            freezeSamples = 0;
            // Measured from stamp to stamp: a last tick at 10000 and the next seen at 12500 give
            // 2.50 s.
            const auto seconds = (double) (tick - frozenSince) / 1000.0;

            // The message thread runs again, so it is out of the loader: the
            // names can be looked up now.
            juce::StringArray stacks;
            for (auto& frames : samples)
                stacks.add (platform::StackSampler::describe (frames));

            if (reporter)
                reporter (formatReport (seconds, labels, stacks));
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
    // The map sorts by text, so this list keeps the order in which stacks were first seen.
    juce::StringArray order;
    for (auto& s : samples)
        if (counts[s]++ == 0)
            order.add (s);

    // Stable sorting leaves equally frequent stacks in first-seen order. Samples A, B, B give B
    // first, as "2 of 3", then A.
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
