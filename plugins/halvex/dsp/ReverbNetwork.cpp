// The 16-line network, a chunk at a time in its steps where no read of the
// chunk reaches into its own writes, else sample by sample.

#include "plugins/halvex/dsp/ReverbCore.h"
#include "plugins/halvex/dsp/NetworkKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace halvex
{
using namespace kernels;

namespace
{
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

/** A section of the output EQ over c samples in place. Out of line, so it is
    built for plain x86-64 only: inlined into the AVX2 chunk path it would be
    given fused multiply-adds and round otherwise than in the plain one. */
__attribute__ ((noinline)) void runEqSection (EqSection& q, float* y, int c) noexcept
{
    q.process (y, c);
}
} // namespace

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

/** What one chunk of the network works on, in the steps of
    renderNetworkChunk (on its stack, audio thread): the lines' reads by line
    (columns) and by sample (rows), the loop all-passes' reads, what the
    all-passes and lines write, the output taps' reads, the early output and
    the late sums. */
struct ReverbCore::NetworkChunk
{
    alignas (32) float columns[lineCount][spanSize], rows[spanSize][lineCount];
    alignas (32) float heldScratch[lineCount][spanSize];
    const float* held[lineCount]; // the loop all-passes' reads
    alignas (32) float xs[lineCount][spanSize], ws[lineCount][spanSize];
    // What the all-passes and lines write: straight into their rings where
    // that does not wrap (and, for an all-pass, is not what it reads).
    float* wsAt[lineCount];
    float* xsAt[lineCount];
    alignas (32) float tappedScratch[2 * 8][spanSize];
    const float* tapped[2 * 8];
    alignas (32) float tilted[maxChannels][spanSize];
    alignas (32) float early[maxChannels][spanSize];
    float lateSums[maxChannels + 1][spanSize];
};

/** Where each line's modulated read starts and ends over the chunk. */
struct ReverbCore::LineReadEnds
{
    int firstWhole, lastWhole, firstAt, lastAt;
    bool straight;
};

[[gnu::always_inline]] inline void ReverbCore::findLineReadEnds (int c, int ahead, ModulatorStretch mod,
                                                                 LineReadEnds* ends) const noexcept
{
    // Where each line's read starts and ends is worked out for all sixteen
    // first: one line's chain of roundings then need not wait for the
    // previous line's run to be done. (The delays at both ends, then their
    // whole parts, each a loop over the lines that the compiler makes
    // vectors of; then their places in the rings.)
    alignas (32) double delayAt[2][lineCount];
    alignas (32) int wholeAt[2][lineCount];
    for (int i = 0; i < lineCount; ++i)
    {
        const int u = i / 2;
        const float s = (i % 2 == 0) ? 1.0f : -0.55f;
        const float from = mod.start[(size_t) u], step = mod.step[(size_t) u];
        delayAt[0][i] = lengthAt (i, 0, c) + s * from - 1.0;
        delayAt[1][i] = lengthAt (i, c - 1, c) + s * (from + (c - 1) * step) - 1.0;
    }
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < lineCount; ++i)
            wholeAt[e][i] = (int) std::floor (delayAt[e][i]);
    for (int i = 0; i < lineCount; ++i)
    {
        const auto& line = lines[(size_t) i];
        const int mask = line.mask, size = mask + 1, before = line.writeIndex - 1 + ahead;
        // The read delay moves monotonically over the chunk (each step rounds
        // monotonically), so where its whole part is the same at both ends it
        // is the same throughout, and where the neighbours do not wrap they
        // are read straight from the ring. (The tests without branches.)
        auto& e = ends[i];
        e.firstWhole = wholeAt[0][i];
        e.lastWhole = wholeAt[1][i];
        const int firstAt = (before - e.firstWhole) & mask, lastAt = (before - e.lastWhole) & mask;
        e.firstAt = firstAt;
        e.lastAt = lastAt;
        e.straight = (firstAt >= 2) & (firstAt + c < size) & (lastAt >= 2) & (lastAt + c < size);
    }
}

