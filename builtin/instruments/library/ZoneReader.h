#pragma once

// The sampled instruments' voices read their 16-bit zones a block at a time:
// first the read positions of the block (where the voice's own rules, loop
// wraps and ends, decide them), then both channels interpolated at once, four
// samples in a row, then the voice's gains applied over the block. Splitting
// the work so lets the interpolation, the most of a voice's cost, run four
// samples to an instruction with the four taps of a sample fetched as one load,
// instead of eight scalar loads and conversions a frame.
//
// The interpolation is Catmull-Rom over the taps idx-1 .. idx+2, evaluated in
// the same order of operations as a sample-by-sample reading, so its values are
// the same to the last bit; the tap before the first frame reads as zero.
//
// Any thread; nothing here allocates. The arrays must hold guardSamples values
// behind the last frame (SampleArrays does), as idx + 2 is read for idx below
// the length.

#include "builtin/instruments/library/SampleArrays.h"

#include <cstdint>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace builtin::instruments
{

/** Catmull-Rom of the 16-bit array y at frame idx (>= 0), fraction f. */
inline float catmullRom16 (const std::int16_t* y, int idx, float f) noexcept
{
    const float ym = idx >= 1 ? (float) y[idx - 1] : 0.0f;
    const float y0 = y[idx], y1 = y[idx + 1], y2 = y[idx + 2];
    return y0 + f * (0.5f * (y1 - ym) + f * ((ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2)
                                             + f * (1.5f * (y0 - y1) + 0.5f * (y2 - ym))));
}

/** Interpolates left and right (which may be the same array) at the n frames
    idx[k] (each below the zone's length) with fractions frac[k]
    into outLeft and outRight, unscaled (16-bit units). idx may jump back (a
    loop's wrap). */
inline void interpolateStereo (const std::int16_t* left, const std::int16_t* right, const int* idx,
                               const float* frac, int n, float* outLeft, float* outRight) noexcept
{
    int k = 0;

#if defined(__SSE2__)
    // The four taps of a frame are eight bytes in a row: one load, widened to
    // four floats; four frames' taps turned round give each tap of four frames
    // in one register. A group with frame 0 in it goes sample by sample, as
    // its tap before the array is no load but a zero.
    const auto taps = [] (const std::int16_t* y, int i) noexcept
    {
        const auto words = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (y + i - 1));
        return _mm_cvtepi32_ps (_mm_srai_epi32 (_mm_unpacklo_epi16 (words, words), 16));
    };

    const auto read4 = [&taps] (const std::int16_t* y, const int* ix, __m128 f) noexcept
    {
        auto ym = taps (y, ix[0]), y0 = taps (y, ix[1]), y1 = taps (y, ix[2]), y2 = taps (y, ix[3]);
        _MM_TRANSPOSE4_PS (ym, y0, y1, y2);
        const auto half = _mm_set1_ps (0.5f);
        const auto a = _mm_mul_ps (half, _mm_sub_ps (y1, ym));
        const auto b = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (ym, _mm_mul_ps (_mm_set1_ps (2.5f), y0)),
                                               _mm_mul_ps (_mm_set1_ps (2.0f), y1)),
                                   _mm_mul_ps (half, y2));
        const auto c = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (y0, y1)),
                                   _mm_mul_ps (half, _mm_sub_ps (y2, ym)));
        return _mm_add_ps (y0, _mm_mul_ps (f, _mm_add_ps (a, _mm_mul_ps (f, _mm_add_ps (b, _mm_mul_ps (f, c))))));
    };

    for (; k + 4 <= n; k += 4)
    {
        if (idx[k] < 1 || idx[k + 1] < 1 || idx[k + 2] < 1 || idx[k + 3] < 1)
        {
            for (int j = k; j < k + 4; ++j)
            {
                outLeft[j] = catmullRom16 (left, idx[j], frac[j]);
                outRight[j] = catmullRom16 (right, idx[j], frac[j]);
            }
            continue;
        }

        const auto f = _mm_loadu_ps (frac + k);
        _mm_storeu_ps (outLeft + k, read4 (left, idx + k, f));
        _mm_storeu_ps (outRight + k, left == right ? _mm_loadu_ps (outLeft + k) : read4 (right, idx + k, f));
    }
#endif

    for (; k < n; ++k)
    {
        outLeft[k] = catmullRom16 (left, idx[k], frac[k]);
        outRight[k] = catmullRom16 (right, idx[k], frac[k]);
    }
}

} // namespace builtin::instruments
