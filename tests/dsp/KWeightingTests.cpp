// The K-weighting against the recommendation: at 48 kHz its two sections must
// be the tabulated ones, at the other rates its response must be theirs, and a
// 1-kHz tone must gain the 0.691 dB that the loudness formula takes back off.

#include "dsp/KWeighting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using tolva::dsp::BiquadCoefficients;
using tolva::dsp::KWeighting;
constexpr double pi = 3.14159265358979323846;

// The tabulated 48-kHz coefficients: the head's shelf, then the RLB high-pass.
const BiquadCoefficients tableShelf { 1.53512485958697, -2.69169618940638, 1.19839281085285,
                                      -1.69065929318241, 0.73248077421585 };
const BiquadCoefficients tableHighPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

double tableResponseDb (double frequency)
{
    return tableShelf.magnitudeDbAt (48000.0, frequency) + tableHighPass.magnitudeDbAt (48000.0, frequency);
}

class KWeightingRates : public ::testing::TestWithParam<double> {};
} // namespace

TEST (KWeighting, At48kHzItsSectionsAreTheTabulatedOnes)
{
    const auto shelf = KWeighting::shelfCoefficients (48000.0);
    const auto highPass = KWeighting::highPassCoefficients (48000.0);
    const double* ours[] = { &shelf.b0, &shelf.b1, &shelf.b2, &shelf.a1, &shelf.a2,
                             &highPass.b0, &highPass.b1, &highPass.b2, &highPass.a1, &highPass.a2 };
    const double* table[] = { &tableShelf.b0, &tableShelf.b1, &tableShelf.b2, &tableShelf.a1, &tableShelf.a2,
                              &tableHighPass.b0, &tableHighPass.b1, &tableHighPass.b2, &tableHighPass.a1, &tableHighPass.a2 };
    for (size_t i = 0; i < 10; ++i)
        EXPECT_NEAR (*ours[i], *table[i], 1.0e-10) << "coefficient " << i;
}

TEST_P (KWeightingRates, MeasuresTheTabulatedResponse)
{
    const double fs = GetParam();
    KWeighting weighting;
    weighting.prepare ({ fs, 512, 2 });

    // Up to 10 kHz the bilinear transform bends the response of either rate by
    // less than 0.05 dB; 1 kHz is where the formula's -0.691 comes from.
    for (double f : { 20.0, 40.0, 100.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
    {
        double inSquares = 0.0, outSquares = 0.0;
        const int settle = (int) fs, measure = (int) fs;
        for (int i = 0; i < settle + measure; ++i)
        {
            const double x = std::sin (2.0 * pi * f * i / fs);
            const double y = weighting.processSample (1, x);
            if (i >= settle)
            {
                inSquares += x * x;
                outSquares += y * y;
            }
        }
        weighting.reset();
        EXPECT_NEAR (10.0 * std::log10 (outSquares / inSquares), tableResponseDb (f), 0.05) << "at " << f << " Hz";
    }

    EXPECT_NEAR (KWeighting::magnitudeDbAt (fs, 1000.0), 0.691, 0.015);
}

INSTANTIATE_TEST_SUITE_P (KWeighting, KWeightingRates, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param); });
