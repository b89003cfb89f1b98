// The limiter's sound: ceiling (sample and true peak), latency, transparency below
// the threshold, release times and mode switches.

#include "plugins/ostrel/dsp/OstrelLimiter.h"
#include "tests/ostrel/TruePeak.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"
#include "dsp/TruePeakMeter.h"

#include <ebur128.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <random>
#include <utility>
#include <vector>

namespace
{
float linear (double db) { return (float) std::pow (10.0, db / 20.0); }
double dbOf (double v) { return 20.0 * std::log10 (std::max (v, 1.0e-12)); }

struct LimiterRun
{
    double sampleRate = 48000.0;
    int mode = 0;
    float releasePercent = 100.0f;
    double ceilingDb = -1.0;
    bool truePeak = true;
    double gainDb = 0.0;
};

/** Limits a stereo buffer in place, the way the processor drives the limiter. */
OstrelLimiter limit (juce::AudioBuffer<float>& audio, const LimiterRun& r, int blockSize = 512,
                     std::function<void (int blockStart, LimiterRun&)> beforeBlock = {})
{
    OstrelLimiter limiter;
    limiter.prepare (r.sampleRate);
    auto run = r;
    limiter.update (run.mode, run.releasePercent);
    const float g = linear (run.gainDb);
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        if (beforeBlock)
            beforeBlock (start, run);
        limiter.update (run.mode, run.releasePercent);
        const float c = linear (run.ceilingDb);
        const float t = limiter.thresholdFor (c, run.truePeak);
        const int end = std::min (audio.getNumSamples(), start + blockSize);
        for (int i = start; i < end; ++i)
        {
            const auto f = limiter.process (audio.getSample (0, i) * g, audio.getSample (1, i) * g, t, c, run.truePeak);
            audio.setSample (0, i, f.out0);
            audio.setSample (1, i, f.out1);
        }
    }
    return limiter;
}

juce::AudioBuffer<float> squareWave (double hz, double fs, int n, float amplitude)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        const double phase = std::fmod (i * hz / fs, 1.0);
        const float v = phase < 0.5 ? amplitude : -amplitude;
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

/** Drum-like hits (a pitched thump, a snare of low-passed noise every other beat),
    clipped hard at full scale the way a crushed master is: flat tops with sharp
    corners. */
juce::AudioBuffer<float> clippedDrums (double fs, int n)
{
    juce::AudioBuffer<float> b (2, n);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int hitSpacing = (int) (0.25 * fs);
    const double lowPass = std::exp (-2.0 * juce::MathConstants<double>::pi * 6000.0 / fs);
    double lp1 = 0.0, lp2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const int sinceHit = i % hitSpacing;
        const double t = sinceHit / fs;
        const double thump = std::sin (2.0 * juce::MathConstants<double>::pi * (60.0 + 120.0 * std::exp (-t * 30.0)) * t)
                           * std::exp (-t * 8.0);
        lp1 = (1.0 - lowPass) * noise (rng) + lowPass * lp1;
        lp2 = (1.0 - lowPass) * lp1 + lowPass * lp2;
        const double snare = (i / hitSpacing) % 2 == 1 ? 6.0 * lp2 * std::exp (-t * 25.0) : 0.0;
        b.setSample (0, i, juce::jlimit (-1.0f, 1.0f, (float) (2.5 * (thump + snare))));
        b.setSample (1, i, juce::jlimit (-1.0f, 1.0f, (float) (2.5 * (0.8 * thump + 1.2 * snare))));
    }
    return b;
}

/** A sine at a quarter of the sample rate with a 45 degree phase: every sample is
    at 0.707 of the amplitude while the waveform between them reaches it (+3 dB). */
juce::AudioBuffer<float> interSamplePeakSine (double fs, int n, float amplitude)
{
    return testsignals::sine (fs / 4.0, fs, n, amplitude, 2, juce::MathConstants<double>::pi / 4.0);
}
} // namespace

// ---------------------------------------------------------------- ceiling

struct CeilingCase
{
    const char* name;
    int signal; // 0 square, 1 clipped drums, 2 inter-sample-peak sine
    double gainDb, ceilingDb;
    int mode;
    double sampleRate;
};

class Ceiling : public ::testing::TestWithParam<CeilingCase> {};

