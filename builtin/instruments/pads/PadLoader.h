#pragma once

// The pad sampler's own loading thread, "Tolva Sampler loader": one per
// instance, so loads run one after another in the order they were asked for.
// Jobs are plain functions told to stop early when the loader goes.

#include "engine/util/AudioFileFormatManager.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <mutex>

namespace builtin::pads
{

class PadLoader : private juce::Thread
{
public:
    using Job = std::function<void (juce::AudioFormatManager&, const std::function<bool()>& stopping)>;

    PadLoader();
    /** Drops the waiting jobs, tells the running one to stop and waits for it
        (up to 20 s). */
    ~PadLoader() override;

    /** Any thread: queues a job. */
    void add (Job);

    /** Any thread: whether the calling thread is the loader's. */
    bool isLoaderThread() const noexcept            { return getCurrentThreadId() == getThreadId(); }

private:
    void run() override;

    engine::AudioFileFormatManager formats;     // used on the loader thread only
    std::mutex lock;
    std::deque<Job> jobs;
    juce::WaitableEvent wake;
};

} // namespace builtin::pads
