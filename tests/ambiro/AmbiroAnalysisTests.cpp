// The offline routines measured against their definitions: the decay time of
// exponential decays written from the formula, the direct-to-reverberant
// ratio of responses whose energies are known, the resampler's kernel against
// a sinc and a Bessel series computed here, and the filters, trims, tail
// extension, decorrelator, convolution and decay search on signals whose
// answer is known.

#include "plugins/ambiro/dsp/AmbiroAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** Noise whose amplitude falls by 60 dB in t60 seconds. */
ambiro::Samples decayingNoise (double t60, double seconds, unsigned seed, int silentLead = 0)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> n;
    ambiro::Samples x ((size_t) (seconds * rate) + (size_t) silentLead, 0.0f);
    for (size_t i = (size_t) silentLead; i < x.size(); ++i)
        x[i] = (float) (n (random) * std::pow (10.0, -3.0 * (double) (i - (size_t) silentLead) / (t60 * rate)));
    return x;
}

/** A pure exponential envelope (the envelope a room's decay is). */
ambiro::Samples exponential (double t60, double seconds)
{
    ambiro::Samples x ((size_t) (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::pow (10.0, -3.0 * (double) i / (t60 * rate));
    return x;
}

double energyOf (const ambiro::Samples& x, size_t from = 0, size_t to = SIZE_MAX)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}
} // namespace

TEST (AmbiroAnalysis, DecayTimeOfAnExponentialDecayIsItsSixtyDecibelTime)
{
    // Backward integration of an exponential is the same exponential (with the
    // end's truncation), so the measured time is the written one to within the
    // truncation: 3 s of signal for at most 1.2 s of decay keeps it negligible.
    for (double t60 : { 0.1, 0.35, 0.8, 1.2 })
    {
        SCOPED_TRACE (t60);
        EXPECT_NEAR (ambiro::decayTime (exponential (t60, 3.0), rate), t60, 2.0 / rate * 3.0);
        // Noise under the envelope measures the same to within a few per cent.
        EXPECT_NEAR (ambiro::decayTime (decayingNoise (t60, 3.0, 7), rate), t60, 0.03 * t60);
    }
}

TEST (AmbiroAnalysis, DecayTimeFailsWhereItCannotMeasure)
{
    EXPECT_TRUE (std::isnan (ambiro::decayTime (ambiro::Samples (7, 1.0f), rate)));
    EXPECT_TRUE (std::isnan (ambiro::decayTime (ambiro::Samples (1000, 0.0f), rate)));
    // A flat signal of ten samples: its backward integral reaches -25 dB only
    // past its end.
    EXPECT_TRUE (std::isnan (ambiro::decayTime (ambiro::Samples (10, 1.0f), rate)));
}

TEST (AmbiroAnalysis, DirectToReverberantRatioOfABuiltImpulse)
{
    // A direct sound of amplitude a at the onset and a tail starting 10 ms
    // later with energy Et: the ratio is 10 log10 (a^2 / Et).
    for (double direct : { 1.0, 0.3, 0.05 })
    {
        SCOPED_TRACE (direct);
        const int onset = 480;
        auto x = decayingNoise (0.5, 1.0, 3, onset + 480);
        for (auto& v : x)
            v *= 0.01f; // the tail stays below the direct sound
        const double tail = energyOf (x);
        x[(size_t) onset] = (float) direct;
        ASSERT_EQ (ambiro::findOnset (x, rate), onset);
        EXPECT_NEAR (ambiro::directToReverberant (x, onset, rate), 10.0 * std::log10 (direct * direct / tail), 1e-4);
    }
}

TEST (AmbiroAnalysis, ResamplerKernelIsAKaiserWindowedSinc)
{
    auto i0 = [] (double z) {
        double s = 0.0;
        for (int k = 0; k < 40; ++k)
            s += std::pow (std::pow (z / 2.0, k) / std::tgamma (k + 1.0), 2.0);
        return s;
    };
    for (int i : { 0, 1, 256, 511, 512, 700, 1024, 5000, 12000, 12287 })
    {
        SCOPED_TRACE (i);
        const double x = i / 512.0;
        const double sinc = i == 0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double expected = sinc * i0 (8.0 * std::sqrt (std::max (0.0, 1.0 - (x / 24) * (x / 24)))) / i0 (8.0);
        EXPECT_NEAR (ambiro::resamplerKernelEntry (i), expected, 1e-12);
    }
    EXPECT_EQ (ambiro::resamplerKernelEntry (12288), 0.0); // x = 24
    EXPECT_EQ (ambiro::resamplerKernelEntry (ambiro::resamplerKernelSize - 1), 0.0);
}

