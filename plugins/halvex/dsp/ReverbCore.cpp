#include "plugins/halvex/dsp/ReverbCore.h"

#include <algorithm>
#include <type_traits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

namespace halvex
{
namespace
{
constexpr double pi = 3.14159265358979323846;

int pow2 (int x)
{
    int n = 1;
    while (n < x)
        n <<= 1;
    return n;
}

// Row = engine input or output (L, R, C, Ls, Rs), column = line.
constexpr const char* inputSigns[5] { "++-++-+--+++--+-", "-+-+++-++++--+++", "++-----++-+-+--+",
                                      "+---+-----++++++", "++-+++-+----++--" };
constexpr const char* outputSigns[5] { "+-++-++-++--+--+", "-++-++--+-+--+-+", "-++++++-+--+++++",
                                       "-+-+-+---++-++-+", "+-++-+-+--+++---" };
constexpr double lengthRatios[16] { 1.0, 1.087, 1.161, 1.243, 1.311, 1.392, 1.473, 1.538,
                                    1.619, 1.701, 1.789, 1.867, 1.951, 2.037, 2.113, 2.203 };
constexpr double loopTimes[16] { 0.61, 1.13, 0.83, 1.37, 0.71, 1.29, 0.97, 1.53,
                                 0.67, 1.19, 0.89, 1.43, 0.77, 1.07, 1.61, 0.93 };
constexpr double onsetFactor[5] { 0.5, 1.1, 0.0, 0.7, 1.4 };
constexpr double levelTrim[5] { 0.0, 0.0, 0.5, -1.5, 2.0 };
constexpr double modRates[4] { 0.31, 0.47, 0.71, 1.03 };

float sign (const char* row, int i) noexcept { return row[i] == '+' ? 1.0f : -1.0f; }

/** The sign rows as factors, worked out once: the network's inputs per
    input and line; its outputs per line and output, and the output taps'
    signs per pair of lines and output (outputs side by side, eight wide, the
    last three unused). */
struct SignTables
{
    float in[5][16] {}, out[16][8] {}, tapA[8][8] {}, tapB[8][8] {};
    SignTables() noexcept
    {
        for (int r = 0; r < 5; ++r)
        {
            for (int i = 0; i < 16; ++i)
            {
                in[r][i] = sign (inputSigns[r], i);
                out[i][r] = sign (outputSigns[r], i);
            }
            for (int p = 0; p < 8; ++p)
            {
                tapA[p][r] = sign (outputSigns[r], (2 * p + 5) % 16);
                tapB[p][r] = sign (outputSigns[r], (2 * p + 10) % 16);
            }
        }
    }
};
const SignTables signs;

/** With two inputs each line takes their sum or difference, either way up
    (left and right's signs times the left's): 0 sum, 1 difference, 2 and 3
    the same taken away. The same as the signs' products summed, to the bit. */
constexpr int stereoInputOf (int line)
{
    const bool leftDown = inputSigns[0][line] == '-', apart = inputSigns[0][line] != inputSigns[1][line];
    return (leftDown ? 2 : 0) + (apart ? 1 : 0);
}

/** The 16-point Hadamard butterflies in place, four lines a vector: each
    sum and difference the plain loop's (a + (-b) is a - b exactly). */
void hadamard16 (float* xs) noexcept
{
    using Four = float __attribute__ ((vector_size (16)));
    using Mask = int __attribute__ ((vector_size (16)));
    Four v[4];
    std::memcpy (v, xs, sizeof (v));
    const Four alternate { 1.0f, -1.0f, 1.0f, -1.0f }, halves { 1.0f, 1.0f, -1.0f, -1.0f };
    for (auto& x : v)
    {
        x = __builtin_shuffle (x, Mask { 0, 0, 2, 2 }) + __builtin_shuffle (x, Mask { 1, 1, 3, 3 }) * alternate;
        x = __builtin_shuffle (x, Mask { 0, 1, 0, 1 }) + __builtin_shuffle (x, Mask { 2, 3, 2, 3 }) * halves;
    }
    for (int i : { 0, 2 })
    {
        const Four a = v[i], b = v[i + 1];
        v[i] = a + b;
        v[i + 1] = a - b;
    }
    for (int i : { 0, 1 })
    {
        const Four a = v[i], b = v[i + 2];
        v[i] = a + b;
        v[i + 2] = a - b;
    }
    std::memcpy (xs, v, sizeof (v));
}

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
const bool processorHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2") != 0);

/** A 4 x 4 block of floats transposed (rows `stride` floats apart on both sides). */
[[gnu::always_inline]] inline void transpose4 (const float* from, int fromStride, float* to, int toStride) noexcept
{
    const Four r0 = fourAt (from), r1 = fourAt (from + fromStride), r2 = fourAt (from + 2 * fromStride),
               r3 = fourAt (from + 3 * fromStride);
    const Four t0 = __builtin_shuffle (r0, r1, FourIndex { 0, 4, 1, 5 }), t1 = __builtin_shuffle (r0, r1, FourIndex { 2, 6, 3, 7 });
    const Four t2 = __builtin_shuffle (r2, r3, FourIndex { 0, 4, 1, 5 }), t3 = __builtin_shuffle (r2, r3, FourIndex { 2, 6, 3, 7 });
    const Four o[4] { __builtin_shuffle (t0, t2, FourIndex { 0, 1, 4, 5 }), __builtin_shuffle (t0, t2, FourIndex { 2, 3, 6, 7 }),
                      __builtin_shuffle (t1, t3, FourIndex { 0, 1, 4, 5 }), __builtin_shuffle (t1, t3, FourIndex { 2, 3, 6, 7 }) };
    for (int m = 0; m < 4; ++m)
        std::memcpy (to + m * toStride, &o[m], sizeof (Four));
}

/** An 8 x 8 block of floats transposed (rows `stride` floats apart on both sides). */
[[gnu::always_inline]] inline void transpose8 (const float* from, int fromStride, float* to, int toStride) noexcept
{
    Eight r[8], t[8], u[8];
    for (int m = 0; m < 8; ++m)
        r[m] = eightAt (from + m * fromStride);
    for (int m = 0; m < 8; m += 2)
    {
        t[m] = __builtin_shuffle (r[m], r[m + 1], EightIndex { 0, 8, 1, 9, 4, 12, 5, 13 });
        t[m + 1] = __builtin_shuffle (r[m], r[m + 1], EightIndex { 2, 10, 3, 11, 6, 14, 7, 15 });
    }
    for (int m : { 0, 4 })
    {
        u[m] = __builtin_shuffle (t[m], t[m + 2], EightIndex { 0, 1, 8, 9, 4, 5, 12, 13 });
        u[m + 1] = __builtin_shuffle (t[m], t[m + 2], EightIndex { 2, 3, 10, 11, 6, 7, 14, 15 });
        u[m + 2] = __builtin_shuffle (t[m + 1], t[m + 3], EightIndex { 0, 1, 8, 9, 4, 5, 12, 13 });
        u[m + 3] = __builtin_shuffle (t[m + 1], t[m + 3], EightIndex { 2, 3, 10, 11, 6, 7, 14, 15 });
    }
    for (int m = 0; m < 4; ++m)
    {
        const Eight low = __builtin_shuffle (u[m], u[m + 4], EightIndex { 0, 1, 2, 3, 8, 9, 10, 11 });
        const Eight high = __builtin_shuffle (u[m], u[m + 4], EightIndex { 4, 5, 6, 7, 12, 13, 14, 15 });
        std::memcpy (to + m * toStride, &low, sizeof (Eight));
        std::memcpy (to + (m + 4) * toStride, &high, sizeof (Eight));
    }
}

/** rows x columns floats (`from`, rows `fromStride` apart) transposed into `to`. */
[[gnu::always_inline]] inline void transpose (const float* from, int fromStride, int rows, int columns, float* to, int toStride,
                                              bool wideVectors) noexcept
{
    if (! wideVectors && rows % 4 == 0 && columns % 4 == 0)
    {
        for (int r = 0; r < rows; r += 4)
            for (int c = 0; c < columns; c += 4)
                transpose4 (from + r * fromStride + c, fromStride, to + c * toStride + r, toStride);
        return;
    }
    if (rows % 8 == 0 && columns % 8 == 0)
    {
        for (int r = 0; r < rows; r += 8)
            for (int c = 0; c < columns; c += 8)
                transpose8 (from + r * fromStride + c, fromStride, to + c * toStride + r, toStride);
        return;
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            to[c * toStride + r] = from[r * fromStride + c];
}

/** c samples written as c calls of DelayLine::write would write them (x may
    already be where they go: the ring at its write index). */
inline void writeBlock (DelayLine& line, const float* x, int c) noexcept
{
    float* ring = line.data();
    const int first = std::min (c, line.size() - line.writeIndex);
    if (x == ring + line.writeIndex)
        ; // (written in place; it does not wrap)
    else if (first == ReverbCore::chunkSize)
        std::memcpy (ring + line.writeIndex, x, sizeof (float) * ReverbCore::chunkSize); // (a fixed size, inlined)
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

/** The cache lines the next chunk's writes into a ring go to, asked for ahead
    (for writing): a long ring's write head comes round to memory the cache
    gave up long before. Audio thread. */
inline void prefetchNextWrites (const DelayLine& line) noexcept
{
    const float* ring = line.data();
    constexpr int floatsPerLine = 64 / (int) sizeof (float);
    for (int k = 0; k <= ReverbCore::chunkSize; k += floatsPerLine)
        __builtin_prefetch (ring + ((line.writeIndex + k) & line.mask), 1, 3);
}
/** count samples of a ring from a delay on, read straight from it where they do
    not wrap (and the compiler makes vectors of it). */
[[gnu::always_inline]] inline void readBlock (const DelayLine& line, double delay, int count, float* destination) noexcept
{
    const double whole = std::floor (delay);
    const float frac = (float) (delay - whole);
    const int base = (int) whole;
    const int start = (line.writeIndex - base - count) & line.mask;
    if (start >= 1 && start + count <= line.size())
    {
        const float* now = line.data() + start;
        if (frac == 0.0f)
            std::copy (now, now + count, destination);
        else
#pragma GCC ivdep // (the ring is not the destination)
            for (int k = 0; k < count; ++k)
                destination[k] = (1.0f - frac) * now[k] + frac * now[k - 1];
        return;
    }
    for (int k = 0; k < count; ++k)
    {
        const float a = line.at (base + (count - 1 - k));
        destination[k] = frac == 0.0f ? a : (1.0f - frac) * a + frac * line.at (base + count - k);
    }
}

/** The samples summed in registers at a time (two outputs' sums of as many
    take eight of the sixteen vector registers). */
constexpr int sumBlock = 32;

/** A chunk of one order's bus for two outputs at once: its taps' runs, each
    read once and added times the tap's gain for either output, the sums in
    registers. */
template <typename V>
[[gnu::always_inline]] inline void sumRuns (const float* const* runs, const float* gainsA, const float* gainsB, int count, float* busA,
                                            float* busB) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float)), parts = sumBlock / width;
    for (int from = 0; from < ReverbCore::chunkSize; from += sumBlock)
    {
        V sumsA[parts] {}, sumsB[parts] {};
        for (int m = 0; m < count; ++m)
        {
            const float ga = gainsA[m], gb = gainsB[m];
#pragma GCC unroll 8
            for (int q = 0; q < parts; ++q)
            {
                const V x = vectorAt<V> (runs[m] + from + q * width);
                sumsA[q] += x * ga;
                sumsB[q] += x * gb;
            }
        }
        storeVectors (busA + from, sumsA);
        storeVectors (busB + from, sumsB);
    }
}

/** Output `output`'s sign for line `line` (a sixth output, the spare row of
    an odd count's last pair, takes the fifth's). */
constexpr float outputSign (int output, int line)
{
    return outputSigns[std::min (output, 4)][line] == '+' ? 1.0f : -1.0f;
}

/** The late sums of a chunk for two outputs (outputs a and a + 1): the
    lines with their output signs and the output taps (0.7 of each pair's
    taps with their signs), each line and tap read once for both, the sums
    in registers sumBlock samples at a time. The two outputs' signs agree
    for some lines and taps and are opposite for the others, so each is
    added into one of two sums, and the outputs are those sums' sum and
    difference. */
template <typename V, int a>
[[gnu::always_inline]] inline void sumLates (const float* const* xs, const float* const* tapped, float* lateA, float* lateB) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float)), parts = sumBlock / width;
    for (int from = 0; from < ReverbCore::chunkSize; from += sumBlock)
    {
        V same[parts] {}, apart[parts] {};
#pragma GCC unroll 16
        for (int i = 0; i < ReverbCore::lineCount; ++i)
        {
            const float sa = outputSign (a, i), sb = outputSign (a + 1, i);
#pragma GCC unroll 8
            for (int q = 0; q < parts; ++q)
            {
                const V x = vectorAt<V> (xs[i] + from + q * width);
                if (sa == sb)
                    same[q] += sa * x;
                else
                    apart[q] += sa * x;
            }
        }
#pragma GCC unroll 16
        for (int p = 0; p < 16; ++p)
        {
            // (The first eight taps are the pairs' first lines', added; the
            // others their second lines', taken away.)
            const int line = p < 8 ? (2 * p + 5) % 16 : (2 * (p - 8) + 10) % 16;
            const float weight = p < 8 ? 0.7f : -0.7f;
            const float sa = weight * outputSign (a, line), sb = weight * outputSign (a + 1, line);
#pragma GCC unroll 8
            for (int q = 0; q < parts; ++q)
            {
                const V x = vectorAt<V> (tapped[p] + from + q * width);
                if (sa == sb)
                    same[q] += x * sa;
                else
                    apart[q] += x * sa;
            }
        }
        V sumsA[parts], sumsB[parts];
        for (int q = 0; q < parts; ++q)
        {
            sumsA[q] = same[q] + apart[q];
            sumsB[q] = same[q] - apart[q];
        }
        storeVectors (lateA + from, sumsA);
        storeVectors (lateB + from, sumsB);
    }
}

/** sumLates for the pair of outputs from `a` on (0, 2 or 4). */
template <typename V>
[[gnu::always_inline]] inline void sumLatesOf (int a, const float* const* xs, const float* const* tapped, float* lateA, float* lateB) noexcept
{
    if (a == 0)
        sumLates<V, 0> (xs, tapped, lateA, lateB);
    else if (a == 2)
        sumLates<V, 2> (xs, tapped, lateA, lateB);
    else
        sumLates<V, 4> (xs, tapped, lateA, lateB);
}

/** A chunk's loop all-passes (ws what they write, xs what they pass on), the
    Hadamard butterflies and the inputs, all sixteen lines of a few samples
    at a time in registers. */
