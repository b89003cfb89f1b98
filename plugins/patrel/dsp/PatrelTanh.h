#pragma once

// tanh for the drive's curves, which run four times a stereo sample at twice
// the rate: worked out in double from e^(2|x|) and rounded once to float, so
// it is within a rounding step of the exact value (the library's tanhf is
// too; the two differ in the last bit now and then), and written without
// branches or calls, so a loop of it vectorises. Any thread.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace patrel
{
/** tanh (0.25) rounded to float: the tube curve's offset, so that it passes 0 through 0. */
constexpr float tanhQuarter = 0.244918662f;

inline float tanhOf (float x) noexcept
{
    // Beyond 9 the exact value rounds to 1 in float (a NaN stays one).
    const double magnitude = std::fabs ((double) x);
    const double a = magnitude > 9.5 ? 9.5 : magnitude;
    const double y = 2.0 * a;
    // e^y = 2^n e^r, n the nearest whole number to y / ln 2 and |r| <= ln 2 / 2.
    // Adding 1.5 * 2^52 rounds to a whole number and leaves it in the low bits.
    constexpr double shifter = 6755399441055744.0;
    const double shifted = y * 1.4426950408889634 + shifter;
    const double n = shifted - shifter;
    const double r = (y - n * 0.6931471805599453) - n * 2.3190468138462996e-17;
    // e^r by its series to r^11 (relative error under 1e-14).
    double p = 1.0 / 39916800.0;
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
    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    bits = (bits + 1023u) << 52; // 2^n: n sits in the low bits of `shifted`
    double scale;
    std::memcpy (&scale, &bits, sizeof scale);
    const double e = p * scale;
    const double t = (e - 1.0) / (e + 1.0);
    // Below 1e-4, tanh x is x to float precision (and e - 1 would lose digits).
    return (float) std::copysign (a < 1.0e-4 ? a : t, (double) x);
}
} // namespace patrel
