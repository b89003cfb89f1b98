#pragma once

// The sampler's readers of a channel at fractional positions: a 4-point cubic
// Hermite reader for live playing, and a windowed-sinc reader in three sizes for
// offline renders, where quality matters more than cost. Free functions that keep
// no state besides the three shared sinc tables. Plain C++, no JUCE.
//
// The sinc reader widens its kernel (and lowers its cutoff) when the sound is
// played faster than its own rate, by at most 16 times, so that what would fold
// back above the output's Nyquist frequency is filtered away first.

#include <algorithm>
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
inline float hermiteRead (const float* samples, int numSamples, double x) noexcept;

/** Any thread, allocates nothing: the windowed-sinc reading at x for a playback
    step of `ratio` source samples per output sample. Samples outside 0..N-1 count
    as silence. */
float sincRead (const float* samples, int numSamples, double x, const SincTable&, double ratio) noexcept;

/** The two readings above for two channels at the same place, sharing the
    position's weights: the same results as two single reads, bit for bit, for
    about the cost of one. `b` may be `a` (a mono sound). */
inline void hermiteReadPair (const float* a, const float* b, int numSamples, double x, float& outA, float& outB) noexcept;
void sincReadPair (const float* a, const float* b, int numSamples, double x, const SincTable&, double ratio,
                   float& outA, float& outB) noexcept;

//==============================================================================
// The Hermite reader is inline: it runs per sample and voice.

namespace detail
{
    inline float hermite (float s0, float s1, float s2, float s3, float t) noexcept
    {
        return ((((s1 - s2) * 1.5f + (s3 - s0) * 0.5f) * t + (s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3)) * t
                + (s2 - s0) * 0.5f) * t + s1;
    }

    // The four indices of a Hermite reading, clamped to the sound.
    struct HermitePlace
    {
        HermitePlace (int numSamples, double x) noexcept
        {
            // floor without a call to the library (x86-64's baseline has no
            // rounding instruction, and this runs per sample and voice)
            auto i = (long long) x;
            i -= (double) i > x ? 1 : 0;
            const double fl = (double) i;
            const auto last = (long long) numSamples - 1;
            k0 = std::clamp (i - 1, 0LL, last);
            k1 = std::clamp (i, 0LL, last);
            k2 = std::clamp (i + 1, 0LL, last);
            k3 = std::clamp (i + 2, 0LL, last);
            t = (float) (x - fl);
        }

        float read (const float* s) const noexcept     { return hermite (s[k0], s[k1], s[k2], s[k3], t); }

        long long k0, k1, k2, k3;
        float t;
    };
}

inline float hermiteRead (const float* samples, int numSamples, double x) noexcept
{
    return detail::HermitePlace (numSamples, x).read (samples);
}

inline void hermiteReadPair (const float* a, const float* b, int numSamples, double x, float& outA, float& outB) noexcept
{
    const detail::HermitePlace place (numSamples, x);
    outA = place.read (a);
    outB = b == a ? outA : place.read (b);
}

} // namespace builtin::sampler