template <typename V>
[[gnu::always_inline]] inline void mixLines (const float (*columns)[ReverbCore::chunkSize], const float* const* held,
                                             float* const* ws, float* const* xs, float hLoop,
                                             const float (*diffused)[ReverbCore::chunkSize], int inputCount, float inputGain) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float)), lines = ReverbCore::lineCount, half = lines / 2;
    for (int q = 0; q < ReverbCore::chunkSize; q += width)
    {
        // The butterflies within each half of the lines (eight vectors in
        // registers at a time), then across the halves with the inputs.
#pragma GCC unroll 2
        for (int from = 0; from < lines; from += half)
        {
            // (Unrolled whole, so that the eight stay in registers: as loops
            // they went through the stack, a load and a store each step.)
            V x[half];
#pragma GCC unroll 8
            for (int i = 0; i < half; ++i)
            {
                const V h = vectorAt<V> (held[from + i] + q);
                const V w = vectorAt<V> (columns[from + i] + q) + hLoop * h;
                storeVector<V> (ws[from + i] + q, w);
                x[i] = h - hLoop * w;
            }
#pragma GCC unroll 3
            for (int h = 1; h < half; h *= 2)
#pragma GCC unroll 4
                for (int base = 0; base < half; base += 2 * h)
#pragma GCC unroll 4
                    for (int j = base; j < base + h; ++j)
                    {
                        const V a = x[j], b = x[j + h];
                        x[j] = a + b;
                        x[j + h] = a - b;
                    }
#pragma GCC unroll 8
            for (int i = 0; i < half; ++i)
                storeVector<V> (xs[from + i] + q, x[i]);
        }
        V in[ReverbCore::maxChannels];
        for (int j = 0; j < inputCount; ++j)
            in[j] = vectorAt<V> (diffused[j] + q) * inputGain;
        if (inputCount == 2)
        {
            const V both[2] { in[0] + in[1], in[0] - in[1] };
#pragma GCC unroll 8
            for (int i = 0; i < half; ++i)
            {
                const int kindA = stereoInputOf (i), kindB = stereoInputOf (i + half);
                const V inA = kindA < 2 ? both[kindA] : -both[kindA - 2], inB = kindB < 2 ? both[kindB] : -both[kindB - 2];
                const V a = vectorAt<V> (xs[i] + q), b = vectorAt<V> (xs[i + half] + q);
                storeVector<V> (xs[i] + q, (a + b) * 0.25f + inA);
                storeVector<V> (xs[i + half] + q, (a - b) * 0.25f + inB);
            }
            continue;
        }
        for (int i = 0; i < half; ++i)
        {
            V sumA = in[0] * signs.in[0][i], sumB = in[0] * signs.in[0][i + half];
            for (int j = 1; j < inputCount; ++j)
            {
                sumA += in[j] * signs.in[j][i];
                sumB += in[j] * signs.in[j][i + half];
            }
            const V a = vectorAt<V> (xs[i] + q), b = vectorAt<V> (xs[i + half] + q);
            storeVector<V> (xs[i] + q, (a + b) * 0.25f + sumA);
            storeVector<V> (xs[i + half] + q, (a - b) * 0.25f + sumB);
        }
    }
}

/** c samples of a modulated read straight from the ring (p the first one's
    nearer neighbour), its fraction base + k * slope: DelayLine::cubic's
    polynomial with its coefficients' sums shared (with e = c - a, f = d - a,
    g = b - c, its terms are 3g + f and -(5g + e + f)), each neighbour loaded
    once into a register (left to the compiler, each use loads it again). */
template <typename V>
[[gnu::always_inline]] inline void cubicRun (const float* p, float base, float slope, float* out, int c) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float));
    V steps;
    for (int q = 0; q < width; ++q)
        steps[q] = (float) q;
    int k = 0;
    for (; k + width <= c; k += width)
    {
        V a = vectorAt<V> (p + k + 1), b = vectorAt<V> (p + k), c2 = vectorAt<V> (p + k - 1), d = vectorAt<V> (p + k - 2);
        asm ("" : "+x"(a), "+x"(b), "+x"(c2), "+x"(d));
        const V t = base + (steps + (float) k) * slope;
        const V e = c2 - a, f = d - a, g = b - c2;
        storeVector<V> (out + k, b + (0.5f * t) * (e + t * (t * (3.0f * g + f) - (5.0f * g + e + f))));
    }
    for (; k < c; ++k)
    {
        const float t = base + (float) k * slope;
        const float a = p[k + 1], b = p[k], c2 = p[k - 1], d = p[k - 2];
        const float e = c2 - a, f = d - a, g = b - c2;
        out[k] = b + (0.5f * t) * (e + t * (t * (3.0f * g + f) - (5.0f * g + e + f)));
    }
}

/** One of a chunk's modulated reads as cubicRun takes it. */
struct CubicRun
{
    const float* p;
    float base, slope;
    float* out;
    int count;
};

/** cubicRun eight floats at a time for each of a chunk's runs, built for AVX2
    alone (where the processor has it): one call for the chunk's reads, so
    that the caller's registers are not spilled around a call for each.
    Audio thread. */
__attribute__ ((target ("arch=x86-64-v3"), noinline))
void cubicRunsWide (const CubicRun* runs, int count) noexcept
{
    for (int r = 0; r < count; ++r)
        cubicRun<Eight> (runs[r].p, runs[r].base, runs[r].slope, runs[r].out, runs[r].count);
}

/** Where readBlock would copy count samples straight from the ring (a whole
    delay, no wrap): their first; otherwise null. */
inline const float* straightRun (const DelayLine& line, double delay, int count) noexcept
{
    const double whole = std::floor (delay);
    if ((float) (delay - whole) != 0.0f)
        return nullptr;
    const int start = (line.writeIndex - (int) whole - count) & line.mask;
    return start >= 1 && start + count <= line.size() ? line.data() + start : nullptr;
}

struct Position { double x, y, z; };

std::array<float, 5> panGains (double theta, bool surround) noexcept
{
    std::array<float, 5> p {};
    if (! surround)
    {
        const double gL = (std::cos ((theta + 55.0) * pi / 180.0) + 1.0) / 2.0;
        const double gR = (std::cos ((theta - 55.0) * pi / 180.0) + 1.0) / 2.0;
        const double n = std::sqrt (std::max (gL * gL + gR * gR, 1e-9));
        const double f = std::abs (theta) > 90.0 ? 0.85 : 1.0;
        p[0] = (float) (gL / n * f);
        p[1] = (float) (gR / n * f);
        return p;
    }
    auto mod360 = [] (double a) { a = std::fmod (a, 360.0); return a < 0 ? a + 360.0 : a; };
    const double angle[5] { mod360 (-30), mod360 (30), 0.0, mod360 (-110), mod360 (110) };
    const int ring[5][2] { { 2, 1 }, { 1, 4 }, { 4, 3 }, { 3, 0 }, { 0, 2 } };
    for (const auto& pair : ring)
    {
        const double h = angle[pair[0]];
        double g = angle[pair[1]];
        if (h >= g)
            g += 360.0;
        double t = mod360 (theta);
        if (t < h)
            t += 360.0;
        if (h <= t && t <= g)
        {
            const double m = (t - h) / (g - h) * pi / 2.0;
            p[(size_t) pair[0]] = (float) std::cos (m);
            p[(size_t) pair[1]] = (float) std::sin (m);
            break;
        }
    }
    double sum = 0;
    for (auto& v : p)
    {
        v = 0.92f * v + 0.17f;
        sum += (double) v * v;
    }
    const double n = std::sqrt (sum);
    for (auto& v : p)
        v = (float) (v / n);
    return p;
}

/** A low or high shelf of the output EQ (slope 1), on above 0.01 dB. */
void shelf (Biquad& b, double f, double gain, double fs, bool high)
{
    using Design = tolva::dsp::BiquadCoefficients;
    b.setTarget (high ? Design::highShelfSlope (fs, f, 1.0, gain) : Design::lowShelfSlope (fs, f, 1.0, gain),
                 std::abs (gain) > 0.01);
}

void peak (Biquad& b, double f, double gain, double q, double fs)
{
    b.setTarget (tolva::dsp::BiquadCoefficients::peaking (fs, f, std::max (q, 0.1), gain), std::abs (gain) > 0.01);
}

/** A section of the output EQ over c samples in place. Out of line, so it is
    built for plain x86-64 only: inlined into the AVX2 chunk path it would be
    given fused multiply-adds and round otherwise than in the plain one. */
__attribute__ ((noinline)) void runEqSection (Biquad& q, float* y, int c) noexcept
{
    q.process (y, c);
}
/** The sixteen lines' band filter states and gains as rows, a value a line,
    so that the filters of all lines run side by side as vectors. */
struct BandRows
{
    static constexpr int lines = 16;
    float s0[lines], s1[lines], s2[lines], s3[lines];
    float gHigh[lines], gMid[lines], gLow[lines];

    template <typename States>
    void loadStates (const States& state) noexcept
    {
        for (int i = 0; i < lines; ++i)
        {
            s0[i] = state[0][(size_t) i];
            s1[i] = state[1][(size_t) i];
            s2[i] = state[2][(size_t) i];
            s3[i] = state[3][(size_t) i];
        }
    }

    template <typename States, typename Gains>
    void load (const States& state, const Gains& gain) noexcept
    {
        loadStates (state);
        for (int i = 0; i < lines; ++i)
        {
            const auto& g = gain[(size_t) i];
            gHigh[i] = g[2];
            gMid[i] = g[1] - g[2];
            gLow[i] = g[0] - g[1];
        }
    }

    /** The gains at `from` (the chunk's start), each moving on by a step a
        sample to reach `gain` at the chunk's last sample: a gain set a chunk
        at a time steps the tail while the decay is automated. True when any
        gain moves. */
    float dHigh[lines], dMid[lines], dLow[lines];
    template <typename States, typename Gains>
    bool load (const States& state, const Gains& gain, const Gains& from, int c) noexcept
    {
        load (state, from);
        bool moving = false;
        const float perSample = 1.0f / (float) c;
        for (int i = 0; i < lines; ++i)
        {
            const auto& g = gain[(size_t) i];
            dHigh[i] = (g[2] - gHigh[i]) * perSample;
            dMid[i] = (g[1] - g[2] - gMid[i]) * perSample;
            dLow[i] = (g[0] - g[1] - gLow[i]) * perSample;
            moving = moving || dHigh[i] != 0.0f || dMid[i] != 0.0f || dLow[i] != 0.0f;
        }
        return moving;
    }
    void step() noexcept
    {
        for (int i = 0; i < lines; ++i)
        {
            gHigh[i] += dHigh[i];
            gMid[i] += dMid[i];
            gLow[i] += dLow[i];
        }
    }

    template <typename States>
    void store (States& state) const noexcept
    {
        for (int i = 0; i < lines; ++i)
        {
            state[0][(size_t) i] = s0[i];
            state[1][(size_t) i] = s1[i];
            state[2][(size_t) i] = s2[i];
            state[3][(size_t) i] = s3[i];
        }
    }

    /** The held gains' rows, kept from a chunk whose gains did not move. */
    void keepGains (float (&kept)[3][lines]) const noexcept
    {
        std::memcpy (kept[0], gHigh, sizeof (gHigh));
        std::memcpy (kept[1], gMid, sizeof (gMid));
        std::memcpy (kept[2], gLow, sizeof (gLow));
    }
    void takeGains (const float (&kept)[3][lines]) noexcept
    {
        std::memcpy (gHigh, kept[0], sizeof (gHigh));
        std::memcpy (gMid, kept[1], sizeof (gMid));
        std::memcpy (gLow, kept[2], sizeof (gLow));
    }
};
static_assert (BandRows::lines == ReverbCore::lineCount);

} // namespace

void DelayLine::resize (int minimumLength, int guardLength, int placeAt)
{
    const int n = pow2 (std::max (2, minimumLength));
    guard = std::min (guardLength, n);
    constexpr int page = 4096;
    storage.assign ((size_t) (n + guard + (placeAt >= 0 ? page / (int) sizeof (float) : 0)), 0.0f);
    offset = 0;
    if (placeAt >= 0)
    {
        const auto at = (int) (reinterpret_cast<std::uintptr_t> (storage.data()) % page);
        offset = ((placeAt - at) % page + page) % page / (int) sizeof (float);
    }
    mask = n - 1;
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);
}


void InputFilter::setCutoff (double cutoff, double fs) noexcept
{
    const double f = std::clamp (cutoff, 10.0, 0.45 * fs);
    const double g = std::tan (pi * f / fs);
    const double b1 = 1.0 / (1.0 + g * (g + 1.41421356));
    a1 = (float) b1;
    a2 = (float) (g * b1);
    a3 = (float) (g * g * b1);
    k = 1.41421356f;
}

ReverbCore::ReverbCore() : wideVectors (processorHasAvx2)
{
    channelGains.fill (1.0f);
    for (auto& f : lowCut)
        f.highPass = true;
}

void ReverbCore::prepare (double rate, int inputs, bool withSurround)
{
    sampleRate = rate;
    inputCount = std::clamp (inputs, 1, maxChannels);
    surround = withSurround;
    outputCount = surround ? 5 : 2;
    pairedCutsValid = false;
    const double ms = sampleRate / 1000.0;
    for (int j = 0; j < maxChannels; ++j)
    {
        inputLines[(size_t) j].resize (j < inputCount ? 72 + (int) (1800 * ms) : 32, chunkSize);
        for (auto& d : diffusers[(size_t) j])
            d.resize (16 + (int) (12 * ms), diffuserStretch);
    }
    for (int i = 0; i < lineCount; ++i)
    {
        // (The lines start 256 bytes apart within a page and their loop
        // all-passes between them: all sixteen write a chunk at the same
        // index, which would otherwise fall into the same few cache sets.)
        lines[(size_t) i].resize ((int) (46 * 2.3 * ms + 64 + 40 * sampleRate / 48000.0) + 8, 0, i * 256);
        loopAllPasses[(size_t) i].resize (16 + (int) (5.6 * ms), chunkSize, (i * 256 + 128) % 4096);
    }
    for (auto& pair : decorrelators)
        for (auto& d : pair)
            d.resize (16 + (int) (8 * ms), chunkSize);
    reset();
}

void ReverbCore::setSettings (const ReverbSettings& s) noexcept
{
    if (std::memcmp (&s, &settings, sizeof (ReverbSettings)) != 0)
    {
        settings = s;
        settingsChanged = true;
    }
}

void ReverbCore::clear() noexcept
{
    for (auto& l : inputLines) l.clear();
    for (auto& f : lowCut) f.ic1 = f.ic2 = 0;
    for (auto& f : highCut) f.ic1 = f.ic2 = 0;
    for (auto& set : diffusers) for (auto& d : set) d.clear();
    for (auto& l : lines) l.clear();
    for (auto& l : loopAllPasses) l.clear();
    for (auto& s : bandState) s.fill (0.0f);
    for (auto& pair : decorrelators) for (auto& d : pair) d.clear();
    std::memset (buses, 0, sizeof (buses));
    std::memset (tiltState, 0, sizeof (tiltState));
    std::memset (diffused, 0, sizeof (diffused));
    for (auto& ch : eq) for (auto& b : ch) b.reset();
}

void ReverbCore::reset() noexcept
{
    clear();
    silent = false;
    silentRun = 0;
    heardInGridChunk.fill (false);
    gridSilence.fill (1 << 30);
    gridChunkLargest = 0.0f;
    // The modulators start a quarter turn apart (pairs sharing a rate), each
    // offset by 0.34 of a turn from the last; what a whole chunk turns and
    // the glides' steps are worked out once.
    const double startPhases[4] { 0.0, 0.25, 0.5, 0.75 };
    for (int u = 0; u < 8; ++u)
    {
        const double place = 2 * pi * (startPhases[u % 4] + 0.34 * u), turn = 2 * pi * chunkSize * modRates[u % 4] / sampleRate;
        modPlace[(size_t) u] = { std::cos (place), std::sin (place) };
        modTurn[(size_t) u] = { std::cos (turn), std::sin (turn) };
    }
    glideRate = { 1.0 - std::exp (-chunkSize / (0.08 * sampleRate)), 1.0 - std::exp (-chunkSize / (0.015 * sampleRate)),
                  1.0 - std::exp (-chunkSize / (0.02 * sampleRate)) };
    freezeGain = 1.0;
    silenceCounter.fill (1 << 30);
    modulatorPhase = 0;
    jump = true;
    settingsChanged = true;
}

