// The loudness meter against libebur128 on the EBU Tech 3341 (loudness) and
// Tech 3342 (loudness range) test signals, generated here: 1 kHz stereo sines in
// segments of given length and level.

#include "plugins/ostrel/dsp/LufsMeter.h"

#include <ebur128.h>
#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct Segment
{
    double seconds;
    double levelDbfs; // per channel, -inf for silence is not needed by these signals
};

/** Interleaved stereo 1 kHz sine through the segments, phase continuous. */
std::vector<float> toneSegments (const std::vector<Segment>& segments, double fs, int repeats = 1)
{
    std::vector<float> out;
    double phase = 0.0;
    const double step = 2.0 * juce::MathConstants<double>::pi * 1000.0 / fs;
    for (int r = 0; r < repeats; ++r)
        for (const auto& s : segments)
        {
            const auto n = (size_t) std::llround (s.seconds * fs);
            const double a = std::pow (10.0, s.levelDbfs / 20.0);
            for (size_t i = 0; i < n; ++i)
            {
                const auto v = (float) (a * std::sin (phase));
                out.push_back (v);
                out.push_back (v);
                phase += step;
            }
        }
    return out;
}

struct Ebur128Deleter
{
    void operator() (ebur128_state* s) const { ebur128_destroy (&s); }
};

struct Comparison
{
    double worstMomentary = 0.0, worstShortTerm = 0.0;
    double integrated = 0.0, referenceIntegrated = 0.0;
    double range = 0.0, referenceRange = 0.0;
    double lastShortTerm = 0.0, lastMomentary = 0.0;
    int momentaryChecks = 0, shortTermChecks = 0;
};

/** Feeds both meters in 100-ms steps and compares the momentary and short-term
    readings after every step (once their windows are full), then the integrated
    loudness and the range at the end. */
Comparison compare (const std::vector<float>& interleaved, double fs)
{
    std::unique_ptr<ebur128_state, Ebur128Deleter> ref (
        ebur128_init (2, (unsigned long) fs, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA));
    LufsMeter meter;
    meter.prepare (fs);

    Comparison c;
    const size_t frames = interleaved.size() / 2;
    const auto step = (size_t) meter.getStepLength();
    for (size_t start = 0, steps = 0; start + step <= frames; start += step, ++steps)
    {
        for (size_t i = start; i < start + step; ++i)
            meter.process (interleaved[2 * i], interleaved[2 * i + 1]);
        ebur128_add_frames_float (ref.get(), interleaved.data() + 2 * start, step);

        double m = 0.0, s = 0.0;
        if (steps + 1 >= 4 && ebur128_loudness_momentary (ref.get(), &m) == EBUR128_SUCCESS && m > -70.0)
        {
            c.worstMomentary = std::max (c.worstMomentary, std::abs (meter.getMomentary() - m));
            c.lastMomentary = meter.getMomentary();
            ++c.momentaryChecks;
        }
        if (steps + 1 >= 30 && ebur128_loudness_shortterm (ref.get(), &s) == EBUR128_SUCCESS && s > -70.0)
        {
            c.worstShortTerm = std::max (c.worstShortTerm, std::abs (meter.getShortTerm() - s));
            c.lastShortTerm = meter.getShortTerm();
            ++c.shortTermChecks;
        }
    }
    ebur128_loudness_global (ref.get(), &c.referenceIntegrated);
    ebur128_loudness_range (ref.get(), &c.referenceRange);
    c.integrated = meter.getIntegrated();
    c.range = meter.getLoudnessRange();
    return c;
}

struct LoudnessCase
{
    const char* name;
    std::vector<Segment> segments;
    int repeats;
    double expectedIntegrated;     // the test signal's stated value (NaN: none stated)
    double expectedRange;          // likewise, in LU
    double expectedShortTerm;      // constant short-term value after 3 s (NaN: none)
    double expectedMomentary;      // constant momentary value after 0.4 s (NaN: none)
};

constexpr double none = std::numeric_limits<double>::quiet_NaN();

std::vector<LoudnessCase> loudnessCases()
{
    return {
        // Tech 3341
        { "3341-1 -23 dBFS", { { 20.0, -23.0 } }, 1, -23.0, none, -23.0, -23.0 },
        { "3341-2 -33 dBFS", { { 20.0, -33.0 } }, 1, -33.0, none, -33.0, -33.0 },
        { "3341-3 relative gate", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, 1, -23.0, none, none, none },
        { "3341-4 both gates", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, 1, -23.0, none, none, none },
        { "3341-5 mixed levels", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, 1, -23.0, none, none, none },
        { "3341-9 short-term bursts", { { 1.34, -20.0 }, { 1.66, -30.0 } }, 5, none, none, -23.0, none },
        { "3341-12 momentary bursts", { { 0.18, -20.0 }, { 0.22, -30.0 } }, 25, none, none, none, -23.0 },
        // Tech 3342
        { "3342-1 range 10", { { 20.0, -20.0 }, { 20.0, -30.0 } }, 1, none, 10.0, none, none },
        { "3342-2 range 5", { { 20.0, -20.0 }, { 20.0, -15.0 } }, 1, none, 5.0, none, none },
        { "3342-3 range 20", { { 20.0, -40.0 }, { 20.0, -20.0 } }, 1, none, 20.0, none, none },
        { "3342-4 range 15", { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, 1, none, 15.0, none, none },
    };
}

using Case = std::tuple<size_t, double>;
class Loudness : public ::testing::TestWithParam<Case> {};
} // namespace

