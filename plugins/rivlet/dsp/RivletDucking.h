#pragma once

// The ducking's gain for an envelope: the repeats are turned down by up to
// 30 dB times the depth as the input's envelope rises from -50 to -10 dBFS,
//     target = 10 ^ (-depth * 30 * n / 20),  n = clamp ((20 log10 (envelope) + 50) / 40, 0, 1).
// Between the two ends it is worked out in doubles, four envelopes at a time
// (a log series and an exponential series, no library call): a log10f and a
// powf for every sample were most of what the ducking cost. A value differs
// from the float formula's by at most a few parts in ten million (about what
// that formula's own float exponent rounds by); at either end of the range it
// is the float formula's to the bit.

#include "plugins/rivlet/dsp/RivletDelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rivlet
{
class Ducking
{
public:
    /** Where the float formula's ends begin: the loudest envelope it does not
        duck at all and the quietest it ducks by the full depth (found once,
        off the audio thread, by bisecting the floats' order). */
    struct Ends
    {
        float quiet = 0.0f, loud = 1.0f;
    };
    static Ends findEnds() noexcept
    {
        const auto n = [] (float envelope) {
            const float dB = envelope > 0.0f ? std::max (20.0f * std::log10 (envelope), -100.0f) : -100.0f;
            return (dB + 50.0f) / 40.0f;
        };
        const auto asFloat = [] (unsigned bits) {
            float f;
            std::memcpy (&f, &bits, sizeof f);
            return f;
        };
        // The last float with n <= 0, and the first with n >= 1 (positive
        // floats are in the order of their bits).
        unsigned below = 0, above = 0x7f800000u;
        while (above - below > 1)
        {
            const unsigned mid = below + (above - below) / 2;
            (n (asFloat (mid)) <= 0.0f ? below : above) = mid;
        }
        Ends ends;
        ends.quiet = asFloat (below);
        below = 0;
        above = 0x7f800000u;
        while (above - below > 1)
        {
            const unsigned mid = below + (above - below) / 2;
            (n (asFloat (mid)) >= 1.0f ? above : below) = mid;
        }
        ends.loud = asFloat (above);
        return ends;
    }

    /** The gains for `depth` (0 to 1), worked out once when it changes. */
    Ducking (float depth, Ends ends) noexcept
        : ends (ends), depth (depth),
          deepest (std::pow (10.0f, -depth * 30.0f / 20.0f)),
          exponentPerDecibel (-(double) depth * 30.0 / 20.0 / 40.0 * 2.302585092994045684)
    {
    }

    /** The gains for four envelopes (each 0 or more). */
    [[gnu::always_inline]] lanes::Four targets (lanes::Four envelopes) const noexcept
    {
        using lanes::Four;
        using lanes::FourMask;
        using Two = double __attribute__ ((vector_size (16)));

        // envelope = m 2^e with m in [sqrt 1/2, sqrt 2), from the float's
        // bits (every envelope that reaches the formula's middle is normal).
        const FourMask bits = (FourMask) envelopes;
        const FourMask shifted = bits - 0x3f3504f3;
        const FourMask e = shifted >> 23;
        const Four m = (Four) (bits - (e << 23));

        Four result;
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half)
        {
            using TwoFloats = float __attribute__ ((vector_size (8)));
            const Two md = __builtin_convertvector (half == 0 ? __builtin_shufflevector (m, m, 0, 1) : __builtin_shufflevector (m, m, 2, 3), Two);
            const Two ed = __builtin_convertvector (half == 0 ? __builtin_shufflevector (e, e, 0, 1) : __builtin_shufflevector (e, e, 2, 3), Two);
            // ln m = 2 atanh s, s = (m - 1) / (m + 1), |s| < 0.172.
            const Two s = (md - 1.0) / (md + 1.0), s2 = s * s;
            Two series = Two {} + 1.0 / 17.0;
            series = series * s2 + 1.0 / 15.0;
            series = series * s2 + 1.0 / 13.0;
            series = series * s2 + 1.0 / 11.0;
            series = series * s2 + 1.0 / 9.0;
            series = series * s2 + 1.0 / 7.0;
            series = series * s2 + 1.0 / 5.0;
            series = series * s2 + 1.0 / 3.0;
            series = series * s2 + 1.0;
            const Two ln = ed * 0.693147180559945309417 + 2.0 * s * series;
            // The decibels above -50, and the exponent of e that gives the gain.
            Two above = ln * (20.0 / 2.302585092994045684) + 50.0;
            above = above < 0.0 ? Two { 0.0, 0.0 } : above;
            above = above > 40.0 ? Two { 40.0, 40.0 } : above;
            const Two t = above * exponentPerDecibel; // -3.46 .. 0 in the middle
            // e^t = (e^(t/8))^8, the eighth by a series that holds to the last bit.
            const Two r = t * 0.125;
            Two p = Two {} + 1.0 / 479001600.0;
            p = p * r + 1.0 / 39916800.0;
            p = p * r + 1.0 / 3628800.0;
            p = p * r + 1.0 / 362880.0;
            p = p * r + 1.0 / 40320.0;
            p = p * r + 1.0 / 5040.0;
            p = p * r + 1.0 / 720.0;
            p = p * r + 1.0 / 120.0;
            p = p * r + 1.0 / 24.0;
            p = p * r + 1.0 / 6.0;
            p = p * r + 0.5;
            p = p * r + 1.0;
            p = p * r + 1.0;
            p = p * p;
            p = p * p;
            p = p * p;
            const TwoFloats rounded = __builtin_convertvector (p, TwoFloats);
            result[2 * half] = rounded[0];
            result[2 * half + 1] = rounded[1];
        }

        // The ends as the float formula gives them: no ducking below -50 dBFS
        // (and for a silent envelope), the full depth from -10 dBFS on, each
        // end starting at the very envelope it did.
        result = envelopes <= ends.quiet ? Four { 1.0f, 1.0f, 1.0f, 1.0f } : result;
        result = envelopes >= ends.loud ? Four { deepest, deepest, deepest, deepest } : result;
        return depth > 0.0f ? result : Four { 1.0f, 1.0f, 1.0f, 1.0f };
    }

    float target (float envelope) const noexcept { return targets (lanes::Four { envelope, envelope, envelope, envelope })[0]; }

    /** The float formula itself: its decibels, then its power. */
    static float formula (float envelope, float depth) noexcept
    {
        const float dB = envelope > 0.0f ? std::max (20.0f * std::log10 (envelope), -100.0f) : -100.0f;
        const float n = std::min (1.0f, std::max (0.0f, (dB + 50.0f) / 40.0f));
        return std::pow (10.0f, -depth * 30.0f * n / 20.0f);
    }

private:
    Ends ends;
    float depth, deepest;
    double exponentPerDecibel;
};
} // namespace rivlet