void ReverbCore::buildEarlyReflections() noexcept
{
    const auto& s = settings;
    room = roomAcoustics (s);
    const double W = room.width, L = room.length, H = room.height, fs = sampleRate;
    const auto& mw = kMaterials[(size_t) std::clamp (s.walls, 0, 14)];
    const auto& mf = kMaterials[(size_t) std::clamp (s.floor, 0, 14)];
    const auto& mc = kMaterials[(size_t) std::clamp (s.ceiling, 0, 14)];
    auto refl = [] (float a) { return std::sqrt (std::max (0.0, 1.0 - (double) a)); };
    const double rw[3] { refl (mw.absorptionLow), refl (mw.absorptionMid), refl (mw.absorptionHigh) };
    const double rf[3] { refl (mf.absorptionLow), refl (mf.absorptionMid), refl (mf.absorptionHigh) };
    const double rc[3] { refl (mc.absorptionLow), refl (mc.absorptionMid), refl (mc.absorptionHigh) };

    const Position listener { s.lisX * W, s.lisY * L, std::min (0.45 * H, 1.2) };
    std::array<Position, 5> sources {};
    const double u = std::clamp (0.12 * W, 0.3, 6.0), v = std::clamp (0.3 * W, 0.5, 8.0), r = std::clamp (0.12 * L, 0.4, 6.0);
    const double sx = s.srcX * W, sy = s.srcY * L;
    if (inputCount == 1)
        sources[0] = { sx, sy, 0 };
    else
    {
        sources[0] = { sx - u, sy, 0 };
        sources[1] = { sx + u, sy, 0 };
        sources[2] = { sx, sy, 0 };
        sources[3] = { listener.x - v, listener.y - r, 0 };
        sources[4] = { listener.x + v, listener.y - r, 0 };
    }
    for (auto& p : sources)
    {
        p.x = std::clamp (p.x, 0.1, W - 0.1);
        p.y = std::clamp (p.y, 0.1, L - 0.1);
        p.z = std::min (0.6 * H, 1.6);
    }

    double energy[4][3] {}; // order 1..3, band
    double total = 0;
    const bool plate = s.mode == modePlate;
    const double c0 = surround ? 1.0 / std::sqrt (5.0) : 1.0 / std::sqrt (2.0);
    auto dist = [] (Position a, Position b) { return std::sqrt ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); };

    for (int j = 0; j < inputCount; ++j)
    {
        const Position src = sources[(size_t) j];
        const double d0 = std::max (0.3, dist (src, listener));
        int t = 0;
        for (int nx = -3; nx <= 3; ++nx)
            for (int ny = -3; ny <= 3; ++ny)
                for (int nz = -3; nz <= 3; ++nz)
                {
                    const int o = std::abs (nx) + std::abs (ny) + std::abs (nz);
                    if (o == 0 || o > 3)
                        continue;
                    auto odd = [] (int n) { return (n % 2) != 0; };
                    const Position img { nx * W + (odd (nx) ? W - src.x : src.x), ny * L + (odd (ny) ? L - src.y : src.y),
                                         nz * H + (odd (nz) ? H - src.z : src.z) };
                    const double d = std::max (0.3, dist (img, listener));
                    const int walls = std::abs (nx) + std::abs (ny);
                    int floorHits, ceilingHits;
                    if (nz < 1) { floorHits = (std::abs (nz) + 1) / 2; ceilingHits = std::abs (nz) / 2; }
                    else        { floorHits = nz / 2; ceilingHits = (nz + 1) / 2; }
                    double a[3];
                    for (int b = 0; b < 3; ++b)
                        a[b] = std::pow (rw[b], walls) * std::pow (rf[b], floorHits) * std::pow (rc[b], ceilingHits) * d0 / d;
                    a[2] *= std::pow (10.0, -0.0015 * d);

                    auto& tap = taps[(size_t) j][(size_t) t++];
                    tap.settledAt = 0.0;
                    tap.idle = false;
                    tap.targetDelay = std::clamp ((double) std::llround ((d - d0) / 343.0 * fs), 0.0, 1.5 * fs);
                    tap.order = o;
                    const double theta = std::atan2 (img.x - listener.x, img.y - listener.y) * 180.0 / pi;
                    const auto p = panGains (theta, surround);
                    const double e = std::abs (img.z - listener.z) / d * 0.4;
                    for (int k = 0; k < 5; ++k)
                        tap.targetGains[(size_t) k] = plate ? 0.0f : (float) (((1 - e) * p[(size_t) k] + e * c0) * a[1]);
                    for (int b = 0; b < 3; ++b)
                        energy[o][b] += a[b] * a[b];
                    total += a[1] * a[1];
                }
    }
    for (int o = 1; o <= 3; ++o)
    {
        const bool some = energy[o][1] > 1e-12;
        lowRatioTarget[(size_t) o - 1] = some ? std::clamp (std::sqrt (energy[o][0] / energy[o][1]), 0.05, 4.0) : 1.0;
        highRatioTarget[(size_t) o - 1] = some ? std::clamp (std::sqrt (energy[o][2] / energy[o][1]), 0.02, 4.0) : 1.0;
    }
    const double N = inputCount;
    earlyScale = total > 1e-12 ? 0.9 / std::pow (total / N, 0.35) / std::sqrt (N) : 0.0;
    for (int j = 0; j < inputCount; ++j)
    {
        float m = 0;
        for (auto& tap : taps[(size_t) j])
            for (int k = 0; k < outputCount; ++k)
            {
                tap.targetGains[(size_t) k] = (float) (tap.targetGains[(size_t) k] * earlyScale);
                m = std::max (m, std::abs (tap.targetGains[(size_t) k]));
            }
        for (auto& tap : taps[(size_t) j])
        {
            float largest = 0;
            for (int k = 0; k < outputCount; ++k)
                largest = std::max (largest, std::abs (tap.targetGains[(size_t) k]));
            if (largest < 0.0316f * m)
                tap.targetGains.fill (0.0f);
        }
    }
    earlySpan = (int) (0.25 * fs) + (int) (1.55 * fs);
    tapsMayBeFar = true;
}

void ReverbCore::buildLateReverb() noexcept
{
    const auto& s = settings;
    const double fs = sampleRate, ms = fs / 1000.0;
    const double z = std::clamp ((double) s.size, 0.0, 100.0), d = std::clamp ((double) s.diffusion, 0.0, 100.0) / 100.0;
    const int mode = std::clamp (s.mode, 0, 4);
    const bool plate = mode == modePlate;

    double B = plate ? (z * 1.3 / 100 + 0.35) * 15.0 : std::clamp (0.9 * room.meanFreePath / 343.0 * 1000.0, 7.0, 46.0);
    if (mode == modeOutdoor)
        B = std::clamp (B, 20.0, 46.0);
    for (int i = 0; i < lineCount; ++i)
        lineTarget[(size_t) i] = B * lengthRatios[i] * ms;
    onsetTarget = std::clamp (onsetFactor[mode] * room.meanFreePath / 343.0 * fs + s.predelay * ms, 0.0, 370.0 * ms);
    const double q = plate ? 0.7 : std::clamp (((z * 1.3 / 100 + 0.35) / 1.26) * 0.4 + 0.6, 0.4, 1.4);
    const double diffTimes[4] { 1.3, 2.9, 4.6, 6.9 };
    for (int j = 0; j < maxChannels; ++j)
        for (int m = 0; m < 4; ++m)
            diffuserTarget[(size_t) j][(size_t) m] = q * diffTimes[m] * (1 + 0.071 * j) * ms;
    diffusersSettled = false;
    diffuserGainTarget = plate ? 0.75 : 0.45 + 0.3 * d;
    loopGainTarget = plate ? 0.62 : 0.35 + 0.25 * d;
    earlyBlendTarget = std::clamp ((room.scattering + 0.35) * d, 0.0, 0.85);
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        decorrelatorLength[(size_t) ch][0] = (1 + 0.13 * ch) * 1.7 * ms;
        decorrelatorLength[(size_t) ch][1] = (1 + 0.13 * ch) * 3.1 * ms;
    }
    const double tMid = std::clamp ((double) s.decay, 0.1, 30.0);
    const double tLow = std::clamp (s.lowdecay * tMid, 0.05, 60.0);
    const double tHigh = std::clamp (s.highdecay * tMid * (plate ? 1.35 : 1.0), 0.05, 60.0);

    crossLow = (float) (1 - std::exp (-3.1 * pi * std::clamp ((double) s.xlow, 40.0, 2000.0) / fs));
    crossHigh = (float) (1 - std::exp (-3.1 * pi * std::clamp ((double) s.xhigh, 1000.0, 16000.0) / fs));
    for (int i = 0; i < lineCount; ++i)
    {
        loopLength[(size_t) i] = std::max (2, (int) std::lround (loopTimes[i] * 3 * ms));
        auto& g = lineGainTarget[(size_t) i];
        if (s.freeze != 0)
        {
            g = { 1.0, 1.0, 1.0 };
            continue;
        }
        const double total = lineTarget[(size_t) i] + loopLength[(size_t) i];
        g = { std::pow (10.0, -3 * total / (tLow * fs)), std::pow (10.0, -3 * total / (tMid * fs)),
              std::pow (10.0, -3 * total / (tHigh * fs)) };
        double M = 0;
        for (int k = 0; k <= 48; ++k)
        {
            const double w = pi * std::pow (10.0, 3.3 * k / 48.0 - 3.3);
            const std::complex<double> e = std::polar (1.0, -w);
            const auto hHi = (double) crossHigh / (1.0 - (1.0 - crossHigh) * e);
            const auto hLo = (double) crossLow / (1.0 - (1.0 - crossLow) * e);
            M = std::max (M, std::abs (g[2] + (g[1] - g[2]) * hHi * hHi + (g[0] - g[1]) * hLo * hLo));
        }
        const double largest = std::max ({ g[0], g[1], g[2] });
        if (M > largest)
            for (auto& v : g)
                v *= 0.999 * largest / M;
    }
    linesRestRate = { -1.0, -1.0 };
    outputTapsRestLength = -1;
    // The longest chunk whose reads of the loop all-passes and decorrelators
    // all lie before its writes.
    fitsUpTo = loopLength[0];
    for (int i = 0; i < lineCount; ++i)
        fitsUpTo = std::min (fitsUpTo, loopLength[(size_t) i]);
    for (int ch = 0; ch < outputCount; ++ch)
        for (size_t a = 0; a < 2; ++a)
            fitsUpTo = std::min (fitsUpTo, (int) std::floor (decorrelatorLength[(size_t) ch][a] - 1.0) + 1);
    tiltLo = (float) (1 - std::exp (-2 * pi * 465 / fs));
    tiltHi = (float) (1 - std::exp (-2 * pi * 4650 / fs));
    const double p = plate ? -0.36 : -0.3;
    reverbGainTarget = std::pow (std::clamp (B / 26.0, 0.25, 2.0), 0.15) * std::pow (std::max (0.25, (2 * tMid + tLow + tHigh) / 4), p)
                       * 0.9 * std::pow (10.0, levelTrim[mode] / 20.0);
    inputGain = (float) (0.35 / std::sqrt ((double) std::max (1, inputCount / 2)));

    // Reverb EQ and input filters.
    designEq();
    for (int j = 0; j < maxChannels; ++j)
    {
        lowCut[(size_t) j].setCutoff (s.lowcut, fs);
        highCut[(size_t) j].setCutoff (s.highcut, fs);
    }
    pairedCutsValid = false;
}

void ReverbCore::noteEqRest() noexcept
{
    // A section off, not gliding, with nothing owed or held leaves its block
    // as it is and itself as it was: until the sections are designed anew,
    // they need not be run.
    if (eqAtRest)
        return;
    bool rest = true;
    for (int ch = 0; ch < outputCount; ++ch)
        for (const auto& b : eq[(size_t) ch])
            rest = rest && ! b.gliding() && ! b.runsNextBlock && ! b.targetEnabled && ! b.enabled && b.owed == 0.0 && b.z1 == 0.0
                   && b.z2 == 0.0;
    eqAtRest = rest;
}

void ReverbCore::designEq() noexcept
{
    eqAtRest = false;
    // The sections at the gains as far as they have glided (frequencies and
    // Q as set): each chunk glides to its design along its samples.
    const auto& s = settings;
    const double fs = sampleRate;
    auto fclamp = [&] (double f) { return std::clamp (f, 10.0, 0.45 * fs); };
    for (auto& ch : eq)
    {
        shelf (ch[0], fclamp (s.eqLowF), eqGains[0], fs, false);
        peak (ch[1], fclamp (s.eqMidF), eqGains[1], s.eqMidQ, fs);
        shelf (ch[2], fclamp (s.eqHighF), eqGains[2], fs, true);
    }
}

void ReverbCore::updateControls (int c) noexcept
{
    // A pass that found every control where its glide leaves it does so again
    // while the settings, the chunk's length (and so the rates) and the state
    // stay as they are: those passes are skipped until one of them changes.
    if (controlsRestFor != c || settingsChanged || jump)
        glideControls (c);
    moveModulators (c);
    jump = false;
}

ReverbCore::Glides ReverbCore::glides() const noexcept
{
    // (Compared as bytes: no padding between the fields.)
    static_assert (sizeof (Glides) == 15 * sizeof (double) + (6 + 2 * maxChannels) * sizeof (float));
    return { { eqGains[0], eqGains[1], eqGains[2] }, lowRatio, highRatio, reverbGain, earlyBlend, earlyLevel, lateLevel,
             earlyLevelFrom, lateLevelFrom, diffuserGain, diffuserGainFrom, loopGain, loopGainFrom, freezeGain, predelay,
             channelGains, outputLevelFrom };
}

