// The shifting engine on its own: the transforms, the exact identity path, a
// whole-octave move of a bin-centred sine, and the glide law.

#include "plugins/kelvor/dsp/KelvorShifter.h"
#include "tests/kelvor/KelvorTesting.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

TEST (KelvorFft, MatchesTheDefiningSumAndInvertsItself)
{
    // Three powers of two, each with its own seed, so a failure repeats with the same input.
    for (int n : { 8, 64, 512 })
    {
        KelvorFft fft;
        fft.prepare (n);
        juce::Random random (n);
        std::vector<std::complex<double>> x ((size_t) n);
        for (auto& v : x)
            v = { random.nextDouble() - 0.5, random.nextDouble() - 0.5 };

        auto y = x;
        fft.perform (y.data(), false);
        // The defining sum takes n steps for each bin, so the larger sizes check sixteen bins
        // spread evenly. For 64 the step is 4 and for 512 it is 32; for 8 the division gives 0,
        // and std::max holds the step at 1 so that the loop still advances.
        for (int k = 0; k < n; k += std::max (1, n / 16))
        {
            std::complex<double> sum;
            for (int i = 0; i < n; ++i)
                sum += x[(size_t) i] * std::polar (1.0, -2.0 * pi * k * i / n);
            EXPECT_NEAR (std::abs (y[(size_t) k] - sum), 0.0, 1e-9) << "n " << n << " bin " << k;
        }

        // Runs in place over the forward result and is compared with x without dividing by n, so
        // the inverse has to carry the 1/n scale itself.
        fft.perform (y.data(), true);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR (std::abs (y[(size_t) i] - x[(size_t) i]), 0.0, 1e-12);
    }
}

// The real transform against the defining sum over every bin 0..N/2, and its
// inverse against the input, for real signals of several sizes (4 is the
// smallest: a half transform of two). The inverse ignores the imaginary parts
// of bins 0 and N/2, which a real signal's spectrum does not have.
TEST (KelvorRealFft, MatchesTheDefiningSumAndInvertsItself)
{
    for (int n : { 4, 8, 64, 1024 })
    {
        KelvorRealFft fft;
        fft.prepare (n);
        juce::Random random (n + 1);
        std::vector<double> x ((size_t) n);
        for (auto& v : x)
            v = random.nextDouble() - 0.5;

        std::vector<std::complex<double>> bins ((size_t) (n / 2 + 1));
        fft.forward (x.data(), bins.data());
        double worst = 0.0;
        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> sum;
            for (int i = 0; i < n; ++i)
                sum += x[(size_t) i] * std::polar (1.0, -2.0 * pi * k * i / n);
            worst = std::max (worst, std::abs (bins[(size_t) k] - sum));
        }
        EXPECT_LT (worst, 1e-10) << "n " << n;

        // Planted only after the forward check has read the bins. An inverse that let either value
        // in would miss the input by far more than the 1e-13 allowed below.
        bins.front().imag (5.0);
        bins.back().imag (-3.0);
        // Filled with 99 so that a sample the inverse leaves unwritten shows up as an error of
        // about 99.
        std::vector<double> back ((size_t) n, 99.0);
        fft.inverse (bins.data(), back.data());
        worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (back[(size_t) i] - x[(size_t) i]));
        EXPECT_LT (worst, 1e-13) << "n " << n;
    }
}

TEST (KelvorShifter, UnityRatiosGiveTheInputExactlyOneFrameLate)
{
    struct Case { int n, overlap; };
    for (auto c : { Case { 512, 4 }, Case { 1024, 4 }, Case { 2048, 8 } })
    {
        KelvorChannelShifter s;
        s.prepare (c.n, c.overlap, 48000.0);
        s.setTargets (1.0, 1.0, true, true, 0, 0.0);
        // Six frames of noise: the first frame of output must be silence, which leaves five to
        // compare with the input.
        const auto noise = testsignals::whiteNoise (c.n * 6, 0.5f, 1, 3);
        double worst = 0.0;
        for (int i = 0; i < noise.getNumSamples(); ++i)
        {
            const float y = s.processSample (noise.getSample (0, i));
            // The delay is exactly n samples. At 512, output 512 answers input 0, and outputs 0 to
            // 511 are zero.
            const float expected = i >= c.n ? noise.getSample (0, i - c.n) : 0.0f;
            worst = std::max (worst, (double) std::abs (y - expected));
        }
        EXPECT_LT (worst, 1e-5) << "N " << c.n;
    }
}

TEST (KelvorShifter, AnOctaveUpMovesABinCentredSineToTwiceItsBinWithItsAmplitude)
{
    constexpr int n = 1024, k = 20;
    // Bin 20 of 1024 at 48 kHz is 937.5 Hz, so the octave falls on bin 40, 1875 Hz, also a bin
    // centre.
    const double hz = 48000.0 * k / n;
    KelvorChannelShifter s;
    s.prepare (n, 4, 48000.0);
    s.setTargets (2.0, 1.0, false, false, 0, 0.0);

    const int length = n * 24;
    const auto in = testsignals::sine (hz, 48000.0, length, 0.5f);
    juce::AudioBuffer<float> out (1, length);
    for (int i = 0; i < length; ++i)
        out.setSample (0, i, s.processSample (in.getSample (0, i)));

    // Measures after four frames of run-in and stops four frames before the end. The 16384 samples
    // hold 320 whole cycles of the input tone and 640 of its octave.
    const int start = n * 4, span = n * 16;
    EXPECT_NEAR (kelvortest::amplitudeAt (out, 0, start, span, 2.0 * hz), 0.5, 0.02);
    // What is left at the old pitch must stay under a hundredth of the input's 0.5.
    EXPECT_LT (kelvortest::amplitudeAt (out, 0, start, span, hz), 0.005);
}

TEST (KelvorShifter, GlideFollowsTheLogOfTheRatioOncePerHop)
{
    // The hop is the frame size over the overlap given to prepare, 1024 / 4. It has to follow if
    // either changes, because the loops below count frames in hops.
    constexpr int n = 1024, hop = 256;
    KelvorChannelShifter s;
    s.prepare (n, 4, 48000.0);
    s.setTargets (1.0, 1.0, false, false, 0, 100.0);
    for (int i = 0; i < hop; ++i)
        s.processSample (0.0f); // the first frame takes the targets at once
    ASSERT_DOUBLE_EQ (s.getCurrentPitchRatio(), 1.0);

    s.setTargets (2.0, 1.0, false, false, 0, 100.0);
    // The share of the remaining distance covered in each hop, for a time constant of 100 ms or
    // 4800 samples: 1 - exp(-256 / 4800), about 0.0519. The first frame takes the log from 0 to
    // about 0.036, a ratio of 1.037; after ten frames the ratio is about 1.33, still well short of
    // 2.
    const double a = 1.0 - std::exp (-hop / (0.1 * 48000.0));
    double expectedLog = 0.0;
    for (int frame = 1; frame <= 10; ++frame)
    {
        // Silence is enough, since the glide moves with the frames and not with the signal.
        for (int i = 0; i < hop; ++i)
            s.processSample (0.0f);
        expectedLog += (std::log (2.0) - expectedLog) * a;
        EXPECT_NEAR (std::log (s.getCurrentPitchRatio()), expectedLog, 1e-12) << "frame " << frame;
    }

    s.setTargets (0.5, 1.0, false, false, 0, 0.5); // 0.5 ms or less: the ratio jumps
    for (int i = 0; i < hop; ++i)
        s.processSample (0.0f);
    EXPECT_DOUBLE_EQ (s.getCurrentPitchRatio(), 0.5);
}
} // namespace
