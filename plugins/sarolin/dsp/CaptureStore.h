#pragma once

// The captured line's storage: two channels in chunks of 65,536 frames that are
// allocated as a capture needs them and freed when the region is released, so
// an instance holds memory for the line it has, not 300 seconds up front.
//
// The chunk table has a fixed size and never moves. Chunks are allocated
// zeroed on the worker or the message thread ahead of the capture and
// published to the audio thread through one atomic count, so the audio thread
// writes without allocating and without a lock of this class. Frames a
// capture never wrote stay zero (a block the audio thread had to skip is
// silence). Freeing chunks is the owner's business under its audio and buffer
// locks, which the audio thread only tries.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <mutex>

namespace sarolin
{
class CaptureStore
{
public:
    static constexpr int chunkFrames = 1 << 16;
    static constexpr int maxChunks = 1024;

    CaptureStore() noexcept;
    ~CaptureStore();
    CaptureStore (const CaptureStore&) = delete;
    CaptureStore& operator= (const CaptureStore&) = delete;

    /** The most frames the store may hold (300 seconds at the host's rate),
        at most maxChunks x chunkFrames. Message thread or worker. */
    void setLimit (int frames) noexcept;
    int getLimit() const noexcept { return limit.load(); }

    /** Frames the audio thread may write: allocated and within the limit. Any thread. */
    int getReadyFrames() const noexcept;

    /** Allocates zeroed chunks until `frames` frames (bounded by the limit) are
        ready. Message thread or worker; never the audio thread. */
    void reserve (int frames);

    /** Frees the chunks beyond those that hold `frames` frames. The caller
        holds the owner's audio and buffer locks. */
    void shrinkTo (int frames);

    /** Bytes held in chunks. Any thread. */
    std::size_t getAllocatedBytes() const noexcept;

    /** Writes up to n frames at `start`, as far as frames are ready; returns
        how many it wrote. `right` may equal `left`. Audio thread (under the
        owner's audio lock) or worker. */
    int write (int start, const float* left, const float* right, int n) noexcept;

    /** One sample; 0 beyond the ready frames. */
    float sample (int channel, int frame) const noexcept;

    /** n frames of a channel from `start` into `destination`, zero beyond the ready frames. */
    void read (int channel, int start, float* destination, int n) const noexcept;

private:
    std::array<std::atomic<float*>, maxChunks> chunks;
    std::atomic<int> ready { 0 }, limit { 0 };
    std::mutex growLock; // reserve and shrinkTo; never the audio thread
};
} // namespace sarolin
