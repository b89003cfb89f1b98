// The feature tests' check line and measures, on signals whose answers are
// known from their definitions.

#include "selftest/feature/FeatureChecks.h"
#include "selftest/SelfTestConsole.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace FeatureTests;
// The rate the test tones are built at and the time-based measures are given, so seconds in a
// window turn into samples by it: 0.25 s is 12000.
constexpr double rate = 48000.0;

Samples sine (double hz, double seconds, float amplitude = 0.5f)
{
    Samples x ((size_t) (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
    return x;
}

// Catches console lines for as long as it lives. The callback holds this object's address, so the
// object must stay where it was made, and the destructor puts the saved console back even when a
// test returns early.
struct Listening
{
    juce::StringArray lines;
    decltype (SelfTest::console) saved = SelfTest::console;
    Listening() { SelfTest::console = [this] (const juce::String& l) { lines.add (l); }; }
    ~Listening() { SelfTest::console = saved; }
};

TEST (FeatureCheck, LinesAndThePassFlag)
{
    Listening out;
    bool pass = true;
    EXPECT_TRUE (check (pass, "keys: made", true));
    EXPECT_FALSE (check (pass, "keys: in tune", false, "262.1 Hz"));
    EXPECT_TRUE (check (pass, "keys: loud", true, "-12 dB"));
    EXPECT_FALSE (pass) << "one WRONG keeps the test failed";
    // The detail goes in brackets before the verdict, and the brackets are left out when no detail
    // is given.
    EXPECT_EQ (out.lines, juce::StringArray ({ "keys: made: ok", "keys: in tune (262.1 Hz): WRONG", "keys: loud (-12 dB): ok" }));
}

TEST (FeatureMeasures, Levels)
{
    Samples square ((size_t) (0.5 * rate));
    // Fifty samples at 1 and fifty at -1 in turn: each squares to 1, so the energy of a window
    // equals its number of samples and the level is 0 dB.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
    EXPECT_NEAR (levelDb (rate, square, square, 0.0, 0.4), 0.0, 1e-9);
    const Samples silence ((size_t) rate, 0.0f);
    // Silence has no finite level in dB; -200 stands in for it, so later comparisons work on an
    // ordinary number.
    EXPECT_DOUBLE_EQ (levelDb (rate, silence, silence, 0.0, 0.4), -200.0);
    EXPECT_DOUBLE_EQ (sumOfSquares (rate, square, 0.1, 0.1), 0.0);
    EXPECT_NEAR (sumOfSquares (rate, square, 0.0, 0.25), 12000.0, 1e-9);

    const Samples half { 0.5f };
    // At a rate of 1 Hz the window from 0 to 1 s holds exactly this one sample, about -6.02 dB.
    EXPECT_FLOAT_EQ (rmsDb (1.0, half, 0.0, 1.0), (float) (20.0 * std::log10 (0.5)));
    EXPECT_FLOAT_EQ (rmsDb (rate, half, 0.5, 0.2), -200.0f) << "a reversed window";
    EXPECT_NEAR (rmsDb (rate, sine (1000.0, 1.0), 0.1, 0.9), 20.0 * std::log10 (0.5 / std::sqrt (2.0)), 0.01);

    juce::AudioBuffer<float> b (4, 4800);
    b.clear();
    // Channel 3 belongs to pair 1. The expected -36.8 dB is 1/4800 taken over the samples of one
    // channel; a mean over both channels would read 3 dB lower.
    b.setSample (3, 100, 1.0f);
    EXPECT_FLOAT_EQ (pairRmsDb (b, 1), (float) (20.0 * std::log10 (std::sqrt (1.0 / 4800.0))));
    EXPECT_FLOAT_EQ (pairRmsDb (b, 0), -200.0f);
    EXPECT_FLOAT_EQ (pairRmsDb (b, 5), -200.0f) << "a pair beyond the buffer is silent";
    EXPECT_FLOAT_EQ (bufferRmsDb (rate, b, 0.0, 1.0), -200.0f) << "channel 0 only";
}

TEST (FeatureMeasures, FinitenessAndBounds)
{
    EXPECT_TRUE (allFinite ({}));
    EXPECT_FALSE (allFinite ({ 0.0f, std::nanf ("") }));
    EXPECT_FALSE (allFinite ({ INFINITY }));
    EXPECT_TRUE (allFiniteAndBounded ({ 8.0f, -8.0f }));
    EXPECT_FALSE (allFiniteAndBounded ({ 8.5f }));
    // The end is exclusive and the sign is dropped: 0.9 at index 2 is outside, which leaves 0.7
    // from -0.7.
    EXPECT_FLOAT_EQ (peakOfRange ({ 0.1f, -0.7f, 0.9f }, 0, 2), 0.7f);
    EXPECT_FLOAT_EQ (peakOfRange ({ 0.1f }, 3, 9), 0.0f);
}

TEST (FeatureMeasures, FrequencyByCrossingsAndSignChanges)
{
    const auto x = sine (440.0, 1.0);
    // A full cycle counts once here, giving 440, while signChanges below counts both directions
    // and gives 880.
    EXPECT_NEAR (crossingsPerSecond (rate, x, 0.0, 1.0), 440.0, 1.5);
    juce::AudioBuffer<float> b (1, (int) x.size());
    b.copyFrom (0, 0, x.data(), (int) x.size());
    EXPECT_NEAR (signChanges (rate, b, 0.0, 1.0), 880, 2);
    EXPECT_EQ (signChanges (rate, b, 0.5, 0.5), 0);
}

TEST (FeatureMeasures, PitchDetection)
{
    const auto c4 = sine (261.63, 1.0);
    EXPECT_NEAR (detectPitch (rate, c4, 0.3, 0.9, 200.0, 340.0), 261.63, 0.2);
    const Samples silence ((size_t) rate, 0.0f);
    // 48000 / 340 is 141.2, cut to a lag of 141 samples, so the answer is 340.4 Hz, slightly above
    // the upper limit asked for.
    EXPECT_NEAR (detectPitch (rate, silence, 0.3, 0.9, 200.0, 340.0), rate / (int) (rate / 340.0), 1e-9)
        << "silence gives the shortest lag";

    // A plucked-string-like tone: harmonics that fall away.
    Samples pluck ((size_t) rate);
    for (size_t i = 0; i < pluck.size(); ++i)
    {
        const double t = (double) i / rate;
        double v = 0.0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin (2.0 * juce::MathConstants<double>::pi * 164.81 * h * t) / h;
        pluck[i] = (float) (0.3 * v * std::exp (-2.0 * t));
    }
    EXPECT_NEAR (detectPitchFirstPeak (rate, pluck, 0.1, 0.4), 164.81, 1.0);
    // Unlike detectPitch, this one answers 0 when there is no peak to find.
    EXPECT_EQ (detectPitchFirstPeak (rate, silence, 0.1, 0.4), 0.0);
}

TEST (FeatureMeasures, TailAttackAndCrest)
{
    auto x = sine (200.0, 1.0);
    for (size_t i = (size_t) (0.25 * rate); i < x.size(); ++i)
        x[i] = 0.0f;
    const double tail = tailEndSeconds (rate, x, x);
    EXPECT_LT (tail, 0.25);
    EXPECT_GT (tail, 0.249);
    const Samples silence ((size_t) rate, 0.0f);
    EXPECT_EQ (tailEndSeconds (rate, silence, silence), 0.0);

    const auto smooth = sine (100.0, 1.0);
    Samples noisy (smooth);
    // The fixed seed makes the noise, at most 0.1 either way, the same in each run.
    juce::Random r (7);
    for (auto& v : noisy)
        v += 0.2f * (r.nextFloat() - 0.5f);
    EXPECT_GT (attackRoughness (rate, noisy), attackRoughness (rate, smooth) * 100.0);

    // A sine over 50..800 ms: peak / sqrt(E / b) with the mean over b, not b - a.
    const double expected = 0.5 / std::sqrt (0.125 * (0.8 - 0.05) / 0.8);
    // The mean square is 0.125 * 0.75 / 0.8, about 0.117, which gives 1.461. Dividing by the
    // window's own 0.75 s would give 1.414, well outside the tolerance.
    EXPECT_NEAR (crestFactor (rate, sine (1000.0, 1.0)), expected, 0.01);
}

TEST (FeatureMeasures, Differences)
{
    juce::AudioBuffer<float> a (1, 10), b (1, 10);
    for (int i = 0; i < 10; ++i)
    {
        a.setSample (0, i, 0.5f * (float) i);
        b.setSample (0, i, (float) i);
    }
    EXPECT_FLOAT_EQ (maxDifference (a, b), 4.5f);
    EXPECT_FLOAT_EQ (maxScaledDifference (a, 0, 0, b, 0, 0, 10, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ (maxScaledDifference (a, 0, 2, b, 0, 2, 3, 0.5f), 0.0f);
    // Position 5 + 5 does not exist in a buffer of 10. The positions inside differ by 2.5, so the
    // 1 is a fixed answer for a bad range and not a measured difference.
    EXPECT_FLOAT_EQ (maxScaledDifference (a, 0, 5, b, 0, 0, 6, 0.5f), 1.0f) << "the last position lies outside A";
    EXPECT_FLOAT_EQ (maxScaledDifference (a, 0, 0, b, 0, 0, 0, 0.5f), 0.0f);
}

TEST (FeatureMeasures, BitsAndGrid)
{
    EXPECT_EQ (popCount (0), 0);
    EXPECT_EQ (popCount (0xF0F0000000000001ull), 9);
    // The grid step is 0.25: 3.75 is 15 steps, and negative positions count too.
    EXPECT_TRUE (onSixteenthGrid (3.75));
    EXPECT_TRUE (onSixteenthGrid (-0.25));
    EXPECT_FALSE (onSixteenthGrid (0.1));
}
} // namespace