TEST_P (Ceiling, TruePeakOfTheOutputNeverPassesTheCeiling)
{
    const auto& cc = GetParam();
    const int n = (int) (2.0 * cc.sampleRate);
    juce::AudioBuffer<float> audio;
    switch (cc.signal)
    {
        case 0: audio = squareWave (997.0, cc.sampleRate, n, 1.0f); break;
        case 1: audio = clippedDrums (cc.sampleRate, n); break;
        default: audio = interSamplePeakSine (cc.sampleRate, n, 1.0f); break;
    }
    const float inputTruePeak = truepeak::estimate4x (audio);

    LimiterRun r;
    r.sampleRate = cc.sampleRate;
    r.mode = cc.mode;
    r.gainDb = cc.gainDb;
    r.ceilingDb = cc.ceilingDb;
    limit (audio, r);

    const float ceiling = linear (cc.ceilingDb);
    ASSERT_GT (inputTruePeak * linear (cc.gainDb), ceiling * 1.1f) << "the signal must need limiting";
    EXPECT_LE (measure::peak (audio), ceiling) << cc.name;
    const float outTp = truepeak::estimate4x (audio);
    EXPECT_LE (outTp, ceiling) << cc.name << ": true peak " << dbOf (outTp) << " dBTP, ceiling " << cc.ceilingDb;

    // Square waves and sines stay under the ceiling even when read by a much
    // sharper interpolator than a meter's. (Clipped material has content up to
    // half the sample rate, where no short interpolator follows the waveform.)
    if (cc.signal != 1)
    {
        const float sharp = truepeak::estimateSharp (audio);
        EXPECT_LE (sharp, ceiling) << cc.name << ": sharp true peak " << dbOf (sharp) << " dB";
    }
    EXPECT_FALSE (measure::hasNonFinite (audio));
}

