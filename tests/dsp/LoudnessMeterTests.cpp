// The workstation's loudness meter measured against libebur128 on the EBU Tech
// 3341 (loudness, true peak) and Tech 3342 (loudness range) signals generated
// here, and on the cases its two-thread design can get wrong: gating, surround
// weights, per-channel levels, reset, and a block queue the owner drains late.

#include "dsp/LoudnessMeter.h"
#include "tests/support/AudioThreadGuard.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
// Marks a value that a case leaves unstated. The tests look for it with std::isnan, since NaN
// compares unequal even to itself.
constexpr double none = std::numeric_limits<double>::quiet_NaN();

struct Segment
{
    double seconds;
    // The crest of the sine, not its RMS: -20 gives an amplitude of 0.1. A 1 kHz tone at this
    // level on both stereo channels also reads the same number in LUFS, because each channel's
    // mean square lies 3.01 dB under the crest and the sum of two channels adds 3.01 dB back.
    double levelDbfs;
};

/** Planar audio: one vector per channel. */
using Planar = std::vector<std::vector<float>>;

/** A 1 kHz sine (phase continuous) through the segments on every channel given
    a gain of 1; channels with gain 0 stay silent. */
Planar toneSegments (const std::vector<Segment>& segments, double fs, int repeats = 1,
                     const std::vector<float>& channelGains = { 1.0f, 1.0f }, double frequency = 1000.0)
{
    Planar out (channelGains.size());
    // Kept outside both loops, so the sine runs on through segment borders and repeats. Restarting
    // it in each segment would put clicks into the signal, which would add energy and peaks that
    // the stated levels do not include.
    double phase = 0.0;
    const double step = 2.0 * pi * frequency / fs;
    for (int r = 0; r < repeats; ++r)
        for (const auto& s : segments)
        {
            // Each segment is rounded to whole samples on its own, so the total length is the sum
            // of the rounded parts.
            const auto n = (size_t) std::llround (s.seconds * fs);
            const double a = std::pow (10.0, s.levelDbfs / 20.0);
            for (size_t i = 0; i < n; ++i)
            {
                const auto v = (float) (a * std::sin (phase));
                for (size_t c = 0; c < out.size(); ++c)
                    out[c].push_back (v * channelGains[c]);
                phase += step;
            }
        }
    return out;
}

/** Feeds the meter in blocks of `block` samples, calling update after each. */
void feed (LoudnessMeter& meter, const Planar& audio, size_t begin, size_t end, int block = 512)
{
    // Process gets as many channels as the audio has, whatever the meter was prepared for; the
    // test of extra and missing channels depends on that.
    std::vector<const float*> pointers (audio.size());
    for (size_t start = begin; start < end; start += (size_t) block)
    {
        // The last block may be shorter, so the feed ends exactly at `end`. The caller must keep
        // `end` within the audio, as nothing here checks it.
        const auto n = (int) std::min<size_t> ((size_t) block, end - start);
        for (size_t c = 0; c < audio.size(); ++c)
            pointers[c] = audio[c].data() + start;
        meter.process (pointers.data(), (int) audio.size(), n);
        meter.update();
    }
}

// Feeds the whole signal. The length comes from the first channel, so there must be at least one
// and all must be equally long.
void feed (LoudnessMeter& meter, const Planar& audio, int block = 512)
{
    feed (meter, audio, 0, audio.front().size(), block);
}

struct Ebur128Deleter
{
    // ebur128_destroy takes the address of the pointer and nulls it. Here that is the by-value
    // parameter, which is enough because unique_ptr gives up its own copy.
    void operator() (ebur128_state* s) const { ebur128_destroy (&s); }
};
using Reference = std::unique_ptr<ebur128_state, Ebur128Deleter>;

// The modes fix what can be asked of the state later, so each test must name here every reading it
// will query. The rate is cut to an integer, which loses nothing at the whole rates used.
Reference makeReference (size_t channels, double fs, int modes)
{
    return Reference (ebur128_init ((unsigned int) channels, (unsigned long) fs, modes));
}

