// The measuring helpers are themselves measured on signals whose answers are
// known, so a wrong helper cannot make a wrong plug-in look right.

#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace testsignals;

TEST (Measure, PeakAndRmsOfAKnownSine)
{
    // 48 samples make one period, so a sample lands on the crest, and 1000 whole periods make the
    // RMS exactly 0.5 / sqrt (2), about 0.354 or -9.03 dB.
    const auto s = sine (1000.0, 48000.0, 48000, 0.5f, 2);
    EXPECT_NEAR (measure::peak (s), 0.5f, 1e-4f);
    EXPECT_NEAR (measure::rms (s), 0.5 / std::sqrt (2.0), 1e-4);
    EXPECT_NEAR (measure::toDecibels (measure::rms (s, 1)), 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 1e-3);
}

TEST (Measure, PeakFrequencyFindsTheSineBetweenBins)
{
    struct Case { double freq, rate; };
    for (auto c : { Case { 997.0, 48000.0 }, Case { 440.0, 44100.0 }, Case { 12345.6, 96000.0 }, Case { 60.0, 48000.0 } })
    {
        // A 65536-point transform at 48 kHz has bins 0.73 Hz apart, while the tolerance at 60 Hz
        // is only 0.06 Hz.
        const auto s = sine (c.freq, c.rate, 65536);
        EXPECT_NEAR (measure::peakFrequency (s, c.rate), c.freq, c.freq * 0.001) << c.freq << " Hz at " << c.rate;
    }
}

TEST (Measure, BandEnergySeparatesTwoTones)
{
    auto s = sine (200.0, 48000.0, 32768, 1.0f);
    const auto high = sine (8000.0, 48000.0, 32768, 1.0f);
    // Equal amplitudes give each tone half the energy; the last band checked lies between the
    // tones and shows any leakage from them.
    s.addFrom (0, 0, high, 0, 0, s.getNumSamples());

    EXPECT_NEAR (measure::bandEnergyFraction (s, 48000.0, 100.0, 400.0), 0.5, 0.02);
    EXPECT_NEAR (measure::bandEnergyFraction (s, 48000.0, 4000.0, 16000.0), 0.5, 0.02);
    EXPECT_LT (measure::bandEnergyFraction (s, 48000.0, 1000.0, 3000.0), 0.001);
}

TEST (Measure, WhiteNoiseIsFlatAndRepeatable)
{
    const auto a = whiteNoise (65536, 1.0f, 1, 7);
    const auto b = whiteNoise (65536, 1.0f, 1, 7);
    EXPECT_LT (measure::nullTestDb (a, b), -290.0);
    // Uniform noise on [-1, 1] has a variance of 1/3, so its RMS is about 0.577.
    EXPECT_NEAR (measure::rms (a), 1.0 / std::sqrt (3.0), 0.01);
    // Half the band holds about half the energy.
    EXPECT_NEAR (measure::bandEnergyFraction (a, 48000.0, 0.0, 12000.0), 0.5, 0.03);
}

TEST (Measure, LatencyByCrossCorrelationFindsAKnownDelay)
{
    const int n = 8192;
    const auto ref = whiteNoise (n, 0.5f, 1, 3);
    for (int delay : { 0, 1, 37, 256, 1000 })
    {
        juce::AudioBuffer<float> out (1, n);
        out.clear();
        // Copying only n - delay samples keeps the shifted noise inside the buffer, with silence
        // before it. Noise matches itself at one lag only, where a sine would match again at each
        // period.
        out.copyFrom (0, delay, ref, 0, 0, n - delay);
        out.applyGain (-0.7f); // an inverted, quieter copy is still found
        EXPECT_EQ (measure::latencyByCrossCorrelation (ref.getReadPointer (0), out.getReadPointer (0), n, 2048), delay);
    }
}

TEST (Measure, ImpulseAndSweep)
{
    const auto imp = impulse (100, 42, 0.25f, 2);
    EXPECT_EQ (imp.getSample (1, 42), 0.25f);
    EXPECT_EQ (measure::peak (imp), 0.25f);
    // One sample of 0.25 among 100 gives sqrt (0.0625 / 100) = 0.025.
    EXPECT_NEAR (measure::rms (imp, 0), std::sqrt (0.0625 / 100.0), 1e-6);

    // A log sweep's frequency at fraction x of its length is f0 * (f1 / f0)^x.
    const int n = 1 << 17;
    const auto sweep = logSweep (50.0, 16000.0, 48000.0, n);
    for (double x : { 0.25, 0.5, 0.75 })
    {
        juce::AudioBuffer<float> window (1, 2048);
        // The window is centred on fraction x. At x = 0.5 the sweep is at 50 * sqrt (320), about
        // 894 Hz, and it rises by about 9% across these 2048 samples, so the peak is only expected
        // within 3%.
        window.copyFrom (0, 0, sweep, 0, (int) (x * n) - 1024, 2048);
        const double expected = 50.0 * std::pow (16000.0 / 50.0, x);
        EXPECT_NEAR (measure::peakFrequency (window, 48000.0), expected, expected * 0.03) << x;
    }
}

TEST (Measure, NullTestReportsTheResidueLevel)
{
    const auto ref = sine (1000.0, 48000.0, 4800);
    auto out = ref;
    out.applyGain (1.001f); // residue is 0.1% of the signal: -60 dB
    EXPECT_NEAR (measure::nullTestDb (out, ref), -60.0, 0.1);

    juce::AudioBuffer<float> shifted (1, 4810);
    shifted.clear();
    shifted.copyFrom (0, 10, ref, 0, 0, 4800);
    EXPECT_LT (measure::nullTestDb (shifted, ref, 10), -290.0);
    // Unaligned, the sines are 10/48 of a period apart and their difference is about 1.22 times
    // the signal, or +1.7 dB.
    EXPECT_GT (measure::nullTestDb (shifted, ref, 0), -3.0);
}

TEST (Measure, FindsNonFiniteAndSubnormalSamples)
{
    juce::AudioBuffer<float> b (2, 16);
    b.clear();
    EXPECT_FALSE (measure::hasNonFinite (b));
    EXPECT_EQ (measure::countSubnormals (b), 0);

    b.setSample (1, 3, std::numeric_limits<float>::denorm_min());
    // The smallest normal float is about 1.18e-38, so this value is subnormal too; the zeros
    // around it must not be counted.
    b.setSample (0, 9, 1.0e-39f);
    EXPECT_EQ (measure::countSubnormals (b), 2);

    // The last sample of the last channel, so a scan that stops early misses it.
    b.setSample (1, 15, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (measure::hasNonFinite (b));
    b.setSample (1, 15, std::numeric_limits<float>::infinity());
    EXPECT_TRUE (measure::hasNonFinite (b));
}