[[gnu::always_inline]] inline void ReverbCore::gatherLineRuns (int c, int ahead, ModulatorStretch mod, NetworkChunk& n,
                                                               CubicRun* runs, int& runCount) const noexcept
{
    // The modulated cubic reads (DelayLine::cubic's formula, term for term)
    // of one chunk of the grid, `ahead` samples into the pass.
    LineReadEnds ends[lineCount];
    findLineReadEnds (c, ahead, mod, ends);
    for (int i = 0; i < lineCount; ++i)
    {
        const int u = i / 2;
        const float s = (i % 2 == 0) ? 1.0f : -0.55f;
        if (ends[i].straight && ends[i].firstWhole == ends[i].lastWhole)
        {
            // (Most reads: the whole part holds over the chunk, one run from
            // its start, its fraction and slope as below.)
            const float base = (float) (lengthAt (i, 0, c) - 1.0 - ends[i].firstWhole) + s * mod.start[(size_t) u];
            runs[runCount++] = { lines[(size_t) i].data() + ends[i].firstAt, base, (float) lineStep[(size_t) i] + s * mod.step[(size_t) u],
                                 n.columns[i] + ahead, c };
            continue;
        }
        const auto& line = lines[(size_t) i];
        const float* ring = line.data();
        const int mask = line.mask, before = line.writeIndex - 1 + ahead;
        const double length = lengthAt (i, 0, c), lengthStep = lineStep[(size_t) i];
        const float from = mod.start[(size_t) u], step = mod.step[(size_t) u];
        const int firstWhole = ends[i].firstWhole, lastWhole = ends[i].lastWhole;
        const int firstAt = ends[i].firstAt, lastAt = ends[i].lastAt;
        float* column = n.columns[i] + ahead;
        if (std::abs (lastWhole - firstWhole) <= 1 && ends[i].straight)
        {
            // The fraction in floats: its whole part is the same all along,
            // or moves on by one where the delay crosses a whole sample,
            // where the run is cut in two, each with its own whole part.
            // (The fraction's glide and modulation are one straight line.)
            const float slope = (float) lengthStep + s * step;
            // (Where the delay crosses a whole sample: the first sample past
            // it. With the length at rest the delay is the modulation's
            // straight line alone, monotonic as rounded, so it is found by
            // halving the chunk; a gliding length is walked sample by sample.)
            int cut = c;
            if (lastWhole != firstWhole)
            {
                const auto before = [&] (int k) {
                    return (int) std::floor (length + k * lengthStep + s * (from + k * step) - 1.0) == firstWhole;
                };
                cut = 1;
                if (lengthStep == 0.0)
                {
                    for (int last = c - 1; cut < last;)
                    {
                        const int middle = (cut + last) / 2;
                        if (before (middle))
                            cut = middle + 1;
                        else
                            last = middle;
                    }
                }
                else
                    while (cut < c - 1 && before (cut))
                        ++cut;
            }
            for (int part = 0; part < 2; ++part)
            {
                const int k0 = part == 0 ? 0 : cut, count = part == 0 ? cut : c - cut;
                if (count == 0)
                    continue;
                const int whole = part == 0 ? firstWhole : lastWhole;
                const float* p = ring + (part == 0 ? firstAt : lastAt) + k0;
                const float base = (float) (length + k0 * lengthStep - 1.0 - whole) + s * (from + (float) k0 * step);
                runs[runCount++] = { p, base, slope, column + k0, count };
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
                column[k] = b + 0.5f * t * (c2 - a + t * (2.0f * a - 5.0f * b + 4.0f * c2 - d + t * (3.0f * (b - c2) + d - a)));
            }
        }
    }
}