INSTANTIATE_TEST_SUITE_P (Limiter, Ceiling, ::testing::Values (
    CeilingCase { "square transparent", 0, 0.0, -1.0, 0, 48000.0 },
    CeilingCase { "square aggressive +12 dB", 0, 12.0, -1.0, 2, 48000.0 },
    CeilingCase { "clipped drums punchy +6 dB", 1, 6.0, -1.0, 1, 48000.0 },
    CeilingCase { "clipped drums aggressive +18 dB, ceiling -0.1", 1, 18.0, -0.1, 2, 48000.0 },
    CeilingCase { "inter-sample-peak sine, ceiling -1", 2, 0.0, -1.0, 0, 48000.0 },
    CeilingCase { "inter-sample-peak sine +6 dB, ceiling -3", 2, 6.0, -3.0, 2, 48000.0 },
    CeilingCase { "inter-sample-peak sine at 44.1 kHz", 2, 0.0, -1.0, 1, 44100.0 },
    CeilingCase { "square at 96 kHz", 0, 6.0, -1.0, 2, 96000.0 },
    CeilingCase { "clipped drums transparent +24 dB", 1, 24.0, -1.0, 0, 48000.0 },
    CeilingCase { "clipped drums aggressive +12 dB, 44.1 kHz", 1, 12.0, -1.0, 2, 44100.0 }),
    [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

TEST (Limiter, SamplePeakModeLetsInterSamplePeaksThroughButKeepsSamplesUnderTheCeiling)
{
    // Samples at 0.707 (-3 dB) under a -1 dB ceiling: nothing to do for the sample
    // peak detector, while the true peak detector reduces the +0 dBTP waveform.
    const double fs = 48000.0;
    auto plain = interSamplePeakSine (fs, (int) fs, 1.0f);
    auto tp = plain;

    LimiterRun r;
    r.truePeak = false;
    limit (plain, r);
    EXPECT_NEAR (measure::peak (plain), std::sqrt (0.5f), 1.0e-4f);
    EXPECT_GT (truepeak::estimate4x (plain), 0.99f);

    r.truePeak = true;
    limit (tp, r);
    EXPECT_LE (truepeak::estimate4x (tp), linear (-1.0));
}

TEST (Limiter, SamplePeaksNeverPassTheCeilingEvenOnFullBandNoise)
{
    for (int mode = 0; mode < 3; ++mode)
        for (const bool truePeak : { false, true })
        {
            auto audio = testsignals::whiteNoise (48000, 1.0f, 2, 11);
            LimiterRun r;
            r.mode = mode;
            r.truePeak = truePeak;
            r.gainDb = 18.0;
            limit (audio, r);
            EXPECT_LE (measure::peak (audio), linear (-1.0)) << "mode " << mode;
        }
}

TEST (Limiter, SingleFullScaleSampleIsHeldUnderTheCeilingAndRampsAroundIt)
{
    const double fs = 48000.0;
    auto audio = testsignals::impulse (24000, 12000, 1.0f, 2);
    LimiterRun r;
    r.mode = 1; // Punchy: 96 samples of look-ahead
    r.truePeak = false;
    const auto limiter = limit (audio, r);
    const int latency = limiter.getLatencySamples();
    const int at = 12000 + latency;
    EXPECT_NEAR (audio.getSample (0, at), linear (-1.0), 1.0e-5f);
    EXPECT_LE (measure::peak (audio), linear (-1.0));
    (void) fs;
}

// ---------------------------------------------------------------- latency and transparency

TEST (Limiter, LatencyIsTheLongestLookAheadPlusTheDetectorLagAndThePeakReach)
{
    const struct { double fs; int latency; } cases[] = { { 48000.0, 312 }, { 44100.0, 293 }, { 96000.0, 552 }, { 8000.0, 112 } };
    for (const auto& c : cases)
    {
        OstrelLimiter l;
        l.prepare (c.fs);
        for (int mode = 0; mode < 3; ++mode)
        {
            l.update (mode, 100.0f);
            EXPECT_EQ (l.getLatencySamples(), c.latency) << c.fs << " Hz, mode " << mode;
        }
    }
}

TEST (Limiter, AggressiveLookAheadIsAtLeastOneSample)
{
    OstrelLimiter l;
    l.prepare (1000.0);
    l.update (2, 100.0f);
    EXPECT_EQ (l.getLookAheadSamples(), 1);
    l.prepare (48000.0);
    const int expected[] = { 240, 96, 34 };
    for (int mode = 0; mode < 3; ++mode)
    {
        l.update (mode, 100.0f);
        EXPECT_EQ (l.getLookAheadSamples(), expected[mode]);
    }
}

TEST (Limiter, BelowTheThresholdTheOutputIsTheDelayedInputBitForBit)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        // Quiet enough that even white noise's inter-sample peaks stay under -1 dBTP.
        auto audio = testsignals::whiteNoise (48000, 0.2f, 2, 21);
        const auto dry = audio;
        LimiterRun r;
        r.mode = mode;
        const auto limiter = limit (audio, r, 333);
        const int latency = limiter.getLatencySamples();
        EXPECT_EQ (latency, 312);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i + latency < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i + latency), dry.getSample (ch, i)) << "mode " << mode << " sample " << i;
        EXPECT_EQ (measure::latencyByCrossCorrelation (dry.getReadPointer (0), audio.getReadPointer (0), 48000, 1000), 312);
    }
}

// ---------------------------------------------------------------- release

struct ReleaseCase
{
    int mode;
    float releasePercent;
    double expectedMs;
};

