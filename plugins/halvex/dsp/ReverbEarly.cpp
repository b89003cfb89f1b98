// The early reflections: the image-source taps built from the room, and
// rendered a chunk at a time into the three order buses.

#include "plugins/halvex/dsp/ReverbCore.h"
#include "plugins/halvex/dsp/ReverbKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvex
{
using namespace kernels;

namespace
{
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
} // namespace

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

} // namespace halvex
