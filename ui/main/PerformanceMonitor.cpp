/*
 * Logs audio dropouts, slow audio callbacks and freezes of the UI. A timer on the message thread
 * stamps lastTick about 50 times a second and looks at the audio device on every 50th beat. A
 * low-priority watchdog thread reads the same stamp; when it grows too old, the thread samples the
 * message thread's stack until the beat returns, then writes one report. Activity objects label
 * what is running, so both kinds of report can name it. The label and the log are reached from
 * both threads, each behind its own lock.
 */
#include "ui/main/PerformanceMonitor.h"

#include "engine/devices/DeviceManager.h"
#include "platform/SafeFileWriter.h"
#include "settings/Settings.h"

#include <map>
#include <vector>

namespace
{
juce::SpinLock taskLock;
juce::String currentTask;

juce::CriticalSection logLock;
juce::File overriddenLog;
// Millisecond counter value of the last such seek; 0 means there was none.
std::atomic<juce::uint32> lastSeekWhilePlaying { 0 };

constexpr juce::int64 trimAboveBytes = 2 * 1024 * 1024;
constexpr int heartbeatsPerSecond = 50;

juce::String ms1 (double seconds) { return juce::String (seconds * 1000.0, 1); }
} // namespace

PerfMonitor::Activity::Activity (const juce::String& label)
{
    const juce::SpinLock::ScopedLockType sl (taskLock);
    // Activities nest: an inner one puts its label in front and its destructor brings the outer
    // one back. This needs them to end in the reverse order of their start, as scoped objects do.
    previous = currentTask;
    currentTask = label;
}

PerfMonitor::Activity::~Activity()
{
    const juce::SpinLock::ScopedLockType sl (taskLock);
    currentTask = previous;
}

juce::String PerfMonitor::currentActivity()
{
    const juce::SpinLock::ScopedLockType sl (taskLock);
    return currentTask;
}

juce::File PerfMonitor::logFile()
{
    const juce::ScopedLock sl (logLock);
    return overriddenLog != juce::File() ? overriddenLog
                                         : settings::folders::programData().getChildFile ("Tolva performance log.txt");
}

void PerfMonitor::setLogFileForTesting (const juce::File& f)
{
    const juce::ScopedLock sl (logLock);
    overriddenLog = f;
}

void PerfMonitor::log (const juce::String& text)
{
    const auto target = logFile();
    // Held over both the trim and the append, because the message thread and the watchdog both log
    // and one must not write while the other replaces the file.
    const juce::ScopedLock sl (logLock);

    // Write errors are ignored: the log must never stop the program.
    target.getParentDirectory().createDirectory();
    if (target.getSize() > trimAboveBytes)
    {
        // Keep the newer half, from the first whole line after the middle.
        juce::MemoryBlock whole;
        if (target.loadFileAsData (whole))
        {
            const auto* bytes = static_cast<const char*> (whole.getData());
            auto from = whole.getSize() / 2;
            while (from < whole.getSize() && bytes[from] != '\n')
                ++from;
            // Steps past the line break itself. If the newer half has none, the limit keeps the
            // start at the end of the data, and nothing is kept.
            from = juce::jmin (whole.getSize(), from + 1);
            platform::SafeFileWriter::write (target, [&] (juce::OutputStream& out)
            {
                return out.write (bytes + from, whole.getSize() - from);
            });
        }
    }

    juce::StringArray lines;
    lines.addLines (text);
    // An empty text still gives a line with its time. In a longer text only the first line carries
    // the time.
    if (lines.isEmpty())
        lines.add ({});

    juce::FileOutputStream out (target);   // starts at the end: appends
    if (! out.openedOk())
        return;
    out << juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S  ") << lines.joinIntoString ("\r\n") << "\r\n";
}

