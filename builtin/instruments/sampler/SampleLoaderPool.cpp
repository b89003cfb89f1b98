/*
 * Runs queued decode jobs on worker threads that live as long as somebody holds the pool. get
 * hands out the one pool through a weak reference, add queues a job and wakes a worker, and each
 * worker loops on takeJob until stopping is set. One lock guards the queue, another the making of
 * the pool.
 */
#include "builtin/instruments/sampler/SampleLoaderPool.h"

namespace builtin::sampler
{

class SampleLoaderPool::Worker : public juce::Thread
{
public:
    explicit Worker (SampleLoaderPool& p) : juce::Thread ("Tolva sample loader"), pool (p) {}

    void run() override
    {
        const std::function<bool()> poolIsStopping = [this] { return threadShouldExit() || pool.stopping.load(); };

        // Emptying the job before the next takeJob releases what it captured, which would
        // otherwise stay alive while the worker sleeps.
        for (Job job; pool.takeJob (job); job = nullptr)
            job (pool.formats, poolIsStopping);
    }

private:
    SampleLoaderPool& pool;
};

namespace
{
    std::mutex& madeLock()                                  { static std::mutex m; return m; }
    std::weak_ptr<SampleLoaderPool>& currentPool()          { static std::weak_ptr<SampleLoaderPool> p; return p; }
}

bool SampleLoaderPool::exists()
{
    std::lock_guard<std::mutex> l (madeLock());
    return ! currentPool().expired();
}

std::shared_ptr<SampleLoaderPool> SampleLoaderPool::get()
{
    std::lock_guard<std::mutex> l (madeLock());
    auto& current = currentPool();

    if (auto pool = current.lock())
        return pool;

    std::shared_ptr<SampleLoaderPool> pool (new SampleLoaderPool());
    current = pool;
    return pool;
}

SampleLoaderPool::SampleLoaderPool()
{
    for (int i = 0; i < numThreads; ++i)
    {
        workers.push_back (std::make_unique<Worker> (*this));
        workers.back()->startThread();
    }
}

SampleLoaderPool::~SampleLoaderPool()
{
    {
        // Set under the lock, so that a worker which has just found the queue empty cannot miss
        // the wake-up and sleep on while this thread waits for it.
        std::lock_guard<std::mutex> l (lock);
        stopping = true;
        jobs.clear();
    }

    wake.notify_all();

    for (auto& w : workers)
    {
        w->signalThreadShouldExit();
        w->stopThread (10000);
    }
}

void SampleLoaderPool::add (Job job)
{
    {
        std::lock_guard<std::mutex> l (lock);
        jobs.push_back (std::move (job));
    }

    wake.notify_one();
}

bool SampleLoaderPool::takeJob (Job& job)
{
    std::unique_lock<std::mutex> l (lock);
    wake.wait (l, [this] { return stopping.load() || ! jobs.empty(); });

    if (stopping)
        return false;

    job = std::move (jobs.front());
    jobs.pop_front();
    return true;
}

} // namespace builtin::sampler