class Release : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P (Release, ReductionRecoversWithTheModesTimeConstant)
{
    const auto& rc = GetParam();
    const double fs = 48000.0;
    // 6 dB of reduction on a DC level, then a level far under the threshold.
    const int loud = (int) (0.2 * fs), n = loud + (int) (3.0 * fs);
    juce::AudioBuffer<float> audio (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            audio.setSample (ch, i, i < loud ? 1.0f : 0.05f);
    const auto dry = audio;

    LimiterRun r;
    r.mode = rc.mode;
    r.releasePercent = rc.releasePercent;
    r.truePeak = false;
    r.ceilingDb = -6.0;
    const auto limiter = limit (audio, r);
    const int latency = limiter.getLatencySamples();

    // The gain in dB decays as g0 * exp(-t / tau): fit ln(-gain dB) against time
    // between 80 % and 10 % of the full reduction.
    const double g0 = dbOf (audio.getSample (0, loud - 1 + latency) / dry.getSample (0, loud - 1));
    ASSERT_NEAR (g0, -6.0, 0.01);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (int i = loud; i < n - latency; ++i)
    {
        const double g = dbOf (audio.getSample (0, i + latency) / dry.getSample (0, i));
        if (g < 0.8 * g0 || g > 0.1 * g0)
            continue;
        const double x = i / fs * 1000.0, y = std::log (-g);
        sx += x; sy += y; sxx += x * x; sxy += x * y;
        ++count;
    }
    ASSERT_GT (count, 10);
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    EXPECT_NEAR (-1.0 / slope, rc.expectedMs, 0.03 * rc.expectedMs);
}

INSTANTIATE_TEST_SUITE_P (Limiter, Release, ::testing::Values (
    ReleaseCase { 0, 100.0f, 250.0 },
    ReleaseCase { 1, 100.0f, 70.0 },
    ReleaseCase { 2, 100.0f, 15.0 },
    ReleaseCase { 0, 50.0f, 125.0 },
    ReleaseCase { 1, 400.0f, 280.0 },
    ReleaseCase { 2, 25.0f, 3.75 }));

TEST (Limiter, SwitchingModesWhileLimitingDoesNotLetPeaksHitTheClip)
{
    // A loud sine 12 dB over the ceiling, with the mode changed every 100 ms: the
    // gain path restarts at the held reduction, so the output stays limited
    // rather than clipped.
    const double fs = 48000.0;
    auto audio = testsignals::sine (220.0, fs, (int) fs, 1.0f, 2);
    LimiterRun r;
    r.gainDb = 12.0;
    limit (audio, r, 480, [fs] (int start, LimiterRun& run) {
        if (start > 0 && start % (int) (0.1 * fs) == 0)
            run.mode = (run.mode + 1) % 3;
    });

    const float ceiling = linear (-1.0);
    int clipped = 0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (0, i)) >= ceiling * 0.9999f)
            ++clipped;
    EXPECT_LE (clipped, 8);
    EXPECT_LE (truepeak::estimate4x (audio), ceiling * 1.0012f); // within 0.01 dB
}

// The block forms the processor uses against the sample-by-sample ones, on loud
// noise (so the limiter works all the time) in blocks of awkward lengths, at the
// three meter interpolators' rates, true peak switched on and off on the way.
TEST (OstrelLimiter, TheGainPathOverABlockIsSampleBySamplesToTheBit)
{
    // With sample peaks the detectors add nothing of their own: the block's
    // staged gain path must give process()'s frames exactly, through mode
    // and release changes, loud and quiet stretches and every run length.
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        std::mt19937 random (11);
        std::normal_distribution<float> noise (0.0f, 1.0f);
        constexpr int n = 20000;
        std::vector<float> x0 (n), x1 (n);
        for (int i = 0; i < n; ++i)
        {
            const float level = (i / 3000) % 2 == 0 ? 0.6f : 0.05f; // limiting, then releasing
            x0[(size_t) i] = level * noise (random);
            x1[(size_t) i] = level * noise (random);
        }
        OstrelLimiter bySample, byBlock;
        for (auto* l : { &bySample, &byBlock })
            l->prepare (fs);
        const int lengths[] = { 64, 1, 17, 63, 33, 64, 2 };
        OstrelLimiter::Block rows;
        int block = 0;
        for (int start = 0; start < n; ++block)
        {
            const int len = std::min (lengths[block % 7], n - start);
            const int mode = (start / 5000) % 3;
            const float release = start < n / 2 ? 100.0f : 30.0f;
            for (auto* l : { &bySample, &byBlock })
                l->update (mode, release);
            const float c = linear (-1.0), t = bySample.thresholdFor (c, false);
            byBlock.processBlock (x0.data() + start, x1.data() + start, len, t, c, false, rows);
            for (int i = 0; i < len; ++i)
            {
                const auto f = bySample.process (x0[(size_t) (start + i)], x1[(size_t) (start + i)], t, c, false);
                ASSERT_EQ (f.gain, rows.gain[(size_t) i]) << fs << " at " << start + i;
                ASSERT_EQ (f.out0, rows.out0[(size_t) i]);
                ASSERT_EQ (f.out1, rows.out1[(size_t) i]);
                ASSERT_EQ (f.delayed1, rows.delayed1[(size_t) i]);
            }
            start += len;
        }
    }
}