TEST_P (Loudness, AgreesWithLibebur128WithinATenthOfALoudnessUnit)
{
    const auto cases = loudnessCases();
    const auto& lc = cases[std::get<0> (GetParam())];
    const double fs = std::get<1> (GetParam());
    const auto c = compare (toneSegments (lc.segments, fs, lc.repeats), fs);

    ASSERT_GT (c.momentaryChecks, 0) << lc.name;
    EXPECT_LE (c.worstMomentary, 0.1) << lc.name;
    if (c.shortTermChecks > 0)
    {
        EXPECT_LE (c.worstShortTerm, 0.1) << lc.name;
    }
    EXPECT_NEAR (c.integrated, c.referenceIntegrated, 0.1) << lc.name;
    EXPECT_NEAR (c.range, c.referenceRange, 0.1) << lc.name;

    // The signals' own stated values (EBU tolerance is 0.1 LU / 1 LU for the range).
    if (! std::isnan (lc.expectedIntegrated))
    {
            EXPECT_NEAR (c.integrated, lc.expectedIntegrated, 0.1) << lc.name;
    }
    if (! std::isnan (lc.expectedRange))
    {
            EXPECT_NEAR (c.range, lc.expectedRange, 1.0) << lc.name;
    }
    if (! std::isnan (lc.expectedShortTerm))
    {
            EXPECT_NEAR (c.lastShortTerm, lc.expectedShortTerm, 0.1) << lc.name;
    }
    if (! std::isnan (lc.expectedMomentary))
    {
            EXPECT_NEAR (c.lastMomentary, lc.expectedMomentary, 0.1) << lc.name;
    }
}

// Every signal at 48 kHz; at 44.1 kHz (where the filters are derived, not the
// standard's table) the gating, short-term, momentary and one range case.
INSTANTIATE_TEST_SUITE_P (Meter, Loudness,
    ::testing::Values (Case { 0, 48000.0 }, Case { 1, 48000.0 }, Case { 2, 48000.0 }, Case { 3, 48000.0 }, Case { 4, 48000.0 }, Case { 5, 48000.0 }, Case { 6, 48000.0 }, Case { 7, 48000.0 }, Case { 8, 48000.0 }, Case { 9, 48000.0 }, Case { 10, 48000.0 }, Case { 3, 44100.0 }, Case { 5, 44100.0 }, Case { 6, 44100.0 }, Case { 7, 44100.0 }),
    [] (const auto& info) {
        return "case" + std::to_string (std::get<0> (info.param)) + "_" + std::to_string ((int) std::get<1> (info.param));
    });

TEST (Meter, NoReadingsForTheFirst400MillisecondsOrForSilence)
{
    LufsMeter meter;
    meter.prepare (48000.0);
    const auto tone = toneSegments ({ { 0.4, -6.0 } }, 48000.0);
    for (int i = 0; i < 3 * 4800; ++i)
        meter.process (tone[2 * (size_t) i], tone[2 * (size_t) i + 1]);
    EXPECT_EQ (meter.getMomentary(), LufsMeter::noReading);
    EXPECT_EQ (meter.getShortTerm(), LufsMeter::noReading);
    EXPECT_EQ (meter.getIntegrated(), LufsMeter::noReading);
    for (int i = 3 * 4800; i < 4 * 4800; ++i)
        meter.process (tone[2 * (size_t) i], tone[2 * (size_t) i + 1]);
    EXPECT_NEAR (meter.getMomentary(), -6.0f, 0.05f);

    meter.reset();
    for (int i = 0; i < 48000 * 2; ++i)
        meter.process (0.0f, 0.0f);
    EXPECT_EQ (meter.getMomentary(), LufsMeter::noReading);
    EXPECT_EQ (meter.getIntegrated(), LufsMeter::noReading);
}

TEST (Meter, OneChannelReadsThreeLoudnessUnitsLess)
{
    const auto both = toneSegments ({ { 5.0, -20.0 } }, 48000.0);
    LufsMeter stereo, mono;
    stereo.prepare (48000.0);
    mono.prepare (48000.0);
    for (size_t i = 0; i + 1 < both.size(); i += 2)
    {
        stereo.process (both[i], both[i + 1]);
        mono.process (both[i], 0.0f);
    }
    EXPECT_NEAR (stereo.getIntegrated(), -20.0f, 0.05f);
    EXPECT_NEAR (mono.getIntegrated(), -23.01f, 0.05f);
}
