/*
 * Builds windowed-sinc tables and reads sound at fractional positions with them. A reading weights
 * the samples around x by their distance, looked up in the table with linear interpolation, and
 * sums them. sincReadPair repeats the arithmetic of sincRead for two channels, so a change to one
 * must be made in the other to keep their results identical.
 */
#include "builtin/instruments/sampler/SamplerKernels.h"

#include <algorithm>
#include <cmath>

namespace builtin::sampler
{

SincTable buildSincTable (int zeroCrossings)
{
    constexpr double pi = 3.14159265358979323846;

    SincTable table;
    table.zeroCrossings = std::max (1, zeroCrossings);
    // For 8 crossings this is 4098 entries: 4096 and 4097 are the two zeros past the end.
    const int size = table.zeroCrossings * SincTable::entriesPerCrossing + 2;
    table.entries.resize ((size_t) size);

    for (int j = 0; j < size; ++j)
    {
        const double u = j / (double) SincTable::entriesPerCrossing;

        if (u >= table.zeroCrossings)
        {
            table.entries[(size_t) j] = 0.0f;
            continue;
        }

        // At u = 0 the quotient would be 0 / 0, so its limit 1 is used.
        const double sinc = u < 1.0e-9 ? 1.0 : std::sin (pi * u) / (pi * u);
        const double w = u / table.zeroCrossings;
        const double window = 0.42 + 0.5 * std::cos (pi * w) + 0.08 * std::cos (2.0 * pi * w);
        table.entries[(size_t) j] = (float) (window * sinc);
    }

    return table;
}

const SincTable& sincTable8()   { static const SincTable t = buildSincTable (8);  return t; }
const SincTable& sincTable16()  { static const SincTable t = buildSincTable (16); return t; }
const SincTable& sincTable32()  { static const SincTable t = buildSincTable (32); return t; }

const SincTable* sincTableForQuality (int quality)
{
    if (quality <= 0)   return nullptr;
    if (quality == 1)   return &sincTable8();
    if (quality == 2)   return &sincTable16();
    return &sincTable32();
}

float sincRead (const float* samples, int numSamples, double x, const SincTable& table, double ratio) noexcept
{
    // At ratio 2, c is 0.5 and an 8-crossing kernel reaches 16 samples to each side instead of 8.
    // Slower playback keeps c at 1.
    const double c = ratio <= 1.0 ? 1.0 : 1.0 / std::min (ratio, 16.0);
    const double halfWidth = table.zeroCrossings / c;
    // With x = 10.3 and a half-width of 8 this gives samples 3 to 18. Cutting the range to the
    // sound here keeps the loop free of bounds checks on samples.
    const auto first = (long long) std::max (std::ceil (x - halfWidth), 0.0);
    const auto last = (long long) std::min (std::floor (x + halfWidth), (double) numSamples - 1.0);

    // Reached when the whole kernel lies outside the sound, or the sound is empty.
    if (last < first)
        return 0.0f;

    const auto* entries = table.entries.data();
    const auto size = (long long) table.entries.size();
    const double scale = c * SincTable::entriesPerCrossing;
    double sum = 0.0;

    for (auto k = first; k <= last; ++k)
    {
        const double h = std::abs (x - (double) k) * scale;
        const auto e = (long long) h;

        if (e + 1 >= size)
            continue;

        // A sample 0.3 away at ratio 1 has h = 153.6, so the weight lies 0.6 of the way from entry
        // 153 to 154.
        const double weight = entries[e] + (h - (double) e) * (entries[e + 1] - entries[e]);
        sum += weight * samples[k];
    }

    // A kernel widened by 1 / c sums about 1 / c times as many samples; multiplying by c brings
    // the level back.
    return (float) (sum * c);
}

void sincReadPair (const float* a, const float* b, int numSamples, double x, const SincTable& table, double ratio,
                   float& outA, float& outB) noexcept
{
    // A mono sound needs one sum only, and both outputs get the same value.
    if (b == a)
    {
        outA = outB = sincRead (a, numSamples, x, table, ratio);
        return;
    }

    const double c = ratio <= 1.0 ? 1.0 : 1.0 / std::min (ratio, 16.0);
    const double halfWidth = table.zeroCrossings / c;
    const auto first = (long long) std::max (std::ceil (x - halfWidth), 0.0);
    const auto last = (long long) std::min (std::floor (x + halfWidth), (double) numSamples - 1.0);

    if (last < first)
    {
        outA = outB = 0.0f;
        return;
    }

    const auto* entries = table.entries.data();
    const auto size = (long long) table.entries.size();
    const double scale = c * SincTable::entriesPerCrossing;
    double sumA = 0.0, sumB = 0.0;

    for (auto k = first; k <= last; ++k)
    {
        const double h = std::abs (x - (double) k) * scale;
        const auto e = (long long) h;

        if (e + 1 >= size)
            continue;

        const double weight = entries[e] + (h - (double) e) * (entries[e + 1] - entries[e]);
        sumA += weight * a[k];
        sumB += weight * b[k];
    }

    outA = (float) (sumA * c);
    outB = (float) (sumB * c);
}

} // namespace builtin::sampler