void addToReference (ebur128_state* ref, const Planar& audio, size_t begin, size_t end)
{
    // libebur128 wants interleaved frames where the meter takes planar channels. The count handed
    // over is in frames, not in single samples.
    std::vector<float> interleaved;
    interleaved.reserve ((end - begin) * audio.size());
    for (size_t i = begin; i < end; ++i)
        for (const auto& channel : audio)
            interleaved.push_back (channel[i]);
    ebur128_add_frames_float (ref, interleaved.data(), end - begin);
}

//==============================================================================
struct LoudnessCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<Segment> segments;
    int repeats;
    double statedIntegrated; // what the signal's definition says (NaN: nothing)
    double statedRange;
    double statedShortTerm;  // the constant short-term value once 3 s are in
    double statedMomentary;  // the constant momentary value once 0.4 s are in
};

const std::vector<LoudnessCase>& loudnessCases()
{
    // The stated values follow from mean energy. In tech3341_5, 40 s at -26 and 20.1 s at -20
    // average to about -23.0. In tech3341_9 each 3-s cycle holds 1.34 s at -20 and 1.66 s at -30,
    // again about -23, so a 3-s window reads the same wherever it starts; tech3341_12 does this
    // with a 0.4-s cycle for momentary. In tech3341_4 the absolute gate drops the -72 parts and
    // the relative gate the -36 ones, which leaves -23.
    static const std::vector<LoudnessCase> cases {
        { "tech3341_1", { { 20.0, -23.0 } }, 1, -23.0, none, -23.0, -23.0 },
        { "tech3341_2", { { 20.0, -33.0 } }, 1, -33.0, none, -33.0, -33.0 },
        { "tech3341_3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, 1, -23.0, none, none, none },
        { "tech3341_4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, 1, -23.0, none, none, none },
        { "tech3341_5", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, 1, -23.0, none, none, none },
        { "tech3341_9", { { 1.34, -20.0 }, { 1.66, -30.0 } }, 5, none, none, -23.0, none },
        { "tech3341_12", { { 0.18, -20.0 }, { 0.22, -30.0 } }, 25, none, none, none, -23.0 },
        { "tech3342_1", { { 20.0, -20.0 }, { 20.0, -30.0 } }, 1, none, 10.0, none, none },
        { "tech3342_2", { { 20.0, -20.0 }, { 20.0, -15.0 } }, 1, none, 5.0, none, none },
        { "tech3342_3", { { 20.0, -40.0 }, { 20.0, -20.0 } }, 1, none, 20.0, none, none },
        { "tech3342_4", { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, 1, none, 15.0, none, none },
    };
    return cases;
}

using LoudnessParam = std::tuple<size_t, double>;
// The parameter pairs an index into loudnessCases() with a sample rate.
class EbuSignals : public ::testing::TestWithParam<LoudnessParam> {};
} // namespace

// Runs both meters side by side and keeps the worst deviation of the moving readings, then
// compares the whole-programme readings once at the end. The stated values are a second check that
// does not depend on libebur128.
TEST_P (EbuSignals, ReadLikeLibebur128AndAsTheirDefinitionsState)
{
    const auto& lc = loudnessCases()[std::get<0> (GetParam())];
    const double fs = std::get<1> (GetParam());
    const auto audio = toneSegments (lc.segments, fs, lc.repeats);
    const auto frames = audio.front().size();

    auto ref = makeReference (2, fs, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA);
    LoudnessMeter meter;
    meter.prepare (fs, 2);

    // Step by 100-ms blocks so both meters' windows end on the same sample.
    const auto step = (size_t) std::lround (fs * 0.1);
    double worstMomentary = 0.0, worstShortTerm = 0.0;
    // Counts the comparisons made, so that a run in which the reference never gave a usable value
    // fails instead of passing with a worst deviation of 0.
    int momentaryChecks = 0;
    size_t steps = 0;
    // A remainder shorter than one step is left out for both meters, which is why the duration is
    // later compared with the step count and not with the signal's length.
    for (size_t start = 0; start + step <= frames; start += step, ++steps)
    {
        // 256 does not divide a step: at 48 kHz, 4800 samples make 18 full blocks and one of 192.
        // The meter's 100-ms borders therefore fall apart from the block size, while feed still
        // stops on the step's last sample.
        feed (meter, audio, start, start + step, 256);
        addToReference (ref.get(), audio, start, start + step);

        double m = 0.0, s = 0.0;
        // Four steps fill the 400-ms momentary window, and thirty fill the 3-s short-term window
        // below. Before that the two meters need not agree on a partly filled window. Stretches at
        // or under -70, such as the -72 parts of tech3341_4, are not compared.
        if (steps + 1 >= 4 && ebur128_loudness_momentary (ref.get(), &m) == EBUR128_SUCCESS && m > -70.0)
        {
            worstMomentary = std::max (worstMomentary, std::abs (meter.momentary - m));
            ++momentaryChecks;
        }
        if (steps + 1 >= 30 && ebur128_loudness_shortterm (ref.get(), &s) == EBUR128_SUCCESS && s > -70.0)
            worstShortTerm = std::max (worstShortTerm, std::abs (meter.shortTerm - s));
    }

    double integrated = 0.0, range = 0.0;
    ebur128_loudness_global (ref.get(), &integrated);
    ebur128_loudness_range (ref.get(), &range);

    ASSERT_GT (momentaryChecks, 0);
    EXPECT_LE (worstMomentary, 0.1);
    EXPECT_LE (worstShortTerm, 0.1);
    EXPECT_NEAR (meter.integrated, integrated, 0.1);
    EXPECT_NEAR (meter.loudnessRange, range, 0.1);
    EXPECT_NEAR (meter.seconds, (double) steps * 0.1, 1e-9);

    if (! std::isnan (lc.statedIntegrated))
    {
        EXPECT_NEAR (meter.integrated, lc.statedIntegrated, 0.1);
    }
    if (! std::isnan (lc.statedRange))
    {
        // Wider than the 0.1 allowed against libebur128, because Tech 3342 itself grants 1 LU
        // around its stated ranges.
        EXPECT_NEAR (meter.loudnessRange, lc.statedRange, 1.0);
    }
    if (! std::isnan (lc.statedShortTerm))
    {
        EXPECT_NEAR (meter.shortTerm, lc.statedShortTerm, 0.1);
    }
    if (! std::isnan (lc.statedMomentary))
    {
        EXPECT_NEAR (meter.momentary, lc.statedMomentary, 0.1);
    }
}

// The upper end of the range is exclusive and must follow the number of rows in loudnessCases():
// 11 rows at two rates give 22 tests. A row added without raising it would not run.
INSTANTIATE_TEST_SUITE_P (LoudnessMeter, EbuSignals,
    ::testing::Combine (::testing::Range<size_t> (0, 11), ::testing::Values (48000.0, 44100.0)),
    [] (const auto& info) {
        return std::string (loudnessCases()[std::get<0> (info.param)].name) + "_" + std::to_string ((int) std::get<1> (info.param));
    });

//==============================================================================
namespace
{
struct TruePeakCase
{
    const char* name;
    // Frequency and phase together decide where the samples fall on the wave. At 96 kHz a 12 kHz
    // tone moves 45 degrees a sample, so from 22.5 degrees the nearest sample to the crest sits at
    // 67.5, where the sine is 0.924. That is 0.69 dB down, hence -6.69 for a crest of -6.
    double fs, frequency, levelDbfs, phaseDegrees;
    double expectedTruePeak, expectedSamplePeak; // NaN: compare with libebur128 only
};
class TruePeaks : public ::testing::TestWithParam<TruePeakCase> {};

Planar sine (double fs, double seconds, double frequency, double levelDbfs, double phaseDegrees, size_t channels = 2)
{
    Planar out (channels);
    const auto n = (size_t) std::llround (seconds * fs);
    const double a = std::pow (10.0, levelDbfs / 20.0);
    for (size_t i = 0; i < n; ++i)
    {
        // The phase is worked out from the index instead of being summed up, so rounding cannot
        // build up and shift the samples away from their intended places on the wave.
        const auto v = (float) (a * std::sin (2.0 * pi * frequency * (double) i / fs + phaseDegrees * pi / 180.0));
        for (auto& c : out)
            c.push_back (v);
    }
    return out;
}
} // namespace

TEST_P (TruePeaks, ReadTheInterSamplePeakLikeLibebur128)
{
    const auto& tc = GetParam();
    const auto audio = sine (tc.fs, 2.0, tc.frequency, tc.levelDbfs, tc.phaseDegrees);

    LoudnessMeter meter;
    meter.prepare (tc.fs, 2);
    feed (meter, audio, 480);

    auto ref = makeReference (2, tc.fs, EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
    addToReference (ref.get(), audio, 0, audio.front().size());
    double truePeak = 0.0, samplePeak = 0.0;
    // Channel 0 is enough, since sine() writes the same samples to every channel. Both peaks come
    // back as linear amplitudes and are turned into decibels below.
    ebur128_true_peak (ref.get(), 0, &truePeak);
    ebur128_sample_peak (ref.get(), 0, &samplePeak);

    // True peak depends on each meter's interpolation filter, so it gets 0.2 dB; the sample peak
    // is a plain maximum and must agree within 0.01 dB.
    EXPECT_NEAR (meter.truePeakMax, 20.0 * std::log10 (truePeak), 0.2);
    EXPECT_NEAR (meter.samplePeakMax, 20.0 * std::log10 (samplePeak), 0.01);
    if (! std::isnan (tc.expectedTruePeak))
    {
        EXPECT_NEAR (meter.truePeakMax, tc.expectedTruePeak, 0.5);
    }
    if (! std::isnan (tc.expectedSamplePeak))
    {
        EXPECT_NEAR (meter.samplePeakMax, tc.expectedSamplePeak, 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P (LoudnessMeter, TruePeaks,
    ::testing::Values (
        // A quarter of the rate at 45 degrees: every sample falls 3 dB under the crest.
        TruePeakCase { "quarterRate45deg", 48000.0, 12000.0, -6.0, 45.0, -6.0, -9.01 },
        TruePeakCase { "quarterRate0deg", 48000.0, 12000.0, -6.0, 0.0, -6.0, -6.0 },
        TruePeakCase { "quarterRate22deg", 48000.0, 12000.0, -6.0, 22.5, -6.0, none },
        TruePeakCase { "sixthRate30deg", 48000.0, 8000.0, -6.0, 30.0, -6.0, none },
        TruePeakCase { "rate44k1", 44100.0, 11025.0, -3.0, 45.0, -3.0, -6.01 },
        TruePeakCase { "rate96k", 96000.0, 12000.0, -6.0, 22.5, -6.0, -6.69 },
        TruePeakCase { "lowTone", 48000.0, 997.0, -23.0, 0.0, -23.0, none }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (LoudnessMeter, AtTheHighestRatesTruePeakStillReadsBetweenTheSamples)
{
    // A tone at a quarter of the rate, its samples 3 dB under its crest: the
    // samples alone would let a render normalised to a true-peak ceiling go
    // 3 dB over it.
    for (const double fs : { 176400.0, 192000.0 })
    {
        LoudnessMeter meter;
        meter.prepare (fs, 2);
        // Twice the rate is enough for this tone: its samples lie at 45 and 135 degrees, and the
        // point halfway between them is the crest at 90.
        EXPECT_EQ (meter.getOversampling(), 2) << fs;
        feed (meter, sine (fs, 1.0, fs / 4.0, -6.0, 45.0));
        EXPECT_NEAR (meter.samplePeakMax, -9.01, 0.05) << fs;
        // It starts out of silence, so its first crests ring about 0.1 dB over.
        EXPECT_NEAR (meter.truePeakMax, -6.0, 0.15) << fs;
    }
}

//==============================================================================
TEST (LoudnessMeter, ReadsNothingUntil400MillisecondsAndHoldsShortTermEmptyBefore3Seconds)
{
    // Not prepared here, so the test also relies on the meter starting out ready for 48 kHz
    // stereo.
    LoudnessMeter meter;
    const auto tone = toneSegments ({ { 2.0, -20.0 } }, 48000.0);

    // Three 100-ms blocks, one short of the 400-ms window. The checks below use exact equality,
    // which works because `empty` is a fixed marker and not NaN.
    feed (meter, tone, 0, 3 * 4800);
    EXPECT_EQ (meter.momentary, LoudnessMeter::empty);
    EXPECT_EQ (meter.shortTerm, LoudnessMeter::empty);
    EXPECT_EQ (meter.integrated, LoudnessMeter::empty);

    feed (meter, tone, 3 * 4800, tone.front().size());
    EXPECT_NEAR (meter.momentary, -20.0, 0.05);
    EXPECT_NEAR (meter.shortTerm, -20.0, 0.05); // the mean of the 2 s that exist
    // Although shortTerm already shows a value, the maximum waits for a full 3-s window; otherwise
    // a loud partial window at the start could stand as the programme's maximum.
    EXPECT_EQ (meter.maxShortTerm, LoudnessMeter::empty);
    EXPECT_EQ (meter.loudnessRange, 0.0);
    EXPECT_NEAR (meter.seconds, 2.0, 1e-9);
}

TEST (LoudnessMeter, SilenceFallsUnderTheAbsoluteGateButCountsUngated)
{
    LoudnessMeter meter;
    Planar silence (2, std::vector<float> ((size_t) 48000 * 5, 0.0f));
    feed (meter, silence);
    EXPECT_EQ (meter.integrated, LoudnessMeter::empty);
    EXPECT_EQ (meter.integratedUngated, LoudnessMeter::empty);
    EXPECT_EQ (meter.momentary, LoudnessMeter::empty);
    EXPECT_EQ (meter.truePeakMax, LoudnessMeter::empty);

    // 5 s of -20 after 5 s of silence: gated reads the tone; ungated halves its energy.
    // The windows straddling the start reach into the silence, so gated reads a
    // little under -20; silence never counts.
    feed (meter, toneSegments ({ { 5.0, -20.0 } }, 48000.0));
    // The tone ends 50 of the 400-ms windows, one each 100 ms. The first three hold a quarter, a
    // half and three quarters of it and still pass the gate, so the mean energy is 48.5/50, or
    // -0.13 dB, just inside the tolerance.
    EXPECT_NEAR (meter.integrated, -20.0, 0.15);
    EXPECT_NEAR (meter.integratedUngated, -20.0 - 10.0 * std::log10 (2.0), 0.05);
}

TEST (LoudnessMeter, SurroundSkipsTheLfeAndWeightsTheRearChannels)
{
    struct Row { const char* name; std::vector<float> gains; double expected; };
    // One channel of a -20 dBFS sine reads 3.01 LU under the stereo pair's -20 LUFS.
    const double oneChannel = -20.0 - 10.0 * std::log10 (2.0);
    // The rear weight of 1.41 is worth 1.49 dB, so a lone surround channel is expected at -23.01 +
    // 1.49 = -21.52.
    const double surround = 10.0 * std::log10 (1.41);
    // The number of gains sets the channel count, and the count decides what an index means: index
    // 3 is the LFE among six channels but an ordinary channel among four.
    const std::vector<Row> rows {
        { "front left alone", { 1, 0, 0, 0, 0, 0 }, oneChannel },
        { "lfe alone", { 0, 0, 0, 1, 0, 0 }, LoudnessMeter::empty },
        { "left surround alone", { 0, 0, 0, 0, 1, 0 }, oneChannel + surround },
        { "7.1 rear right", { 0, 0, 0, 0, 0, 0, 0, 1 }, oneChannel + surround },
        { "four channels weighted alike", { 0, 0, 0, 1 }, oneChannel },
    };
    for (const auto& row : rows)
    {
        LoudnessMeter meter;
        meter.prepare (48000.0, (int) row.gains.size());
        feed (meter, toneSegments ({ { 4.0, -20.0 } }, 48000.0, 1, row.gains));
        if (row.expected == LoudnessMeter::empty)
            EXPECT_EQ (meter.integrated, LoudnessMeter::empty) << row.name;
        else
            EXPECT_NEAR (meter.integrated, row.expected, 0.05) << row.name;
    }
}

TEST (LoudnessMeter, ChannelLevelsReadEachChannelsPeakAndRms)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 3);
    // Half the gain is 6.02 dB less, hence the -12.02 below, and a sine's RMS lies 3.01 dB under
    // its peak. The last block has just 128 samples, still more than two periods of 48, so the
    // final update sees a crest.
    feed (meter, toneSegments ({ { 3.0, -6.0 } }, 48000.0, 1, { 1.0f, 0.5f, 0.0f }));

    EXPECT_NEAR (meter.channelLevels[0].peakDb, -6.0, 0.05);
    EXPECT_NEAR (meter.channelLevels[0].rmsDb, -6.0 - 3.01, 0.05);
    EXPECT_NEAR (meter.channelLevels[1].peakDb, -12.02, 0.05);
    EXPECT_NEAR (meter.channelLevels[1].rmsDb, -12.02 - 3.01, 0.05);
    EXPECT_EQ (meter.channelLevels[2].peakDb, LoudnessMeter::empty);
    EXPECT_EQ (meter.channelLevels[2].rmsDb, LoudnessMeter::empty);
    EXPECT_NEAR (meter.channelLevels[0].maxPeakDb, -6.0, 0.05);

    // An update without audio takes the peak since the last one: nothing.
    meter.update();
    EXPECT_EQ (meter.channelLevels[0].peakDb, LoudnessMeter::empty);
    EXPECT_NEAR (meter.channelLevels[0].maxPeakDb, -6.0, 0.05);
}

TEST (LoudnessMeter, ExtraChannelsAreIgnoredAndMissingOnesCountAsSilence)
{
    LoudnessMeter stereo;
    stereo.prepare (48000.0, 2);
    // If the two extra channels counted, the reading would rise by 3 dB to about -17.
    feed (stereo, toneSegments ({ { 4.0, -20.0 } }, 48000.0, 1, { 1.0f, 1.0f, 1.0f, 1.0f }));
    EXPECT_NEAR (stereo.integrated, -20.0, 0.05);

    LoudnessMeter fed1Of2;
    fed1Of2.prepare (48000.0, 2);
    feed (fed1Of2, toneSegments ({ { 4.0, -20.0 } }, 48000.0, 1, { 1.0f }));
    EXPECT_NEAR (fed1Of2.integrated, -20.0 - 10.0 * std::log10 (2.0), 0.05);
}

TEST (LoudnessMeter, ResetStartsAnewWhileHeldReadingsStayPut)
{
    LoudnessMeter meter;
    // Made 20 dB louder than the programme after the reset, so that anything left over from it
    // would show clearly in the later readings.
    feed (meter, toneSegments ({ { 5.0, -10.0 } }, 48000.0));
    ASSERT_NEAR (meter.integrated, -10.0, 0.05);
    ASSERT_NEAR (meter.truePeakMax, -10.0, 0.3);

    // Nothing fed: every reading holds.
    const double held = meter.integrated;
    meter.update();
    EXPECT_EQ (meter.integrated, held);

    // Let the tone end first: the true-peak interpolator's history goes on across
    // a reset, and the cut from one tone into another is a peak of its own.
    feed (meter, Planar (2, std::vector<float> (4800, 0.0f)));

    meter.reset();
    EXPECT_EQ (meter.integrated, LoudnessMeter::empty);
    EXPECT_EQ (meter.maxMomentary, LoudnessMeter::empty);
    EXPECT_EQ (meter.truePeakMax, LoudnessMeter::empty);
    EXPECT_EQ (meter.channelLevels[0].maxPeakDb, LoudnessMeter::empty);
    EXPECT_EQ (meter.seconds, 0.0);
    // Peaks gathered before the reset must not come back with the next update, so the reading is
    // checked once more after it.
    meter.update();
    EXPECT_EQ (meter.truePeakMax, LoudnessMeter::empty) << "the old peak came back";

    // The next programme is measured on its own: its peak and loudness, not the louder one before.
    feed (meter, toneSegments ({ { 5.0, -30.0 } }, 48000.0));
    EXPECT_NEAR (meter.integrated, -30.0, 0.05);
    EXPECT_NEAR (meter.truePeakMax, -30.0, 0.3);
    EXPECT_NEAR (meter.maxMomentary, -30.0, 0.05);
}

TEST (LoudnessMeter, AMeasurementGoesOnAcrossPrepare)
{
    LoudnessMeter meter;
    feed (meter, toneSegments ({ { 5.0, -20.0 } }, 48000.0));
    // A change of rate must not clear the measurement: the 5 s before it and the 5 s after it
    // count as one programme. The duration's tolerance of 0.11 leaves room for one 100-ms block.
    meter.prepare (44100.0, 2);
    feed (meter, toneSegments ({ { 5.0, -20.0 } }, 44100.0));
    EXPECT_NEAR (meter.integrated, -20.0, 0.05);
    EXPECT_NEAR (meter.seconds, 10.0, 0.11);
}

TEST (LoudnessMeter, BlocksWaitForALateUpdateUpToTheQueuesSize)
{
    // 60 s fed without an update (600 blocks) are all measured by the next one.
    LoudnessMeter meter;
    const auto tone = toneSegments ({ { 60.0, -20.0 } }, 48000.0);
    std::vector<const float*> pointers { tone[0].data(), tone[1].data() };
    // The whole minute goes in with a single call, so process must cut it into 100-ms blocks by
    // itself and the queue must hold all 600 until the update.
    meter.process (pointers.data(), 2, (int) tone[0].size());
    meter.update();
    EXPECT_NEAR (meter.seconds, 60.0, 1e-9);
    EXPECT_NEAR (meter.integrated, -20.0, 0.05);
}

TEST (LoudnessMeter, ProcessAndPrepareNeitherAllocateNorLock)
{
    // The loudness plug-in prepares its meter from the audio thread when the
    // channel count changes.
    LoudnessMeter meter;
    const auto tone = toneSegments ({ { 2.0, -20.0 } }, 48000.0, 1, { 1, 1, 1, 1, 1, 1 });
    // Sized before the scope opens, because an allocation made by the test itself inside it would
    // be counted as well.
    std::vector<const float*> pointers (6);
    {
        audiothreadguard::AudioThreadScope audioThread;
        meter.prepare (96000.0, 2);
        meter.prepare (48000.0, 6);
        for (size_t start = 0; start + 256 <= tone[0].size(); start += 256)
        {
            for (size_t c = 0; c < 6; ++c)
                pointers[c] = tone[c].data() + start;
            // Update is left out of the scope on purpose: it belongs to the owner's thread, and
            // the 20 blocks of these 2 s wait in the queue until it is called below.
            meter.process (pointers.data(), 6, 256);
        }
    }
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    meter.update();
    // A loose check that audio really was measured. With the LFE skipped and two channels weighted
    // 1.41, the reading should be about -15.4.
    EXPECT_GT (meter.integrated, -30.0);
}

TEST (LoudnessMeter, EveryStoredPresetIndexFindsATarget)
{
    struct Row { int stored; const char* name; double target; bool gated; };
    // The last two rows are out of range: -3 must fall back to entry 0 and 99 to entry 4, so a
    // stored index that no longer fits still gives a target.
    const std::vector<Row> rows {
        { 0, "EBU R128", -23.0, true }, { 1, "ATSC A/85", -24.0, true }, { 2, "Netflix", -27.0, true },
        { 3, "ITU BS.1770-1", -24.0, false }, { 4, "Spotify", -14.0, true },
        { -3, "EBU R128", -23.0, true }, { 99, "Spotify", -14.0, true },
    };
    for (const auto& row : rows)
    {
        const auto& target = LoudnessTarget::preset (row.stored);
        EXPECT_EQ (target.name, row.name) << row.stored;
        EXPECT_EQ (target.targetLoudness, row.target) << row.stored;
        EXPECT_EQ (target.gated, row.gated) << row.stored;
    }
    EXPECT_TRUE (LoudnessTarget::presets()[2].dialogueGated);
}