void ReverbCore::glideControls (int c) noexcept
{
    const bool asBefore = ! settingsChanged && ! jump; // (the settings and state the last pass left)
    const Glides glidesBefore = glides();
    const bool whole = c == chunkSize;
    const double A = jump ? 1.0 : whole ? glideRate[0] : 1.0 - std::exp (-c / (0.08 * sampleRate));
    const double ms = sampleRate / 1000.0;
    if (settingsChanged)
    {
        buildEarlyReflections();
        buildLateReverb();
        settingsChanged = false;
        tapsMoved = true;
    }
    {
        // The EQ's gains glide as the other controls do, the sections
        // designed anew for each chunk while they move.
        const double targets[3] { settings.eqLowG, settings.eqMidG, settings.eqHighG };
        const double follow = jump ? 1.0 : whole ? glideRate[0] : 1.0 - std::exp (-c / (0.08 * sampleRate));
        bool moved = false;
        for (int b = 0; b < 3; ++b)
            if (eqGains[b] != targets[b])
            {
                eqGains[b] += (targets[b] - eqGains[b]) * follow;
                if (std::abs (targets[b] - eqGains[b]) < 0.001)
                    eqGains[b] = targets[b];
                moved = true;
            }
        if (moved)
            designEq();
        eqMoved = moved;
    }
    if (jump)
        for (auto& sections : eq)
            for (auto& b : sections)
                b.arrive();

    // Early taps: glide, or cross-fade the whole set when a tap moves far.
    // When no tap moved in the last chunk and the glide is no faster, none
    // moves in this one either (each is idle at that rate): they are skipped.
    predelayTarget = std::round (ms * std::clamp ((double) settings.predelay, 0.0, 250.0));
    if (jump)
        predelay = predelayTarget;
    const bool tapsAtRest = ! tapsMoved && ! crossfading && ! jump && A <= restingRate && ! tapsMayBeFar && predelay == predelayTarget;
    restingRate = A;
    if (tapsAtRest)
        ; // (tapsMoved stays false)
    else if (crossfading)
    {
        if (crossfadePosition >= 1.0)
        {
            for (int j = 0; j < inputCount; ++j)
                for (auto& t : taps[(size_t) j])
                {
                    t.currentDelay = t.newDelay;
                    t.currentGains = t.newGains;
                    t.settledAt = 0.0;
                    t.idle = false;
                }
            predelay = predelayNew;
            crossfading = false;
            tapsMayBeFar = true;
        }
    }
    else
    {
        // A tap's delay (or the pre-delay) that moves at all cross-fades the
        // whole set to where they go: a read that moves a chunk at a time
        // steps the sound. Only the gains glide. A tap's delay can only
        // differ from its target after the taps were set anew or a
        // cross-fade ended.
        bool far = ! jump && predelay != predelayTarget;
        for (int j = 0; j < inputCount && ! jump && ! far && tapsMayBeFar; ++j)
            for (auto& t : taps[(size_t) j])
                if (t.targetDelay != t.currentDelay) { far = true; break; }
        tapsMayBeFar = far;
        if (far)
        {
            predelayNew = predelayTarget;
            for (int j = 0; j < inputCount; ++j)
                for (auto& t : taps[(size_t) j])
                {
                    t.newDelay = t.targetDelay;
                    t.newGains = t.targetGains;
                    t.settledAt = 0.0;
                    t.idle = false;
                }
            crossfading = true;
            crossfadePosition = 0.0;
            crossfadeStep = 1.0 / (0.04 * sampleRate);
        }
        else
            for (int j = 0; j < inputCount; ++j)
                for (auto& t : taps[(size_t) j])
                {
                    if (jump)
                    {
                        t.currentDelay = t.targetDelay;
                        t.currentGains = t.targetGains;
                        t.settledAt = 0.0;
                        t.idle = false;
                        continue;
                    }
                    // A smaller rate (and a chunk no longer, which bounds the
                    // delay's step) gives steps no larger, which round to
                    // nothing as well.
                    t.idle = t.settledAt >= A;
                    if (t.idle)
                        continue;
                    const double delayBefore = t.currentDelay;
                    const auto gainsBefore = t.currentGains;
                    t.currentDelay += std::clamp ((t.targetDelay - t.currentDelay) * A, -0.2 * c, 0.2 * c);
                    if (std::abs (t.targetDelay - t.currentDelay) < 0.02)
                        t.currentDelay = t.targetDelay;
                    for (size_t k = 0; k < 5; ++k)
                        t.currentGains[k] += (float) ((t.targetGains[k] - t.currentGains[k]) * A);
                    const bool moved = std::memcmp (&delayBefore, &t.currentDelay, sizeof (double)) != 0
                                       || std::memcmp (gainsBefore.data(), t.currentGains.data(), sizeof (gainsBefore)) != 0;
                    t.settledAt = moved ? 0.0 : A;
                }
    }
    tapsMoved = crossfading;
    for (int j = 0; j < inputCount && ! tapsAtRest; ++j)
        for (auto& t : taps[(size_t) j])
        {
            if (t.idle && ! crossfading)
                continue; // nothing it is made of has changed
            tapsMoved = true;
            float m = 0;
            for (int k = 0; k < outputCount; ++k)
            {
                m = std::max ({ m, std::abs (t.currentGains[(size_t) k]), std::abs (t.targetGains[(size_t) k]) });
                if (crossfading)
                    m = std::max (m, std::abs (t.newGains[(size_t) k]));
            }
            t.active = m > 0.00001f;
        }
    for (size_t o = 0; o < 3; ++o)
    {
        lowRatio[o] += (float) ((lowRatioTarget[o] - lowRatio[o]) * A);
        highRatio[o] += (float) ((highRatioTarget[o] - highRatio[o]) * A);
    }

    // The late input's read cross-fades to a new onset in the same way.
    if (jump || (onsetFading && onsetFadePosition >= 1.0))
    {
        onset = jump ? onsetTarget : onsetNew;
        onsetFading = false;
    }
    if (! onsetFading && onset != onsetTarget)
    {
        onsetNew = onsetTarget;
        onsetFading = true;
        onsetFadePosition = 0.0;
    }

    const double k = (jump || settings.freeze != 0) ? 1.0 : whole ? glideRate[1] : 1.0 - std::exp (-c / (0.015 * sampleRate));
    // The lines' glides are a function of their state, the targets and the
    // two rates alone: a pass that left every length, step and gain as it
    // found them leaves them so again at the same rates, so the next ones
    // are skipped until the targets or the rates change.
    const bool linesAtRest = ! jump && A == linesRestRate[0] && k == linesRestRate[1];
    bandGainsKept = bandGainsKept && linesAtRest;
    struct LinesState
    {
        std::array<double, lineCount> length, step;
        std::array<std::array<float, 3>, lineCount> gain, from;
    };
    LinesState before;
    if (! linesAtRest)
        before = { lineLength, lineStep, lineGain, lineGainFrom };
    for (int i = 0; i < lineCount && ! linesAtRest; ++i)
    {
        if (jump)
        {
            lineLength[(size_t) i] = lineTarget[(size_t) i];
            lineStep[(size_t) i] = 0.0;
        }
        else
        {
            // The length glides along the chunk, sample by sample, to where
            // this chunk's step takes it (no stair of whole chunks).
            const double move = std::clamp ((lineTarget[(size_t) i] - lineLength[(size_t) i]) * A, -0.04 * c, 0.04 * c);
            lineLength[(size_t) i] += move;
            lineStep[(size_t) i] = move / c;
        }
        lineGainFrom[(size_t) i] = lineGain[(size_t) i];
        for (size_t b = 0; b < 3; ++b)
            lineGain[(size_t) i][b] += (float) ((lineGainTarget[(size_t) i][b] - lineGain[(size_t) i][b]) * k);
        if (jump)
            lineGainFrom[(size_t) i] = lineGain[(size_t) i];
    }
    bool lengthsMoved = false;
    if (! linesAtRest)
    {
        const LinesState after { lineLength, lineStep, lineGain, lineGainFrom };
        const bool same = std::memcmp (&before, &after, sizeof (LinesState)) == 0;
        lengthsMoved = std::memcmp (&before.length, &after.length, sizeof (before.length)) != 0;
        linesRestRate = same && ! jump ? std::array<double, 2> { A, k } : std::array<double, 2> { -1.0, -1.0 };
        // What the chunk test needs of the lines: their shortest length over the chunk.
        double shortest = 1e300;
        for (int i = 0; i < lineCount; ++i)
            shortest = std::min ({ shortest, lineLength[(size_t) i], lineLength[(size_t) i] - (c - 1) * lineStep[(size_t) i] });
        shortestLine = shortest;
        shortestLineFor = c;
    }
    // The output taps sit a whole sample into their lines; as a line's length
    // glides, its tap glides to the next whole sample along the chunk,
    // read between samples, rather than jumping a sample at a chunk's start.
    bool linesMove = false;
    for (int i = 0; i < lineCount; ++i)
        linesMove = linesMove || lineStep[(size_t) i] != 0.0;
    // (Taps at rest on lines at rest stay where they are; and, as the lines,
    // taps that a pass left as they were on lengths that have not moved since
    // stay so at the same chunk length.)
    const bool outputTapsAtRest = ! jump && ! lengthsMoved && c == outputTapsRestLength;
    const bool outputTapsStill = ! ((linesMove || ! outputTapsSettled || jump) && ! outputTapsAtRest);
    if (! outputTapsStill)
    {
        const auto tapsBefore = outputTap, fromBefore = outputTapFrom;
        const bool settledBefore = outputTapsSettled;
        outputTapsSettled = ! linesMove;
        for (int q = 0; q < 16; ++q)
        {
            const double target = (int) ((q < 8 ? 0.41 : 0.67) * lineLength[(size_t) outputTapLine (q)]);
            auto& tap = outputTap[(size_t) q];
            outputTapFrom[(size_t) q] = tap;
            tap = jump ? target : tap + std::clamp (target - tap, -0.04 * c, 0.04 * c);
            if (jump)
                outputTapFrom[(size_t) q] = tap;
            outputTapsSettled = outputTapsSettled && tap == target && outputTapFrom[(size_t) q] == tap;
        }
        const bool same = std::memcmp (&tapsBefore, &outputTap, sizeof (outputTap)) == 0
                          && std::memcmp (&fromBefore, &outputTapFrom, sizeof (outputTapFrom)) == 0 && settledBefore == outputTapsSettled;
        outputTapsRestLength = same && ! jump ? c : -1;
    }
    // The output's levels as the last chunk left them: this chunk ramps from
    // them to where the glides take them now (a level that moves a chunk at a
    // time in steps is heard as a roughness while it is automated).
    earlyLevelFrom = earlyLevel;
    lateLevelFrom = lateLevel;
    for (int ch = 0; ch < maxChannels; ++ch)
        outputLevelFrom[(size_t) ch] = (float) (reverbGain * channelGains[(size_t) ch]);
    reverbGain += (reverbGainTarget - reverbGain) * A;
    earlyBlend += (earlyBlendTarget - earlyBlend) * A;
    // The diffusers' lengths glide sample by sample along the chunk (the
    // chunk path, which holds them, runs while they rest).
    diffusersMove = false;
    bool diffusersThere = true;
    for (int j = 0; j < maxChannels && ! diffusersSettled; ++j)
        for (size_t m = 0; m < 4; ++m)
        {
            auto& length = diffuserLength[(size_t) j][m];
            const double target = diffuserTarget[(size_t) j][m];
            diffuserFrom[(size_t) j][m] = length;
            length = jump || std::abs (target - length) < 0.001 ? target : length + (target - length) * A;
            if (jump)
                diffuserFrom[(size_t) j][m] = length;
            diffusersMove = diffusersMove || diffuserFrom[(size_t) j][m] != length;
            diffusersThere = diffusersThere && length == target;
        }
    // (Lengths at their targets that rest for a chunk rest until the settings change.)
    diffusersSettled = diffusersSettled || (diffusersThere && ! diffusersMove);
    // The all-passes' gains ramp along the chunk, sample by sample, to where
    // their glides take them (a gain in a recursion stepped a chunk at a time
    // is heard as a click while the diffusion moves).
    auto glideGain = [&] (double& from, double& current, double target) {
        from = current;
        current = jump ? target : current + (target - current) * A;
        if (std::abs (target - current) < 1.0e-6)
            current = target;
        if (jump)
            from = current;
    };
    glideGain (diffuserGainFrom, diffuserGain, diffuserGainTarget);
    glideGain (loopGainFrom, loopGain, loopGainTarget);

    const bool frozen = settings.freeze != 0;
    const double earlyTarget = (frozen || settings.mode == modePlate) ? 0.0 : std::clamp ((double) settings.early, 0.0, 100.0) / 100.0;
    earlyLevel += (earlyTarget - earlyLevel) * A;
    lateLevel += (std::clamp ((double) settings.late, 0.0, 100.0) / 100.0 - lateLevel) * A;
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        double target = 1.0;
        if (surround && ch == 2)
            target = std::clamp ((double) settings.centre, 0.0, 100.0) / 100.0;
        else if (surround && ch >= 3)
            target = std::pow (10.0, std::clamp ((double) settings.rear, -60.0, 12.0) / 20.0);
        channelGains[(size_t) ch] += (float) ((target - channelGains[(size_t) ch]) * A);
    }
    if (jump)
    {
        earlyLevelFrom = earlyLevel;
        lateLevelFrom = lateLevel;
        for (int ch = 0; ch < maxChannels; ++ch)
            outputLevelFrom[(size_t) ch] = (float) (reverbGain * channelGains[(size_t) ch]);
    }
    const double fk = jump ? 1.0 : whole ? glideRate[2] : 1.0 - std::exp (-c / (0.02 * sampleRate));
    freezeGain += ((frozen ? 0.0 : 1.0) - freezeGain) * fk;

    // (At rest: the taps, lines, output taps, diffusers and onset skipped
    // their passes or found nothing to move, and every glide stood still.)
    const Glides glidesAfter = glides();
    const bool atRest = asBefore && ! eqMoved && tapsAtRest && linesAtRest && outputTapsStill && diffusersSettled
                        && ! onsetFading && ! crossfading && std::memcmp (&glidesBefore, &glidesAfter, sizeof (Glides)) == 0;
    controlsRestFor = atRest ? c : -1;
}

void ReverbCore::moveModulators (int c) noexcept
{
    // The modulators move on a fixed grid of whole chunks counted from the
    // reset, whatever blocks the host cuts the audio into: each chunk of the
    // grid is one straight line from its start to its end (the end as the next
    // one's start), and a shorter piece reads its stretch of that line, so the
    // delays read are the same for every block size.
    if (modulatorPhase == 0)
        startModulatorChunk();
    float widest = 0.0f;
    for (int u = 0; u < 8; ++u)
    {
        modStart[(size_t) u] = (float) (modLineStart[(size_t) u] + modulatorPhase * modLineStep[(size_t) u]);
        modStep[(size_t) u] = (float) modLineStep[(size_t) u];
        widest = std::max ({ widest, std::abs (modStart[(size_t) u]), std::abs (modStart[(size_t) u] + (c - 1) * modStep[(size_t) u]) });
    }
    widestModulation = widest;
    modulatorPhase = (modulatorPhase + c) % chunkSize;
}

void ReverbCore::startModulatorChunk() noexcept
{
    const double depthTarget = std::clamp ((double) settings.modulation, 0.0, 100.0) / 100.0 * 7.0 * sampleRate / 48000.0;
    depth += (depthTarget - depth) * (jump ? 1.0 : glideRate[0]);
    for (int u = 0; u < 8; ++u)
    {
        auto& at = modPlace[(size_t) u];
        const double turnCos = modTurn[(size_t) u][0], turnSin = modTurn[(size_t) u][1];
        const double amp = ((u % 2 == 0) ? 1.0 : 0.7) * depth;
        const double nextCos = at[0] * turnCos - at[1] * turnSin, nextSin = at[1] * turnCos + at[0] * turnSin;
        const double start = at[1] * amp, end = nextSin * amp;
        modLineStart[(size_t) u] = start;
        modLineStep[(size_t) u] = (end - start) / chunkSize;
        // (Kept on the circle: the turns' rounding would otherwise add up.)
        const double norm = (3.0 - (nextCos * nextCos + nextSin * nextSin)) * 0.5;
        at = { nextCos * norm, nextSin * norm };
    }
}

