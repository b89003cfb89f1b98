#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** White or pink noise that is the same for the same seed on every machine:
    figures measured on it (an SNR after cleaning, a meter's reading of a noise
    floor) are exact from run to run, and the programs and tests that report
    them agree to the last digit.

    White: uniform in [-1, 1) from a 32-bit linear congruential generator
    started at `seed` (24 bits of each step). Pink: that white through three
    one-pole sections plus a share of itself, of unit-order amplitude. One
    implementation, so that every user makes the same samples: changing its
    arithmetic changes every figure measured on it. */
inline std::vector<float> seededNoise (std::size_t length, std::uint32_t seed, bool pink)
{
    std::vector<float> out (length, 0.0f);
    std::uint32_t x = seed;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;

    for (std::size_t i = 0; i < length; ++i)
    {
        x = x * 1664525u + 1013904223u;
        const float w = static_cast<float> (x >> 8) / 8388608.0f - 1.0f;

        if (pink)
        {
            b0 = 0.99765f * b0 + w * 0.0990460f;
            b1 = 0.96300f * b1 + w * 0.2965164f;
            b2 = 0.57000f * b2 + w * 1.0526913f;
            out[i] = b0 + b1 + b2 + w * 0.1848f;
        }
        else
        {
            out[i] = w;
        }
    }

    return out;
}
