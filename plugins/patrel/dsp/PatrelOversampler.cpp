#include "plugins/patrel/dsp/PatrelOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstring>

namespace patrel
{
namespace
{
using Lanes = float __attribute__ ((vector_size (32)));

/** acc += (the eight floats at a + the eight at b) * t, the floats read from
    anywhere: each eight are copied in, which every compiler makes one
    unaligned load. (A reference to a vector type declared with a float's
    alignment is GCC's alone: clang keeps the vector's 32 bytes, and such a
    reference at a float's address is undefined there. A vector returned by
    value would change the plain x86-64 clone's calling convention.) */
inline void addPairTimes (Lanes& acc, const float* a, const float* b, float t) noexcept
{
    Lanes x, y;
    std::memcpy (&x, a, sizeof x);
    std::memcpy (&y, b, sizeof y);
    acc += (x + y) * t;
}

/** out[i] = the sum over m of (h[i + m] + h[span + i - m]) * taps[m], added
    from m = 0 up, starting at 0, for i < n: the half-band filter's pairs of
    taps. Each lane holds one i and adds its terms in that same order, so the
    result is what one sample at a time gives; 32 samples at a time keep four
    chains of additions going instead of one waiting on itself. Built for AVX2
    beside plain x86-64, the loader choosing; without FMA, so every product is
    rounded before its sum. */
__attribute__ ((target_clones ("avx2", "default")))
void symmetricSums (const float* h, int span, const float* taps, int numTaps, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 32 <= n; i += 32)
    {
        Lanes a0 {}, a1 {}, a2 {}, a3 {};
        const float* lo = h + i;
        const float* hi = h + span + i;
        for (int m = 0; m < numTaps; ++m)
        {
            const float t = taps[m];
            addPairTimes (a0, lo + m, hi - m, t);
            addPairTimes (a1, lo + m + 8, hi - m + 8, t);
            addPairTimes (a2, lo + m + 16, hi - m + 16, t);
            addPairTimes (a3, lo + m + 24, hi - m + 24, t);
        }
        std::memcpy (out + i, &a0, sizeof a0);
        std::memcpy (out + i + 8, &a1, sizeof a1);
        std::memcpy (out + i + 16, &a2, sizeof a2);
        std::memcpy (out + i + 24, &a3, sizeof a3);
    }
    for (; i + 8 <= n; i += 8)
    {
        Lanes a {};
        for (int m = 0; m < numTaps; ++m)
            addPairTimes (a, h + i + m, h + span + i - m, taps[m]);
        std::memcpy (out + i, &a, sizeof a);
    }
    for (; i < n; ++i)
    {
        float a = 0.0f;
        for (int m = 0; m < numTaps; ++m)
            a += (h[i + m] + h[span + i - m]) * taps[m];
        out[i] = a;
    }
}

/** The taps of a half-band design of 4k + 3 coefficients that are used in
    pairs (every other one from the first up to the one before the centre);
    its centre; and the distance between a pair's two ends in input samples. */
struct Taps
{
    std::vector<float> pairs;
    float centre = 0.5f;
    int span = 0, order = 0;
};

Taps design (float transitionWidth, float stopBandDb)
{
    const auto coefficients = *juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopBandDb);
    const auto* c = coefficients.getRawCoefficients();
    const int size = (int) coefficients.getFilterOrder() + 1;
    jassert (size % 4 == 3);
    const int half = size / 2;
    Taps t;
    for (int k = 0; k < half; k += 2)
        t.pairs.push_back (c[k]);
    t.centre = c[half];
    t.span = half;
    t.order = size - 1;
    return t;
}
} // namespace

void HalfBandOversampler::prepare (int maxBlockSize)
{
    preparedSize = std::max (1, maxBlockSize);
    // The first (and only) stage of a maximum-quality 2x equiripple
    // oversampler: its transition widths halved for the first stage.
    const auto upDesign = design (0.10f * 0.5f, -90.0f);
    const auto downDesign = design (0.12f * 0.5f, -75.0f);
    upTaps = upDesign.pairs;
    downTaps = downDesign.pairs;
    upCentre = upDesign.centre;
    downCentre = downDesign.centre;
    upSpan = upDesign.span;
    downSpan = downDesign.span;
    latency = (upDesign.order + downDesign.order) / 4;

    const auto n = (size_t) preparedSize;
    for (auto& ch : channels)
    {
        ch.upHistory.assign ((size_t) upSpan + n, 0.0f);
        ch.fast.assign (2 * n, 0.0f);
        ch.downHistory.assign ((size_t) downSpan + n, 0.0f);
        ch.odd.assign (downTaps.size() + n, 0.0f);
    }
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& ch : channels)
        for (auto* v : { &ch.upHistory, &ch.fast, &ch.downHistory, &ch.odd })
            std::fill (v->begin(), v->end(), 0.0f);
}

float* HalfBandOversampler::up (int channel, const float* in, int n) noexcept
{
    auto& ch = channels[(size_t) channel];
    n = std::min (n, preparedSize);
    float* h = ch.upHistory.data();
    float* block = h + upSpan;
    for (int i = 0; i < n; ++i)
        block[i] = 2 * in[i];

    // Even fast samples from the pairs; odd ones are the centre tap's, the
    // input from half the filter's taps back.
    float* even = ch.fast.data();
    float* odd = even + n;
    symmetricSums (h, upSpan, upTaps.data(), (int) upTaps.size(), even, n);
    const int back = (int) upTaps.size() - 1;
    for (int i = 0; i < n; ++i)
        odd[i] = block[i - back] * upCentre;

    std::memmove (h, h + n, sizeof (float) * (size_t) upSpan);
    return ch.fast.data();
}

void HalfBandOversampler::down (int channel, float* out, int n) noexcept
{
    auto& ch = channels[(size_t) channel];
    n = std::min (n, preparedSize);
    const float* even = ch.fast.data();
    const float* odd = even + n;

    float* h = ch.downHistory.data();
    std::memcpy (h + downSpan, even, sizeof (float) * (size_t) n);
    const auto delay = downTaps.size();
    float* late = ch.odd.data();
    std::memcpy (late + delay, odd, sizeof (float) * (size_t) n);

    symmetricSums (h, downSpan, downTaps.data(), (int) downTaps.size(), out, n);
    // The odd samples through the centre tap, as many samples later as there
    // are pairs.
    for (int i = 0; i < n; ++i)
        out[i] += late[i] * downCentre;

    std::memmove (h, h + n, sizeof (float) * (size_t) downSpan);
    std::memmove (late, late + n, sizeof (float) * delay);
}
} // namespace patrel