void ReverbCore::skipModulators (int n) noexcept
{
    while (n > 0)
    {
        if (modulatorPhase == 0)
            startModulatorChunk();
        const int step = std::min (chunkSize - modulatorPhase, n);
        modulatorPhase = (modulatorPhase + step) % chunkSize;
        n -= step;
    }
}

/** The taps a chunk at a time; a tap on a whole-sample delay whose samples do
    not wrap adds them straight from the ring (readBlock's copy, skipped).
    Built for AVX2 as well as plain x86-64. Audio thread. */
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
void ReverbCore::renderEarly (int c) noexcept
{
    // (The path in registers stores every bus the outputs read.)
    const bool inRegisters = chunkPaths && ! crossfading && c == chunkSize && earlyLevel > 0.0001;
    if (! inRegisters && ! (busesZero && earlyLevel <= 0.0001))
        std::memset (buses, 0, sizeof (buses));
    busesZero = earlyLevel <= 0.0001;
    if (busesZero)
        return;
    float in[chunkSize], out[chunkSize], x[chunkSize];
    for (int k = 0; k < c; ++k)
    {
        in[k] = crossfading ? fadeIn (std::min (1.0, (k + 1) * crossfadeStep + crossfadePosition)) : 0.0f;
        out[k] = crossfading ? 1.0f - in[k] : 1.0f;
    }
    int rendered = 0;
    for (int j = 0; j < inputCount; ++j)
        rendered |= silenceCounter[(size_t) j] > earlySpan ? 0 : 1 << j;
    if (inRegisters && ! tapsMoved && restingValid && restingPredelay == predelay && restingInputs == rendered)
    {
        renderRestingTaps();
        return;
    }
    if (inRegisters)
    {
        // Each order's taps listed in the order the buses add them (inputs,
        // then taps), their samples straight from the ring or read into
        // scratch; then each bus summed a chunk at a time in registers.
        const float* runs[3][maxChannels * tapsPerInput];
        // Each listed tap's gains, output by output (a sixth output's row
        // stays zero for an odd count's last pair).
        float gains[3][maxChannels + 1][maxChannels * tapsPerInput];
        int counts[3] {}, used = 0;
        const int delayBase = (int) predelay;
        const bool wholePredelay = (double) delayBase == predelay;
        // While every tap sits on a whole sample, the taps at rest are listed
        // as well, for the chunks after this one.
        bool allWhole = wholePredelay;
        for (auto& count : resting.count)
            std::fill (std::begin (count), std::end (count), 0);
        for (int j = 0; j < inputCount; ++j)
        {
            if (silenceCounter[(size_t) j] > earlySpan)
                continue;
            const auto& line = inputLines[(size_t) j];
            const float* ring = line.data();
            const int mask = line.mask, end = line.writeIndex - c;
            for (auto& t : taps[(size_t) j])
            {
                if (! t.active)
                    continue;
                const float* run = nullptr;
                // A tap at rest sits on a whole sample: its run straight from
                // the ring where it does not wrap (straightRun's test, cheaper).
                const int whole = (int) t.currentDelay;
                if (wholePredelay && (double) whole == t.currentDelay)
                {
                    const int first = (end - whole - delayBase) & mask;
                    run = ring + first; // (the ring's guard holds the run's wrapped part)
                    const int o = t.order - 1, r = resting.count[o][j]++;
                    resting.delay[o][j][r] = whole + delayBase;
                    for (int ch = 0; ch <= outputCount; ++ch)
                        resting.gains[o][j][ch][r] = ch < outputCount ? t.currentGains[(size_t) ch] : 0.0f;
                }
                else
                    allWhole = false;
                if (run == nullptr)
                    run = straightRun (line, t.currentDelay + predelay, c);
                if (run == nullptr)
                {
                    readBlock (line, t.currentDelay + predelay, c, tapScratch[used]);
                    run = tapScratch[used++];
                }
                const int o = t.order - 1, m = counts[o]++;
                runs[o][m] = run;
                for (int ch = 0; ch < outputCount; ++ch)
                    gains[o][ch][m] = t.currentGains[(size_t) ch];
                gains[o][outputCount][m] = 0.0f;
            }
        }
        for (int o = 0; o < 3; ++o)
            for (int ch = 0; ch < outputCount; ch += 2)
            {
                float spare[chunkSize];
                float* second = ch + 1 < outputCount ? buses[o][ch + 1] : spare;
                if (wideVectors)
                    sumRuns<Eight> (runs[o], gains[o][ch], gains[o][ch + 1], counts[o], buses[o][ch], second);
                else
                    sumRuns<Four> (runs[o], gains[o][ch], gains[o][ch + 1], counts[o], buses[o][ch], second);
            }
        restingValid = allWhole;
        restingPredelay = predelay;
        restingInputs = rendered;
        return;
    }
    restingValid = false;
    for (int j = 0; j < inputCount; ++j)
    {
        if (silenceCounter[(size_t) j] > earlySpan)
            continue;
        for (auto& t : taps[(size_t) j])
        {
            if (! t.active)
                continue;
            if (chunkPaths && ! crossfading)
                if (const float* straight = straightRun (inputLines[(size_t) j], t.currentDelay + predelay, c))
                {
                    for (int ch = 0; ch < outputCount; ++ch)
                    {
                        const float g = t.currentGains[(size_t) ch];
                        float* bus = buses[t.order - 1][ch];
#pragma GCC ivdep // (the input ring is not a bus)
                        for (int k = 0; k < c; ++k)
                            bus[k] += straight[k] * g;
                    }
                    continue;
                }
            readBlock (inputLines[(size_t) j], t.currentDelay + predelay, c, x);
            if (crossfading)
                for (int k = 0; k < c; ++k)
                    x[k] *= out[k];
            for (int ch = 0; ch < outputCount; ++ch)
            {
                const float g = t.currentGains[(size_t) ch];
                float* bus = buses[t.order - 1][ch];
                for (int k = 0; k < c; ++k)
                    bus[k] += x[k] * g;
            }
            if (crossfading)
            {
                readBlock (inputLines[(size_t) j], t.newDelay + predelayNew, c, x);
                for (int ch = 0; ch < outputCount; ++ch)
                {
                    const float g = t.newGains[(size_t) ch];
                    float* bus = buses[t.order - 1][ch];
                    for (int k = 0; k < c; ++k)
                        bus[k] += x[k] * in[k] * g;
                }
            }
        }
    }
}

template <typename V>
[[gnu::always_inline]] inline void ReverbCore::sumRestingTaps() noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float)), parts = sumBlock / width;
    for (int o = 0; o < 3; ++o)
        for (int ch = 0; ch < outputCount; ch += 2)
            for (int from = 0; from < chunkSize; from += sumBlock)
        {
            V sumsA[parts] {}, sumsB[parts] {};
            for (int j = 0; j < inputCount; ++j)
            {
                if ((restingInputs & (1 << j)) == 0)
                    continue;
                const auto& line = inputLines[(size_t) j];
                const float* ring = line.data();
                const int mask = line.mask, end = line.writeIndex - chunkSize + from, count = resting.count[o][j];
                const int* delay = resting.delay[o][j];
                const float* gainsA = resting.gains[o][j][ch];
                const float* gainsB = resting.gains[o][j][ch + 1];
                for (int m = 0; m < count; ++m)
                {
                    const float* run = ring + ((end - delay[m]) & mask);
                    const float ga = gainsA[m], gb = gainsB[m];
#pragma GCC unroll 8
                    for (int q = 0; q < parts; ++q)
                    {
                        V x = vectorAt<V> (run + q * width);
                        // (Held in a register for both outputs: left to the
                        // compiler, each multiply-add reads it again.)
                        asm ("" : "+x"(x));
                        sumsA[q] += x * ga;
                        sumsB[q] += x * gb;
                    }
                }
            }
            storeVectors (buses[o][ch] + from, sumsA);
            if (ch + 1 < outputCount)
                storeVectors (buses[o][ch + 1] + from, sumsB);
        }
}

/** The input filters (each input's low cut, then its high cut), up to four
    inputs side by side, each filter as its state's update and output by
    multiply-adds (the trapezoidal filter's own equations, gathered), into
    the input lines. Built for AVX2 as well as plain x86-64. Audio thread. */
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
void ReverbCore::filterInputs (const float* const* inputs, int start, int c) noexcept
{
    struct Lanes
    {
        Four m11, m12, b1, m21, m22, b2, dx, c1, c2;
    };
    auto lanesOf = [] (const InputFilter* const* filters) {
        Lanes l {};
        for (int i = 0; i < 4; ++i)
        {
            const auto& f = *filters[i];
            l.m11[i] = 2.0f * f.a1 - 1.0f;
            l.m12[i] = -2.0f * f.a2;
            l.b1[i] = 2.0f * f.a2;
            l.m21[i] = 2.0f * f.a2;
            l.m22[i] = 1.0f - 2.0f * f.a3;
            l.b2[i] = 2.0f * f.a3;
            l.dx[i] = f.highPass ? 1.0f - f.k * f.a2 - f.a3 : f.a3;
            l.c1[i] = f.highPass ? -f.k * f.a1 - f.a2 : f.a2;
            l.c2[i] = f.highPass ? f.k * f.a2 - 1.0f + f.a3 : 1.0f - f.a3;
        }
        return l;
    };
    // The inputs' filters keep their states for the next chunk: the low cuts'
    // from the first lanes of low1 and low2, the high cuts' from high1 and
    // high2 from lane highLane on.
    auto keepStates = [this] (int first, int count, const Four& low1, const Four& low2, const Four& high1, const Four& high2,
                              int highLane) {
        for (int i = 0; i < count; ++i)
        {
            auto& low = lowCut[(size_t) (first + i)];
            auto& high = highCut[(size_t) (first + i)];
            low.ic1 = low1[i];
            low.ic2 = low2[i];
            high.ic1 = high1[highLane + i];
            high.ic2 = high2[highLane + i];
        }
    };
    for (int first = 0; first < inputCount; first += 4)
    {
        const int count = std::min (4, inputCount - first);
        int lane[4];
        const InputFilter* lows[4];
        const InputFilter* highs[4];
        for (int i = 0; i < 4; ++i)
        {
            lane[i] = first + std::min (i, count - 1);
            lows[i] = &lowCut[(size_t) lane[i]];
            highs[i] = &highCut[(size_t) lane[i]];
        }
        Four l1, l2, h1, h2;
        for (int i = 0; i < 4; ++i)
        {
            l1[i] = lows[i]->ic1;
            l2[i] = lows[i]->ic2;
            h1[i] = highs[i]->ic1;
            h2[i] = highs[i]->ic2;
        }
        alignas (16) float across[chunkSize][4];
        if (count <= 2 && c >= 2 && c % 2 == 0)
        {
            // One or two inputs, an even chunk: the low cuts and high cuts
            // side by side as below, the high cuts two samples behind, but
            // two samples a step. Each step's states come from those two
            // samples before through the filter's update taken twice (its
            // matrix squared), so the recursion waits on itself once every
            // two samples; the second sample's output comes from the first's
            // state and both inputs, off that chain. (The same filters; the
            // rounding differs.) The inputs are read where they are, and the
            // outputs go straight into the input rings where those do not wrap.
            const float* inL = inputs[lane[0]] + start;
            const float* inR = inputs[lane[1]] + start;
            float scratch[2][chunkSize];
            float* filtered[2];
            for (int i = 0; i < 2; ++i)
            {
                auto& line = inputLines[(size_t) lane[i]];
                filtered[i] = i < count && line.writeIndex + c <= line.size() ? line.data() + line.writeIndex : scratch[i];
            }
            Four ya {}, yb {};
            auto put = [&] (int k) { // the high cuts' samples k and k + 1
                const Four o = __builtin_shuffle (ya, yb, FourIndex { 2, 6, 3, 7 });
                filtered[0][k] = o[0];
                filtered[0][k + 1] = o[1];
                filtered[1][k] = o[2];
                filtered[1][k + 1] = o[3];
            };
            auto both = [] (const Four& l, const Four& h) { return Four { l[0], l[1], h[0], h[1] }; };
            auto& cuts = pairedCuts;
            if (! pairedCutsValid)
            {
                const Lanes lo = lanesOf (lows), hi = lanesOf (highs);
                const Four dx = both (lo.dx, hi.dx), c1 = both (lo.c1, hi.c1), c2 = both (lo.c2, hi.c2), m11 = both (lo.m11, hi.m11),
                           m12 = both (lo.m12, hi.m12), b1 = both (lo.b1, hi.b1), m21 = both (lo.m21, hi.m21),
                           m22 = both (lo.m22, hi.m22), b2 = both (lo.b2, hi.b2);
                // The update twice, s'' = M M s + M b x0 + b x1, and the second
                // sample's output through the state between, y1 = dx x1 + c (M s
                // + b x0): worked out in doubles.
                for (int i = 0; i < 4; ++i)
                {
                    const double a = m11[i], b = m12[i], d = m21[i], e = m22[i];
                    const double all[14] { dx[i], c1[i], c2[i], b1[i], b2[i], a * a + b * d, a * b + b * e, d * a + e * d, d * b + e * e,
                                           a * b1[i] + b * b2[i], d * b1[i] + e * b2[i], c1[i] * a + c2[i] * d, c1[i] * b + c2[i] * e,
                                           c1[i] * b1[i] + c2[i] * b2[i] };
                    for (int m = 0; m < 14; ++m)
                        cuts[m][i] = (float) all[m];
                }
                pairedCutsValid = true;
            }
            const Four dx = fourAt (cuts[0]), c1 = fourAt (cuts[1]), c2 = fourAt (cuts[2]), b1 = fourAt (cuts[3]), b2 = fourAt (cuts[4]),
                       p11 = fourAt (cuts[5]), p12 = fourAt (cuts[6]), p21 = fourAt (cuts[7]), p22 = fourAt (cuts[8]), q1 = fourAt (cuts[9]),
                       q2 = fourAt (cuts[10]), e1 = fourAt (cuts[11]), e2 = fourAt (cuts[12]), f0 = fourAt (cuts[13]);
            Four s1 = both (l1, h1), s2 = both (l2, h2);
            auto step = [&] (const Four& x0, const Four& x1) {
                ya = dx * x0 + c1 * s1 + c2 * s2;
                yb = dx * x1 + f0 * x0 + e1 * s1 + e2 * s2;
                // (The states' own terms last: the chain is two multiply-adds.)
                const Four u1 = q1 * x0 + b1 * x1, u2 = q2 * x0 + b2 * x1;
                const Four n1 = p11 * s1 + (p12 * s2 + u1), n2 = p22 * s2 + (p21 * s1 + u2);
                s1 = n1;
                s2 = n2;
            };
            // The first two samples: the low cuts alone (the high cuts' states kept).
            {
                const Four o1 = s1, o2 = s2;
                step (Four { inL[0], inR[0], 0.0f, 0.0f }, Four { inL[1], inR[1], 0.0f, 0.0f });
                s1 = __builtin_shuffle (s1, o1, FourIndex { 0, 1, 6, 7 });
                s2 = __builtin_shuffle (s2, o2, FourIndex { 0, 1, 6, 7 });
            }
            for (int k = 2; k < c; k += 2)
            {
                const Four x = { inL[k], inR[k], inL[k + 1], inR[k + 1] };
                step (__builtin_shuffle (x, ya, FourIndex { 0, 1, 4, 5 }), __builtin_shuffle (x, yb, FourIndex { 2, 3, 4, 5 }));
                put (k - 2);
            }
            // The last two: the high cuts alone (the low cuts' states kept).
            {
                const Four o1 = s1, o2 = s2;
                step (__builtin_shuffle (Four {}, ya, FourIndex { 0, 1, 4, 5 }), __builtin_shuffle (Four {}, yb, FourIndex { 0, 1, 4, 5 }));
                s1 = __builtin_shuffle (o1, s1, FourIndex { 0, 1, 6, 7 });
                s2 = __builtin_shuffle (o2, s2, FourIndex { 0, 1, 6, 7 });
                put (c - 2);
            }
            keepStates (first, count, s1, s2, s1, s2, 2);
            for (int i = 0; i < count; ++i)
            {
                writeBlock (inputLines[(size_t) (first + i)], filtered[i], c);
                prefetchNextWrites (inputLines[(size_t) (first + i)]);
            }
            continue;
        }
        const Lanes lo = lanesOf (lows), hi = lanesOf (highs);
        if (count <= 2 && c >= 2)
        {
            // One or two inputs: their low cuts and high cuts side by side,
            // the high cuts two samples behind (each filtering what the low
            // cuts gave two steps before, so that a step waits on the one
            // before it only through each filter's own state), both filters
            // taking one step together.
            for (int i = 0; i < 2; ++i)
            {
                const float* in = inputs[lane[i]] + start;
                for (int k = 0; k < c; ++k)
                    across[k][i] = in[k];
            }
            auto both = [] (const Four& l, const Four& h) { return Four { l[0], l[1], h[0], h[1] }; };
            const Four dx = both (lo.dx, hi.dx), c1 = both (lo.c1, hi.c1), c2 = both (lo.c2, hi.c2), m11 = both (lo.m11, hi.m11),
                       m12 = both (lo.m12, hi.m12), b1 = both (lo.b1, hi.b1), m21 = both (lo.m21, hi.m21), m22 = both (lo.m22, hi.m22),
                       b2 = both (lo.b2, hi.b2);
            Four s1 = both (l1, h1), s2 = both (l2, h2), y {}, back1 {}, back2 {};
            auto step = [&] (const Four& x, bool lows, bool highs) {
                y = dx * x + c1 * s1 + c2 * s2;
                const Four n1 = m11 * s1 + m12 * s2 + b1 * x, n2 = m21 * s1 + m22 * s2 + b2 * x;
                if (lows && highs)
                {
                    s1 = n1;
                    s2 = n2;
                }
                else if (lows)
                {
                    s1 = __builtin_shuffle (n1, s1, FourIndex { 0, 1, 6, 7 });
                    s2 = __builtin_shuffle (n2, s2, FourIndex { 0, 1, 6, 7 });
                }
                else
                {
                    s1 = __builtin_shuffle (s1, n1, FourIndex { 0, 1, 6, 7 });
                    s2 = __builtin_shuffle (s2, n2, FourIndex { 0, 1, 6, 7 });
                }
                back2 = back1;
                back1 = y;
            };
            for (int k = 0; k < 2; ++k)
                step (Four { across[k][0], across[k][1], 0.0f, 0.0f }, true, false);
            for (int k = 2; k < c; ++k)
            {
                const Four x = fourAt (across[k]);
                step (__builtin_shuffle (x, back2, FourIndex { 0, 1, 4, 5 }), true, true);
                across[k - 2][2] = y[2];
                across[k - 2][3] = y[3];
            }
            for (int k = c; k < c + 2; ++k)
            {
                step (__builtin_shuffle (Four {}, back2, FourIndex { 0, 1, 4, 5 }), false, true);
                across[k - 2][2] = y[2];
                across[k - 2][3] = y[3];
            }
            keepStates (first, count, s1, s2, s1, s2, 2);
            for (int i = 0; i < count; ++i)
            {
                float filtered[chunkSize];
                for (int k = 0; k < c; ++k)
                    filtered[k] = across[k][2 + i];
                writeBlock (inputLines[(size_t) (first + i)], filtered, c);
                prefetchNextWrites (inputLines[(size_t) (first + i)]);
            }
            continue;
        }
        for (int i = 0; i < 4; ++i)
        {
            const float* in = inputs[lane[i]] + start;
            for (int k = 0; k < c; ++k)
                across[k][i] = in[k];
        }
        for (int k = 0; k < c; ++k)
        {
            const Four x = fourAt (across[k]);
            const Four y = lo.dx * x + lo.c1 * l1 + lo.c2 * l2;
            const Four n1 = lo.m11 * l1 + lo.m12 * l2 + lo.b1 * x, n2 = lo.m21 * l1 + lo.m22 * l2 + lo.b2 * x;
            l1 = n1;
            l2 = n2;
            const Four z = hi.dx * y + hi.c1 * h1 + hi.c2 * h2;
            const Four m1 = hi.m11 * h1 + hi.m12 * h2 + hi.b1 * y, m2 = hi.m21 * h1 + hi.m22 * h2 + hi.b2 * y;
            h1 = m1;
            h2 = m2;
            std::memcpy (across[k], &z, sizeof (Four));
        }
        keepStates (first, count, l1, l2, h1, h2, 0);
        for (int i = 0; i < count; ++i)
        {
            float filtered[chunkSize];
            for (int k = 0; k < c; ++k)
                filtered[k] = across[k][i];
            writeBlock (inputLines[(size_t) (first + i)], filtered, c);
            prefetchNextWrites (inputLines[(size_t) (first + i)]);
        }
    }
}

