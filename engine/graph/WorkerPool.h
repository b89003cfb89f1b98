#pragma once

#include "engine/graph/Node.h"
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace engine::graph
{

class PlaybackGraph;

/** Threads that help the audio thread through a graph: a job (a run of nodes) runs
    as soon as all its inputs have run, on whichever thread is free.

    Lock-free and wait-free for the caller: the ready jobs of a block go through a
    fixed array of slots claimed with atomics. The claim and publish counters carry
    the block's number in their upper half, so a helper that is late from the last
    block can never claim a slot of the next one, and the caller never waits for
    helpers to leave. Between blocks the helpers spin for a short while (the next
    block usually comes at once) and then sleep on an atomic (a futex) that the
    caller bumps without blocking. */
class WorkerPool
{
public:
    /** numThreads helpers besides the calling thread (0 = process on the caller only).
        With realTime the helpers ask for real-time scheduling (where the rights allow),
        so that an audio thread does not wait for helpers preempted by other work. */
    explicit WorkerPool (int numThreads, bool realTime = false);
    ~WorkerPool();

    int getNumWorkers() const noexcept      { return (int) threads.size(); }
    bool hasRealTimeHelpers() const noexcept { return realTimeHelpers; }

    /** The caller's thread takes part and returns when every job has run. */
    void process (PlaybackGraph&, const ProcessContext&);

    static constexpr int maxJobs = 1 << 15;

private:
    struct alignas (64) PaddedCounter
    {
        std::atomic<juce::uint64> value { 0 };
    };

    struct alignas (64) PaddedInt
    {
        std::atomic<int> value { 0 };
    };

    struct alignas (64) PaddedWakeCounter
    {
        std::atomic<juce::uint32> value { 0 };     // 32 bits: waits on it are plain futex waits
    };

    std::vector<std::thread> threads;
    bool realTimeHelpers = false;
    const bool realTimeCaller;
    const std::chrono::microseconds idleSpin;
    std::atomic<bool> quit { false };

    // Written by the caller before a block is published; read after a successful claim.
    PlaybackGraph* graph = nullptr;
    ProcessContext context;
    juce::uint32 blockNumber = 0;

    std::vector<std::atomic<int>> slots;
    PaddedCounter pushIndex, popIndex;      // (block << 32) | index
    PaddedInt remaining;
    PaddedInt sleepers;
    PaddedWakeCounter wakeCounter;
    PaddedWakeCounter blockDone;            // bumped when a block's last job ends
    PaddedInt callerSleeping;

    void workerLoop();
    bool tryRunOne() noexcept;
    void push (int jobIndex) noexcept;
    void runJob (int jobIndex) noexcept;
};

} // namespace engine::graph
