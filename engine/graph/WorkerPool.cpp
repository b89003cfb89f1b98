#include "engine/graph/WorkerPool.h"
#include "engine/graph/PlaybackGraph.h"
#include <chrono>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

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

static constexpr juce::uint64 indexMask = 0xffffffffull;

// Plain futex calls: a wake never waits on anything in user space (the library's
// atomic wait may go through a shared table with a lock, which an audio thread must
// never meet).
static void futexWait (std::atomic<juce::uint32>& word, juce::uint32 expected) noexcept
{
    syscall (SYS_futex, reinterpret_cast<juce::uint32*> (&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

static void futexWakeAll (std::atomic<juce::uint32>& word) noexcept
{
    syscall (SYS_futex, reinterpret_cast<juce::uint32*> (&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

// How long an idle helper keeps looking for work before it sleeps. Offline, the next
// block follows within microseconds, and a spin saves the wake-up (tens of
// microseconds, more on a busy machine). Live, blocks come at the device's pace and
// real-time helpers that spin keep cores from everything else: only a short spin,
// enough for the gaps inside one block.
static constexpr auto offlineIdleSpin = std::chrono::microseconds (150);
static constexpr auto realTimeIdleSpin = std::chrono::microseconds (30);
// A live caller that has waited this long for the block's last jobs sleeps until
// they end (a helper may share its core); offline the caller keeps looking.
static constexpr auto realTimeCallerSpin = std::chrono::microseconds (300);

WorkerPool::WorkerPool (int numThreads, bool realTime)
    : realTimeCaller (realTime), idleSpin (realTime ? realTimeIdleSpin : offlineIdleSpin), slots (maxJobs)
{
    for (auto& s : slots)
        s.store (-1, std::memory_order_relaxed);

    realTimeHelpers = realTime;

    for (int i = 0; i < std::max (0, numThreads); ++i)
    {
        threads.emplace_back ([this] { workerLoop(); });

        if (realTime)
        {
            // Below the device's own thread, above everything else.
            sched_param param {};
            param.sched_priority = std::max (1, sched_get_priority_max (SCHED_FIFO) / 2);

            if (pthread_setschedparam (threads.back().native_handle(), SCHED_FIFO, &param) != 0)
                realTimeHelpers = false;
        }
    }
}

WorkerPool::~WorkerPool()
{
    quit = true;
    wakeCounter.value.fetch_add (1);
    futexWakeAll (wakeCounter.value);

    for (auto& t : threads)
        t.join();
}

void WorkerPool::push (int jobIndex) noexcept
{
    auto slot = pushIndex.value.fetch_add (1, std::memory_order_acq_rel) & indexMask;
    slots[(size_t) slot].store (jobIndex, std::memory_order_release);
}

void WorkerPool::runJob (int jobIndex) noexcept
{
    auto& jobs = graph->getJobs();
    auto& job = jobs[(size_t) jobIndex];
    auto& pc = context;

    for (auto* n : job.nodes)
        n->process (pc);

    for (auto d : job.dependents)
        if (jobs[(size_t) d].waitingFor.fetch_sub (1, std::memory_order_acq_rel) == 1)
            push (d);

    // Last: once this reaches zero the caller may start the next block.
    if (remaining.value.fetch_sub (1, std::memory_order_seq_cst) == 1)
    {
        blockDone.value.fetch_add (1, std::memory_order_seq_cst);

        if (callerSleeping.value.load (std::memory_order_seq_cst) != 0)
            futexWakeAll (blockDone.value);
    }
}

bool WorkerPool::tryRunOne() noexcept
{
    auto pop = popIndex.value.load (std::memory_order_acquire);

    for (;;)
    {
        auto push = pushIndex.value.load (std::memory_order_acquire);

        // Different blocks, or nothing published yet.
        if ((pop >> 32) != (push >> 32) || (pop & indexMask) >= (push & indexMask))
            return false;

        if (popIndex.value.compare_exchange_weak (pop, pop + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }

    // The claimed job holds its block open, so the slot and the graph stay valid.
    auto slot = (size_t) (pop & indexMask);
    int job;

    while ((job = slots[slot].load (std::memory_order_acquire)) < 0)
        pause();

    runJob (job);
    return true;
}

void WorkerPool::workerLoop()
{
    using clock = std::chrono::steady_clock;

    while (! quit.load (std::memory_order_relaxed))
    {
        if (tryRunOne())
            continue;

        // Idle: spin a while, then sleep until the next block is published.
        auto until = clock::now() + idleSpin;
        bool found = false;

        while (! found && ! quit.load (std::memory_order_relaxed))
        {
            for (int i = 0; i < 32; ++i)
                pause();

            if (tryRunOne())
                found = true;
            else if (clock::now() > until)
                break;
        }

        if (found || quit.load())
            continue;

        sleepers.value.fetch_add (1);
        auto seen = wakeCounter.value.load();

        // Work published between the last look and the registration above is seen
        // here (the caller bumps the counter after publishing and only then looks
        // for sleepers).
        if (! tryRunOne() && ! quit.load())
            futexWait (wakeCounter.value, seen);

        sleepers.value.fetch_sub (1);
    }
}

void WorkerPool::process (PlaybackGraph& g, const ProcessContext& pc)
{
    auto& jobs = g.getJobs();
    auto total = (int) jobs.size();

    if (total > maxJobs)
    {
        // Bigger than the slots made up front: run it on this thread alone rather
        // than allocate here.
        for (auto& j : jobs)
            for (auto* n : j.nodes)
                n->process (pc);

        return;
    }

    // The last block has ended (remaining reached zero), so no helper touches any of
    // this until the new counters are published below.
    graph = &g;
    context = pc;
    auto block = (juce::uint64) ++blockNumber << 32;

    for (int i = 0; i < total; ++i)
    {
        slots[(size_t) i].store (-1, std::memory_order_relaxed);
        jobs[(size_t) i].waitingFor.store (jobs[(size_t) i].numInputs, std::memory_order_relaxed);
    }

    remaining.value.store (total, std::memory_order_relaxed);
    int ready = 0;

    for (int i = 0; i < total; ++i)
        if (jobs[(size_t) i].numInputs == 0)
            slots[(size_t) ready++].store (i, std::memory_order_relaxed);

    popIndex.value.store (block, std::memory_order_release);
    pushIndex.value.store (block | (juce::uint64) ready, std::memory_order_seq_cst);

    wakeCounter.value.fetch_add (1, std::memory_order_seq_cst);

    if (sleepers.value.load (std::memory_order_seq_cst) > 0)
        futexWakeAll (wakeCounter.value);

    // Take part until the block is done. Live, with nothing left to take for a
    // while, sleep until the last job ends: a spinning real-time caller could keep a
    // helper that shares its core from finishing.
    using clock = std::chrono::steady_clock;
    auto spinUntil = clock::now() + realTimeCallerSpin;

    while (remaining.value.load (std::memory_order_acquire) > 0)
    {
        if (tryRunOne())
        {
            spinUntil = clock::now() + realTimeCallerSpin;
            continue;
        }

        for (int i = 0; i < 16; ++i)
            pause();

        if (! realTimeCaller || clock::now() < spinUntil)
            continue;

        callerSleeping.value.store (1, std::memory_order_seq_cst);
        auto seen = blockDone.value.load (std::memory_order_seq_cst);

        if (remaining.value.load (std::memory_order_seq_cst) > 0)
            futexWait (blockDone.value, seen);

        callerSleeping.value.store (0, std::memory_order_seq_cst);
    }
}

} // namespace engine::graph
