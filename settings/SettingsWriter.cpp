#include "settings/SettingsWriter.h"

namespace settings
{
SettingsWriter::SettingsWriter (WriteFunction f)
    : juce::Thread ("Tolva settings writer"), writeFunction (std::move (f))
{
}

SettingsWriter::~SettingsWriter()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        stopping = true;
    }
    changed.notify_all();
    // The thread ends once the last job is written; a write is never abandoned
    // halfway (the safe writer would leave the old file, but the change would be lost).
    stopThread (-1);
}

void SettingsWriter::post (Job job)
{
    {
        const std::lock_guard<std::mutex> l (lock);
        waiting = std::move (job);
        // Started under the lock, so that a wait for idleness sees the job.
        if (! isThreadRunning())
            startThread (juce::Thread::Priority::low);
    }
    changed.notify_all();
}

bool SettingsWriter::writeNow (const Job& job)
{
    {
        std::unique_lock<std::mutex> l (lock);
        waiting.reset();
        changed.wait (l, [this] { return ! writing; });
        writing = true;
    }
    const auto ok = writeFunction (job);
    {
        const std::lock_guard<std::mutex> l (lock);
        writing = false;
        lastOk = ok;
    }
    changed.notify_all();
    return ok;
}

bool SettingsWriter::waitUntilIdle()
{
    std::unique_lock<std::mutex> l (lock);
    changed.wait (l, [this] { return ! writing && ! waiting.has_value(); });
    return lastOk;
}

int SettingsWriter::getWritesDone() const
{
    const std::lock_guard<std::mutex> l (lock);
    return writesDone;
}

void SettingsWriter::run()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> l (lock);
            changed.wait (l, [this] { return (waiting.has_value() && ! writing) || stopping; });
            if (! waiting.has_value() || writing)
                return; // stopping with nothing left to write
            job = std::move (*waiting);
            waiting.reset();
            writing = true;
        }

        if (beforeEachWrite)
            beforeEachWrite();
        const auto ok = writeFunction (job);

        {
            const std::lock_guard<std::mutex> l (lock);
            writing = false;
            lastOk = ok;
            ++writesDone;
        }
        changed.notify_all();
    }
}
} // namespace settings
