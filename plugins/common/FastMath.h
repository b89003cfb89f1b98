#pragma once

// Logarithm and power of two for gain computers that run every sample: a few
// multiplies instead of a library call, within two steps of a float's resolution
// of the exact values (under 1e-4 dB from -140 to +40 dB), and exact where a gain computer most often lands (log2 (1) is
// 0, exp2 (0) is 1, powers of two map to whole numbers and back). Any thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tolva::fast
{
/** log2 (x) for a positive, finite, normal x (callers keep smaller values out). */
inline float log2 (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    // Split into 2^e * m with m in [sqrt(1/2), sqrt(2)), so the series below
    // never sees |s| above 0.172.
    int e = (int) ((bits >> 23) & 0xff) - 127;
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &bits, sizeof m);
    // Selects, not branches, so loops of conversions vectorise.
    const bool high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    e += high ? 1 : 0;
    // log2 (m) = 2 / ln 2 * atanh (s), s = (m - 1) / (m + 1); the series to s^9
    // leaves an error under 1e-9.
    const float s = (m - 1.0f) / (m + 1.0f), s2 = s * s, s4 = s2 * s2;
    const float series = s * ((2.88539008f + 0.961796694f * s2) + s4 * ((0.577078016f + 0.412198583f * s2) + s4 * 0.320598898f));
    return (float) e + series;
}

/** 2^y for y in [-126, 127] (clamped there). */
inline float exp2 (float y) noexcept
{
    y = std::min (std::max (y, -126.0f), 127.0f);
    // y = n + f with n whole and f in [-0.5, 0.5]; 2^f by its series to f^7
    // (relative error under 2e-8).
    const float n = (float) (int) (y + std::copysign (0.5f, y));
    const float f = y - n;
    // Evaluated in pairs (Estrin's scheme) rather than one long chain, so a
    // sample's gain does not wait on eight multiplies in a row.
    const float f2 = f * f, f4 = f2 * f2;
    const float p = ((1.0f + 0.693147181f * f) + f2 * (0.240226507f + 0.0555041087f * f))
                  + f4 * ((0.00961812911f + 0.00133335581f * f) + f2 * (0.000154035304f + 0.0000152527338f * f));
    const auto bits = (std::uint32_t) ((int) n + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

/** 20 log10 (x) for a positive, normal x. */
inline float decibels (float x) noexcept { return 6.02059991f * log2 (x); }

/** 10^(db / 20) for db in about [-758, 764]. */
inline float gainFromDecibels (float db) noexcept { return exp2 (db * 0.166096405f); }

/** tanh (v) for any finite v, as 1 - 2 / (e^2v + 1) with e^2v by exp2: within
    2e-7 of the exact value everywhere (the error stays absolute: near 0 it is
    the rounding of 1 - 1, and beyond |v| = 44 the power saturates to +-1), a
    fifth of the library's cost, for shapers that run every sample. */
inline float tanh (float v) noexcept { return 1.0f - 2.0f / (exp2 (2.88539008f * v) + 1.0f); }
} // namespace tolva::fast
