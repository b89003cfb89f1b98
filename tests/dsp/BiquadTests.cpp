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
#include <vector>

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
        // The slope shelves are the Q shelves at 1/Q = sqrt ((A + 1/A) (1/S - 1) + 2);
        // the case's q stands for the slope here.
        { "lowShelfSlope", [] (double fs, double f, double slope, double g) { return BiquadCoefficients::lowShelfSlope (fs, f, slope, g); },
          [] (Complex s, double slope, double a) {
              const double q = 1.0 / std::sqrt ((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
              return a * (s * s + std::sqrt (a) / q * s + a) / (a * s * s + std::sqrt (a) / q * s + 1.0); }, 8.0 },
        { "highShelfSlope", [] (double fs, double f, double slope, double g) { return BiquadCoefficients::highShelfSlope (fs, f, slope, g); },
          [] (Complex s, double slope, double a) {
              const double q = 1.0 / std::sqrt ((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
              return a * (a * s * s + std::sqrt (a) / q * s + 1.0) / (s * s + std::sqrt (a) / q * s + a); }, -9.0 },
        { "lowPassByTangent", [] (double fs, double f, double q, double) { return BiquadCoefficients::lowPassByTangent (fs, f, q); },
          [] (Complex s, double q, double) { return 1.0 / (s * s + s / q + 1.0); }, 0.0 },
        { "highPassByTangent", [] (double fs, double f, double q, double) { return BiquadCoefficients::highPassByTangent (fs, f, q); },
          [] (Complex s, double q, double) { return s * s / (s * s + s / q + 1.0); }, 0.0 },
    };
    return cases;
}

/** The gain in dB of a sine at `frequency` through the filter (a section in
    `Sample`), measured once the start has died away. */
template <typename Sample = double>
double measuredGainDb (const BiquadCoefficients& c, double fs, double frequency)
{
    tolva::dsp::BasicBiquad<Sample> filter;
    filter.setCoefficients (c);
    const int settle = (int) fs, measure = (int) fs;
    double inSquares = 0.0, outSquares = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double x = (Sample) std::sin (2.0 * pi * frequency * i / fs);
        const double y = filter.processSample ((Sample) x);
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
        // In float, above the float's rounding noise (which 50 Hz at 96 kHz
        // reaches in a shelf or a notch), and the response of the rounded
        // coefficients is what the float section plays.
        if (f < 100.0 || expectedDb < -40.0)
            continue;
        tolva::dsp::BasicBiquad<float> rounded;
        rounded.setCoefficients (c);
        const double roundedDb = 20.0 * std::log10 (std::abs (rounded.responseAt (fs, f)));
        EXPECT_NEAR (measuredGainDb<float> (c, fs, f), expectedDb, 0.05) << "in float at " << f << " Hz";
        EXPECT_NEAR (measuredGainDb<float> (c, fs, f), roundedDb, 0.02) << "in float at " << f << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Biquad, BiquadDesigns,
    ::testing::Combine (::testing::Range<size_t> (0, 11), ::testing::Values (44100.0, 48000.0, 96000.0)),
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

namespace
{
/** A reproducible signal of floats between -0.5 and 0.5. */
std::vector<float> noise (int n)
{
    std::vector<float> x ((size_t) n);
    unsigned state = 12345u;
    for (auto& v : x)
    {
        state = state * 1664525u + 1013904223u;
        v = (float) ((state >> 8) * (1.0 / 16777216.0) - 0.5);
    }
    return x;
}
} // namespace

TEST (GlidingBiquad, StandingStillItIsThePlainSectionInDouble)
{
    const auto design = BiquadCoefficients::peaking (48000.0, 800.0, 1.2, 7.0);
    tolva::dsp::GlidingBiquad gliding;
    gliding.setTarget (design, true);
    gliding.arrive();
    Biquad plain;
    plain.setCoefficients (design);
    auto x = noise (3000);
    auto y = x;
    for (int start = 0; start < 3000; start += 300)
        gliding.process (y.data() + start, 300);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], (float) plain.processSample (x[i])) << "at " << i;
}

TEST (GlidingBiquad, AGlideMovesSampleBySampleWithoutAStepAndEndsOnItsTarget)
{
    // A steady input through a high shelf raised by 18 dB along one block (its
    // gain at DC stays 1): a jump to the new design at once clicks (its b0
    // meets the old state), the glide moves in steps far smaller, and from
    // the block's end runs exactly as a section set to the target would.
    const double fs = 48000.0;
    const auto from = BiquadCoefficients::highShelf (fs, 3000.0, 0.7071, 0.0);
    const auto to = BiquadCoefficients::highShelf (fs, 3000.0, 0.7071, 18.0);
    const auto largestStep = [&] (int blockLength) {
        tolva::dsp::GlidingBiquad section;
        section.setTarget (from, true);
        section.arrive();
        std::vector<float> y (4096, 0.25f);
        section.process (y.data(), 1024); // settled at 0 dB
        section.setTarget (to, true);
        section.process (y.data() + 1024, blockLength);
        EXPECT_FALSE (section.gliding());
        float step = 0.0f;
        for (int i = 1024; i < 1024 + blockLength; ++i)
            step = std::max (step, std::abs (y[(size_t) i] - y[(size_t) i - 1]));
        // From here as the plain section with the target's design would go on.
        Biquad plain;
        plain.setCoefficients (to);
        plain.z1 = section.z1;
        plain.z2 = section.z2;
        auto rest = y;
        section.process (rest.data() + 1024 + blockLength, 512);
        for (int i = 1024 + blockLength; i < 1024 + blockLength + 512; ++i)
            EXPECT_EQ (rest[(size_t) i], (float) plain.processSample (0.25)) << "at " << i;
        return step;
    };
    const float glided = largestStep (512), jumped = largestStep (1);
    EXPECT_GT (jumped, 1.0f);
    EXPECT_LT (glided, jumped / 50.0f);
}

TEST (GlidingBiquad, AnOffSectionPassesTheSignalAndForgetsItsState)
{
    tolva::dsp::GlidingBiquad section;
    const auto design = BiquadCoefficients::highPass (48000.0, 2000.0, 0.7071);
    section.setTarget (design, true);
    section.arrive();
    auto y = noise (600);
    section.process (y.data(), 600);
    EXPECT_NE (section.z1, 0.0);
    section.setTarget (design, false);
    auto x = noise (600), off = x;
    section.process (off.data(), 600);
    EXPECT_EQ (off, x);
    EXPECT_EQ (section.z1, 0.0);
    EXPECT_EQ (section.z2, 0.0);
}

TEST (GlidingBiquad, ToldToRunAnOffSectionPlaysOutWhatItsStateHolds)
{
    // Glided to the pass-through design, the state still holds the old
    // design's last sums: told to run, the next block hears them out over two
    // samples (and then the input alone); not told, they are dropped.
    for (const bool run : { false, true })
    {
        tolva::dsp::GlidingBiquad section;
        section.setTarget (BiquadCoefficients::peaking (48000.0, 500.0, 1.0, -8.0), true);
        section.arrive();
        auto y = noise (700);
        section.process (y.data(), 600);
        section.setTarget ({}, false);
        section.process (y.data() + 600, 100);
        const double held = section.z1;
        ASSERT_NE (held, 0.0);
        section.setTarget ({}, false, run);
        auto x = noise (64), out = x;
        section.process (out.data(), 64);
        EXPECT_EQ (out[0], run ? (float) ((double) x[0] + held) : x[0]);
        EXPECT_EQ (std::vector<float> (out.begin() + 2, out.end()), std::vector<float> (x.begin() + 2, x.end()));
        EXPECT_EQ (section.z1, 0.0);
    }
}

TEST (GlidingBiquad, ABandSwitchedOffAndOnEveryFewSamplesStaysWithinItsBoost)
{
    // A host that automates every sample may flip a band between 0 dB (the
    // pass-through, off) and a gain every few samples while its frequency
    // moves. Each switch on must start the design afresh: one that inherits
    // what the pass-through holds rings up with each flip until it overflows.
    struct Case { const char* name; int type; double frequency, q, gainDb; };
    const Case cases[] = { { "a cut at 700 Hz", 1, 700.0, 2.0, -8.0 },
                           { "a narrow cut at 5 kHz", 1, 5000.0, 20.0, -15.0 },
                           { "a bass shelf up", 0, 100.0, 0.0, 15.0 },
                           { "a treble shelf down", 2, 8000.0, 0.0, -15.0 } };
    const double fs = 48000.0;
    const auto design = [&] (const Case& c, double frequency, bool on) -> BiquadCoefficients {
        if (! on)
            return {};
        if (c.type == 0)
            return BiquadCoefficients::lowShelfSlope (fs, frequency, 0.8, c.gainDb);
        if (c.type == 2)
            return BiquadCoefficients::highShelfSlope (fs, frequency, 0.8, c.gainDb);
        return BiquadCoefficients::peaking (fs, frequency, c.q, c.gainDb);
    };
    const auto x = noise (24000);
    for (const auto& c : cases)
        for (const int period : { 3, 7, 20 })
            for (const int block : { 1, 2 })
            {
                tolva::dsp::GlidingBiquad section;
                auto y = x;
                for (int start = 0, step = 0; start < (int) y.size(); start += block, ++step)
                {
                    const bool on = step % period != 0;
                    section.setTarget (design (c, c.frequency * std::pow (2.0, std::sin (start / fs * 3.0)), on), on, true);
                    section.process (y.data() + start, block);
                }
                float peak = 0.0f;
                bool finite = true;
                for (const float v : y)
                {
                    finite = finite && std::isfinite (v);
                    peak = std::max (peak, std::abs (v));
                }
                // The input's peak is 0.5; the band's boost and 6 dB for its ringing.
                const float limit = 0.5f * (float) std::pow (10.0, (std::max (c.gainDb, 0.0) + 6.0) / 20.0);
                EXPECT_TRUE (finite && peak < limit) << c.name << ", off every " << period << " blocks of " << block
                                                     << ": peak " << peak << " against " << limit;
            }
}

TEST (GlidingBiquad, ComingOnAnOffSectionStartsFromSilenceAndPlaysOutWhatItOwedBesideIt)
{
    // What the pass-through's state holds it owes the next two samples; on
    // again, the design runs from silence and those two are added to its
    // output, in one block or across two.
    const auto design = BiquadCoefficients::peaking (48000.0, 300.0, 2.0, -8.0);
    for (const int block : { 1, 64 })
    {
        tolva::dsp::GlidingBiquad section, fresh;
        section.z1 = 0.3;
        section.z2 = -0.2;
        section.setTarget (design, true);
        fresh.setTarget (design, true);
        auto x = noise (128), y = x, expected = x;
        for (int start = 0; start < 128; start += block)
        {
            section.process (y.data() + start, block);
            fresh.process (expected.data() + start, block);
        }
        expected[0] = (float) (expected[0] + 0.3);
        expected[1] = (float) (expected[1] - 0.2);
        EXPECT_EQ (y, expected) << "blocks of " << block;
    }
}
