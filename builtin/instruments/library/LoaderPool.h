#pragma once

// The loader threads of one library kind ("Tolva Keys loader" and the like): a
// queue of jobs taken by two named threads. Going away drops the waiting jobs
// and waits for the running ones (which see their kind's stop flag) up to a
// time-out.

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace builtin::instruments
{

class LoaderPool
{
public:
    LoaderPool (const juce::String& threadName, int numThreads);
    /** Drops the waiting jobs and waits for the running ones up to stopTimeoutMs. */
    ~LoaderPool();

    /** Any thread. */
    void addJob (std::function<void()>);
    /** Any thread: jobs waiting or running. */
    int getNumJobs() const;

    static constexpr int stopTimeoutMs = 20000;

private:
    class Worker;
    bool take (std::function<void()>&);
    void finished();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int running = 0;
    bool stopping = false;
    std::vector<std::unique_ptr<Worker>> workers;
};

} // namespace builtin::instruments
