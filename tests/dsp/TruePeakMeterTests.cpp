// True peak against its definition, the crest of the signal between samples: a
// sine at a quarter of the rate with its samples 45 degrees off the crest reads
// its own amplitude at every rate from 44.1 to 192 kHz, both from the meter
// alone and from the loudness meter the loudness panel and the render read;
// started out of silence it reads the overshoot of its start, as libebur128
// does; and on sines, a square and noise it reads what libebur128 reads at
// the six rates a project may have.

#include "dsp/LoudnessMeter.h"
#include "dsp/SeededNoise.h"
#include "dsp/TruePeakMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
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

    // libebur128 reads the samples alone from 192 kHz on; its 2x interpolator
    // (the one it uses up to there) is the like reference, and it depends
    // only on the samples, not on the rate they are said to have.
    auto* reference = ebur128_init (1, (unsigned long) std::min (fs, 96000.0), EBUR128_MODE_TRUE_PEAK);
    ASSERT_NE (reference, nullptr);
    ebur128_add_frames_float (reference, x.data(), x.size());
    double referencePeak = 0.0;
    ebur128_true_peak (reference, 0, &referencePeak);
    ebur128_destroy (&reference);

    EXPECT_GT (20.0 * std::log10 (meter.getPeak()), -5.95);
    EXPECT_NEAR (20.0 * std::log10 (meter.getPeak()), 20.0 * std::log10 (referencePeak), 0.02);
}

INSTANTIATE_TEST_SUITE_P (TruePeakMeter, TruePeakRates, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0),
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

TEST (TruePeakMeter, ABlockReadsWhatSampleBySampleReads)
{
    // Three channels of loud noise, in blocks shorter and longer than the
    // meter's runs and its interpolator, at 4x and 2x: every reading (the
    // peak after each block, and the points of the silence after it, which
    // only the history shapes) the same to the bit.
    std::vector<std::vector<float>> x;
    for (std::uint32_t seed : { 3u, 5u, 7u })
        x.push_back (seededNoise (3000, seed, seed == 5u));
    for (const double fs : { 48000.0, 192000.0 })
        for (const int block : { 1, 7, 64, 100, 1000 })
        {
            TruePeakMeter blocks, samples;
            blocks.prepare ({ fs, 1000, 3 });
            samples.prepare ({ fs, 1000, 3 });
            int differing = 0;
            for (int start = 0; start < 3000; start += block)
            {
                const int n = std::min (block, 3000 - start);
                const float* chunk[] = { x[0].data() + start, x[1].data() + start, x[2].data() + start };
                blocks.process (chunk, 3, n);
                for (int i = 0; i < n; ++i)
                {
                    for (int c = 0; c < 3; ++c)
                        samples.processSample (c, chunk[c][i]);
                    samples.advance();
                }
                differing += blocks.getPeak() != samples.getPeak();
            }
            blocks.resetPeak();
            samples.resetPeak();
            for (int i = 0; i < TruePeakMeter::tapsPerPhase; ++i)
            {
                for (int c = 0; c < 3; ++c)
                    differing += blocks.processSample (c, 0.0f) != samples.processSample (c, 0.0f);
                blocks.advance();
                samples.advance();
            }
            EXPECT_GT (blocks.getPeak(), 0.01f) << "the noise rings into the silence";
            EXPECT_EQ (differing, 0) << fs << " Hz, blocks of " << block;
        }
}

