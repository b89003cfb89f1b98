#pragma once

// Counts what threads marked as audio threads take from and give back to the heap:
// the test program's own operator new and delete do the counting.

namespace heapwatch
{

/** Marks the calling thread as an audio thread while it lives. */
struct AudioThreadScope
{
    AudioThreadScope() noexcept;
    ~AudioThreadScope() noexcept;
    AudioThreadScope (const AudioThreadScope&) = delete;
    AudioThreadScope& operator= (const AudioThreadScope&) = delete;
};

/** Allocations and frees made on marked threads since the program started. Any thread. */
long long getAudioThreadAllocations() noexcept;
long long getAudioThreadFrees() noexcept;

} // namespace heapwatch