TEST (AmbiroAnalysis, ResamplingKeepsATonesLevelAndFrequency)
{
    struct Case { double ratio, frequency; };
    for (auto c : { Case { 44100.0 / 48000.0, 1000.0 }, Case { 2.0, 3000.0 }, Case { 0.5, 2000.0 }, Case { 1.0, 5000.0 } })
    {
        SCOPED_TRACE (c.ratio);
        ambiro::Samples x (24000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) std::sin (2.0 * pi * c.frequency * (double) i / rate);
        const auto y = ambiro::resample (x, c.ratio);
        EXPECT_EQ (y.size(), (size_t) std::ceil (x.size() * c.ratio));
        // Away from the ends the output is the tone at the new rate.
        const double newRate = rate * c.ratio;
        double worst = 0.0;
        for (size_t k = y.size() / 4; k < 3 * y.size() / 4; ++k)
            worst = std::max (worst, std::abs (y[k] - std::sin (2.0 * pi * c.frequency * (double) k / newRate)));
        EXPECT_LT (worst, 2e-3);
    }
    EXPECT_TRUE (ambiro::resample ({}, 2.0).empty());
}

TEST (AmbiroAnalysis, ResamplingByOneStillFiltersTheTopOfTheBand)
{
    // 0.96 of the band passes: a tone at 0.2 of the rate keeps its level, one
    // at 0.49 of it (above the cut-off at 0.48) loses most of it.
    struct Case { double frequency, lowest, highest; };
    for (auto c : { Case { 0.2, 0.999, 1.001 }, Case { 0.49, 0.0, 0.15 } })
    {
        SCOPED_TRACE (c.frequency);
        ambiro::Samples x (8000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) std::sin (2.0 * pi * c.frequency * (double) i);
        const auto y = ambiro::resample (x, 1.0);
        ASSERT_EQ (y.size(), x.size());
        const double ratio = energyOf (y, 2000, 6000) / energyOf (x, 2000, 6000);
        EXPECT_GE (ratio, c.lowest);
        EXPECT_LE (ratio, c.highest);
    }
}

TEST (AmbiroAnalysis, OnsetIsTheFirstLargestPeakNearTheFirstLoudSample)
{
    EXPECT_EQ (ambiro::findOnset (ambiro::Samples (100, 0.0f), rate), 0);
    EXPECT_EQ (ambiro::findOnset ({}, rate), 0);
    ambiro::Samples x (4000, 0.0f);
    x[1000] = 0.4f; // over 0.3 of the peak: the search starts here
    x[1050] = -1.0f; // within 2 ms: the onset
    x[1200] = 1.0f; // past 2 ms: not looked at
    EXPECT_EQ (ambiro::findOnset (x, rate), 1050);
}

TEST (AmbiroAnalysis, NoiseFloorTrimCutsWhereTheDecaySinksIntoTheNoise)
{
    // A 0.3 s decay over a floor 80 dB down: the cut falls where the decay
    // meets the floor plus 6 dB, about 0.3 * 74 / 60 s after the onset.
    auto x = decayingNoise (0.3, 2.0, 11, 480);
    std::mt19937 random (5);
    std::normal_distribution<double> n;
    for (auto& v : x)
        v += (float) (1e-4 * n (random));
    ambiro::trimToNoiseFloor (x, rate);
    const double cutSeconds = (double) x.size() / rate - 0.01;
    EXPECT_NEAR (cutSeconds, 0.3 * 74.0 / 60.0, 0.06);
    EXPECT_NEAR (x.back(), 0.0f, 1e-6f); // faded out

    ambiro::Samples shortOne (7 * 480, 0.5f); // seven blocks: untouched
    auto copy = shortOne;
    ambiro::trimToNoiseFloor (copy, rate);
    EXPECT_EQ (copy, shortOne);

    // A click on silence is kept at least 50 ms past its onset.
    ambiro::Samples click (48000, 0.0f);
    click[100] = 1.0f;
    ambiro::trimToNoiseFloor (click, rate);
    EXPECT_GE ((int) click.size(), 100 + 2400);
}

