/*
 * Runs queued jobs on a fixed set of threads. addJob queues a job and wakes one worker, which
 * loops through take, the job and finished until take returns false. The queue, the running count
 * and the stop flag share one lock, which is not held while a job runs.
 */
#include "builtin/instruments/library/LoaderPool.h"

namespace builtin::instruments
{

class LoaderPool::Worker : public juce::Thread
{
public:
    Worker (LoaderPool& p, const juce::String& name) : juce::Thread (name), pool (p) {}

    void run() override
    {
        std::function<void()> job;

        while (pool.take (job))
        {
            job();
            job = nullptr;   // the job's entry goes here, not under the lock
            pool.finished();
        }
    }

private:
    LoaderPool& pool;
};

LoaderPool::LoaderPool (const juce::String& threadName, int numThreads)
{
    for (int i = 0; i < numThreads; ++i)
    {
        workers.push_back (std::make_unique<Worker> (*this, threadName));
        workers.back()->startThread();
    }
}

LoaderPool::~LoaderPool()
{
    // The waiting jobs are swapped out so that what they captured is destroyed after the lock is
    // released.
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<std::mutex> l (lock);
        stopping = true;
        dropped.swap (jobs);
    }
    wake.notify_all();
    dropped.clear();

    // One deadline for all workers: if the first needs 15000 of the 20000 ms, the second has 5000
    // left.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) stopTimeoutMs;

    for (auto& w : workers)
    {
        const auto now = juce::Time::getMillisecondCounter();
        w->stopThread (now < deadline ? (int) (deadline - now) : 1);
    }
}

void LoaderPool::addJob (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> l (lock);
        if (stopping)
            return;
        jobs.push_back (std::move (job));
    }
    wake.notify_one();
}

int LoaderPool::getNumJobs() const
{
    const std::lock_guard<std::mutex> l (lock);
    return (int) jobs.size() + running;
}

bool LoaderPool::take (std::function<void()>& job)
{
    std::unique_lock<std::mutex> l (lock);
    wake.wait (l, [this] { return stopping || ! jobs.empty(); });

    // Tested before the queue is touched, so a stopping pool starts no waiting job.
    if (stopping)
        return false;

    job = std::move (jobs.front());
    jobs.pop_front();
    // Counted under the same lock that took the job off the queue, so getNumJobs does not miss it
    // in between.
    ++running;
    return true;
}

void LoaderPool::finished()
{
    const std::lock_guard<std::mutex> l (lock);
    --running;
}

} // namespace builtin::instruments
