#pragma once

#include "engine/graph/Node.h"
#include <atomic>
#include <thread>
#include <vector>

namespace engine::graph
{

class PlaybackGraph;

/** Threads that help the audio thread through a graph: a node runs as soon as all
    its inputs have run, on whichever thread is free. Lock-free: the nodes of a
    block go through a fixed array of slots claimed with atomics; idle workers sleep
    on an atomic counter (a futex), which the audio thread bumps without blocking. */
class WorkerPool
{
public:
    /** numThreads helpers besides the calling thread (0 = process on the caller only). */
    explicit WorkerPool (int numThreads);
    ~WorkerPool();

    int getNumWorkers() const noexcept      { return (int) threads.size(); }

    /** The caller's thread takes part and returns when every node has run. */
    void process (PlaybackGraph&, const ProcessContext&);

    static constexpr int maxJobs = 1 << 15;

private:
    std::vector<std::thread> threads;
    std::atomic<bool> quit { false };
    std::atomic<juce::uint32> blockCounter { 0 };

    PlaybackGraph* graph = nullptr;
    ProcessContext context;
    std::vector<std::atomic<int>> slots;
    std::atomic<int> pushIndex { 0 }, popIndex { 0 }, remaining { 0 };
    std::atomic<int> activeHelpers { 0 };


    void workerLoop();
    void help (bool isCaller);
    void push (int jobIndex) noexcept;
    void runJob (int jobIndex) noexcept;
};

} // namespace engine::graph
