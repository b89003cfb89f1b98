#pragma once

// A captured take of two channels, held in chunks of 65,536 frames that are
// allocated as the take needs them and freed when it is let go, so a plug-in
// holds memory for the audio it has, not minutes of it up front. Frames never
// written read as silence.
//
// Threads. The audio thread only writes (write), as far as the frames ready when
// the write begins: no lock, no allocation, no waiting. Everything else belongs
// to the owner's threads (the message thread and the owner's worker), never the
// audio thread:
// - reserve allocates zeroed chunks and publishes them (one atomic count) while
//   the audio thread may be writing;
// - shrinkTo unpublishes the chunks beyond a length first, then frees them once
//   a write begun before is over: it waits for that write (one block's copy at
//   most); a write begun after sees the shorter store;
// - the readers (sample, read, copyTo, interleaved) may run while the audio
//   thread writes (a frame being written may read half old, half new), but the
//   owner keeps them apart from its own shrinkTo (its buffer lock), since a
//   chunk a reader is in must not be freed under it.
// The chunk table has a fixed size and never moves.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <mutex>

namespace tolva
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

    /** The most frames the store may hold, at most maxChunks x chunkFrames.
        Owner's threads. */
    void setLimit (int frames) noexcept;

    /** Frames a write may fill: allocated and within the limit. Any thread. */
    int getReadyFrames() const noexcept;

    /** Allocates zeroed chunks until `frames` frames (bounded by the limit) are
        ready. Owner's threads. */
    void reserve (int frames);

    /** Frees the chunks beyond those that hold `frames` frames, after any write
        under way. Owner's threads, apart from the readers. */
    void shrinkTo (int frames);

    /** Bytes held in chunks. Any thread. */
    std::size_t getAllocatedBytes() const noexcept;

    /** Writes up to n frames at `start`, as far as frames are ready; returns how
        many it wrote. `right` may equal `left`. The audio thread, or an owner's
        thread (a loaded take). */
    int write (int start, const float* left, const float* right, int n) noexcept;

    /** One sample; 0 beyond the ready frames. Owner's threads. */
    float sample (int channel, int frame) const noexcept;

    /** n frames of a channel from `start` into `destination`, zero beyond the
        ready frames. Owner's threads. */
    void read (int channel, int start, float* destination, int n) const noexcept;

    /** Frames [start, start + n) of both channels into `destination` (channel 0
        alone when it has one). Owner's threads. */
    void copyTo (juce::AudioBuffer<float>& destination, int start, int n) const noexcept;

    /** The first `frames` frames (at most those ready) interleaved by frame as
        little-endian floats: the body an engine job is sent. Owner's threads. */
    juce::MemoryBlock interleaved (int frames) const;

private:
    float* chunk (int index) const noexcept { return chunks[(std::size_t) index].load (std::memory_order_relaxed); }

    std::array<std::atomic<float*>, maxChunks> chunks;
    std::atomic<int> ready { 0 }, limit { maxChunks * chunkFrames };
    std::atomic<int> writers { 0 }; // writes under way, for shrinkTo to wait out
    std::mutex growLock;            // reserve against shrinkTo; never the audio thread
};
} // namespace tolva
