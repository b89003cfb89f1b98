#include "engine/graph/WorkerPool.h"
#include "engine/graph/PlaybackGraph.h"

namespace engine::graph
{

static inline void pause() noexcept
{
   #if defined (__x86_64__) || defined (__i386__)
    __builtin_ia32_pause();
   #else
    std::this_thread::yield();
   #endif
}

WorkerPool::WorkerPool (int numThreads)
    : slots (maxJobs)
{
    for (int i = 0; i < std::max (0, numThreads); ++i)
        threads.emplace_back ([this] { workerLoop(); });
}

WorkerPool::~WorkerPool()
{
    quit = true;
    blockCounter.fetch_add (1);
    blockCounter.notify_all();

    for (auto& t : threads)
        t.join();
}

void WorkerPool::push (int jobIndex) noexcept
{
    auto slot = pushIndex.fetch_add (1, std::memory_order_acq_rel);
    slots[(size_t) slot].store (jobIndex, std::memory_order_release);

}

void WorkerPool::runJob (int jobIndex) noexcept
{
    auto& jobs = graph->getJobs();
    auto& job = jobs[(size_t) jobIndex];

    for (auto* n : job.nodes)
        n->process (context);

    for (auto d : job.dependents)
        if (jobs[(size_t) d].waitingFor.fetch_sub (1, std::memory_order_acq_rel) == 1)
            push (d);

    remaining.fetch_sub (1, std::memory_order_acq_rel);
}

void WorkerPool::help (bool isCaller)
{
    while (remaining.load (std::memory_order_acquire) > 0)
    {
        auto pop = popIndex.load (std::memory_order_acquire);

        if (pop >= pushIndex.load (std::memory_order_acquire))
        {
            if (! isCaller && remaining.load() <= 0)
                break;

            // Nothing ready yet: spin a little, then give the core away for a moment.
            for (int spin = 0; spin < 64; ++spin)
                pause();

            std::this_thread::yield();
            continue;
        }

        if (! popIndex.compare_exchange_weak (pop, pop + 1, std::memory_order_acq_rel))
            continue;

        int job;
        while ((job = slots[(size_t) pop].load (std::memory_order_acquire)) < 0)
            std::this_thread::yield();

        runJob (job);
    }

}

void WorkerPool::workerLoop()
{
    juce::uint32 seen = 0;

    while (! quit.load())
    {
        blockCounter.wait (seen);
        seen = blockCounter.load();

        if (quit.load())
            break;

        activeHelpers.fetch_add (1);
        if (graph != nullptr)
            help (false);
        activeHelpers.fetch_sub (1);
    }
}

void WorkerPool::process (PlaybackGraph& g, const ProcessContext& pc)
{
    auto& jobs = g.getJobs();
    auto total = (int) jobs.size();

    // Helpers from the last block must be out before the slots are reset.
    while (activeHelpers.load (std::memory_order_acquire) > 0)
        std::this_thread::yield();

    if (total > maxJobs)
    {
        // Bigger than the slots made up front: run it on this thread alone rather
        // than allocate here.
        for (auto& j : jobs)
            for (auto* n : j.nodes)
                n->process (pc);

        return;
    }

    graph = &g;
    context = pc;

    for (int i = 0; i < total; ++i)
    {
        slots[(size_t) i].store (-1, std::memory_order_relaxed);
        jobs[(size_t) i].waitingFor.store (jobs[(size_t) i].numInputs, std::memory_order_relaxed);
    }

    pushIndex.store (0);
    popIndex.store (0);
    remaining.store (total, std::memory_order_release);

    for (int i = 0; i < total; ++i)
        if (jobs[(size_t) i].numInputs == 0)
            push (i);

    blockCounter.fetch_add (1, std::memory_order_acq_rel);
    blockCounter.notify_all();

    help (true);
}

} // namespace engine::graph