TEST (AmbiroAnalysis, FiltersAndTheBandSplit)
{
    // A tone through the zero-phase low-pass: its level follows |H|^2 of the
    // biquad at that frequency, and its phase is untouched.
    const double f = 1000.0;
    for (double tone : { 300.0, 1000.0, 4000.0 })
    {
        SCOPED_TRACE (tone);
        ambiro::Samples x (48000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) std::sin (2.0 * pi * tone * (double) i / rate);
        auto y = x;
        ambiro::zeroPhaseLowpass (y, f, rate);
        const auto c = ambiro::lowpassCoefficients (f, rate, 0.70710678);
        const double h = std::abs (c.responseAt (rate, tone));
        double worst = 0.0;
        for (size_t i = 12000; i < 36000; ++i)
            worst = std::max (worst, std::abs (y[i] - h * h * x[i]));
        EXPECT_LT (worst, 1e-4);
    }

    ambiro::Samples n = decayingNoise (0.5, 0.5, 9);
    const auto bands = ambiro::splitBands (n, 300.0, 3000.0, rate);
    for (size_t i = 0; i < n.size(); ++i)
        ASSERT_NEAR (bands[0][i] + bands[1][i] + bands[2][i], n[i], 1e-5f);

    ambiro::Samples any (100, 0.1f);
    EXPECT_DOUBLE_EQ (ambiro::butterworth4 (any, false, 30000.0, rate), 0.499 * rate);
    EXPECT_DOUBLE_EQ (ambiro::butterworth4 (any, true, 0.2, rate), 1.0);
}

TEST (AmbiroAnalysis, TailExtensionContinuesEachBandsDecay)
{
    // A 0.4 s room of 0.6 s length extended to 2.5 s decays on at its own rate.
    std::vector<ambiro::Samples> room { decayingNoise (0.4, 0.6, 21, 100), decayingNoise (0.4, 0.6, 22, 100) };
    const int onset = ambiro::findOnset (ambiro::rootSumSquareOf (room), rate);
    const int split = onset + (int) (0.08 * rate);
    const auto before = ambiro::decayTime (ambiro::rootSumSquareOf (room), rate);
    const int target = (int) (2.5 * rate);
    auto extended = room;
    ambiro::extendTail (extended, rate, onset, split, target, 300.0, 3000.0, 1234);
    ASSERT_EQ ((int) extended[0].size(), target);
    ASSERT_EQ ((int) extended[1].size(), target);
    // The head is the room's own.
    for (int i = 0; i < (int) (0.3 * rate); ++i)
        ASSERT_EQ (extended[0][(size_t) i], room[0][(size_t) i]);
    // The continuation keeps falling at the room's rate: its level 1 s on is
    // 60 / 0.4 dB per second lower (within 6 dB).
    auto levelAt = [&] (double seconds) {
        const auto from = (size_t) (seconds * rate);
        return 10.0 * std::log10 (energyOf (extended[0], from, from + 2400) / 2400.0);
    };
    EXPECT_NEAR (levelAt (0.6) - levelAt (1.0), 0.4 * 60.0 / 0.4, 6.0);
    EXPECT_NEAR (ambiro::decayTime (ambiro::rootSumSquareOf (extended), rate), before, 0.05 * before);
    // Deterministic for one seed.
    auto again = room;
    ambiro::extendTail (again, rate, onset, split, target, 300.0, 3000.0, 1234);
    EXPECT_EQ (again, extended);

    // Onset 900, split 100: the region from the onset to the end (1060) is
    // under 256 samples long.
    std::vector<ambiro::Samples> tiny { ambiro::Samples (200, 0.5f) };
    auto copy = tiny;
    ambiro::extendTail (copy, rate, 900, 100, 10000, 300.0, 3000.0, 1);
    EXPECT_EQ (copy, tiny);
}

