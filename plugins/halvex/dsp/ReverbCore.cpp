// The engine's frame: the lines sized, reset and cleared, the settings taken,
// the reverb EQ designed, the input filters into the input lines, the chunk
// loop that runs the parts in order, and the silence that ends the tail.

#include "plugins/halvex/dsp/ReverbCore.h"
#include "plugins/halvex/dsp/ReverbKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace halvex
{
using namespace kernels;

namespace
{
int pow2 (int x)
{
    int n = 1;
    while (n < x)
        n <<= 1;
    return n;
}

constexpr double modRates[4] { 0.31, 0.47, 0.71, 1.03 };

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

/** A low or high shelf of the output EQ (slope 1), on above 0.01 dB. */
void shelf (EqSection& b, double f, double gain, double fs, bool high)
{
    using Design = tolva::dsp::BiquadCoefficients;
    b.setTarget (high ? Design::highShelfSlope (fs, f, 1.0, gain) : Design::lowShelfSlope (fs, f, 1.0, gain),
                 std::abs (gain) > 0.01);
}

void peak (EqSection& b, double f, double gain, double q, double fs)
{
    b.setTarget (tolva::dsp::BiquadCoefficients::peaking (fs, f, std::max (q, 0.1), gain), std::abs (gain) > 0.01);
}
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
            d.resize (16 + (int) (12 * ms), spanSize);
    }
    for (int i = 0; i < lineCount; ++i)
    {
        // (The lines start 256 bytes apart within a page and their loop
        // all-passes between them: all sixteen write a chunk at the same
        // index, which would otherwise fall into the same few cache sets.)
        // (Guards of a pass of the network, so that its held reads, the
        // loop all-passes' and the output taps', read straight on.)
        lines[(size_t) i].resize ((int) (46 * 2.3 * ms + 64 + 40 * sampleRate / 48000.0) + 8, spanSize, i * 256);
        loopAllPasses[(size_t) i].resize (16 + (int) (5.6 * ms), spanSize, (i * 256 + 128) % 4096);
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
        aimDepth();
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
        modPlace.cos[(size_t) u] = std::cos (place);
        modPlace.sin[(size_t) u] = std::sin (place);
        modTurn.cos[(size_t) u] = std::cos (turn);
        modTurn.sin[(size_t) u] = std::sin (turn);
    }
    aimDepth();
    glideRate = { 1.0 - std::exp (-chunkSize / (0.08 * sampleRate)), 1.0 - std::exp (-chunkSize / (0.015 * sampleRate)),
                  1.0 - std::exp (-chunkSize / (0.02 * sampleRate)) };
    freezeGain = 1.0;
    silenceCounter.fill (1 << 30);
    modulatorPhase = 0;
    jump = true;
    settingsChanged = true;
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
        alignas (16) float across[spanSize][4];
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
            float scratch[2][spanSize];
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
                float filtered[spanSize];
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
            float filtered[spanSize];
            for (int k = 0; k < c; ++k)
                filtered[k] = across[k][i];
            writeBlock (inputLines[(size_t) (first + i)], filtered, c);
            prefetchNextWrites (inputLines[(size_t) (first + i)]);
        }
    }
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
        if (canPairChunks (n - start))
        {
            c = spanSize;
            renderChunkPair (inputs, outputs, start);
            continue;
        }
        // A chunk never crosses the modulators' grid (see updateControls).
        c = std::min (chunkSize - modulatorPhase, n - start);
        const bool heard = noteHeard (inputs, start, c);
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
            renderNetworkChunk (c, earlyOn, outputs, start, &gridChunkLargest);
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

bool ReverbCore::noteHeard (const float* const* inputs, int start, int c) noexcept
{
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
    return heard;
}