TEST (OstrelLimiter, BlocksGiveTheFramesOfSampleBySample)
{
    for (const double fs : { 44100.0, 96000.0, 192000.0 })
    {
        std::mt19937 random (7);
        std::normal_distribution<float> noise (0.0f, 0.5f);
        constexpr int n = 6000;
        std::vector<float> x0 (n), x1 (n);
        for (int i = 0; i < n; ++i)
        {
            x0[(size_t) i] = noise (random);
            x1[(size_t) i] = noise (random);
        }

        OstrelLimiter bySample, byBlock;
        TruePeakDetector detectorBySample, detectorByBlock;
        for (auto* l : { &bySample, &byBlock })
        {
            l->prepare (fs);
            l->update (1, 50.0f);
        }
        detectorBySample.prepare (fs);
        detectorByBlock.prepare (fs);

        const int lengths[] = { 1, 17, 64, 100, 512, 3 };
        std::vector<OstrelLimiter::Frame> frames (512);
        std::vector<float> estimates (512);
        double worstGain = 0.0, worstOut = 0.0, worstEstimate = 0.0;
        int block = 0;
        for (int start = 0; start < n; ++block)
        {
            const int len = std::min (lengths[block % 6], n - start);
            const bool truePeak = (block / 3) % 2 == 0;
            const float c = linear (-1.0), t = bySample.thresholdFor (c, truePeak);
            byBlock.processBlock (x0.data() + start, x1.data() + start, len, t, c, truePeak, frames.data());
            detectorByBlock.processBlock (x0.data() + start, estimates.data(), len);
            for (int i = 0; i < len; ++i)
            {
                const auto f = bySample.process (x0[(size_t) (start + i)], x1[(size_t) (start + i)], t, c, truePeak);
                worstGain = std::max (worstGain, (double) std::abs (f.gain - frames[(size_t) i].gain));
                worstOut = std::max ({ worstOut, (double) std::abs (f.out0 - frames[(size_t) i].out0),
                                       (double) std::abs (f.out1 - frames[(size_t) i].out1) });
                ASSERT_EQ (f.delayed0, frames[(size_t) i].delayed0);
                const float e = detectorBySample.process (x0[(size_t) (start + i)]);
                worstEstimate = std::max (worstEstimate, (double) std::abs (e - estimates[(size_t) i]) / std::max (e, 1.0e-3f));
            }
            start += len;
        }
        // The sums run in another order, nothing more.
        EXPECT_LT (worstEstimate, 1.0e-5) << fs;
        EXPECT_LT (worstGain, 1.0e-5) << fs;
        EXPECT_LT (worstOut, 1.0e-5) << fs;
    }
}

// At low rates the limiter's delays are shorter than a run of frames (the
// window and the gain's delay at 8 kHz and 1 kHz; the audio's never is, as the
// detector's lag alone is a run): a run's delayed samples then come partly
// from the run itself. The block path must
// still give the sample-by-sample frames to the bit, through mode changes
// (which resize the window and the gain's delay).
TEST (OstrelLimiter, RunsLongerThanItsDelaysGiveTheFramesOfSampleBySample)
{
    for (const double fs : { 1000.0, 8000.0 })
    {
        std::mt19937 random (5);
        std::normal_distribution<float> noise (0.0f, 1.0f);
        constexpr int n = 12000;
        std::vector<float> x0 (n), x1 (n);
        for (int i = 0; i < n; ++i)
        {
            const float level = (i / 700) % 2 == 0 ? 0.7f : 0.04f;
            x0[(size_t) i] = level * noise (random);
            x1[(size_t) i] = level * noise (random);
        }
        OstrelLimiter bySample, byBlock;
        for (auto* l : { &bySample, &byBlock })
            l->prepare (fs);
        // The longest window fits in a run.
        byBlock.update (0, 100.0f);
        ASSERT_LT (byBlock.getLookAheadSamples(), OstrelLimiter::blockLength) << fs;
        const int lengths[] = { 64, 1, 50, 63, 7, 64, 46 };
        OstrelLimiter::Block rows;
        int block = 0;
        for (int start = 0; start < n; ++block)
        {
            const int len = std::min (lengths[block % 7], n - start);
            const int mode = (start / 1500) % 3;
            for (auto* l : { &bySample, &byBlock })
                l->update (mode, start < n / 2 ? 100.0f : 20.0f);
            const float c = linear (-1.0), t = bySample.thresholdFor (c, false);
            byBlock.processBlock (x0.data() + start, x1.data() + start, len, t, c, false, rows);
            for (int i = 0; i < len; ++i)
            {
                const auto f = bySample.process (x0[(size_t) (start + i)], x1[(size_t) (start + i)], t, c, false);
                ASSERT_EQ (f.gain, rows.gain[(size_t) i]) << fs << " at " << start + i;
                ASSERT_EQ (f.delayed0, rows.delayed0[(size_t) i]) << fs << " at " << start + i;
                ASSERT_EQ (f.out0, rows.out0[(size_t) i]);
                ASSERT_EQ (f.out1, rows.out1[(size_t) i]);
            }
            start += len;
        }
    }
}