[[gnu::always_inline]] inline void ReverbCore::readLines (int c, NetworkChunk& n) const noexcept
{
    // The lines' modulated reads, each chunk of the grid in the pass on its
    // own stretch of the modulators (a pair's second chunk reads as it would
    // after the first's writes: none of its reads reaches them), and the
    // loop all-passes' reads. (The runs straight from the rings gathered,
    // then read in one go.)
    CubicRun runs[2 * 2 * lineCount];
    int runCount = 0;
    if (c == spanSize)
    {
        gatherLineRuns (chunkSize, 0, { pairModStart, pairModStep }, n, runs, runCount);
        gatherLineRuns (chunkSize, chunkSize, { modStart, modStep }, n, runs, runCount);
    }
    else
        gatherLineRuns (c, 0, { modStart, modStep }, n, runs, runCount);
    for (int i = 0; i < lineCount; ++i)
        n.held[i] = readHeld (loopAllPasses[(size_t) i], loopAllPasses[(size_t) i].writeIndex, loopLength[(size_t) i] - 1, c,
                              n.heldScratch[i]);
    if (wideVectors && processorHasAvx2)
        cubicRunsWide (runs, runCount);
    else
        for (int r = 0; r < runCount; ++r)
            cubicRun<Four> (runs[r].p, runs[r].base, runs[r].slope, runs[r].out, runs[r].count);
}

