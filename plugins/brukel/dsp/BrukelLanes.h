#pragma once

// The gain computer's per-sample conversions a vector of samples at a time:
// in each lane the very operations of tolva::fast's scalar decibels(),
// gainFromDecibels() and the compressor's soft-knee curve, in their order, so
// every lane gives the scalar result to the bit. Written on GCC's vector types
// so the same code serves four lanes (SSE) and eight (AVX2, no FMA, which would
// round differently). Audio thread; allocation-free.

#include <cstdint>

// The eight-lane vectors pass only between functions inlined into a build
// for AVX2, so the warning about their calling convention does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace brukel::lanes
{
typedef float Float4 __attribute__ ((vector_size (16)));
typedef int Int4 __attribute__ ((vector_size (16)));
typedef float Float8 __attribute__ ((vector_size (32)));
typedef int Int8 __attribute__ ((vector_size (32)));

#define BRUKEL_LANES_INLINE [[gnu::always_inline]] inline

/** a where the mask (a comparison's: all bits or none) is set, b elsewhere.
    As a vector condition, which the compiler makes one blend. */
template <typename F, typename I>
BRUKEL_LANES_INLINE F pick (I mask, F a, F b) noexcept
{
    return mask ? a : b;
}

/** std::max (a, b) lane by lane: (a < b) ? b : a, which the processor's
    maximum of (b, a) is to the bit (NaNs and signed zeros included). */
template <typename F, typename I>
BRUKEL_LANES_INLINE F larger (F a, F b) noexcept
{
    if constexpr (sizeof (F) == 32)
    {
        // (Written out: with a constant the compiler keeps a comparison and
        // a blend. Only ever inlined into the AVX2 build.)
        F r;
        __asm__ ("vmaxps %1, %2, %0" : "=x" (r) : "xm" (a), "x" (b));
        return r;
    }
    return a < b ? b : a;
}

/** std::min (a, b) lane by lane: (b < a) ? b : a, the processor's minimum of (b, a). */
template <typename F, typename I>
BRUKEL_LANES_INLINE F smaller (F a, F b) noexcept
{
    if constexpr (sizeof (F) == 32)
    {
        F r;
        __asm__ ("vminps %1, %2, %0" : "=x" (r) : "xm" (a), "x" (b));
        return r;
    }
    return b < a ? b : a;
}

template <typename F, typename I>
BRUKEL_LANES_INLINE F magnitude (F x) noexcept
{
    return (F) ((I) x & 0x7fffffff);
}

/** tolva::fast::log2 in stages, so that a loop can spread them between
    other work: the exponent and mantissa, the mantissa's ratio s, the series
    (log2Series (log2Ratio (m), e) of log2Split's parts is the logarithm). */
template <typename F, typename I>
struct Log2Parts
{
    I e;
    F m;
};

template <typename F, typename I>
BRUKEL_LANES_INLINE Log2Parts<F, I> log2Split (F x) noexcept
{
    I bits = (I) x;
    I e = ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffff) | 0x3f800000;
    F m = (F) bits;
    const I high = (I) (m > 1.41421356f);
    m = pick<F, I> (high, m * 0.5f, m);
    e -= high; // a set mask is -1
    return { e, m };
}

template <typename F>
BRUKEL_LANES_INLINE F log2Ratio (F m) noexcept
{
    return (m - 1.0f) / (m + 1.0f);
}

template <typename F, typename I>
BRUKEL_LANES_INLINE F log2Series (F s, I e) noexcept
{
    const F s2 = s * s, s4 = s2 * s2;
    const F series = s * ((2.88539008f + 0.961796694f * s2) + s4 * ((0.577078016f + 0.412198583f * s2) + s4 * 0.320598898f));
    return __builtin_convertvector (e, F) + series;
}

/** tolva::fast::exp2 in two stages: the whole part n and the rest f of the
    clamped power, then the series of f scaled by 2^n (exp2Finish of
    exp2Split's parts is the power). */
template <typename F>
struct Exp2Parts
{
    F n, f;
};

template <typename F, typename I>
BRUKEL_LANES_INLINE Exp2Parts<F> exp2Split (F y) noexcept
{
    const F lowest = F {} - 126.0f, highest = F {} + 127.0f;
    y = smaller<F, I> (larger<F, I> (y, lowest), highest);
    const F half = (F) (((I) y & (int) 0x80000000) | 0x3f000000); // copysign (0.5f, y)
    const I whole = __builtin_convertvector (y + half, I);
    const F n = __builtin_convertvector (whole, F);
    return { n, y - n };
}

template <typename F, typename I>
BRUKEL_LANES_INLINE F exp2Finish (Exp2Parts<F> parts) noexcept
{
    const F n = parts.n, f = parts.f;
    const F f2 = f * f, f4 = f2 * f2;
    const F p = ((1.0f + 0.693147181f * f) + f2 * (0.240226507f + 0.0555041087f * f))
              + f4 * ((0.00961812911f + 0.00133335581f * f) + f2 * (0.000154035304f + 0.0000152527338f * f));
    const F scale = (F) ((__builtin_convertvector (n, I) + 127) << 23);
    return p * scale;
}

/** The soft-knee curve's gain in dB (0 or less) for a level in dB. */
template <typename F, typename I>
BRUKEL_LANES_INLINE F kneeTarget (F levelDb, float threshold, float half, float slope, float kneeScale) noexcept
{
    const F d = levelDb - threshold, e = d + half;
    const F zero = {};
    const F inKnee = e * e * kneeScale;
    const F kneeOrBelow = pick<F, I> ((I) (d >= -half), inKnee, zero);
    const F over = pick<F, I> ((I) (d > half), d, kneeOrBelow);
    return smaller<F, I> (slope * over, zero);
}

#undef BRUKEL_LANES_INLINE
} // namespace brukel::lanes

#pragma GCC diagnostic pop
