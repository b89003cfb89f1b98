#pragma once

// What the engine's parts share of their chunk paths: the vectors (eight
// floats where the processor has AVX2, four elsewhere), the reads of a held
// delay and the writes of a chunk into a ring, the cross-fades' curve.
// Internal to the engine's sources; everything here runs on the audio thread.

#include "plugins/halvex/dsp/ReverbCore.h"

#include <cstring>

namespace halvex::kernels
{
constexpr double pi = 3.14159265358979323846;

/** c samples of a ring read at a delay that holds for the chunk, each as
    DelayLine::at would read it just before that sample's write (so the reads
    run ahead of the chunk's writes; the chunk's writes start at writeIndex):
    straight from the ring where they do not wrap (or wrap into its guard),
    else gathered into scratch. */
inline const float* readHeld (const DelayLine& line, int writeIndex, int delay, int c, float* scratch) noexcept
{
    const float* ring = line.data();
    const int mask = line.mask, first = (writeIndex - 1 - delay) & mask;
    if (first + c <= line.size() + line.guard)
        return ring + first;
    for (int k = 0; k < c; ++k)
        scratch[k] = ring[(first + k) & mask];
    return scratch;
}

// The chunk paths' vectors: eight floats where the processor has AVX2 (the
// AVX2 build of a function runs there), four elsewhere, where eight-float
// vectors would go through memory. Both widths render the same sound; their
// sums may round differently.
using Eight = float __attribute__ ((vector_size (32)));
using EightIndex = int __attribute__ ((vector_size (32)));
using Four = float __attribute__ ((vector_size (16)));
using FourIndex = int __attribute__ ((vector_size (16)));
/** Vectors read from anywhere (no alignment, any type's storage). */
using EightAt = float __attribute__ ((vector_size (32), aligned (4), may_alias));
using FourAt = float __attribute__ ((vector_size (16), aligned (4), may_alias));
inline const EightAt& eightAt (const float* p) noexcept { return *reinterpret_cast<const EightAt*> (p); }
inline const FourAt& fourAt (const float* p) noexcept { return *reinterpret_cast<const FourAt*> (p); }
template <typename V> [[gnu::always_inline]] inline const auto& vectorAt (const float* p) noexcept
{
    if constexpr (sizeof (V) == sizeof (Eight))
        return eightAt (p);
    else
        return fourAt (p);
}

/** A vector's floats stored anywhere (a store that leaves the vectors
    summed into in registers, where a copy of their array would not). */
template <typename V> [[gnu::always_inline]] inline void storeVector (float* p, const V& v) noexcept
{
    if constexpr (sizeof (V) == sizeof (Eight))
        *reinterpret_cast<EightAt*> (p) = v;
    else
        *reinterpret_cast<FourAt*> (p) = v;
}
template <typename V, int parts> [[gnu::always_inline]] inline void storeVectors (float* p, const V (&v)[parts]) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float));
#pragma GCC unroll 8
    for (int q = 0; q < parts; ++q)
        storeVector<V> (p + q * width, v[q]);
}

/** Worked out once, before any audio runs (the loader's own check, as the
    AVX2 builds are picked by). */
inline const bool processorHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2") != 0);

/** c samples written as c calls of DelayLine::write would write them (x may
    already be where they go: the ring at its write index). */
inline void writeBlock (DelayLine& line, const float* x, int c) noexcept
{
    float* ring = line.data();
    const int first = std::min (c, line.size() - line.writeIndex);
    if (x == ring + line.writeIndex)
        ; // (written in place; it does not wrap)
    else if (first == c && c == ReverbCore::chunkSize)
        std::memcpy (ring + line.writeIndex, x, sizeof (float) * ReverbCore::chunkSize); // (fixed sizes, inlined)
    else if (first == c && c == ReverbCore::spanSize)
        std::memcpy (ring + line.writeIndex, x, sizeof (float) * ReverbCore::spanSize);
    else
    {
        std::memcpy (ring + line.writeIndex, x, sizeof (float) * (size_t) first);
        std::memcpy (ring, x + first, sizeof (float) * (size_t) (c - first));
    }
    if (line.guard > 0 && (line.writeIndex < line.guard || first < c))
        std::memcpy (ring + line.size(), ring, sizeof (float) * (size_t) line.guard);
    line.writeIndex = (line.writeIndex + c) & line.mask;
}
/** A cross-fade's weight of what it fades to at its position p (0 .. 1):
    level at both ends, so that cross-fades that follow one another while a
    setting moves (the taps' set, the late onset) turn without a kink. */
inline float fadeIn (double p) noexcept
{
    return (float) (p * p * (3.0 - 2.0 * p));
}

/** The samples summed in registers at a time (two outputs' sums of as many
    take eight of the sixteen vector registers). */
constexpr int sumBlock = 32;
} // namespace halvex::kernels