namespace
{
std::vector<float> square (double fs, double frequency, double levelDb, double seconds)
{
    // Not band-limited: each edge is one step from one level to the other,
    // so between the samples the signal rings over them (Gibbs), and how far
    // depends on the interpolator: the case where two meters part most.
    std::vector<float> out ((size_t) (fs * seconds));
    const double a = std::pow (10.0, levelDb / 20.0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float) (std::fmod ((double) i * frequency / fs, 1.0) < 0.5 ? a : -a);
    return out;
}

std::vector<float> noise (double fs, bool pink, double gain, double seconds)
{
    auto out = seededNoise ((size_t) (fs * seconds), pink ? 17u : 29u, pink);
    for (auto& v : out)
        v = (float) (v * gain);
    return out;
}

double libebur128TruePeakDb (const std::vector<float>& x, double fs)
{
    auto* st = ebur128_init (1, (unsigned long) fs, EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float (st, x.data(), x.size());
    double peak = 0.0;
    ebur128_true_peak (st, 0, &peak);
    ebur128_destroy (&st);
    return 20.0 * std::log10 (peak);
}

/** The peak of the band-limited signal through the samples, read as closely
    as a test can afford: a Hann-windowed sinc of 2048 taps (flat to within a
    few hundredths of a percent of the rate from half of it) evaluated at 64
    points between each pair of samples around the 128 places where a rough
    reading finds the most. */
double idealTruePeakDb (const std::vector<float>& x)
{
    constexpr int half = 1024, points = 64;
    // kernel[p][j]: the weight of sample b - half + 1 + j for the point p / points after b.
    static const auto kernel = [] {
        std::vector<std::vector<double>> k ((size_t) points, std::vector<double> (2 * half));
        for (int p = 0; p < points; ++p)
            for (int j = 0; j < 2 * half; ++j)
            {
                const double d = (double) p / points + (half - 1 - j);
                const double sinc = std::abs (d) < 1.0e-12 ? 1.0 : std::sin (pi * d) / (pi * d);
                k[(size_t) p][(size_t) j] = sinc * (0.5 + 0.5 * std::cos (pi * d / (half + 1)));
            }
        return k;
    }();
    // Where to look: each sample scored by itself and by a rough reading of
    // the point halfway to the next (a 16-tap sinc), since between two
    // moderate samples the signal may rise over the largest ones.
    std::vector<double> score (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        double half = 0.0;
        for (int k = -7; k <= 8; ++k)
            if (const long at = (long) i + k; at >= 0 && at < (long) x.size())
                half += x[(size_t) at] * std::sin (pi * (k - 0.5)) / (pi * (0.5 - k)) * -1.0;
        score[i] = std::max (std::abs ((double) x[i]), std::abs (half));
    }
    std::vector<size_t> order (x.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const size_t candidates = std::min<size_t> (128, order.size());
    std::partial_sort (order.begin(), order.begin() + (long) candidates, order.end(),
                       [&score] (size_t a, size_t b) { return score[a] > score[b]; });
    double peak = std::abs (x[order[0]]);
    for (size_t c = 0; c < candidates; ++c)
        for (const long base : { (long) order[c] - 1, (long) order[c] })
            for (int p = 0; p < points; ++p)
            {
                double sum = 0.0;
                for (int j = 0; j < 2 * half; ++j)
                    if (const long k = base - half + 1 + j; k >= 0 && k < (long) x.size())
                        sum += x[(size_t) k] * kernel[(size_t) p][(size_t) j];
                peak = std::max (peak, std::abs (sum));
            }
    return 20.0 * std::log10 (peak);
}

double ourTruePeakDb (const std::vector<float>& x, double fs)
{
    TruePeakMeter meter;
    meter.prepare ({ fs, 512, 1 });
    for (size_t start = 0; start < x.size(); start += 512)
    {
        const float* block[] = { x.data() + start };
        meter.process (block, 1, (int) std::min<size_t> (512, x.size() - start));
    }
    return 20.0 * std::log10 (meter.getPeak());
}

} // namespace

TEST (TruePeakMeter, ReadsWhatLibebur128ReadsAtEveryRate)
{
    // Below 192 kHz both oversample by the same factor (4x below 96 kHz, 2x
    // above), so both read the band-limited signal at the same points and
    // differ only by their interpolators: ours a Kaiser sinc of 24 taps a
    // phase, libebur128's a Hann sinc of 49 taps in all (12 a phase at 4x).
    // On tones up to a quarter of the rate, at any phase, and on pink noise
    // (loud in the low band, as programme is) both are flat to a few
    // hundredths of a dB: 0.05 allowed. A square and white noise carry their
    // energy to the band's edge, where libebur128's short window at 4x rolls
    // the band off and reads low (0.1 dB on the square, 1 dB on white noise),
    // and at 2x its longer phases read up to 0.15 dB over ours: there ours
    // may read no less than libebur128 by more than 0.2 dB, and neither more
    // than the signal itself peaks between its samples (a long sinc read at
    // 64 points between them), so a higher reading is never an overshoot of
    // the meter's own. From 192 kHz libebur128 reads the samples alone; there
    // the reference is its own 2x interpolator over the same samples (it
    // depends only on the samples), and ours must read at least what the
    // samples read.
    enum class Band { tone, toTheEdge };
    struct Signal
    {
        const char* name;
        std::function<std::vector<float> (double fs)> make;
        Band band;
    };
    const Signal signals[] = {
        { "997 Hz, 0 deg", [] (double fs) { return sine (fs, 997.0, -6.0, 0.0, 0.5); }, Band::tone },
        { "5 kHz, 30 deg", [] (double fs) { return sine (fs, 5000.0, -3.0, 30.0, 0.5); }, Band::tone },
        { "fs/4, 45 deg", [] (double fs) { return sine (fs, fs / 4.0, -6.0, 45.0, 0.5); }, Band::tone },
        { "fs/4, 22.5 deg", [] (double fs) { return sine (fs, fs / 4.0, -6.0, 22.5, 0.5); }, Band::tone },
        { "fs/6, 60 deg", [] (double fs) { return sine (fs, fs / 6.0, -1.0, 60.0, 0.5); }, Band::tone },
        { "fs/10, 17 deg", [] (double fs) { return sine (fs, fs / 10.0, -12.0, 17.0, 0.5); }, Band::tone },
        { "pink noise", [] (double fs) { return noise (fs, true, 0.05, 1.0); }, Band::tone },
        { "square fs/64", [] (double fs) { return square (fs, fs / 64.0, -6.0, 0.5); }, Band::toTheEdge },
        { "white noise", [] (double fs) { return noise (fs, false, 0.25, 1.0); }, Band::toTheEdge },
    };
    for (const double fs : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const auto& signal : signals)
        {
            SCOPED_TRACE (std::to_string ((int) fs) + " Hz, " + signal.name);
            const auto x = signal.make (fs);
            const double ours = ourTruePeakDb (x, fs);
            const double reference = libebur128TruePeakDb (x, std::min (fs, 96000.0));
            const double atTheRate = libebur128TruePeakDb (x, fs);
            const double ideal = idealTruePeakDb (x);
            std::printf ("%6.0f Hz  %-15s ours %8.4f  libebur128 %8.4f (at the rate itself %8.4f)  band-limited %8.4f\n", fs,
                         signal.name, ours, reference, atTheRate, ideal);
            const double tolerance = signal.band == Band::tone ? 0.05 : 0.2;
            EXPECT_GE (ours, atTheRate - tolerance);
            if (signal.band == Band::tone)
            {
                EXPECT_NEAR (ours, reference, 0.05);
                continue;
            }
            EXPECT_GE (ours, reference - tolerance);
            EXPECT_LE (ours, ideal + 0.05);
            EXPECT_LE (reference, ideal + 0.05);
        }
}
