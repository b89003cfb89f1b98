#pragma once

// A machine with no core to spare, made by a test or a benchmark itself rather
// than left to whatever else happens to run.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace busythreads
{
/** Threads that spin at normal priority for as long as the object lives. */
struct BusyThreads
{
    explicit BusyThreads (int numThreads)
    {
        for (int i = 0; i < numThreads; ++i)
            threads.emplace_back ([this]
            {
                volatile std::uint64_t sink = 0;

                while (! stop.load (std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        sink = sink + (std::uint64_t) k;
            });
    }

    ~BusyThreads()
    {
        stop = true;

        for (auto& t : threads)
            t.join();
    }

    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};
} // namespace busythreads