/** The taps at rest, a whole chunk (sumBlock samples at a time): each order's bus for two outputs at a
    time, every tap's run read straight from its input's ring (its guard
    holds a run's wrapped part). Built for AVX2 as well as plain x86-64.
    Audio thread. */
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
void ReverbCore::renderRestingTaps() noexcept
{
    // (The eight-float sums hold their runs in AVX2 registers, so they are
    // built for AVX2 alone and run only where the processor has it.)
    if (wideVectors && processorHasAvx2)
        renderRestingTapsWide();
    else
        sumRestingTaps<Four>();
}

/** The taps at rest eight floats at a time, built for AVX2 alone (where the
    processor has it). Audio thread. */
__attribute__ ((target ("arch=x86-64-v3")))
void ReverbCore::renderRestingTapsWide() noexcept
{
    sumRestingTaps<Eight>();
}

/** The input lines' late reads through the four diffusers each. Where every
    diffuser's read lies before the writes of its stretch of the chunk, each
    runs a stretch at a time. Built for AVX2 as well as plain
    x86-64. Audio thread. */
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
void ReverbCore::renderLateInput (int c) noexcept
{
    for (int j = 0; j < inputCount; ++j)
    {
        float* dest = diffused[j];
        if (silenceCounter[(size_t) j] > earlySpan)
        {
            std::fill (dest, dest + c, 0.0f);
            continue;
        }
        const auto& line = inputLines[(size_t) j];
        const float g = (float) diffuserGain, gFrom = (float) diffuserGainFrom, gStep = (g - gFrom) / (float) c;
        const bool gMoves = gStep != 0.0f;
        // The diffusers' read delays hold for the chunk: their whole and
        // fractional parts worked out once (DelayLine::linear's, as they are).
        int whole[4];
        float frac[4];
        for (size_t m = 0; m < 4; ++m)
        {
            const double delay = diffuserLength[(size_t) j][m] - 1.0;
            whole[m] = (int) std::floor (delay);
            frac[m] = (float) (delay - whole[m]);
        }
        // (The diffusers go a stretch of the chunk at a time, so that their
        // reads lie before the stretch's writes.)
        const int stretch = std::min (c, diffuserStretch);
        // The onset's read while it cross-fades: the old and the new, each
        // as DelayLine's reads.
        auto onsetRead = [&] (int k) {
            auto readAt = [&line] (double delay) { return delay >= 1.0 ? line.cubic (delay) : line.linear (delay); };
            const float x = readAt (onset + (c - 1 - k));
            if (! onsetFading)
                return x;
            const float in = fadeIn (std::min (1.0, (k + 1) * crossfadeStep + onsetFadePosition));
            return x + (readAt (onsetNew + (c - 1 - k)) - x) * in;
        };
        if (chunkPaths && ! diffusersMove && std::min ({ whole[0], whole[1], whole[2], whole[3] }) >= stretch - 1)
        {
            const float fg = (float) freezeGain;
            // The onset read: DelayLine::cubic's interpolation, its fraction
            // the same for the whole chunk (the delay moves on by whole
            // samples), so its four weights are worked out once; where the
            // ring does not wrap, the neighbours straight from it.
            const double onsetWhole = std::floor (onset);
            const float t = (float) (onset - onsetWhole);
            const int last = (int) onsetWhole + (c - 1);
            const int first = (line.writeIndex - 1 - last) & line.mask;
            if (onset >= 1.0 && first >= 2 && first + c < line.size() && ! onsetFading)
            {
                const float w0 = 0.5f * t * (-1.0f + t * (2.0f - t)), w1 = 1.0f + 0.5f * t * t * (3.0f * t - 5.0f);
                const float w2 = 0.5f * t * (1.0f + t * (4.0f - 3.0f * t)), w3 = 0.5f * t * t * (t - 1.0f);
                const float* p = line.data() + first;
#pragma GCC ivdep // (the input ring is not the diffusers' input)
                for (int k = 0; k < c; ++k)
                    dest[k] = (w0 * p[k + 1] + w1 * p[k] + w2 * p[k - 1] + w3 * p[k - 2]) * fg;
            }
            else
                for (int k = 0; k < c; ++k)
                    dest[k] = onsetRead (k) * fg;
            for (int from = 0; from < c; from += stretch)
            {
                const int n = std::min (stretch, c - from);
                float* x = dest + from;
                // The four in one pass (each one's reads lie before the
                // stretch's writes, so none waits on another's writes), each
                // writing straight into its ring where that does not wrap
                // and is not what it reads.
                float nearScratch[4][diffuserStretch], farScratch[4][diffuserStretch], wScratch[4][diffuserStretch];
                const float* near[4];
                const float* far[4];
                float* w[4];
                for (size_t m = 0; m < 4; ++m)
                {
                    auto& ap = diffusers[(size_t) j][m];
                    near[m] = readHeld (ap, ap.writeIndex, whole[m], n, nearScratch[m]);
                    far[m] = readHeld (ap, ap.writeIndex, whole[m] + 1, n, farScratch[m]);
                    float* at = ap.data() + ap.writeIndex;
                    const bool apart = (near[m] + n <= at || near[m] >= at + n) && (far[m] + n <= at || far[m] >= at + n);
                    w[m] = ap.writeIndex + n <= ap.size() && apart ? at : wScratch[m];
                }
                auto diffuse = [&] (auto moving) {
#pragma GCC ivdep // (the diffusers' reads, writes and the chunk's arrays are apart)
                    for (int k = 0; k < n; ++k)
                    {
                        float y = x[k];
                        float gk = g;
                        if constexpr (decltype (moving)::value)
                            gk = gFrom + (float) (from + k + 1) * gStep;
#pragma GCC unroll 4
                        for (int m = 0; m < 4; ++m)
                        {
                            const float v = near[m][k] + (far[m][k] - near[m][k]) * frac[m];
                            const float written = y + gk * v;
                            w[m][k] = written;
                            y = v - gk * written;
                        }
                        x[k] = y;
                    }
                };
                if (gMoves)
                    diffuse (std::true_type {});
                else
                    diffuse (std::false_type {});
                for (size_t m = 0; m < 4; ++m)
                    writeBlock (diffusers[(size_t) j][m], w[m], n);
            }
            continue;
        }
        const auto& from = diffuserFrom[(size_t) j];
        const auto& to = diffuserLength[(size_t) j];
        for (int k = 0; k < c; ++k)
        {
            float x = onsetRead (k);
            x *= (float) freezeGain;
            const float gk = gMoves ? gFrom + (float) (k + 1) * gStep : g;
            for (size_t m = 0; m < 4; ++m)
            {
                auto& ap = diffusers[(size_t) j][m];
                const float v = diffusersMove ? ap.linear (from[m] + (to[m] - from[m]) * (k + 1) / c - 1.0)
                                              : ap.at (whole[m]) + (ap.at (whole[m] + 1) - ap.at (whole[m])) * frac[m];
                const float w = x + gk * v;
                ap.write (w);
                x = v - gk * w;
            }
            dest[k] = x;
        }
    }
}

bool ReverbCore::networkFitsChunk (int c) const noexcept
{
    // Every read of the chunk must lie before its first write: the lines'
    // modulated reads (their nearest neighbour included; the modulation is a
    // straight line over the chunk, so its ends bound it), the loop all-passes'
    // and, when they run, the decorrelators'. A sample's margin covers the
    // rounding of the modulation's steps.
    // The loop all-passes and decorrelators hold still between settings, and
    // the lines' reads are no nearer than their shortest length less the
    // widest modulation (a margin for the sums' rounding): most chunks are
    // decided by that alone, the rest line by line.
    if (c > fitsUpTo)
        return false;
    if (shortestLineFor == c && shortestLine - (double) widestModulation - 1.0e-6 - 1.0 >= c + 1.0)
        return true;
    // (The lines' nearest reads gathered first, without a branch a line.)
    double nearest = 1e300;
    int shortestLoop = loopLength[0];
    for (int i = 0; i < lineCount; ++i)
    {
        const int u = i / 2;
        const float s = (i % 2 == 0) ? 1.0f : -0.55f;
        const double atStart = lengthAt (i, 0, c) + s * modStart[(size_t) u];
        const double atEnd = lengthAt (i, c - 1, c) + s * (modStart[(size_t) u] + (c - 1) * modStep[(size_t) u]);
        nearest = std::min ({ nearest, atStart, atEnd });
        shortestLoop = std::min (shortestLoop, loopLength[(size_t) i]);
    }
    if (! (nearest - 1.0 >= c + 1.0) || shortestLoop < c)
        return false;
    for (int ch = 0; ch < outputCount; ++ch)
        for (size_t a = 0; a < 2; ++a)
            if (std::floor (decorrelatorLength[(size_t) ch][a] - 1.0) < c - 1)
                return false;
    return true;
}