TEST (AmbiroAnalysis, TopEndRebuildAddsAirAboveTheSourceBand)
{
    // A 16 kHz recording (nothing above 8 kHz) at 48 kHz gains energy above
    // 6.72 kHz and keeps what lies below it.
    auto x = decayingNoise (0.6, 1.0, 4, 200);
    ambiro::butterworth4 (x, false, 6000.0, rate);
    auto high = [] (ambiro::Samples s) { ambiro::butterworth4 (s, true, 9000.0, rate); return energyOf (s); };
    auto low = [] (ambiro::Samples s) { ambiro::butterworth4 (s, false, 3000.0, rate); return energyOf (s); };
    auto y = x;
    ambiro::rebuildTopEnd (y, rate, 16000.0, 77);
    EXPECT_GT (high (y), 20.0 * high (x));
    EXPECT_NEAR (low (y) / low (x), 1.0, 0.05);
    auto same = x;
    ambiro::rebuildTopEnd (same, rate, 96000.0, 77); // nothing missing
    EXPECT_EQ (same, x);
}

TEST (AmbiroAnalysis, DecorrelatorHasUnitEnergyAndSixtySpreadTaps)
{
    const auto a = ambiro::makeDecorrelator (rate, 1), b = ambiro::makeDecorrelator (rate, 2);
    ASSERT_EQ (a.size(), (size_t) (0.03 * rate));
    EXPECT_NEAR (energyOf (a), 1.0, 1e-5);
    const auto taps = std::count_if (a.begin(), a.end(), [] (float v) { return v != 0.0f; });
    EXPECT_GT (taps, 50);
    EXPECT_LE (taps, 60);
    EXPECT_NE (a, b);
    EXPECT_EQ (a, ambiro::makeDecorrelator (rate, 1));
    double cross = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        cross += (double) a[i] * b[i];
    EXPECT_LT (std::abs (cross), 0.5);
}

TEST (AmbiroAnalysis, ConvolutionIsTheDirectSum)
{
    const ambiro::Samples a { 1.0f, 2.0f, 3.0f }, b { 0.0f, 1.0f, 0.5f };
    const ambiro::Samples expected { 0.0f, 1.0f, 2.5f, 4.0f, 1.5f, 0.0f };
    EXPECT_EQ (ambiro::convolve (a, b), expected);
}

TEST (AmbiroAnalysis, DecaySearchReachesTheTarget)
{
    std::vector<ambiro::Samples> tail { decayingNoise (0.8, 4.0, 31) }, early { ambiro::Samples (tail[0].size(), 0.0f) };
    const int start = 2400;
    std::vector<double> g (tail[0].size(), 1.0);
    const double tc = ambiro::decayTime (ambiro::combinedEnvelope (early, tail, g), rate);
    for (double target : { 0.4, 1.2 })
    {
        SCOPED_TRACE (target);
        const auto found = ambiro::solveDecayScale (early, tail, g, start, target, tc, rate);
        EXPECT_LT (found.error, 0.005);
        const double t = ambiro::applyDecayScale (early, tail, g, start, found.k, tc, rate);
        EXPECT_NEAR (t, target, 0.005 * target);
    }
}

TEST (AmbiroAnalysis, DescriptionOfADecayingNoise)
{
    ambiro::Info info;
    auto x = decayingNoise (1.0, 3.0, 41, 480);
    x[480] = 3.0f;
    ambiro::describeImpulse (info, x, rate);
    EXPECT_NEAR (info.rt60, 1.0, 0.05);
    EXPECT_EQ (info.feel, "Live");
    for (double b : info.bandRt60)
        EXPECT_NEAR (b, 1.0, 0.12);
    EXPECT_EQ (info.monoImpulse.size(), x.size());
    ambiro::describeImpulse (info, decayingNoise (0.2, 1.0, 42), rate);
    EXPECT_EQ (info.feel, "Dry");

    // Lows decaying in 1 s and highs in 0.4 s are warm; the other way bright.
    auto tilted = [] (double lowDecay, double highDecay) {
        auto low = decayingNoise (lowDecay, 3.0, 43), high = decayingNoise (highDecay, 3.0, 44);
        ambiro::butterworth4 (low, false, 900.0, rate);
        ambiro::butterworth4 (high, true, 1500.0, rate);
        for (size_t i = 0; i < low.size(); ++i)
            low[i] += high[i];
        return low;
    };
    ambiro::describeImpulse (info, tilted (1.0, 0.4), rate);
    EXPECT_EQ (info.tone, "warm");
    ambiro::describeImpulse (info, tilted (0.4, 1.0), rate);
    EXPECT_EQ (info.tone, "bright");
}
