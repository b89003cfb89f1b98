// The shared trapezoidal state-variable filter against its analogue prototype:
// at every frequency f its three outputs must have the prototype's complex
// response at the pre-warped frequency tan(pi f / fs) / tan(pi fc / fs). The
// response is read off the filter's own impulse response (a DFT at f), so
// phase errors count as well as gain errors.

#include "dsp/StateVariableFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
using Complex = std::complex<double>;
using Svf = tolva::dsp::StateVariableFilter<double>;

enum class Output { lowPass, bandPass, highPass };

/** The prototype written out: 1, s, s^2 over s^2 + k s + 1. */
Complex prototype (Output output, Complex s, double k)
{
    const Complex numerator = output == Output::lowPass ? Complex (1.0) : output == Output::bandPass ? s : s * s;
    return numerator / (s * s + k * s + 1.0);
}

/** The response of one output at f, from the DFT of 4 s of impulse response
    (long enough for the sharpest case to die away below double's rounding). */
template <typename Sample>
Complex measuredResponse (Output output, double fs, double fc, double k, double f)
{
    tolva::dsp::StateVariableFilter<Sample> filter;
    const auto c = tolva::dsp::SvfCoefficients<Sample>::make (tolva::dsp::SvfCoefficients<Sample>::warp (fc, fs), (Sample) k);
    Complex sum = 0.0;
    const int n = (int) (4.0 * fs);
    for (int i = 0; i < n; ++i)
    {
        const auto y = filter.processSample (i == 0 ? Sample (1) : Sample (0), c);
        const double v = output == Output::lowPass ? y.lowPass : output == Output::bandPass ? y.bandPass : y.highPass;
        sum += v * std::polar (1.0, -2.0 * pi * f * i / fs);
    }
    return sum;
}

struct SvfCase
{
    const char* name;
    Output output;
    double k;
};

const SvfCase svfCases[] = {
    { "lowPassButterworth", Output::lowPass, std::sqrt (2.0) },
    { "lowPassResonant", Output::lowPass, 0.1 },
    { "bandPass", Output::bandPass, 0.5 },
    { "highPass", Output::highPass, 1.0 },
    { "highPassResonant", Output::highPass, 0.2 },
};

class SvfResponses : public ::testing::TestWithParam<std::tuple<size_t, double>> {};
} // namespace

TEST_P (SvfResponses, AreTheirPrewarpedAnaloguePrototypes)
{
    const auto& tc = svfCases[std::get<0> (GetParam())];
    const double fs = std::get<1> (GetParam()), fc = 1000.0;
    const double g = std::tan (pi * fc / fs);

    for (double f : { 50.0, 400.0, 900.0, 1000.0, 1200.0, 5000.0, 18000.0 })
    {
        const Complex expected = prototype (tc.output, Complex (0.0, std::tan (pi * f / fs) / g), tc.k);
        const Complex measured = measuredResponse<double> (tc.output, fs, fc, tc.k, f);
        EXPECT_LT (std::abs (measured - expected), 1.0e-9 * std::max (1.0, std::abs (expected))) << "at " << f << " Hz";

        // The response it gives out for drawings is the same prototype.
        const auto told = Svf::responseAt (g, tc.k, fs, f);
        const Complex toldOutput = tc.output == Output::lowPass ? told.lowPass : tc.output == Output::bandPass ? told.bandPass : told.highPass;
        EXPECT_LT (std::abs (toldOutput - expected), 1.0e-12 * std::max (1.0, std::abs (expected))) << "told, at " << f << " Hz";

        // In float it plays the same, to float's rounding.
        const Complex inFloat = measuredResponse<float> (tc.output, fs, fc, tc.k, f);
        EXPECT_LT (std::abs (inFloat - expected), 2.0e-3 * std::max (1.0, std::abs (expected))) << "in float, at " << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (StateVariableFilter, SvfResponses,
    ::testing::Combine (::testing::Range<size_t> (0, std::size (svfCases)), ::testing::Values (44100.0, 48000.0, 96000.0)),
    [] (const auto& info) {
        return std::string (svfCases[std::get<0> (info.param)].name) + "_" + std::to_string ((int) std::get<1> (info.param));
    });

TEST (StateVariableFilter, ResetForgetsWhatItHeardAndEqualStatesPlayAlike)
{
    const auto c = tolva::dsp::SvfCoefficients<float>::make (tolva::dsp::SvfCoefficients<float>::warp (300.0, 48000.0), 0.3f);
    tolva::dsp::StateVariableFilter<float> a, b;
    const float first = a.processSample (1.0f, c).lowPass;
    for (int i = 0; i < 100; ++i)
        a.processSample (0.7f, c);
    EXPECT_FALSE (a == b);
    a.reset();
    EXPECT_TRUE (a == b);
    EXPECT_EQ (a.processSample (1.0f, c).lowPass, first);
}
