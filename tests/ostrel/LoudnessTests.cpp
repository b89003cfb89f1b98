// Ostrel's loudness meter, as the plug-in publishes it for its editor, against
// libebur128 on the EBU Tech 3341 (loudness) and Tech 3342 (loudness range)
// test signals, generated here: 1 kHz stereo sines in segments of given length
// and level. The signals stay below the ceiling, so the plug-in's output is its
// input delayed; libebur128 measures that output.

#include "plugins/ostrel/OstrelProcessor.h"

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

/** Runs an Ostrel prepared at `fs` over the frames in 100-ms blocks and hands
    each block's output, interleaved, to `heard`. */
template <typename Heard>
void play (OstrelProcessor& ostrel, double fs, const std::vector<float>& interleaved, Heard&& heard)
{
    const auto step = (size_t) std::lround (0.1 * fs);
    juce::AudioBuffer<float> block (2, (int) step);
    juce::MidiBuffer midi;
    std::vector<float> out (2 * step);
    const size_t frames = interleaved.size() / 2;
    for (size_t start = 0; start + step <= frames; start += step)
    {
        for (size_t i = 0; i < step; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, (int) i, interleaved[2 * (start + i) + (size_t) c]);
        ostrel.processBlock (block, midi);
        for (size_t i = 0; i < step; ++i)
            for (int c = 0; c < 2; ++c)
                out[2 * i + (size_t) c] = block.getSample (c, (int) i);
        heard (out);
    }
}

/** Feeds Ostrel and libebur128 (with Ostrel's output) in 100-ms steps and
    compares the momentary and short-term readings after every step (once their
    windows are full), then the integrated loudness and the range at the end. */
Comparison compare (const std::vector<float>& interleaved, double fs)
{
    std::unique_ptr<ebur128_state, Ebur128Deleter> ref (
        ebur128_init (2, (unsigned long) fs, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA));
    OstrelProcessor ostrel;
    ostrel.prepareToPlay (fs, (int) std::lround (0.1 * fs));

    Comparison c;
    size_t steps = 0;
    play (ostrel, fs, interleaved, [&] (const std::vector<float>& out)
    {
        ebur128_add_frames_float (ref.get(), out.data(), out.size() / 2);
        ++steps;
        double m = 0.0, s = 0.0;
        if (steps >= 4 && ebur128_loudness_momentary (ref.get(), &m) == EBUR128_SUCCESS && m > -70.0)
        {
            c.worstMomentary = std::max (c.worstMomentary, std::abs (ostrel.momentaryLufs.load() - m));
            c.lastMomentary = ostrel.momentaryLufs.load();
            ++c.momentaryChecks;
        }
        if (steps >= 30 && ebur128_loudness_shortterm (ref.get(), &s) == EBUR128_SUCCESS && s > -70.0)
        {
            c.worstShortTerm = std::max (c.worstShortTerm, std::abs (ostrel.shortTermLufs.load() - s));
            c.lastShortTerm = ostrel.shortTermLufs.load();
            ++c.shortTermChecks;
        }
    });
    ebur128_loudness_global (ref.get(), &c.referenceIntegrated);
    ebur128_loudness_range (ref.get(), &c.referenceRange);
    c.integrated = ostrel.integratedLufs.load();
    c.range = ostrel.loudnessRangeLu.load();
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
    OstrelProcessor ostrel;
    ostrel.prepareToPlay (48000.0, 4800);
    const auto tone = toneSegments ({ { 0.3, -6.0 } }, 48000.0);
    play (ostrel, 48000.0, tone, [] (const auto&) {});
    EXPECT_EQ (ostrel.momentaryLufs.load(), OstrelProcessor::noReading);
    EXPECT_EQ (ostrel.shortTermLufs.load(), OstrelProcessor::noReading);
    EXPECT_EQ (ostrel.integratedLufs.load(), OstrelProcessor::noReading);
    // Two blocks more: the last 400 ms are all tone (the first block began
    // with the plug-in's latency of silence).
    play (ostrel, 48000.0, toneSegments ({ { 0.2, -6.0 } }, 48000.0), [] (const auto&) {});
    EXPECT_NEAR (ostrel.momentaryLufs.load(), -6.0f, 0.05f);

    // The delay's tail of the tone played out, then a new measurement of silence.
    play (ostrel, 48000.0, std::vector<float> (2 * 4800, 0.0f), [] (const auto&) {});
    ostrel.meterResetRequest = true;
    play (ostrel, 48000.0, std::vector<float> (2 * 48000 * 2, 0.0f), [] (const auto&) {});
    EXPECT_EQ (ostrel.momentaryLufs.load(), OstrelProcessor::noReading);
    EXPECT_EQ (ostrel.integratedLufs.load(), OstrelProcessor::noReading);
}

TEST (Meter, OneChannelReadsThreeLoudnessUnitsLess)
{
    const auto both = toneSegments ({ { 5.0, -20.0 } }, 48000.0);
    OstrelProcessor stereo, mono;
    juce::AudioProcessor::BusesLayout oneChannel;
    oneChannel.inputBuses.add (juce::AudioChannelSet::mono());
    oneChannel.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (mono.setBusesLayout (oneChannel));
    stereo.prepareToPlay (48000.0, 4800);
    mono.prepareToPlay (48000.0, 4800);
    play (stereo, 48000.0, both, [] (const auto&) {});
    std::vector<float> left (both.size() / 2);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = both[2 * i];
    juce::AudioBuffer<float> block (1, 4800);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + 4800 <= left.size(); start += 4800)
    {
        block.copyFrom (0, 0, left.data() + start, 4800);
        mono.processBlock (block, midi);
    }
    EXPECT_NEAR (stereo.integratedLufs.load(), -20.0f, 0.05f);
    EXPECT_NEAR (mono.integratedLufs.load(), -23.01f, 0.05f);
}
