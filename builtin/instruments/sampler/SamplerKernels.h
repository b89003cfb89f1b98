#pragma once

// The sampler's readers of a channel at fractional positions: a 4-point cubic
// Hermite reader for live playing, and a windowed-sinc reader in three sizes for
// offline renders, where quality matters more than cost. Free functions that keep
// no state besides the three shared sinc tables. Plain C++, no JUCE.
//
// The sinc reader widens its kernel (and lowers its cutoff) when the sound is
// played faster than its own rate, by at most 16 times, so that what would fold
// back above the output's Nyquist frequency is filtered away first.

#include <vector>

namespace builtin::sampler
{

/** One side of a Blackman-windowed sinc over `zeroCrossings` zero crossings, 512
    entries per crossing, and two more past the end (both 0) so that the linear
    interpolation between entries never reads beyond the table. Read-only once
    built, so any thread may read it. */
struct SincTable
{
    static constexpr int entriesPerCrossing = 512;

    int zeroCrossings = 0;
    std::vector<float> entries;     // zeroCrossings * 512 + 2
};

/** Builds a table (allocates): entry j at u = j / 512 is 0 from u = Z on, else
    sinc (u) times the Blackman window over the half-width Z. */
SincTable buildSincTable (int zeroCrossings);

/** The three tables (Z = 8, 16 and 32), built on the first call by a thread-safe
    initialiser and kept until the program ends. The first call allocates: make it
    off the audio thread (the sampler does in its constructor). Any thread. */
const SincTable& sincTable8();
const SincTable& sincTable16();
const SincTable& sincTable32();

/** The table for a quality setting (1: 16 points, 2: 32, 3 and above: 64), null
    for 0 (Hermite). */
const SincTable* sincTableForQuality (int quality);

/** Any thread, allocates nothing: the 4-point Hermite reading at x, each of the
    four indices clamped to 0..numSamples-1 (the edge sample stands in for the
    missing neighbours). numSamples must be at least 1. */
float hermiteRead (const float* samples, int numSamples, double x) noexcept;

/** Any thread, allocates nothing: the windowed-sinc reading at x for a playback
    step of `ratio` source samples per output sample. Samples outside 0..N-1 count
    as silence. */
float sincRead (const float* samples, int numSamples, double x, const SincTable&, double ratio) noexcept;

} // namespace builtin::sampler