/** One chunk of the network at once, when no read of the chunk reaches into
    its own writes (networkFitsChunk): only the lines' band filters run sample
    by sample (sixteen lines side by side); the reads, all-passes, butterflies,
    inputs, taps, output sums and EQ run a chunk at a time, each sample worked
    out as renderNetworkSamples works it out (the sums' order and the fused
    multiply-adds aside, so the two differ by rounding only). Built for AVX2 as well as for plain
    x86-64; the loader picks what the processor runs. Audio thread. */
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
void ReverbCore::renderNetworkChunk (int c, bool earlyOn, float* const* outputs, int start, float& largest) noexcept
{
    // The lines' reads, then their band filters' outputs, line by line and
    // (for the filters) sample by sample.
    alignas (32) float columns[lineCount][chunkSize], rows[chunkSize][lineCount];
    alignas (32) float heldScratch[lineCount][chunkSize];
    const float* held[lineCount]; // the loop all-passes' reads
    alignas (32) float xs[lineCount][chunkSize], ws[lineCount][chunkSize];
    alignas (32) float tappedScratch[2 * 8][chunkSize];
    const float* tapped[2 * 8];
    alignas (32) float early[maxChannels][chunkSize];

    // The modulated cubic reads (DelayLine::cubic's formula, term for term).
    // Where each line's read starts and ends is worked out for all sixteen
    // first: one line's chain of roundings then need not wait for the
    // previous line's run to be done. (The delays at both ends, then their
    // whole parts, each a loop over the lines that the compiler makes
    // vectors of; then their places in the rings.)
    struct ReadEnds
    {
        int firstWhole, lastWhole, firstAt, lastAt;
        bool straight;
    };
    ReadEnds ends[lineCount];
    alignas (32) double delayAt[2][lineCount];
    alignas (32) int wholeAt[2][lineCount];
    for (int i = 0; i < lineCount; ++i)
    {
        const int u = i / 2;
        const float s = (i % 2 == 0) ? 1.0f : -0.55f;
        const float from = modStart[(size_t) u], step = modStep[(size_t) u];
        delayAt[0][i] = lengthAt (i, 0, c) + s * from - 1.0;
        delayAt[1][i] = lengthAt (i, c - 1, c) + s * (from + (c - 1) * step) - 1.0;
    }
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < lineCount; ++i)
            wholeAt[e][i] = (int) std::floor (delayAt[e][i]);
    for (int i = 0; i < lineCount; ++i)
    {
        const auto& line = lines[(size_t) i];
        const int mask = line.mask, before = line.writeIndex - 1;
        // The read delay moves monotonically over the chunk (each step rounds
        // monotonically), so where its whole part is the same at both ends it
        // is the same throughout, and where the neighbours do not wrap they
        // are read straight from the ring.
        auto& e = ends[i];
        e.firstWhole = wholeAt[0][i];
        e.lastWhole = wholeAt[1][i];
        e.firstAt = (before - e.firstWhole) & mask;
        e.lastAt = (before - e.lastWhole) & mask;
        e.straight = e.firstAt >= 2 && e.firstAt + c < line.size() && e.lastAt >= 2 && e.lastAt + c < line.size();
    }
    // (The runs straight from the rings gathered, then read in one go.)
    CubicRun runs[2 * lineCount];
    int runCount = 0;
    for (int i = 0; i < lineCount; ++i)
    {
        const int u = i / 2;
        const float s = (i % 2 == 0) ? 1.0f : -0.55f;
        const auto& line = lines[(size_t) i];
        const float* ring = line.data();
        const int mask = line.mask, before = line.writeIndex - 1;
        const double length = lengthAt (i, 0, c), lengthStep = lineStep[(size_t) i];
        const float from = modStart[(size_t) u], step = modStep[(size_t) u];
        const int firstWhole = ends[i].firstWhole, lastWhole = ends[i].lastWhole;
        const int firstAt = ends[i].firstAt, lastAt = ends[i].lastAt;
        if (std::abs (lastWhole - firstWhole) <= 1 && ends[i].straight)
        {
            // The fraction in floats: its whole part is the same all along,
            // or moves on by one where the delay crosses a whole sample,
            // where the run is cut in two, each with its own whole part.
            // (The fraction's glide and modulation are one straight line.)
            const float slope = (float) lengthStep + s * step;
            int cut = c;
            if (lastWhole != firstWhole)
            {
                cut = 1;
                while (cut < c - 1 && (int) std::floor (length + cut * lengthStep + s * (from + cut * step) - 1.0) == firstWhole)
                    ++cut;
            }
            for (int part = 0; part < 2; ++part)
            {
                const int k0 = part == 0 ? 0 : cut, n = part == 0 ? cut : c - cut;
                if (n == 0)
                    continue;
                const int whole = part == 0 ? firstWhole : lastWhole;
                const float* p = ring + (part == 0 ? firstAt : lastAt) + k0;
                const float base = (float) (length + k0 * lengthStep - 1.0 - whole) + s * (from + (float) k0 * step);
                runs[runCount++] = { p, base, slope, columns[i] + k0, n };
            }
        }
        else
        {
            for (int k = 0; k < c; ++k)
            {
                const double D = length + k * lengthStep + s * (from + k * step) - 1.0;
                const int whole = (int) std::floor (D);
                const float t = (float) (D - whole);
                const int at = before + k - whole;
                const float a = ring[(at + 1) & mask], b = ring[at & mask], c2 = ring[(at - 1) & mask], d = ring[(at - 2) & mask];
                columns[i][k] = b + 0.5f * t * (c2 - a + t * (2.0f * a - 5.0f * b + 4.0f * c2 - d + t * (3.0f * (b - c2) + d - a)));
            }
        }
        held[i] = readHeld (loopAllPasses[(size_t) i], loopAllPasses[(size_t) i].writeIndex, loopLength[(size_t) i] - 1, c, heldScratch[i]);
    }
    if (wideVectors && processorHasAvx2)
        cubicRunsWide (runs, runCount);
    else
        for (int r = 0; r < runCount; ++r)
            cubicRun<Four> (runs[r].p, runs[r].base, runs[r].slope, runs[r].out, runs[r].count);

    // The band filters, the one recursion: sample by sample, the lines side by side.
    transpose (&columns[0][0], chunkSize, lineCount, c, &rows[0][0], lineCount, wideVectors);
    {
        BandRows bands;
        // (Gains that held over the last chunk and were not glided since
        // give the same rows: those rows are kept.)
        bool gainsMove = false;
        if (bandGainsKept)
        {
            bands.loadStates (bandState);
            bands.takeGains (keptBandGains);
        }
        else
        {
            gainsMove = bands.load (bandState, lineGain, lineGainFrom, c);
            if (! gainsMove)
                bands.keepGains (keptBandGains);
            bandGainsKept = ! gainsMove;
        }
        auto &s0 = bands.s0, &s1 = bands.s1, &s2 = bands.s2, &s3 = bands.s3;
        const auto &gHigh = bands.gHigh, &gMid = bands.gMid, &gLow = bands.gLow;
        const float cl = crossLow, chh = crossHigh;
        // (Two loops: the gains' steps kept out of the loop of held gains.)
        auto filterRows = [&] (auto moving) {
            for (int k = 0; k < c; ++k)
            {
                if constexpr (decltype (moving)::value)
                    bands.step();
                float* row = rows[k];
                for (int i = 0; i < lineCount; ++i)
                {
                    const float y = row[i];
                    s0[i] += (y - s0[i]) * cl;
                    s1[i] += (s0[i] - s1[i]) * cl;
                    s2[i] += (y - s2[i]) * chh;
                    s3[i] += (s2[i] - s3[i]) * chh;
                    row[i] = gHigh[i] * y + gMid[i] * s3[i] + gLow[i] * s1[i];
                }
            }
        };
        if (gainsMove)
            filterRows (std::true_type {});
        else
            filterRows (std::false_type {});
        bands.store (bandState);
    }

    // The loop all-passes, the Hadamard butterflies (hadamard16's sums and
    // differences) and the inputs: a whole chunk in registers, eight or four
    // samples of all sixteen lines at a time.
    transpose (&rows[0][0], lineCount, c, lineCount, &columns[0][0], chunkSize, wideVectors);
    const float hLoop = (float) loopGain, hFrom = (float) loopGainFrom, hStep = (hLoop - hFrom) / (float) c;
    // (While the gain ramps, the chunk goes the scalar way, a gain a sample.)
    const bool whole = c == chunkSize && hStep == 0.0f;
    // What the all-passes and lines write goes straight into their rings
    // where it does not wrap (and, for an all-pass, is not what it reads).
    float* wsAt[lineCount];
    float* xsAt[lineCount];
    for (int i = 0; i < lineCount; ++i)
    {
        auto& ap = loopAllPasses[(size_t) i];
        auto& line = lines[(size_t) i];
        float* apWrite = ap.data() + ap.writeIndex;
        const bool apStraight = whole && ap.writeIndex + c <= ap.size()
                                && (held[i] + c <= apWrite || held[i] >= apWrite + c || held[i] == heldScratch[i]);
        wsAt[i] = apStraight ? apWrite : ws[i];
        xsAt[i] = whole && line.writeIndex + c <= line.size() ? line.data() + line.writeIndex : xs[i];
    }
    if (whole)
    {
        if (wideVectors)
            mixLines<Eight> (columns, held, wsAt, xsAt, hLoop, diffused, inputCount, inputGain);
        else
            mixLines<Four> (columns, held, wsAt, xsAt, hLoop, diffused, inputCount, inputGain);
    }
    else
    {
        for (int i = 0; i < lineCount; ++i)
#pragma GCC ivdep // (the all-passes' rings are none of the chunk's arrays)
            for (int k = 0; k < c; ++k)
            {
                const float h = hFrom + (float) (k + 1) * hStep;
                const float w = columns[i][k] + h * held[i][k];
                ws[i][k] = w;
                xs[i][k] = held[i][k] - h * w;
            }
        for (int h = 1; h < lineCount; h *= 2)
            for (int base = 0; base < lineCount; base += 2 * h)
                for (int j = base; j < base + h; ++j)
                    for (int k = 0; k < c; ++k)
                    {
                        const float a = xs[j][k], b = xs[j + h][k];
                        xs[j][k] = a + b;
                        xs[j + h][k] = a - b;
                    }
        for (int i = 0; i < lineCount; ++i)
        {
            float sums[chunkSize];
            for (int k = 0; k < c; ++k)
                sums[k] = diffused[0][k] * signs.in[0][i];
            for (int j = 1; j < inputCount; ++j)
            {
                const float sign = signs.in[j][i];
                for (int k = 0; k < c; ++k)
                    sums[k] += diffused[j][k] * sign;
            }
            for (int k = 0; k < c; ++k)
                xs[i][k] = xs[i][k] * 0.25f + inputGain * sums[k];
        }
    }

    // The writes, then the output taps (which may read what this chunk wrote).
    for (int i = 0; i < lineCount; ++i)
    {
        writeBlock (loopAllPasses[(size_t) i], wsAt[i], c);
        writeBlock (lines[(size_t) i], xsAt[i], c);
    }
    for (int q = 0; q < 16; ++q)
    {
        const auto& line = lines[(size_t) outputTapLine (q)];
        if (outputTapFrom[(size_t) q] == outputTap[(size_t) q])
            tapped[q] = readHeld (line, line.writeIndex - c + 1, (int) outputTap[(size_t) q], c, tappedScratch[q]);
        else
        {
            for (int k = 0; k < c; ++k)
                tappedScratch[q][k] = line.linear (outputTapAt (q, k, c) + (c - 1 - k));
            tapped[q] = tappedScratch[q];
        }
    }

    // The early reflections' order buses through their tilts and decorrelators.
    // The orders' tilts: by their linearity, what the three orders' low and
    // high tilts add up to is one low and one high tilt of the buses weighted
    // by each order's ratios; two outputs' recursions side by side.
    alignas (32) float tilted[maxChannels][chunkSize], toLow[maxChannels][chunkSize], toHigh[maxChannels][chunkSize];
    if (earlyOn)
    {
        const float ha = highRatio[0], hb = highRatio[1], hc = highRatio[2];
        const float la = lowRatio[0] - 1.0f, lb = lowRatio[1] - 1.0f, lc = lowRatio[2] - 1.0f;
        for (int ch = 0; ch < outputCount; ++ch)
        {
            const float* xa = buses[0][ch];
            const float* xb = buses[1][ch];
            const float* xc = buses[2][ch];
            for (int k = 0; k < c; ++k)
            {
                tilted[ch][k] = ha * xa[k] + hb * xb[k] + hc * xc[k];
                toHigh[ch][k] = (1.0f - ha) * xa[k] + (1.0f - hb) * xb[k] + (1.0f - hc) * xc[k];
                toLow[ch][k] = la * xa[k] + lb * xb[k] + lc * xc[k];
            }
        }
        const float lo = tiltLo, hi = tiltHi, keepLo = 1.0f - tiltLo, keepHi = 1.0f - tiltHi;
        for (int ch = 0; ch < outputCount; ch += 2)
        {
            const int other = std::min (ch + 1, outputCount - 1); // (an odd count's last output twice, the same)
            float* st = tiltState[ch];
            float* su = tiltState[other];
            float s0 = st[0], s1 = st[1], s2 = st[2], s3 = st[3];
            float u0 = su[0], u1 = su[1], u2 = su[2], u3 = su[3];
            float* e = tilted[ch];
            float* f = tilted[other];
            const float* l = toLow[ch];
            const float* h = toHigh[ch];
            const float* m = toLow[other];
            const float* g = toHigh[other];
            const bool pair = other != ch;
            for (int k = 0; k < c; ++k)
            {
                s0 = s0 * keepLo + l[k] * lo;
                s2 = s2 * keepHi + h[k] * hi;
                u0 = u0 * keepLo + m[k] * lo;
                u2 = u2 * keepHi + g[k] * hi;
                s1 = s1 * keepLo + s0 * lo;
                s3 = s3 * keepHi + s2 * hi;
                u1 = u1 * keepLo + u0 * lo;
                u3 = u3 * keepHi + u2 * hi;
                e[k] += s1 + s3;
                if (pair)
                    f[k] += u1 + u3;
            }
            st[0] = s0; st[1] = s1; st[2] = s2; st[3] = s3;
            if (pair)
            {
                su[0] = u0; su[1] = u1; su[2] = u2; su[3] = u3;
            }
        }
    }
    for (int ch = 0; ch < outputCount; ++ch)
    {
        float* out = early[ch];
        if (! earlyOn)
        {
            std::fill (out, out + c, 0.0f);
            continue;
        }
        const float* e = tilted[ch];
        // The two decorrelators in one pass (their reads lie before the
        // chunk's writes), each writing straight into its ring where that
        // does not wrap and is not what it reads; then the blend.
        float nearScratch[2][chunkSize], farScratch[2][chunkSize], wScratch[2][chunkSize];
        const float* near[2];
        const float* far[2];
        float* w[2];
        float f[2];
        for (size_t a = 0; a < 2; ++a)
        {
            auto& ap = decorrelators[(size_t) ch][a];
            const double delay = decorrelatorLength[(size_t) ch][a] - 1.0;
            const int whole = (int) std::floor (delay);
            f[a] = (float) (delay - whole);
            near[a] = readHeld (ap, ap.writeIndex, whole, c, nearScratch[a]);
            far[a] = readHeld (ap, ap.writeIndex, whole + 1, c, farScratch[a]);
            float* at = ap.data() + ap.writeIndex;
            const bool apart = (near[a] + c <= at || near[a] >= at + c) && (far[a] + c <= at || far[a] >= at + c);
            w[a] = ap.writeIndex + c <= ap.size() && apart ? at : wScratch[a];
        }
        const float blend = (float) earlyBlend, rest = (float) (1.0 - earlyBlend);
#pragma GCC ivdep // (the decorrelators' reads, writes and the chunk's arrays are apart)
        for (int k = 0; k < c; ++k)
        {
            float y = e[k];
#pragma GCC unroll 2
            for (int a = 0; a < 2; ++a)
            {
                const float v = near[a][k] + (far[a][k] - near[a][k]) * f[a];
                const float written = y + 0.6f * v;
                w[a][k] = written;
                y = v - 0.6f * written;
            }
            out[k] = blend * y + rest * e[k];
        }
        for (size_t a = 0; a < 2; ++a)
            writeBlock (decorrelators[(size_t) ch][a], w[a], c);
    }

    // The outputs: the lines' and taps' sums, the levels, the EQ. A whole
    // chunk's sums in registers, two outputs at a time, each line and tap
    // read once for both.
    float lateSums[maxChannels + 1][chunkSize];
    for (int ch = 0; ch < outputCount; ch += 2)
    {
        if (c == chunkSize)
        {
            if (wideVectors)
                sumLatesOf<Eight> (ch, xsAt, tapped, lateSums[ch], lateSums[ch + 1]);
            else
                sumLatesOf<Four> (ch, xsAt, tapped, lateSums[ch], lateSums[ch + 1]);
            continue;
        }
        for (int out = ch; out < ch + 2; ++out)
        {
            float* late = lateSums[out];
            for (int k = 0; k < c; ++k)
                late[k] = xs[0][k] * signs.out[0][out];
            for (int i = 1; i < lineCount; ++i)
            {
                const float sign = signs.out[i][out];
                for (int k = 0; k < c; ++k)
                    late[k] += xs[i][k] * sign;
            }
            for (int p = 0; p < 8; ++p)
            {
                const float* a = tapped[p];
                const float* b = tapped[8 + p];
                const float sa = 0.7f * signs.tapA[p][out], sb = 0.7f * signs.tapB[p][out];
#pragma GCC ivdep // (the taps' rings are not the sums)
                for (int k = 0; k < c; ++k)
                    late[k] += a[k] * sa - b[k] * sb;
            }
        }
    }
    for (int ch = 0; ch < outputCount; ++ch)
    {
        const float* lates = lateSums[ch];
        float y[chunkSize];
        const float el = (float) earlyLevel, ll = (float) (0.25 * lateLevel), level = (float) (reverbGain * channelGains[(size_t) ch]);
        const float el0 = (float) earlyLevelFrom, ll0 = (float) (0.25 * lateLevelFrom), level0 = outputLevelFrom[(size_t) ch];
        if (el0 == el && ll0 == ll && level0 == level)
            for (int k = 0; k < c; ++k)
                y[k] = (early[ch][k] * el + lates[k] * ll) * level;
        else
        {
            const float step = 1.0f / (float) c;
            for (int k = 0; k < c; ++k)
            {
                const float t = (float) (k + 1) * step;
                y[k] = (early[ch][k] * (el0 + (el - el0) * t) + lates[k] * (ll0 + (ll - ll0) * t)) * (level0 + (level - level0) * t);
            }
        }
        if (! eqAtRest)
            for (auto& q : eq[(size_t) ch])
                runEqSection (q, y, c);
        // The copy out, and the chunk's peak four lanes at a time (one max
        // after another would wait on each other, the whole chunk through).
        float* destination = outputs[ch] + start;
        std::memcpy (destination, y, sizeof (float) * (size_t) c);
        Four peaks = { largest, largest, largest, largest };
        int k = 0;
        for (; k + 4 <= c; k += 4)
        {
            const Four v = fourAt (y + k), size = v < 0.0f ? -v : v;
            peaks = size > peaks ? size : peaks;
        }
        float peak = std::max ({ peaks[0], peaks[1], peaks[2], peaks[3] });
        for (; k < c; ++k)
            peak = std::max (peak, std::abs (y[k]));
        largest = peak;
    }
    noteEqRest();
}

