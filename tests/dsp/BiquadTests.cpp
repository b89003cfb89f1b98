// The shared biquad measured by running sines through it, against the analogue
// prototypes its cookbook designs are the prewarped bilinear transforms of: at
// every frequency f the digital filter must have the prototype's gain at
// tan(pi f / fs) / tan(pi f0 / fs).

#include "dsp/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>

namespace
{
using tolva::dsp::Biquad;
using tolva::dsp::BiquadCoefficients;
constexpr double pi = 3.14159265358979323846;
using Complex = std::complex<double>;

struct BiquadCase
{
    const char* name;
    std::function<BiquadCoefficients (double fs, double f0, double q, double gainDb)> design;
    std::function<Complex (Complex s, double q, double a)> prototype; // a = 10^(gain/40)
    double gainDb;
};

const std::vector<BiquadCase>& biquadCases()
{
    static const std::vector<BiquadCase> cases {
        { "lowPass", [] (double fs, double f, double q, double) { return BiquadCoefficients::lowPass (fs, f, q); },
          [] (Complex s, double q, double) { return 1.0 / (s * s + s / q + 1.0); }, 0.0 },
        { "highPass", [] (double fs, double f, double q, double) { return BiquadCoefficients::highPass (fs, f, q); },
          [] (Complex s, double q, double) { return s * s / (s * s + s / q + 1.0); }, 0.0 },
        { "bandPass", [] (double fs, double f, double q, double) { return BiquadCoefficients::bandPass (fs, f, q); },
          [] (Complex s, double q, double) { return (s / q) / (s * s + s / q + 1.0); }, 0.0 },
        { "notch", [] (double fs, double f, double q, double) { return BiquadCoefficients::notch (fs, f, q); },
          [] (Complex s, double q, double) { return (s * s + 1.0) / (s * s + s / q + 1.0); }, 0.0 },
        { "peaking", [] (double fs, double f, double q, double g) { return BiquadCoefficients::peaking (fs, f, q, g); },
          [] (Complex s, double q, double a) { return (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0); }, 9.0 },
        { "lowShelf", [] (double fs, double f, double q, double g) { return BiquadCoefficients::lowShelf (fs, f, q, g); },
          [] (Complex s, double q, double a) {
              return a * (s * s + std::sqrt (a) / q * s + a) / (a * s * s + std::sqrt (a) / q * s + 1.0); }, -7.5 },
        { "highShelf", [] (double fs, double f, double q, double g) { return BiquadCoefficients::highShelf (fs, f, q, g); },
          [] (Complex s, double q, double a) {
              return a * (a * s * s + std::sqrt (a) / q * s + 1.0) / (s * s + std::sqrt (a) / q * s + a); }, 6.0 },
    };
    return cases;
}

/** The gain in dB of a sine at `frequency` through the filter, measured once the
    start has died away. */
double measuredGainDb (const BiquadCoefficients& c, double fs, double frequency)
{
    Biquad filter;
    filter.setCoefficients (c);
    const int settle = (int) fs, measure = (int) fs;
    double inSquares = 0.0, outSquares = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double x = std::sin (2.0 * pi * frequency * i / fs);
        const double y = filter.processSample (x);
        if (i >= settle)
        {
            inSquares += x * x;
            outSquares += y * y;
        }
    }
    return 10.0 * std::log10 (outSquares / inSquares);
}

using BiquadParam = std::tuple<size_t, double>;
class BiquadDesigns : public ::testing::TestWithParam<BiquadParam> {};
} // namespace

TEST_P (BiquadDesigns, RunAsTheirPrewarpedAnaloguePrototypes)
{
    const auto& tc = biquadCases()[std::get<0> (GetParam())];
    const double fs = std::get<1> (GetParam());
    const double f0 = 1000.0, q = 0.9;
    const double a = std::pow (10.0, tc.gainDb / 40.0);
    const auto c = tc.design (fs, f0, q, tc.gainDb);

    for (double f : { 50.0, 300.0, 700.0, 1000.0, 1500.0, 4000.0, 12000.0 })
    {
        const Complex s (0.0, std::tan (pi * f / fs) / std::tan (pi * f0 / fs));
        const double expectedDb = 20.0 * std::log10 (std::max (std::abs (tc.prototype (s, q, a)), 1.0e-20));
        if (expectedDb < -200.0)
        {
            // A notch's own frequency: gone, to the rounding of the sums.
            EXPECT_LT (measuredGainDb (c, fs, f), -100.0) << "at " << f << " Hz";
            EXPECT_LT (c.magnitudeDbAt (fs, f), -200.0) << "at " << f << " Hz";
            continue;
        }
        EXPECT_NEAR (measuredGainDb (c, fs, f), expectedDb, 0.02) << "at " << f << " Hz";
        EXPECT_NEAR (c.magnitudeDbAt (fs, f), expectedDb, 1.0e-6) << "at " << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Biquad, BiquadDesigns,
    ::testing::Combine (::testing::Range<size_t> (0, 7), ::testing::Values (44100.0, 48000.0, 96000.0)),
    [] (const auto& info) {
        return std::string (biquadCases()[std::get<0> (info.param)].name) + "_" + std::to_string ((int) std::get<1> (info.param));
    });

TEST (Biquad, ResetForgetsWhatItHeard)
{
    Biquad filter;
    filter.setCoefficients (BiquadCoefficients::lowPass (48000.0, 200.0, 0.7071));
    const double first = filter.processSample (1.0);
    for (int i = 0; i < 100; ++i)
        filter.processSample (0.7);
    filter.reset();
    EXPECT_EQ (filter.processSample (1.0), first);
}