PerfMonitor::PerfMonitor (engine::DeviceManager* d, Describer desc, int frozenAfter)
    : juce::Thread ("Tolva watchdog"),
      devices (d),
      describer (std::move (desc)),
      frozenAfterMs (frozenAfter),
      messageThread (platform::currentThreadForSampling()),
      lastTick (0)
{
    // The member initialisers have just taken the current thread as the one to sample, so
    // construction has to happen on the message thread.
    JUCE_ASSERT_MESSAGE_THREAD
    log ("---- Tolva DAW started (" + juce::SystemStats::getOperatingSystemName() + ", "
         + juce::String (juce::SystemStats::getNumCpus()) + " cores, " + juce::SystemStats::getCpuModel() + ")");
    // Set before the watchdog starts: from the initial 0, the first look would see a huge age and
    // take it for a freeze. It also leaves the time spent writing the start line out of the first
    // gap.
    lastTick = juce::Time::getMillisecondCounter();
    startTimerHz (heartbeatsPerSecond);
    startThread (juce::Thread::Priority::low);
}

PerfMonitor::~PerfMonitor()
{
    stopTimer();
    signalThreadShouldExit();
    // Wakes the watchdog from its 100 ms wait, so it sees the exit request at once.
    notify();
    // The sampler never holds the message thread (it sends a signal and waits
    // at most 40 ms), so the watchdog always answers in time.
    stopThread (2000);
}

void PerfMonitor::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps the gap right when the millisecond counter wraps round to zero.
    longestGap = juce::jmax (longestGap, now - lastTick.load());
    lastTick = now;
    if (++tickCount % heartbeatsPerSecond == 0)
        checkAudio();
}

juce::uint32 PerfMonitor::takeLongestGapMs()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto now = juce::Time::getMillisecondCounter();
    // Includes the gap still open since the last beat, so a call made at the end of a long task
    // counts that task before the timer has run again.
    const auto longest = juce::jmax (longestGap, now - lastTick.load());
    longestGap = 0;
    // The watchdog reads this stamp too, so taking the gap also counts as a beat for it.
    lastTick = now;
    return longest;
}

void PerfMonitor::checkAudio()
{
    if (devices == nullptr)
        return;

    auto* device = devices->deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;

    const auto rate = device->getCurrentSampleRate();
    const auto buffer = device->getCurrentBufferSizeSamples();
    if (rate <= 0 || buffer < 1)
        return;

    // The time one callback has to fill its buffer: 480 samples at 48000 Hz give 10 ms.
    const auto bufferSeconds = buffer / rate;
    const auto desc = device->getTypeName() + " / " + device->getName() + ", " + juce::String (buffer)
                    + " samples at " + juce::String (juce::roundToInt (rate)) + " Hz";
    if (desc != lastDeviceText)
    {
        lastDeviceText = desc;
        // Another device or format has its own dropout count, so the next comparison only takes a
        // new starting value.
        baselineXruns = -1;
        log ("Audio device: " + desc + " (" + ms1 (bufferSeconds) + " ms a buffer)");
    }

    // Reading also resets the figures, so each check covers the time since the one before.
    const auto stats = devices->getAndResetCallbackStats();
    const auto n = device->getXRunCount();

    juce::String line;
    // No new dropouts, a fresh device or a count that went back: a line is written only if the
    // longest callback took over 80 % of the buffer, such as 8.1 ms of 10. Otherwise, going from 3
    // to 5 gives "DROPOUT x2 (5 since the device opened)".
    if (baselineXruns < 0 || baselineXruns >= n)
    {
        baselineXruns = n;
        if (stats.maxSeconds <= 0.8 * bufferSeconds)
            return;
    }
    else
    {
        line << "DROPOUT x" << (n - baselineXruns) << " (" << n << " since the device opened)  ";
        baselineXruns = n;
    }

    line << "longest audio callback " << ms1 (stats.maxSeconds) << " ms of " << ms1 (bufferSeconds) << " ms (average "
         << ms1 (stats.meanSeconds) << " ms), engine CPU " << juce::roundToInt (devices->getCpuUsage() * 100.0) << " %";

    if (const auto task = currentActivity(); task.isNotEmpty())
        line << ", while the UI was in: " << task;
    // The 1200 ms reach a little past the usual second between checks, so a seek just after the
    // previous check is still mentioned.
    if (const auto seek = lastSeekWhilePlaying.load(); seek != 0 && juce::Time::getMillisecondCounter() - seek < 1200)
        line << ", just after the playhead was moved while playing";
    if (describer)
        if (const auto extra = describer(); extra.isNotEmpty())
            line << "\n        " << extra;

    log (line);
}