/** The network sample by sample: for lines too short to read a whole chunk
    before it is written (low sample rates, the smallest plates). */
void ReverbCore::renderNetworkSamples (int c, bool earlyOn, float* const* outputs, int start, float& largest) noexcept
{
    const float hFrom = (float) loopGainFrom, hStep = ((float) loopGain - hFrom) / (float) c;

    // What holds for the whole chunk, worked out once: the band filters'
    // states and gains line by line side by side (so the lines' filters
    // run as vectors), the output taps' places, the lines' read delays.
    BandRows bands;
    const bool gainsMove = bands.load (bandState, lineGain, lineGainFrom, c);
    auto &s0 = bands.s0, &s1 = bands.s1, &s2 = bands.s2, &s3 = bands.s3;
    const auto &gHigh = bands.gHigh, &gMid = bands.gMid, &gLow = bands.gLow;
    int apDelay[lineCount], tapA[8], tapB[8];
    for (int i = 0; i < lineCount; ++i)
        apDelay[i] = loopLength[(size_t) i] - 1;
    bool tapsGlide = false;
    for (int p = 0; p < 8; ++p)
    {
        tapA[p] = (int) outputTap[(size_t) p];
        tapB[p] = (int) outputTap[(size_t) 8 + p];
        tapsGlide = tapsGlide || outputTapFrom[(size_t) p] != outputTap[(size_t) p] || outputTapFrom[(size_t) 8 + p] != outputTap[(size_t) 8 + p];
    }
    const float cl = crossLow, chh = crossHigh;
    for (int k = 0; k < c; ++k)
    {
        const float hLoop = hFrom + (float) (k + 1) * hStep;
        if (gainsMove)
            bands.step();
        float early[maxChannels] {};
        if (earlyOn)
            for (int ch = 0; ch < outputCount; ++ch)
            {
                float e = 0, toHigh = 0, toLow = 0;
                for (int o = 0; o < 3; ++o)
                {
                    const float x = buses[o][ch][k];
                    e += highRatio[(size_t) o] * x;
                    toHigh += (1.0f - highRatio[(size_t) o]) * x;
                    toLow += (lowRatio[(size_t) o] - 1.0f) * x;
                }
                float* st = tiltState[ch];
                st[0] = st[0] * (1.0f - tiltLo) + toLow * tiltLo;
                st[2] = st[2] * (1.0f - tiltHi) + toHigh * tiltHi;
                st[1] = st[1] * (1.0f - tiltLo) + st[0] * tiltLo;
                st[3] = st[3] * (1.0f - tiltHi) + st[2] * tiltHi;
                e += st[1] + st[3];
                float y = e;
                for (size_t a = 0; a < 2; ++a)
                {
                    auto& ap = decorrelators[(size_t) ch][a];
                    const float v = ap.linear (decorrelatorLength[(size_t) ch][a] - 1.0);
                    const float w = y + 0.6f * v;
                    ap.write (w);
                    y = v - 0.6f * w;
                }
                early[ch] = (float) earlyBlend * y + (float) (1.0 - earlyBlend) * e;
            }

        // One network step.
        // The lines' modulated reads: the four neighbours of each gathered,
        // then the sixteen interpolations side by side (DelayLine::cubic's
        // formula, term for term).
        float ys[lineCount], vs[lineCount], xs[lineCount];
        float y0[lineCount], y1[lineCount], y2[lineCount], y3[lineCount], ts[lineCount];
        bool isCubic[lineCount];
        for (int i = 0; i < lineCount; ++i)
        {
            const int u = i / 2;
            const float s = (i % 2 == 0) ? 1.0f : -0.55f;
            const double D = lengthAt (i, k, c) + s * (modStart[(size_t) u] + k * modStep[(size_t) u]) - 1.0;
            const auto& line = lines[(size_t) i];
            isCubic[i] = D >= 1.0;
            if (isCubic[i])
            {
                const int whole = (int) std::floor (D);
                ts[i] = (float) (D - whole);
                y0[i] = line.at (whole - 1);
                y1[i] = line.at (whole);
                y2[i] = line.at (whole + 1);
                y3[i] = line.at (whole + 2);
            }
            else
            {
                ys[i] = line.linear (std::max (0.0, D));
                ts[i] = y0[i] = y1[i] = y2[i] = y3[i] = 0.0f;
            }
            vs[i] = loopAllPasses[(size_t) i].at (apDelay[i]);
        }
        {
            float cubic[lineCount];
            for (int i = 0; i < lineCount; ++i)
            {
                const float t = ts[i], a = y0[i], b = y1[i], c2 = y2[i], d = y3[i];
                cubic[i] = b + 0.5f * t * (c2 - a + t * (2.0f * a - 5.0f * b + 4.0f * c2 - d + t * (3.0f * (b - c2) + d - a)));
            }
            for (int i = 0; i < lineCount; ++i)
                ys[i] = isCubic[i] ? cubic[i] : ys[i];
        }
        for (int i = 0; i < lineCount; ++i)
        {
            const float y = ys[i];
            s0[i] += (y - s0[i]) * cl;
            s1[i] += (s0[i] - s1[i]) * cl;
            s2[i] += (y - s2[i]) * chh;
            s3[i] += (s2[i] - s3[i]) * chh;
            const float f = gHigh[i] * y + gMid[i] * s3[i] + gLow[i] * s1[i];
            const float w = f + hLoop * vs[i];
            ys[i] = w;
            xs[i] = vs[i] - hLoop * w;
        }
        for (int i = 0; i < lineCount; ++i)
            loopAllPasses[(size_t) i].write (ys[i]);
        hadamard16 (xs);
        float sums[lineCount] {};
        for (int j = 0; j < inputCount; ++j)
        {
            const float d = diffused[j][k];
            for (int i = 0; i < lineCount; ++i)
                sums[i] += d * signs.in[j][i];
        }
        for (int i = 0; i < lineCount; ++i)
            xs[i] = xs[i] * 0.25f + inputGain * sums[i];
        for (int i = 0; i < lineCount; ++i)
            lines[(size_t) i].write (xs[i]);
        // The output taps, read once for every output.
        float tappedA[8], tappedB[8];
        for (int p = 0; p < 8; ++p)
        {
            tappedA[p] = tapsGlide ? lines[(size_t) 2 * p].linear (outputTapAt (p, k, c)) : lines[(size_t) 2 * p].at (tapA[p]);
            tappedB[p] = tapsGlide ? lines[(size_t) 2 * p + 1].linear (outputTapAt (8 + p, k, c)) : lines[(size_t) 2 * p + 1].at (tapB[p]);
        }
        // Every output's sums side by side, all five (each in its own
        // order), so the loops run as vectors; the unused ones are not read.
        float lates[8] {}, tapSums[8] {};
        for (int i = 0; i < lineCount; ++i)
            for (int ch = 0; ch < 8; ++ch)
                lates[ch] += xs[i] * signs.out[i][ch];
        for (int p = 0; p < 8; ++p)
            for (int ch = 0; ch < 8; ++ch)
                tapSums[ch] += tappedA[p] * signs.tapA[p][ch] - tappedB[p] * signs.tapB[p][ch];
        for (int ch = 0; ch < outputCount; ++ch)
        {
            const float late = lates[ch] + 0.7f * tapSums[ch];
            const float t = (float) (k + 1) / (float) c;
            const float el0 = (float) earlyLevelFrom, ll0 = (float) (0.25 * lateLevelFrom), level0 = outputLevelFrom[(size_t) ch];
            const float el = (float) earlyLevel, ll = (float) (0.25 * lateLevel), level = (float) (reverbGain * channelGains[(size_t) ch]);
            float y = (early[ch] * (el0 + (el - el0) * t) + late * (ll0 + (ll - ll0) * t)) * (level0 + (level - level0) * t);
            outputs[ch][start + k] = y;
        }
    }
    // The EQ after the network (it is outside the loop), the chunk at once.
    for (int ch = 0; ch < outputCount; ++ch)
    {
        float* y = outputs[ch] + start;
        if (! eqAtRest)
            for (auto& q : eq[(size_t) ch])
                runEqSection (q, y, c);
        for (int k = 0; k < c; ++k)
            largest = std::max (largest, std::abs (y[k]));
    }
    bands.store (bandState);
    noteEqRest();
}

void ReverbCore::process (const float* const* inputs, float* const* outputs, int n) noexcept
{
    bool inputSilent = true;
    for (int j = 0; j < inputCount && inputSilent; ++j)
        for (int i = 0; i < n; ++i)
            if (inputs[j][i] != 0.0f) { inputSilent = false; break; }
    if (silent && inputSilent)
    {
        restInSilence (outputs, 0, n);
        return;
    }

    for (int start = 0, c = 0; start < n; start += c)
    {
        // A chunk never crosses the modulators' grid (see updateControls).
        c = std::min (chunkSize - modulatorPhase, n - start);
        bool heard = false;
        for (int j = 0; j < inputCount; ++j)
        {
            bool any = false;
            for (int k = 0; k < c; ++k)
                if (inputs[j][start + k] != 0.0f)
                {
                    any = true;
                    break;
                }
            silenceCounter[(size_t) j] = any ? 0 : std::min (silenceCounter[(size_t) j] + c, 1 << 30);
            heardInGridChunk[(size_t) j] = heardInGridChunk[(size_t) j] || any;
            heard = heard || any;
        }
        if (silent && ! heard)
        {
            restInSilence (outputs, start, c);
            continue;
        }
        silent = false;
        updateControls (c);
        filterInputs (inputs, start, c);

        renderEarly (c);
        if (crossfading)
            crossfadePosition = std::min (1.0, crossfadePosition + c * crossfadeStep);
        renderLateInput (c);
        if (onsetFading)
            onsetFadePosition = std::min (1.0, onsetFadePosition + c * crossfadeStep);

        const bool earlyOn = earlyLevel > 0.0001 || earlyRing > 0;
        if (chunkPaths && networkFitsChunk (c))
            renderNetworkChunk (c, earlyOn, outputs, start, gridChunkLargest);
        else
            renderNetworkSamples (c, earlyOn, outputs, start, gridChunkLargest);
        earlyRing = earlyLevel > 0.0001 ? (int) (0.05 * sampleRate) : std::max (0, earlyRing - c);

        // The reverb falls silent only at the end of a chunk of the modulators'
        // grid, judged on the whole of that chunk: at the same sample for every
        // block size, so that what follows the silence does too.
        if (modulatorPhase == 0)
            judgeGridChunk();
    }
}

void ReverbCore::judgeGridChunk() noexcept
{
    bool allQuiet = true, heard = false;
    for (int j = 0; j < inputCount; ++j)
    {
        auto& quiet = gridSilence[(size_t) j];
        quiet = heardInGridChunk[(size_t) j] ? 0 : std::min (quiet + chunkSize, 1 << 30);
        heard = heard || heardInGridChunk[(size_t) j];
        allQuiet = allQuiet && quiet > earlySpan;
        heardInGridChunk[(size_t) j] = false;
    }
    // (A frozen reverb rests too once nothing rings in it: a tail held below
    // -120 dB is no sound to keep, and a freeze set before any sound then
    // starts the same whenever it came.)
    if (! heard && allQuiet && gridChunkLargest < 0.000001f)
        silentRun += chunkSize;
    else
        silentRun = 0;
    gridChunkLargest = 0.0f;
    if (silentRun > (int) (0.05 * sampleRate))
    {
        clear();
        silent = true;
        silentRun = 0;
    }
}

void ReverbCore::restInSilence (float* const* outputs, int start, int n) noexcept
{
    // The modulators turn on through the silence as they would through
    // sound, so the reverb that follows does not depend on where the
    // host's blocks let the silence begin.
    skipModulators (n);
    // Nothing rings, so the controls may stand where their settings put
    // them: the sound that follows starts from them as a fresh engine's
    // would, however long the glides had run before the silence, and a
    // setting that changes now does not glide in under the next sound.
    jump = true;
    crossfadePosition = 1.0;
    onsetFadePosition = 1.0;
    for (int ch = 0; ch < outputCount; ++ch)
        std::fill (outputs[ch] + start, outputs[ch] + start + n, 0.0f);
}
} // namespace halvex
