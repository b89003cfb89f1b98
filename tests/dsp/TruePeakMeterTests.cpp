// True peak against its definition, the crest of the signal between samples: a
// sine at a quarter of the rate with its samples 45 degrees off the crest reads
// its own amplitude at 44.1, 48 and 96 kHz, both from the meter alone and from
// the loudness meter the loudness panel reads; started out of silence it reads
// the overshoot of its start, as libebur128 does.

#include "dsp/LoudnessMeter.h"
#include "dsp/TruePeakMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using tolva::dsp::TruePeakMeter;
constexpr double pi = 3.14159265358979323846;

/** A steady signal is what the definition speaks of: a jump out of silence
    truly overshoots between samples, so each signal here fades in over 20 ms
    (a raised cosine) before its measured part. */
double fadeIn (double fs, size_t i)
{
    const double n = 0.02 * fs;
    return (double) i >= n ? 1.0 : 0.5 - 0.5 * std::cos (pi * (double) i / n);
}

std::vector<float> sine (double fs, double frequency, double levelDb, double phaseDegrees, double seconds)
{
    std::vector<float> out ((size_t) (fs * seconds));
    const double a = std::pow (10.0, levelDb / 20.0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float) (fadeIn (fs, i) * a * std::sin (2.0 * pi * frequency * (double) i / fs + phaseDegrees * pi / 180.0));
    return out;
}

class TruePeakRates : public ::testing::TestWithParam<double> {};
} // namespace

TEST_P (TruePeakRates, AQuarterRateSineAt45DegreesReadsItsCrest)
{
    const double fs = GetParam();
    const auto x = sine (fs, fs / 4.0, -6.0, 45.0, 0.5);
    const float* channels[] = { x.data(), x.data() };

    // Every sample of the steady part lies 3 dB under the crest, so the samples
    // alone read -9.
    float samplePeak = 0.0f;
    for (auto v : x)
        samplePeak = std::max (samplePeak, std::abs (v));
    ASSERT_NEAR (20.0 * std::log10 (samplePeak), -9.01, 0.01);

    TruePeakMeter meter;
    meter.prepare ({ fs, 512, 2 });
    for (size_t start = 0; start < x.size(); start += 333)
    {
        const float* block[] = { channels[0] + start, channels[1] + start };
        meter.process (block, 2, (int) std::min<size_t> (333, x.size() - start));
    }
    EXPECT_NEAR (20.0 * std::log10 (meter.getPeak()), -6.0, 0.05);

    LoudnessMeter loudness;
    loudness.prepare (fs, 2);
    loudness.process (channels, 2, (int) x.size());
    loudness.update();
    EXPECT_NEAR (loudness.truePeakMax, -6.0, 0.05);
}

TEST_P (TruePeakRates, AnAbruptStartOvershootsAsTheSignalBetweenItsSamplesDoes)
{
    // The same sine started at full level out of silence: the band-limited
    // signal through those samples rings over the crest near the start, so the
    // reading lies above -6 (about -5.9), where libebur128's 4x meter reads it
    // too. A checker that wants the sine's own crest must fade it in.
    const double fs = GetParam();
    std::vector<float> x ((size_t) fs);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (std::pow (10.0, -6.0 / 20.0) * std::sin (pi / 2.0 * (double) i + pi / 4.0));

    TruePeakMeter meter;
    meter.prepare ({ fs, 512, 1 });
    const float* channels[] = { x.data() };
    meter.process (channels, 1, (int) x.size());

    auto* reference = ebur128_init (1, (unsigned long) fs, EBUR128_MODE_TRUE_PEAK);
    ASSERT_NE (reference, nullptr);
    ebur128_add_frames_float (reference, x.data(), x.size());
    double referencePeak = 0.0;
    ebur128_true_peak (reference, 0, &referencePeak);
    ebur128_destroy (&reference);

    EXPECT_GT (20.0 * std::log10 (meter.getPeak()), -5.95);
    EXPECT_NEAR (20.0 * std::log10 (meter.getPeak()), 20.0 * std::log10 (referencePeak), 0.02);
}

INSTANTIATE_TEST_SUITE_P (TruePeakMeter, TruePeakRates, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param); });

TEST (TruePeakMeter, AConstantReadsItselfAndResetPeakKeepsTheHistory)
{
    TruePeakMeter meter;
    meter.prepare ({ 48000.0, 512, 1 });
    std::vector<float> level (4800);
    for (size_t i = 0; i < level.size(); ++i)
        level[i] = (float) (0.25 * fadeIn (48000.0, i));
    const float* channels[] = { level.data() };
    meter.process (channels, 1, (int) level.size());
    EXPECT_NEAR (meter.getPeak(), 0.25f, 1.0e-5f);

    // A new measurement amid a steady signal reads the signal, not an edge
    // rising out of silence (which would ring over it).
    const std::vector<float> steady (100, 0.25f);
    const float* steadyChannels[] = { steady.data() };
    meter.resetPeak();
    meter.process (steadyChannels, 1, 100);
    EXPECT_NEAR (meter.getPeak(), 0.25f, 1.0e-5f);
}

TEST (TruePeakMeter, AKeptBlockLeavesTheHistoryMeasuringWouldHave)
{
    // Two channels of a loud burst that stops at a block's end, so the
    // first points read after it still weigh the burst's last samples; kept
    // in blocks both longer and shorter than the interpolator.
    std::vector<float> left (2000, 0.0f), right (2000, 0.0f);
    for (size_t i = 0; i < 1000; ++i)
    {
        left[i] = (float) (0.9 * std::sin (2.9 * (double) i));
        right[i] = (float) (-0.7 * std::sin (1.3 * (double) i));
    }
    for (const int keptLength : { 7, 100, 1000 })
    {
        TruePeakMeter measured, kept;
        measured.prepare ({ 44100.0, 1000, 2 });
        kept.prepare ({ 44100.0, 1000, 2 });
        for (int start = 0; start < 1000; start += keptLength)
        {
            const int n = std::min (keptLength, 1000 - start);
            const float* block[] = { left.data() + start, right.data() + start };
            measured.process (block, 2, n);
            kept.keep (block, 2, n);
        }
        // Every reading of the silence after it, point by point.
        measured.resetPeak();
        int differing = 0;
        for (int i = 0; i < TruePeakMeter::tapsPerPhase; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float x = (c == 0 ? left : right)[(size_t) (1000 + i)];
                differing += measured.processSample (c, x) != kept.processSample (c, x);
            }
            measured.advance();
            kept.advance();
        }
        EXPECT_GT (measured.getPeak(), 0.1f) << "the burst rings into the silence";
        EXPECT_EQ (differing, 0) << "kept in blocks of " << keptLength;
    }
}