// Bursts from 20 dB under the threshold to 130 dB over it, with fast releases
// between them: the reduction sweeps its whole range (the -120 dB floor, the
// gain cut to nothing at -100 dB, every depth on the way back), and the block
// path, which converts the gains four at a time and sums the mean in pairs,
// must still give the sample-by-sample frames to the bit, in the plain build of
// that path and in the AVX2 one (where the processor has it).
TEST (OstrelLimiter, OverTheWholeReductionRangeBlocksGiveTheFramesOfSampleBySample)
{
    std::vector<bool> builds { false };
    if (OstrelLimiter::hasAvx2Build())
        builds.push_back (true);
    else
        std::cout << "This processor has no AVX2: only the plain build of the gain path is tested\n";
    std::vector<std::pair<bool, double>> cases;
    for (const bool avx2 : builds)
        for (const double fs : { 44100.0, 48000.0 })
            cases.emplace_back (avx2, fs);
    for (const auto& [avx2, fs] : cases)
    {
        SCOPED_TRACE (avx2 ? "AVX2 build" : "plain build");
        std::mt19937 random (9);
        std::normal_distribution<float> noise (0.0f, 1.0f);
        constexpr int burst = 1500, n = 16 * 2 * burst;
        std::vector<float> x0 (n), x1 (n);
        for (int i = 0; i < n; ++i)
        {
            const int step = i / (2 * burst);
            const bool loud = (i / burst) % 2 == 0;
            const float level = loud ? linear (-20.0 + 10.0 * step) : 0.01f;
            x0[(size_t) i] = level * noise (random);
            x1[(size_t) i] = level * noise (random);
        }
        OstrelLimiter bySample, byBlock;
        for (auto* l : { &bySample, &byBlock })
            l->prepare (fs);
        byBlock.useAvx2Build (avx2);
        const int lengths[] = { 64, 3, 64, 61, 17, 64, 8 };
        OstrelLimiter::Block rows;
        int zeroed = 0, deep = 0, block = 0;
        for (int start = 0; start < n; ++block)
        {
            const int len = std::min (lengths[block % 7], n - start);
            for (auto* l : { &bySample, &byBlock })
                l->update ((start / 7000) % 3, 10.0f);
            const float c = 1.0f, t = bySample.thresholdFor (c, false);
            byBlock.processBlock (x0.data() + start, x1.data() + start, len, t, c, false, rows);
            for (int i = 0; i < len; ++i)
            {
                const auto f = bySample.process (x0[(size_t) (start + i)], x1[(size_t) (start + i)], t, c, false);
                ASSERT_EQ (f.gain, rows.gain[(size_t) i]) << fs << " at " << start + i;
                ASSERT_EQ (f.out0, rows.out0[(size_t) i]);
                ASSERT_EQ (f.out1, rows.out1[(size_t) i]);
                zeroed += f.gain == 0.0f ? 1 : 0;
                deep += f.gain > 0.0f && f.gain < 1.0e-4f ? 1 : 0;
            }
            start += len;
        }
        // The sweep reached the cut and the depths just above it.
        EXPECT_GT (zeroed, 100) << fs;
        EXPECT_GT (deep, 100) << fs;
    }
}

