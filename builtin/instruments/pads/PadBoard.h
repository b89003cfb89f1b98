#pragma once

// What the pad sampler's message side and its audio thread share, and nothing
// else: per pad an atomic pointer to its sound and its fifteen settings as
// atomics, the queue of pad hits from the editor, the audition's pointer and
// generation, which own outputs are routed, and the meters the editor reads.
// The audio thread never locks, allocates or frees anything here.

#include "builtin/instruments/pads/PadSample.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace builtin::pads
{

inline constexpr int numPads = 64;
inline constexpr int padsPerBank = 16;
inline constexpr int numPadSettings = 15;
inline constexpr int firstPadNote = 36;

/** The per-pad settings by number (the order of the pad setting table). */
enum PadSetting
{
    padVolume, padPan, padTune, padFine, padStart, padEnd, padAttack, padDecay,
    padSustain, padRelease, padChoke, padMode, padReverse, padOutput, padCutItself
};

struct PadSlot
{
    std::atomic<PadSample*> sound { nullptr };
    std::array<std::atomic<float>, numPadSettings> settings {};

    float get (int setting) const noexcept      { return settings[(size_t) setting].load (std::memory_order_relaxed); }
    bool isOn (int setting) const noexcept      { return get (setting) >= 0.5f; }
};

struct PadBoard
{
    std::array<PadSlot, numPads> slots;

    // Hits and releases of the editor and the self-tests: bits 0-7 the pad,
    // bits 8-14 the velocity 1..127, bit 16 a release. One writer at a time
    // (the message thread), one reader (the audio thread).
    static constexpr int queueSlots = 256;
    static constexpr int releaseBit = 0x10000;
    juce::AbstractFifo queue { queueSlots };
    std::array<int, queueSlots> queued {};

    // The audition: the generation moves on every request and stop, and once
    // more when a requested sound has loaded and is in `preview`.
    std::atomic<PadSample*> preview { nullptr };
    std::atomic<int> previewGeneration { 0 };

    // Bit p: pad p's own output is routed; set by the routing on the message thread.
    std::atomic<std::uint64_t> usedOutputMask { 0 };
    std::atomic<bool> multiOutActive { false };

    // Meters, written by the audio thread after each block.
    std::array<std::atomic<float>, numPads> padLevels {};
    std::array<std::atomic<int>, numPads> padHits {};
    std::array<std::atomic<float>, 2> outputPeaks {};

    /** Any thread but the audio thread, one writer at a time: false when the queue
        is full and the event is dropped. */
    bool queueHit (int pad, float velocity) noexcept
    {
        const auto v = juce::jlimit (1, 127, std::isfinite (velocity) ? juce::roundToInt (velocity * 127.0f) : 1);
        return push (juce::jlimit (0, numPads - 1, pad) | (v << 8));
    }

    bool queueRelease (int pad) noexcept        { return push (juce::jlimit (0, numPads - 1, pad) | releaseBit); }

private:
    bool push (int word) noexcept
    {
        if (queue.getFreeSpace() < 1)
            return false;
        const juce::AbstractFifo::ScopedWrite w (queue, 1);
        if (w.blockSize1 > 0)
            queued[(size_t) w.startIndex1] = word;
        else if (w.blockSize2 > 0)
            queued[(size_t) w.startIndex2] = word;
        return true;
    }
};

} // namespace builtin::pads
