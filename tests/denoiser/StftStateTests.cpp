// The short-time transform of one channel: its window, scale and band layout,
// and that analysis followed by synthesis gives the input back 480 samples later.

#include "denoiser/StftState.h"
#include "denoiser/Status.h"
#include "DenoiserTesting.h"
#include <gtest/gtest.h>
#include <cmath>

using denoiser::Complex;
using denoiser::StftState;

TEST (StftState, WindowScaleAndBandsAreThoseOfTheDefinition)
{
    // 48 kHz, a transform of 960 samples, a hop of 480, 32 bands and at least 2 bins in a band.
    StftState s (48000, 960, 480, 32, 2);

    // sin(pi/2 * sin^2(pi * 0.5 / 960)) is about 4.2e-6, the first sample of the Vorbis window.
    EXPECT_NEAR (s.window[0], 4.2e-6f, 0.1e-6f);
    EXPECT_EQ (s.window[0], s.window[959]);
    EXPECT_EQ (s.window[479], 1.0f);
    EXPECT_EQ (s.window[480], 1.0f);

    for (std::size_t n = 0; n < 480; ++n)
    {
        // Squares one hop apart have to sum to 1. With the window applied in both directions, this
        // is what lets overlapping halves add up to the input.
        const double a = s.window[n], b = s.window[n + 480];
        EXPECT_NEAR (a * a + b * b, 1.0, 1e-7) << n;
    }

    EXPECT_EQ (s.wnorm, 1.0f / 960.0f);
    EXPECT_EQ (s.freqSize, 481u);

    // The widths add up to 481, so the bands cover each bin once.
    const std::vector<std::size_t> expected { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 5, 5, 7, 7, 8, 10, 12, 13, 15,
                                              18, 20, 24, 28, 31, 37, 42, 50, 56, 67 };
    EXPECT_EQ (s.erbWidths, expected);
    // Both states stay empty until their init calls, which the last test makes.
    EXPECT_TRUE (s.meanNormState.empty());
    EXPECT_TRUE (s.unitNormState.empty());
}

TEST (StftState, AnalysisThenSynthesisGivesTheInputBackFourHundredEightySamplesLater)
{
    StftState s (48000, 960, 480, 32, 2);
    // A whole number of hops, so the last step does not run past either buffer.
    const auto input = denoisertesting::testSignal (480 * 40);
    std::vector<float> output (input.size());
    std::vector<Complex> frame (481);

    for (std::size_t start = 0; start < input.size(); start += 480)
    {
        // One object does both directions and carries the overlap between hops, so the hops have
        // to come in order.
        s.analyse (input.data() + start, frame.data());
        s.synthesise (frame.data(), output.data() + start);
    }

    for (std::size_t i = 0; i < 480; ++i)
        ASSERT_NEAR (output[i], 0.0f, 1e-7f) << i;     // silence, to the transform's rounding

    double worst = 0.0;

    // Each output sample is compared with the input one hop earlier; the last 480 input samples
    // are still inside the transform and are not compared.
    for (std::size_t i = 480; i < output.size(); ++i)
        worst = std::max (worst, std::fabs (static_cast<double> (output[i]) - input[i - 480]));

    EXPECT_LT (worst, 2e-6);
}

TEST (StftState, ZerosGiveZerosAndTheImaginaryPartsOfDcAndNyquistAreDropped)
{
    StftState s (48000, 960, 480, 32, 2);
    // Output and spectrum start at non-zero values, so the zeros checked below must have been
    // written.
    std::vector<float> zeros (480, 0.0f), out (480, 1.0f);
    std::vector<Complex> frame (481, Complex (1.0f, 1.0f));
    s.analyse (zeros.data(), frame.data());

    for (const auto& bin : frame)
        ASSERT_EQ (bin, Complex {});

    s.synthesise (frame.data(), out.data());

    for (auto v : out)
        ASSERT_EQ (v, 0.0f);

    // A DC bin of 1 + 5i and a Nyquist bin of 0 + 3i: only the real DC part counts.
    StftState a (48000, 960, 480, 32, 2), b (48000, 960, 480, 32, 2);
    std::vector<Complex> withImag (481), plain (481);
    withImag[0] = Complex (1.0f, 5.0f);
    withImag[480] = Complex (0.0f, 3.0f);
    plain[0] = Complex (1.0f, 0.0f);
    std::vector<float> outA (480), outB (480);
    // Two separate objects, so no overlap from one call can reach the other.
    a.synthesise (withImag.data(), outA.data());
    b.synthesise (plain.data(), outB.data());
    EXPECT_EQ (outA, outB);
    EXPECT_NEAR (outA[479], 1.0f * a.window[479], 1e-6f);     // the unnormalised inverse: x[n] = Re X[0]
}

TEST (StftState, AHopLongerThanHalfTheTransformIsRefused)
{
    try
    {
        // 481 * 2 = 962 is just over 960, the smallest hop that breaks the rule.
        StftState s (48000, 960, 481, 32, 2);
        FAIL() << "built";
    }
    catch (const denoiser::Fatal& e)
    {
        EXPECT_STREQ (e.what(), "assertion failed: hop_size * 2 <= fft_size");
    }

    // A band count of zero has to be refused as well.
    EXPECT_THROW (denoiser::erbBandWidths (48000, 960, 0, 2), denoiser::Fatal);
}

TEST (StftState, TheNormalisationStatesStartAsRamps)
{
    StftState s (48000, 960, 480, 32, 2);
    s.initMeanNormState();
    // The number of bins is passed in here, while the mean state takes its size from the 32 bands.
    s.initUnitNormState (96);
    ASSERT_EQ (s.meanNormState.size(), 32u);
    ASSERT_EQ (s.unitNormState.size(), 96u);
    EXPECT_EQ (s.meanNormState.front(), -60.0f);
    // The first value is exact, but the last is reached by arithmetic and gets a small margin.
    EXPECT_NEAR (s.meanNormState.back(), -90.0f, 1e-4f);
    EXPECT_EQ (s.unitNormState.front(), 0.001f);
    EXPECT_NEAR (s.unitNormState.back(), 0.0001f, 1e-8f);
}