// What the detector is fed without estimating (the plug-in's output meter
// while no editor looks, sample peaks in the limiter) must leave the history
// that estimating leaves: the estimates after it are the same to the bit, and
// the delayed magnitudes are those of the samples `delay` back.
TEST (TruePeakDetector, KeepingAndPushingLeaveTheHistoryOfProcessing)
{
    std::mt19937 random (3);
    std::normal_distribution<float> noise (0.0f, 0.4f);
    constexpr int n = 8000;
    std::vector<float> x (n);
    for (auto& v : x)
        v = noise (random);

    TruePeakDetector processing, keeping, pushing;
    for (auto* d : { &processing, &keeping, &pushing })
        d->prepare (48000.0);
    const int lengths[] = { 64, 5, 100, 31, 200, 64, 1, 70 };
    std::vector<float> expected (256), got (256), magnitudes (256);
    int block = 0;
    for (int start = 0; start < n; ++block)
    {
        const int len = std::min (lengths[block % 8], n - start);
        const float* in = x.data() + start;
        processing.processBlock (in, expected.data(), len);
        pushing.pushBlock (in, magnitudes.data(), len);
        for (int i = 0; i < len; ++i)
        {
            const int back = start + i - TruePeakDetector::delay;
            ASSERT_EQ (magnitudes[(size_t) i], back >= 0 ? std::abs (x[(size_t) back]) : 0.0f) << "at " << start + i;
        }
        if (block % 3 == 2)
        {
            // Every third block estimates: it must find the history whole.
            keeping.processBlock (in, got.data(), len);
            for (int i = 0; i < len; ++i)
                ASSERT_EQ (got[(size_t) i], expected[(size_t) i]) << "at " << start + i;
        }
        else
            keeping.keep (in, len);
        start += len;
    }
}

TEST (TruePeakDetector, ReadsAtLeastWhatTheMetersReadAtEveryRate)
{
    // The limiter's look-ahead detector is its own (8 points a sample, plus
    // a meter-like reading), but the output it limits is judged by the meter
    // the render and Ostrel's readout share and by a delivery's libebur128:
    // it must not read less than they do, or a true-peak ceiling could let a
    // crest through. libebur128 reads the samples alone from 192 kHz on; its
    // 2x interpolator depends only on the samples and stands in there. At the
    // band's edge (a hard square) the interpolators part by up to 0.2 dB.
    const double pi = juce::MathConstants<double>::pi;
    struct Signal { const char* name; std::function<float (double fs, int i)> at; double tolerance; };
    const Signal signals[] = {
        { "fs/4, 45 deg", [pi] (double, int i) { return (float) (0.5 * std::sin (pi / 2.0 * i + pi / 4.0)); }, 0.02 },
        { "fs/6, 60 deg", [pi] (double, int i) { return (float) (0.7 * std::sin (pi / 3.0 * i + pi / 3.0)); }, 0.02 },
        { "997 Hz", [pi] (double fs, int i) { return (float) (0.5 * std::sin (2.0 * pi * 997.0 * i / fs)); }, 0.02 },
        { "square fs/64", [] (double, int i) { return (i / 32) % 2 == 0 ? 0.5f : -0.5f; }, 0.2 },
    };
    for (const double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const auto& signal : signals)
        {
            SCOPED_TRACE (juce::String (fs) + " Hz, " + signal.name);
            // Faded in and out over 10 ms (an abrupt edge truly overshoots),
            // then silence for the detector's lag: all three read it all.
            const int n = (int) (0.25 * fs), fade = (int) (0.01 * fs);
            std::vector<float> x ((size_t) (n + TruePeakDetector::delay), 0.0f);
            for (int i = 0; i < n; ++i)
            {
                const double edge = std::min (1.0, std::min (i, n - 1 - i) / (double) fade);
                x[(size_t) i] = signal.at (fs, i) * (float) (0.5 - 0.5 * std::cos (pi * edge));
            }
            TruePeakDetector detector;
            detector.prepare (fs);
            float detected = 0.0f;
            for (const float v : x)
                detected = std::max (detected, detector.process (v));

            auto* reference = ebur128_init (1, (unsigned long) std::min (fs, 96000.0), EBUR128_MODE_TRUE_PEAK);
            ebur128_add_frames_float (reference, x.data(), x.size());
            double libebur128 = 0.0;
            ebur128_true_peak (reference, 0, &libebur128);
            ebur128_destroy (&reference);

            tolva::dsp::TruePeakMeter meter;
            meter.prepare ({ fs, (int) x.size(), 1 });
            const float* channel[] = { x.data() };
            meter.process (channel, 1, (int) x.size());

            const double detectedDb = 20.0 * std::log10 (detected);
            std::printf ("%6.0f Hz  %-13s detector %8.4f  meter %8.4f  libebur128 %8.4f dBTP\n", fs, signal.name, detectedDb,
                         20.0 * std::log10 (meter.getPeak()), 20.0 * std::log10 (libebur128));
            EXPECT_GE (detectedDb, 20.0 * std::log10 (libebur128) - signal.tolerance);
            EXPECT_GE (detectedDb, 20.0 * std::log10 (meter.getPeak()) - signal.tolerance);
        }
}
