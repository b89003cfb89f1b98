#pragma once

#include "engine/graph/Node.h"
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace engine::graph
{

class PlaybackGraph;

/** Threads that help the audio thread through a graph: a job (a run of nodes) runs
    as soon as all its inputs have run, on whichever thread is free.

    Live, block by block (process()): lock-free and wait-free for the caller. The
    ready jobs of a block go through a fixed array of slots claimed with atomics. The
    claim and publish counters carry the block's number in their upper half, so a
    helper that is late from the last block can never claim a slot of the next one,
    and the caller never waits for helpers to leave. Between blocks the helpers spin
    for a short while (the next block usually comes at once) and then sleep on an
    atomic (a futex) that the caller bumps without blocking.

    Offline, running ahead (beginRunAhead()): a render knows its next blocks, so no
    job waits for the others to finish a block. Each job runs its blocks in order as
    soon as its inputs have that block, up to a few dozen blocks ahead of the jobs
    that read it; what one job hands another goes through a ring of blocks. A helper
    preempted in the middle of a job then holds up only the readers of that job, and
    only once they have used up the blocks it made earlier: everyone else, the
    caller included, keeps running whatever jobs are ready. Whoever claims a job
    starts it at once (claiming is one atomic step on a ready bit), so no thread ever
    waits for work another has claimed and not begun. Of the ready jobs furthest
    behind, a thread takes one it ran itself last time where there is one: a
    track's plug-ins and buffers then stay in one core's cache rather than move
    from core to core every block. */
class WorkerPool
{
public:
    /** numThreads helpers besides the calling thread (0 = process on the caller only).
        With realTime the helpers ask for real-time scheduling (where the rights allow),
        so that an audio thread does not wait for helpers preempted by other work. */
    explicit WorkerPool (int numThreads, bool realTime = false);
    ~WorkerPool();

    /** Any thread. */
    int getNumWorkers() const noexcept      { return numWorkers.load (std::memory_order_relaxed); }

    /** Message thread: starts or stops helpers so that there are numThreads. May run
        while the audio thread is in process(); a helper that is stopped finishes the
        job it has first. Not while running ahead. */
    void setNumWorkers (int numThreads);

    /** Audio thread. The caller's thread takes part and returns when every job has run. */
    void process (PlaybackGraph&, const ProcessContext&);

    static constexpr int maxJobs = 1 << 15;

    /** Called on a live pool's helper threads (realTime) around their looks for
        work and the jobs they run (true as one begins, false as it ends): tests
        mark helpers as audio threads with it. Set it on the message thread before
        the pool is made; unset, it costs one load per look. */
    using HelperObserver = void (*) (bool begins) noexcept;
    static void setHelperObserver (HelperObserver) noexcept;

    //==============================================================================
    /** Render thread (offline only): from now on the graph is processed in numBlocks
        consecutive blocks, the first being `firstBlock` and each later one following
        it (the same length, jumped false), through processNextBlock(). Helpers start
        on them at once, the root included: the caller reads the root's blocks from a
        ring too, so a render thread preempted between blocks holds up nobody either.
        The root's job fills a slot of that ring again only once the caller has taken
        its block, whatever other jobs read it as well (the master's send into the
        monitor tracks of a surround master).
        Returns false (and changes nothing) when the pool has no helpers or the graph
        too few jobs to share: process the graph alone then.

        The graph's jobs read each other's output through rings the pool owns until
        endRunAhead(), which must come before the graph is freed or processed any other
        way. */
    bool beginRunAhead (PlaybackGraph&, const ProcessContext& firstBlock, juce::int64 numBlocks);

    /** Render thread: the root's output for the next block, valid until the next call
        (silence past the last block). The caller runs jobs while it waits for it. */
    const juce::AudioBuffer<float>& processNextBlock();

    /** Render thread: stops the helpers running ahead and waits for them to leave the
        graph, which is then wired as it was. Blocks made ahead are dropped. */
    void endRunAhead();

    bool isRunningAhead() const noexcept    { return ahead != nullptr; }
    /** How many blocks a job may run ahead of its readers (0 when not running ahead). */
    int getRunAheadDepth() const noexcept;

    /** The most blocks a job runs ahead of its readers; fewer when the rings of a big
        graph would take too much memory, and fewer for long blocks (see
        maxRunAheadSamples). */
    static constexpr int maxRunAheadBlocks = 64;
    /** How far, in samples, a job runs ahead of its readers at most (two blocks
        at least): as far as 64 blocks of 512 reach, the slack that keeps a render
        going while the machine preempts a helper or two, however long its blocks. */
    static constexpr int maxRunAheadSamples = 32768;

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

    struct Helper
    {
        std::thread thread;
        std::atomic<bool> quit { false };
        int index = 1;                  // 0 is the caller's, running ahead
    };

    std::vector<std::unique_ptr<Helper>> helpers;   // owner's thread only
    std::atomic<int> numWorkers { 0 };
    std::atomic<bool> realTimeHelpers { false };
    const bool realTimeCaller;
    const std::chrono::microseconds idleSpin;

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

    // Running ahead: the run's state, published to the helpers through `run`; a helper
    // counts itself in `inRun` before it looks, so the run is freed only once none is in it.
    struct RunAhead;
    std::unique_ptr<RunAhead> ahead;        // owner's thread
    std::atomic<RunAhead*> run { nullptr };
    PaddedInt inRun;

    void startHelper();
    void workerLoop (Helper&);
    bool tryRunOne() noexcept;
    void push (int jobIndex) noexcept;
    void runJob (int jobIndex) noexcept;

    bool tryRunAheadOne (int self) noexcept;
    int claimAheadJob (RunAhead&, int self) noexcept;
    void runAheadJob (RunAhead&, int job, int self) noexcept;
    void signalAhead (RunAhead&, int job, juce::int64 block) noexcept;
    void wakeHelpers (bool all) noexcept;
};

} // namespace engine::graph
