#pragma once

// The thread that writes a settings file, so that the message thread never
// waits for the disk: a safe write ends in an fsync, which took half a second
// on a busy disk while the main timer stored a buffer size at start-up.
//
// The message thread hands over a copy of the values (a copy of a few hundred
// short strings costs microseconds); the writer turns them into the file's
// bytes and writes them through the safe writer, so the file on disk is
// always either the old one or the new one. Writes are coalesced: a set of
// values handed over while an older one still waits replaces it, since only
// the newest can matter. A write in progress is never cut short.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace settings
{
class SettingsWriter final : private juce::Thread
{
public:
    // What one write puts on disk.
    struct Job
    {
        juce::StringPairArray values;
        bool setAsideFirst = false;   // the file there could not be read: move it aside, never write over it
    };

    // Writes a job and says whether it reached the disk. Runs on the writer
    // thread, or on the caller's for writeNow().
    using WriteFunction = std::function<bool (const Job&)>;

    explicit SettingsWriter (WriteFunction);

    // Finishes what was handed over, then stops the thread.
    ~SettingsWriter() override;

    // Any thread; returns at once. The thread is started on the first call.
    void post (Job);

    // Writes on the calling thread, after the write in progress (if any); a
    // job still waiting is dropped, being older. For explicit saves and
    // shutdown, never for the message thread's running.
    bool writeNow (const Job&);

    // Waits until nothing is waiting or being written. True when the last
    // write succeeded (or there was none).
    bool waitUntilIdle();

    // Background writes done so far (each coalesced set of values counts once). Any thread.
    int getWritesDone() const;

    // Runs on the writer thread before each background write: lets a test hold
    // the writer as a slow disk would.
    std::function<void()> beforeEachWrite;

private:
    const WriteFunction writeFunction;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::optional<Job> waiting;
    bool writing = false;
    bool lastOk = true;
    bool stopping = false;
    int writesDone = 0;

    void run() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWriter)
};
} // namespace settings