void PerfMonitor::run()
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

        // Read before the clock: a beat arriving between the two reads in the other order could
        // make the stamp newer than the time, and the unsigned age would wrap to a huge value.
        const auto tick = lastTick.load();
        const auto age = juce::Time::getMillisecondCounter() - tick;

        if (age > (juce::uint32) frozenAfterMs)
        {
            if (! frozen)
            {
                frozen = true;
                // The freeze counts from the last beat before it, not from when it was noticed.
                // With that beat at 10000 and the next seen at 12500, the report says 2.50 s.
                frozenSince = tick;
                labels.clear();
                samples.clear();
            }

            // Asked on every round, since one freeze can pass through several tasks.
            if (auto label = currentActivity(); label.isNotEmpty())
                labels.addIfNotAlreadyThere (label);

            if (samples.size() < (size_t) maxSamples)
                if (auto frames = platform::StackSampler::capture (messageThread, maxFramesPerSample); ! frames.empty())
                    samples.push_back (std::move (frames));
        }
        else if (frozen)
        {
            frozen = false;
            // The message thread runs again, so it is out of the loader: names can be looked up now.
            juce::StringArray stacks;
            for (auto& frames : samples)
                stacks.add (platform::StackSampler::describe (frames));
            samples.clear();

            log (formatFreeze ((double) (tick - frozenSince) / 1000.0, labels, stacks));
        }
    }
}

juce::String PerfMonitor::formatFreeze (double seconds, const juce::StringArray& labels, const juce::StringArray& samples)
{
    juce::String text = "FREEZE: the UI didn't answer for " + juce::String (seconds, 2) + " s";
    if (labels.isEmpty())
        text << " (not inside a labelled task: a plugin window, a dialog, painting...)";
    else
        text << ", during: " << labels.joinIntoString (", ");

    if (samples.isEmpty())
        return text;

    // Stacks that differ only in what follows " (" on a line (offsets) are one place.
    struct Group { int count = 0; juce::String first; int order = 0; };
    std::map<juce::String, Group> groups;
    for (const auto& sample : samples)
    {
        juce::StringArray lines;
        lines.addLines (sample);
        for (auto& l : lines)
            l = l.upToFirstOccurrenceOf (" (", false, false);
        auto& g = groups[lines.joinIntoString ("|")];
        if (g.count++ == 0)
        {
            g.first = sample;
            // The new group is already in the map, so the first gets 1 and the second 2. The map
            // sorts by text, and this number lets equal counts keep the order in which they were
            // seen.
            g.order = (int) groups.size();
        }
    }

    // Pointers into the map are enough here, as it no longer changes.
    std::vector<const Group*> sorted;
    for (auto& [key, g] : groups)
        sorted.push_back (&g);
    std::stable_sort (sorted.begin(), sorted.end(), [] (const Group* a, const Group* b)
    {
        return a->count != b->count ? a->count > b->count : a->order < b->order;
    });

    text << "\n  where the UI thread was:";
    // Only the three most frequent places are printed, but the total counts all samples: groups of
    // 6, 3, 2 and 1 give "6 of 12", "3 of 12" and "2 of 12".
    for (size_t i = 0; i < juce::jmin ((size_t) 3, sorted.size()); ++i)
    {
        juce::StringArray lines;
        lines.addLines (sorted[i]->first);
        text << "\n    stack seen " << sorted[i]->count << " of " << samples.size() << " times:\n        "
             << lines.joinIntoString ("\n        ");
    }
    return text;
}
