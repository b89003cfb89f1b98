#pragma once

// The captured region of Meldrin: two channels of float frames held in chunks
// of 65,536 frames that are added as a capture grows and given back when the
// region is dropped, so an instance holds only what it has captured plus a
// little room ahead, never five minutes of audio up front.
//
// Who may do what: chunks are made (zeroed) on any thread but the audio
// thread, outside the owner's locks; they are adopted and released while the
// owner holds both of its buffer locks, so the audio thread (which writes only
// while it holds the audio lock) and readers (which read under the buffer
// lock) never see the chunk list change under them. A released chunk is freed
// by whoever released it, after the locks are let go.

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace meldrin
{
class CaptureStore
{
public:
    static constexpr int chunkFrames = 1 << 16;
    using Chunk = std::unique_ptr<float[]>; // channel 0's frames, then channel 1's

    /** Zeroed chunks enough to hold `frames` frames in a store that already
        holds `heldFrames`. Any thread but the audio thread; no lock needed. */
    static std::vector<Chunk> makeChunksFor (int frames, int heldFrames);

    /** Appends chunks. Caller holds both buffer locks. */
    void adopt (std::vector<Chunk>&& chunks);

    /** Takes every chunk past the first `keepFrames` frames (rounded up to a
        chunk) out of the store; the caller frees them after letting go of
        the locks. Caller holds both buffer locks. */
    std::vector<Chunk> releaseFrom (int keepFrames);

    /** Frames the chunks hold. Any thread. */
    int allocatedFrames() const noexcept { return allocated.load(); }

    /** Writes n frames at `offset` as far as the chunks reach; returns how many
        were written. Audio thread (under the audio lock); no allocation. */
    int write (int offset, const float* left, const float* right, int n) noexcept;

    /** Frame `frame` of channel 0 or 1; 0 past the chunks. Under either lock. */
    float sample (int channel, int frame) const noexcept;

    /** The first `frames` frames interleaved by frame as little-endian floats:
        a restore job's body. Under the buffer lock. */
    juce::MemoryBlock interleaved (int frames) const;

    /** Frames [start, start + n) of both channels into `destination` (2
        channels, at least n frames). Under the buffer lock. */
    void copyTo (juce::AudioBuffer<float>& destination, int start, int n) const;

    /** Writes the buffer's first `frames` frames from frame 0 (its channel 0
        into both when it is mono). Under both locks. */
    void copyFrom (const juce::AudioBuffer<float>& source, int frames) noexcept;

private:
    std::vector<Chunk> chunks;
    std::atomic<int> allocated { 0 };
};
} // namespace meldrin
