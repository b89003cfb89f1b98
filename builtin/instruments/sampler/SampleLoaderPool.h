#pragma once

// The threads that decode sample files for every sampler: "Tolva sample loader",
// two of them, shared. The pool lives while some sampler holds it (each holds it
// from its construction), so it never outlives the program's last sampler: a
// pool kept until static destruction would stop its threads after JUCE is gone,
// and would make quitting wait for whatever file was being decoded.

#include "engine/util/AudioFileFormatManager.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <juce_core/juce_core.h>

namespace builtin::sampler
{

class SampleLoaderPool
{
public:
    /** A job is told to stop early (asked between chunks) when the pool goes. */
    using Job = std::function<void (engine::AudioFileFormatManager&, const std::function<bool()>& poolIsStopping)>;

    /** Any thread: the one pool, made when no sampler holds it yet. */
    static std::shared_ptr<SampleLoaderPool> get();

    /** Any thread: whether some sampler holds the pool now. */
    static bool exists();

    /** The last holder's thread: waits for the running jobs (told to stop), drops
        the waiting ones. */
    ~SampleLoaderPool();

    /** Any thread: queues a job. */
    void add (Job);

    static constexpr int numThreads = 2;

private:
    SampleLoaderPool();

    class Worker;
    bool takeJob (Job&);

    engine::AudioFileFormatManager formats;     // one per thread would be no safer: readers are made per file
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::atomic<bool> stopping { false };
    std::vector<std::unique_ptr<Worker>> workers;
};

} // namespace builtin::sampler
