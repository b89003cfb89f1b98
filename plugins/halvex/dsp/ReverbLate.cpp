// The late network's targets from the settings, and its input: the onset
// read and the four diffusers of each input.

#include "plugins/halvex/dsp/ReverbCore.h"
#include "plugins/halvex/dsp/ReverbKernels.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>

namespace halvex
{
using namespace kernels;

namespace
{
constexpr double lengthRatios[16] { 1.0, 1.087, 1.161, 1.243, 1.311, 1.392, 1.473, 1.538,
                                    1.619, 1.701, 1.789, 1.867, 1.951, 2.037, 2.113, 2.203 };
constexpr double loopTimes[16] { 0.61, 1.13, 0.83, 1.37, 0.71, 1.29, 0.97, 1.53,
                                 0.67, 1.19, 0.89, 1.43, 0.77, 1.07, 1.61, 0.93 };
constexpr double onsetFactor[5] { 0.5, 1.1, 0.0, 0.7, 1.4 };
constexpr double levelTrim[5] { 0.0, 0.0, 0.5, -1.5, 2.0 };
} // namespace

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

/** The input lines' late reads through the four diffusers each. Where every
    diffuser's read lies before the writes of its stretch of the chunk, each
    runs a stretch at a time. Built for AVX2 as well as plain
    x86-64. Audio thread. */
__attribute__ ((target_clones ("arch=x86-64-v3", "default")))
void ReverbCore::renderLateInput (int c, int at) noexcept
{
    for (int j = 0; j < inputCount; ++j)
    {
        float* dest = diffused[j] + at;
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
        // reads lie before the stretch's writes: a pair's two chunks at once
        // where every diffuser is longer than both.)
        const int shortest = std::min ({ whole[0], whole[1], whole[2], whole[3] });
        const int stretch = c > diffuserStretch && shortest >= c - 1 ? c : std::min (c, diffuserStretch);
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
        if (chunkPaths && ! diffusersMove && shortest >= stretch - 1)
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
                float nearScratch[4][spanSize], farScratch[4][spanSize], wScratch[4][spanSize];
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

} // namespace halvex
