#pragma once

// The late network's chunk kernels: the fixed sign tables, the Hadamard
// butterflies, the 8 x 8 and 4 x 4 transposes between the lines' and the
// samples' layouts, the modulated cubic reads, the loop all-passes with the
// butterflies and inputs, the late sums and the band filters' rows. Internal
// to the engine's network; everything here runs on the audio thread.

#include "plugins/halvex/dsp/ReverbKernels.h"

namespace halvex::kernels
{
// Row = engine input or output (L, R, C, Ls, Rs), column = line.
constexpr const char* inputSigns[5] { "++-++-+--+++--+-", "-+-+++-++++--+++", "++-----++-+-+--+",
                                      "+---+-----++++++", "++-+++-+----++--" };
constexpr const char* outputSigns[5] { "+-++-++-++--+--+", "-++-++--+-+--+-+", "-++++++-+--+++++",
                                       "-+-+-+---++-++-+", "+-++-+-+--+++---" };

inline float sign (const char* row, int i) noexcept { return row[i] == '+' ? 1.0f : -1.0f; }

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
inline const SignTables signs;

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
inline void hadamard16 (float* xs) noexcept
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

/** Output `output`'s sign for line `line` (a sixth output, the spare row of
    an odd count's last pair, takes the fifth's). */
constexpr float outputSign (int output, int line)
{
    return outputSigns[std::min (output, 4)][line] == '+' ? 1.0f : -1.0f;
}

/** Output tap p's line, whose output signs it takes, and its weight: the
    first eight taps are the pairs' first lines', added; the others their
    second lines', taken away. */
struct OutputTapTerm
{
    int line;
    float weight;
};

constexpr OutputTapTerm outputTapTerm (int p)
{
    return p < 8 ? OutputTapTerm { (2 * p + 5) % 16, 0.7f } : OutputTapTerm { (2 * (p - 8) + 10) % 16, -0.7f };
}

/** A pair of outputs' late terms (outputs a and a + 1), sorted into the two
    sums of sumLates: the lines with their output signs, then the output taps
    (0.7 of each pair's taps with their signs), each sum's terms in that
    order. A term's source is its line (0-15) or its tap (16-31). */
struct LateTerms
{
    int count[2] {}; // [0] the terms whose signs agree, [1] opposite
    int source[2][32] {};
    float weight[2][32] {};
};

constexpr LateTerms lateTermsOf (int a)
{
    LateTerms t;
    auto add = [&t] (int source, float sa, float sb) {
        const int sum = sa == sb ? 0 : 1;
        t.source[sum][t.count[sum]] = source;
        t.weight[sum][t.count[sum]++] = sa;
    };
    for (int i = 0; i < ReverbCore::lineCount; ++i)
        add (i, outputSign (a, i), outputSign (a + 1, i));
    for (int p = 0; p < 16; ++p)
    {
        const auto tap = outputTapTerm (p);
        add (16 + p, tap.weight * outputSign (a, tap.line), tap.weight * outputSign (a + 1, tap.line));
    }
    return t;
}

/** The terms of the first pair of outputs (left and right). */
inline constexpr LateTerms frontTerms = lateTermsOf (0);

/** The late sums of a chunk for a pair of outputs (`terms`, lateA and lateB):
    each line and tap read once for both, the sums in registers sumBlock
    samples at a time. The two outputs' signs agree for some lines and taps
    and are opposite for the others, so each is added into one of two sums,
    and the outputs are those sums' sum and difference. The terms are a
    loop, not unrolled: a term is a few vector loads and multiply-adds, and
    the thirty-two of them written out were 3.5 KB of code that every chunk
    fetches again once the host's code between two blocks has pushed it out
    of the instruction cache. */
template <typename V, int span>
[[gnu::always_inline]] inline void sumLates (const LateTerms& terms, const float* const* xs, const float* const* tapped, float* lateA,
                                             float* lateB) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float)), parts = sumBlock / width;
    const float* sources[32];
    std::memcpy (sources, xs, sizeof (float*) * ReverbCore::lineCount);
    std::memcpy (sources + ReverbCore::lineCount, tapped, sizeof (float*) * 16);
    for (int from = 0; from < span; from += sumBlock)
    {
        V sums[2][parts] {};
#pragma GCC unroll 2
        for (int sum = 0; sum < 2; ++sum)
#pragma GCC unroll 1
            for (int j = 0; j < terms.count[sum]; ++j)
            {
                const float* p = sources[terms.source[sum][j]] + from;
                const float w = terms.weight[sum][j];
#pragma GCC unroll 8
                for (int q = 0; q < parts; ++q)
                    sums[sum][q] += vectorAt<V> (p + q * width) * w;
            }
        V sumsA[parts], sumsB[parts];
        for (int q = 0; q < parts; ++q)
        {
            sumsA[q] = sums[0][q] + sums[1][q];
            sumsB[q] = sums[0][q] - sums[1][q];
        }
        storeVectors (lateA + from, sumsA);
        storeVectors (lateB + from, sumsB);
    }
}

/** sumLates for the outputs past the first pair (outputs a and a + 1),
    its terms written out: so the surround outputs' sums are built, and
    round, as they always have (the compiler shares the taps' products
    between these pairs, so some of their terms are a multiply and an add,
    not one fused multiply-add). */
template <typename V, int a, int span>
[[gnu::always_inline]] inline void sumLatesWrittenOut (const float* const* xs, const float* const* tapped, float* lateA, float* lateB) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float)), parts = sumBlock / width;
    for (int from = 0; from < span; from += sumBlock)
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
            const auto tap = outputTapTerm (p);
            const float sa = tap.weight * outputSign (a, tap.line), sb = tap.weight * outputSign (a + 1, tap.line);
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

/** The late sums of span samples of the pair of outputs from `a` on (0, 2 or 4). */
template <typename V, int span>
[[gnu::always_inline]] inline void sumLatesOf (int a, const float* const* xs, const float* const* tapped, float* lateA, float* lateB) noexcept
{
    if (a == 0)
        sumLates<V, span> (frontTerms, xs, tapped, lateA, lateB);
    else if (a == 2)
        sumLatesWrittenOut<V, 2, span> (xs, tapped, lateA, lateB);
    else
        sumLatesWrittenOut<V, 4, span> (xs, tapped, lateA, lateB);
}

/** A chunk's loop all-passes (ws what they write, xs what they pass on), the
    Hadamard butterflies and the inputs, all sixteen lines of a few samples
    at a time in registers, over span samples. */
template <typename V, int span>
[[gnu::always_inline]] inline void mixLines (const float (*columns)[ReverbCore::spanSize], const float* const* held,
                                             float* const* ws, float* const* xs, float hLoop,
                                             const float (*diffused)[ReverbCore::spanSize], int inputCount, float inputGain) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (float)), lines = ReverbCore::lineCount, half = lines / 2;
    for (int q = 0; q < span; q += width)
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
} // namespace halvex::kernels