[[gnu::always_inline]] inline void ReverbCore::filterBands (int c, NetworkChunk& n) noexcept
{
    // The band filters, the one recursion: sample by sample, the lines side by side.
    transpose (&n.columns[0][0], spanSize, lineCount, c, &n.rows[0][0], lineCount, wideVectors);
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
            float* row = n.rows[k];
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

[[gnu::always_inline]] inline void ReverbCore::mixNetwork (int c, NetworkChunk& n) noexcept
{
    // The loop all-passes, the Hadamard butterflies (hadamard16's sums and
    // differences) and the inputs: a whole chunk in registers, eight or four
    // samples of all sixteen lines at a time.
    transpose (&n.rows[0][0], lineCount, c, lineCount, &n.columns[0][0], spanSize, wideVectors);
    const float hLoop = (float) loopGain, hFrom = (float) loopGainFrom, hStep = (hLoop - hFrom) / (float) c;
    // (While the gain ramps, the chunk goes the scalar way, a gain a sample.)
    const bool whole = (c == chunkSize || c == spanSize) && hStep == 0.0f;
    for (int i = 0; i < lineCount; ++i)
    {
        auto& ap = loopAllPasses[(size_t) i];
        auto& line = lines[(size_t) i];
        float* apWrite = ap.data() + ap.writeIndex;
        const bool apStraight = whole && ap.writeIndex + c <= ap.size()
                                && (n.held[i] + c <= apWrite || n.held[i] >= apWrite + c || n.held[i] == n.heldScratch[i]);
        n.wsAt[i] = apStraight ? apWrite : n.ws[i];
        n.xsAt[i] = whole && line.writeIndex + c <= line.size() ? line.data() + line.writeIndex : n.xs[i];
    }
    if (! whole)
        mixNetworkRamped (c, n, hFrom, hStep);
    else if (c == spanSize)
    {
        if (wideVectors)
            mixLines<Eight, spanSize> (n.columns, n.held, n.wsAt, n.xsAt, hLoop, diffused, inputCount, inputGain);
        else
            mixLines<Four, spanSize> (n.columns, n.held, n.wsAt, n.xsAt, hLoop, diffused, inputCount, inputGain);
    }
    else if (wideVectors)
        mixLines<Eight, chunkSize> (n.columns, n.held, n.wsAt, n.xsAt, hLoop, diffused, inputCount, inputGain);
    else
        mixLines<Four, chunkSize> (n.columns, n.held, n.wsAt, n.xsAt, hLoop, diffused, inputCount, inputGain);
}

[[gnu::always_inline]] inline void ReverbCore::mixNetworkRamped (int c, NetworkChunk& n, float hFrom, float hStep) const noexcept
{
    // A short chunk, or the loop gain ramping: mixNetwork's steps a loop each.
    auto& xs = n.xs;
    for (int i = 0; i < lineCount; ++i)
#pragma GCC ivdep // (the all-passes' rings are none of the chunk's arrays)
        for (int k = 0; k < c; ++k)
        {
            const float h = hFrom + (float) (k + 1) * hStep;
            const float w = n.columns[i][k] + h * n.held[i][k];
            n.ws[i][k] = w;
            xs[i][k] = n.held[i][k] - h * w;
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
        float sums[spanSize];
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

[[gnu::always_inline]] inline void ReverbCore::writeLinesAndReadTaps (int c, NetworkChunk& n) noexcept
{
    // The writes, then the output taps (which may read what this chunk wrote).
    for (int i = 0; i < lineCount; ++i)
    {
        writeBlock (loopAllPasses[(size_t) i], n.wsAt[i], c);
        writeBlock (lines[(size_t) i], n.xsAt[i], c);
    }
    for (int q = 0; q < 16; ++q)
    {
        const auto& line = lines[(size_t) outputTapLine (q)];
        if (outputTapFrom[(size_t) q] == outputTap[(size_t) q])
            n.tapped[q] = readHeld (line, line.writeIndex - c + 1, (int) outputTap[(size_t) q], c, n.tappedScratch[q]);
        else
        {
            for (int k = 0; k < c; ++k)
                n.tappedScratch[q][k] = line.linear (outputTapAt (q, k, c) + (c - 1 - k));
            n.tapped[q] = n.tappedScratch[q];
        }
    }
}

[[gnu::always_inline]] inline void ReverbCore::tiltEarly (int c, NetworkChunk& n) noexcept
{
    // The early reflections' order buses through their tilts.
    // The orders' tilts: by their linearity, what the three orders' low and
    // high tilts add up to is one low and one high tilt of the buses weighted
    // by each order's ratios; two outputs' recursions side by side.
    alignas (32) float toLow[maxChannels][spanSize], toHigh[maxChannels][spanSize];
    auto& tilted = n.tilted;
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

[[gnu::always_inline]] inline void ReverbCore::decorrelateEarly (int c, bool earlyOn, NetworkChunk& n) noexcept
{
    // The tilted buses through their decorrelators (silence while the early
    // reflections are off).
    for (int ch = 0; ch < outputCount; ++ch)
    {
        float* out = n.early[ch];
        if (! earlyOn)
        {
            std::fill (out, out + c, 0.0f);
            continue;
        }
        const float* e = n.tilted[ch];
        // The two decorrelators in one pass (their reads lie before the
        // chunk's writes), each writing straight into its ring where that
        // does not wrap and is not what it reads; then the blend.
        float nearScratch[2][spanSize], farScratch[2][spanSize], wScratch[2][spanSize];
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
}

[[gnu::always_inline]] inline void ReverbCore::sumLateOutputs (int c, NetworkChunk& n) const noexcept
{
    // The lines' and taps' sums: a whole chunk's in registers, two outputs
    // at a time, each line and tap read once for both.
    for (int ch = 0; ch < outputCount; ch += 2)
    {
        if (c == chunkSize)
        {
            if (wideVectors)
                sumLatesOf<Eight, chunkSize> (ch, n.xsAt, n.tapped, n.lateSums[ch], n.lateSums[ch + 1]);
            else
                sumLatesOf<Four, chunkSize> (ch, n.xsAt, n.tapped, n.lateSums[ch], n.lateSums[ch + 1]);
            continue;
        }
        if (c == spanSize)
        {
            if (wideVectors)
                sumLatesOf<Eight, spanSize> (ch, n.xsAt, n.tapped, n.lateSums[ch], n.lateSums[ch + 1]);
            else
                sumLatesOf<Four, spanSize> (ch, n.xsAt, n.tapped, n.lateSums[ch], n.lateSums[ch + 1]);
            continue;
        }
        for (int out = ch; out < ch + 2; ++out)
        {
            float* late = n.lateSums[out];
            for (int k = 0; k < c; ++k)
                late[k] = n.xs[0][k] * signs.out[0][out];
            for (int i = 1; i < lineCount; ++i)
            {
                const float sign = signs.out[i][out];
                for (int k = 0; k < c; ++k)
                    late[k] += n.xs[i][k] * sign;
            }
            for (int p = 0; p < 8; ++p)
            {
                const float* a = n.tapped[p];
                const float* b = n.tapped[8 + p];
                const float sa = 0.7f * signs.tapA[p][out], sb = 0.7f * signs.tapB[p][out];
#pragma GCC ivdep // (the taps' rings are not the sums)
                for (int k = 0; k < c; ++k)
                    late[k] += a[k] * sa - b[k] * sb;
            }
        }
    }
}

[[gnu::always_inline]] inline void ReverbCore::finishOutputs (int c, const NetworkChunk& n, float* const* outputs, int start,
                                                              float* largest) noexcept
{
    // The levels, the EQ and each chunk's peak. The EQ and its rest go a
    // chunk of the grid at a time, so that a pair's second chunk finds the
    // EQ as it would after a pass of the first alone.
    for (int ch = 0; ch < outputCount; ++ch)
    {
        const float* lates = n.lateSums[ch];
        const float* early = n.early[ch];
        float* y = outputs[ch] + start;
        const float el = (float) earlyLevel, ll = (float) (0.25 * lateLevel), level = (float) (reverbGain * channelGains[(size_t) ch]);
        const float el0 = (float) earlyLevelFrom, ll0 = (float) (0.25 * lateLevelFrom), level0 = outputLevelFrom[(size_t) ch];
        if (el0 == el && ll0 == ll && level0 == level)
            for (int k = 0; k < c; ++k)
                y[k] = (early[k] * el + lates[k] * ll) * level;
        else
        {
            const float step = 1.0f / (float) c;
            for (int k = 0; k < c; ++k)
            {
                const float t = (float) (k + 1) * step;
                y[k] = (early[k] * (el0 + (el - el0) * t) + lates[k] * (ll0 + (ll - ll0) * t)) * (level0 + (level - level0) * t);
            }
        }
    }
    const int part = c == spanSize ? chunkSize : c;
    for (int from = 0, p = 0; from < c; from += part, ++p)
    {
        if (! eqAtRest)
            for (int ch = 0; ch < outputCount; ++ch)
                for (auto& q : eq[(size_t) ch])
                    runEqSection (q, outputs[ch] + start + from, part);
        noteEqRest();
        // The peak four lanes at a time (one max after another would wait
        // on each other, the whole chunk through).
        for (int ch = 0; ch < outputCount; ++ch)
        {
            const float* y = outputs[ch] + start + from;
            Four peaks = { largest[p], largest[p], largest[p], largest[p] };
            int k = 0;
            for (; k + 4 <= part; k += 4)
            {
                const Four v = fourAt (y + k), size = v < 0.0f ? -v : v;
                peaks = size > peaks ? size : peaks;
            }
            float peak = std::max ({ peaks[0], peaks[1], peaks[2], peaks[3] });
            for (; k < part; ++k)
                peak = std::max (peak, std::abs (y[k]));
            largest[p] = peak;
        }
    }
}

/** One chunk of the network at once, when no read of the chunk reaches into
    its own writes (networkFitsChunk): only the lines' band filters run sample
    by sample (sixteen lines side by side); the reads, all-passes, butterflies,
    inputs, taps, output sums and EQ run a chunk at a time, each sample worked
    out as renderNetworkSamples works it out (the sums' order and the fused
    multiply-adds aside, so the two differ by rounding only). Built for AVX2 as well as for plain
    x86-64; the loader picks what the processor runs. Audio thread. */
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
void ReverbCore::renderNetworkChunk (int c, bool earlyOn, float* const* outputs, int start, float* largest) noexcept
{
    NetworkChunk n;
    readLines (c, n);
    filterBands (c, n);
    mixNetwork (c, n);
    writeLinesAndReadTaps (c, n);
    if (earlyOn)
        tiltEarly (c, n);
    decorrelateEarly (c, earlyOn, n);
    sumLateOutputs (c, n);
    finishOutputs (c, n, outputs, start, largest);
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

} // namespace halvex