bool ReverbCore::canPairChunks (int remaining) const noexcept
{
    // Two whole chunks of the grid go through the network in one pass (each
    // pass has a cost of its own: the rings' places, the reads' ends, the
    // writes) only where that renders what a pass of each would, to the bit:
    // - the controls rest, so the second chunk's pass of them is skipped as
    //   the first's is, and only the modulators move between the two; nothing
    //   cross-fades, the band gains and the EQ's design hold;
    // - the early reflections are off and have died away (their taps,
    //   tilts and decorrelators then play no part);
    // - the first chunk cannot be the one after which the reverb rests;
    // - every read of the second chunk lies before the first one's writes:
    //   the lines' (whatever the modulators do over the two), the loop
    //   all-passes', and the output taps', which read after the writes,
    //   reach none of the second chunk's.
    // (Not for 5.1 outputs: their late sums are built, and round, otherwise
    // at twice the length.)
    if (! chunkPaths || silent || surround || modulatorPhase != 0 || remaining < spanSize)
        return false;
    if (controlsRestFor != chunkSize || settingsChanged || jump || crossfading || onsetFading || ! bandGainsKept)
        return false;
    if (earlyLevel > 0.0001 || earlyRing > 0 || silentRun + chunkSize > (int) (0.05 * sampleRate))
        return false;
    // (The modulators swing no further than their depth, which glides
    // between where it is and where it aims; the margin covers their floats.)
    const double swing = std::max (std::abs (depth), std::abs (depthAim)) * 1.001 + 0.001;
    if (shortestLineFor != chunkSize || ! (shortestLine - swing - 1.0e-6 - 1.0 >= spanSize + 1.0))
        return false;
    for (int i = 0; i < lineCount; ++i)
        if (loopLength[(size_t) i] < spanSize)
            return false;
    for (int q = 0; q < 16; ++q)
        if (outputTapFrom[(size_t) q] != outputTap[(size_t) q]
            || (int) outputTap[(size_t) q] + spanSize >= lines[(size_t) outputTapLine (q)].size())
            return false;
    return true;
}

bool ReverbCore::lateInputSpansPair (const float* const* inputs, int secondStart) const noexcept
{
    // Each input is silenced in both chunks or in neither (its silence
    // counter as the second chunk will leave it), and, where it sounds, both
    // chunks take the late input's chunk path: the diffusers at rest and
    // longer than a stretch, the onset read straight from the ring for both
    // chunks at once (so for each).
    if (diffusersMove || onsetFading || onset < 1.0)
        return false;
    for (int j = 0; j < inputCount; ++j)
    {
        const int counter = silenceCounter[(size_t) j];
        bool heard = false;
        for (int k = 0; k < chunkSize && ! heard; ++k)
            heard = inputs[j][secondStart + k] != 0.0f;
        const bool quietInFirst = counter > earlySpan;
        const bool quietInSecond = (heard ? 0 : std::min (counter + chunkSize, 1 << 30)) > earlySpan;
        if (quietInFirst != quietInSecond)
            return false;
        if (quietInFirst)
            continue;
        for (size_t m = 0; m < 4; ++m)
            if ((int) std::floor (diffuserLength[(size_t) j][m] - 1.0) < diffuserStretch - 1)
                return false;
        // (Where the read starts once both chunks' inputs are in the ring.)
        const auto& line = inputLines[(size_t) j];
        const int last = (int) std::floor (onset) + spanSize - 1;
        const int first = (line.writeIndex + spanSize - 1 - last) & line.mask;
        if (first < 2 || first + spanSize >= line.size())
            return false;
    }
    return true;
}

void ReverbCore::renderChunkPair (const float* const* inputs, float* const* outputs, int start) noexcept
{
    // Each chunk's silence counters and controls as a chunk of its own (the
    // first one's modulators and what it heard kept for its network and its
    // judgement); the inputs' filters and the late input of both in one
    // piece where that renders the same, else chunk by chunk (none of them
    // reads what the network writes); then the network over both, and each
    // chunk judged in turn.
    noteHeard (inputs, start, chunkSize);
    updateControls (chunkSize);
    const bool onePiece = lateInputSpansPair (inputs, start + chunkSize);
    if (! onePiece)
    {
        filterInputs (inputs, start, chunkSize);
        renderEarly (chunkSize);
        renderLateInput (chunkSize, 0);
    }
    pairModStart = modStart;
    pairModStep = modStep;
    const auto heardInFirst = heardInGridChunk;
    heardInGridChunk.fill (false);
    noteHeard (inputs, start + chunkSize, chunkSize);
    updateControls (chunkSize);
    if (onePiece)
    {
        filterInputs (inputs, start, spanSize);
        renderEarly (chunkSize);
        renderEarly (chunkSize);
        renderLateInput (spanSize, 0);
    }
    else
    {
        filterInputs (inputs, start + chunkSize, chunkSize);
        renderEarly (chunkSize);
        renderLateInput (chunkSize, chunkSize);
    }
    float largest[2] { gridChunkLargest, 0.0f };
    renderNetworkChunk (spanSize, false, outputs, start, largest);
    ++pairedPasses;
    const auto heardInSecond = heardInGridChunk;
    heardInGridChunk = heardInFirst;
    gridChunkLargest = largest[0];
    judgeGridChunk();
    heardInGridChunk = heardInSecond;
    gridChunkLargest = largest[1];
    judgeGridChunk();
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
