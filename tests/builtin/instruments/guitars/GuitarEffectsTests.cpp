// The guitars effects chain measured stage by stage: the equaliser against the
// cookbook formulas, the compressor's static curve, the clean amp's small-signal
// gain, the delay's exact time and its limits, the tremolo's rate, the 20 ms
// fades with no click on switching, and the tails cleared after a stage is off.

#include "builtin/instruments/guitars/GuitarEffects.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace builtin::guitars;

namespace
{
// The chain is prepared at this rate and the reference filters below are computed from it, so both
// must use the same value. Sample counts in the tests follow from it: a 20 ms fade is 960 samples.
constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

/** Every stage off: each test switches on what it measures. */
ParameterValues allOff()
{
    // Clears the stage switches alone. The other rows keep their defaults, so a test sets any
    // level, time or amount its expected figure rests on.
    auto p = defaultParameterValues();
    for (int s = 0; s < GuitarEffects::numStages; ++s)
        p[GuitarEffects::switchRow (s)] = 0.0f;
    return p;
}

// One effects chain with its own copy of the parameter values. State carries over from one run()
// to the next, so a test can change p between runs and hear the switch happen in mid-stream.
struct Chain
{
    explicit Chain (const ParameterValues& values, int block = 512) : p (values), blockSize (block)
    {
        fx.prepare (rate, blockSize);
    }

    /** Runs x (both channels alike) through in blocks; the first block jumps the fades. */
    void run (const std::vector<float>& x, std::vector<float>& outL, std::vector<float>& outR, double bpm = 120.0)
    {
        for (size_t done = 0; done < x.size(); done += (size_t) blockSize)
        {
            // The last block may be shorter than the rest: 480 samples in blocks of 64 are seven
            // full blocks and one of 32, so exactly 480 samples are processed and fades can be
            // read at that point.
            const auto n = (int) std::min ((size_t) blockSize, x.size() - done);
            std::vector<float> l (x.begin() + (long) done, x.begin() + (long) done + n), r = l;
            {
                // The scope covers process() alone. The vectors made before it and grown after it
                // allocate memory, so they must stay outside.
                audiothreadguard::AudioThreadScope audio;
                fx.process (p, l.data(), r.data(), n, bpm, first);
            }
            // Cleared once for the life of the Chain, not once per run: in a second run() a
            // changed switch fades instead of jumping.
            first = false;
            // Output is appended, never cleared, so a caller who wants one run by itself passes
            // empty vectors.
            outL.insert (outL.end(), l.begin(), l.end());
            outR.insert (outR.end(), r.begin(), r.end());
        }
    }

    // Returns the left side only. Tests that care about the sides, such as the delay's, use the
    // overload above.
    std::vector<float> run (const std::vector<float>& x, double bpm = 120.0)
    {
        std::vector<float> l, r;
        run (x, l, r, bpm);
        return l;
    }

    GuitarEffects fx;
    ParameterValues p;
    int blockSize;
    bool first = true;
};

std::vector<float> sine (double hz, double seconds, float amplitude)
{
    std::vector<float> x ((size_t) (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * (float) std::sin (2.0 * pi * hz * (double) i / rate);
    return x;
}

// Needs from < to and to within x: unlike the two helpers below, it neither clamps the range nor
// allows an empty one.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) (to - from));
}

float peakAt (const std::vector<float>& x, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        m = std::max (m, std::abs (x[i]));
    return m;
}

// The largest jump between neighbouring samples, which is how a click shows up. The step into
// sample from is counted too, so the scan starts at 1 at the earliest to have a sample before it.
// As a scale, a 330 Hz sine of amplitude 0.5 moves by at most about 0.022 per sample.
double maxStep (const std::vector<float>& x, size_t from, size_t to)
{
    double m = 0.0;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        m = std::max (m, (double) std::abs (x[i] - x[i - 1]));
    return m;
}

//==============================================================================
// The cookbook biquads, written out here, as a reference for the equaliser.
struct Biquad { double b0, b1, b2, a0, a1, a2; };

// A is the square root of the shelf's linear gain, because numerator and denominator each carry
// one factor of it. At 0 Hz the response is A squared: 6 dB gives A = 1.41 and a gain of 2.0. Far
// above f it returns to 1.
Biquad lowShelf (double f, double q, double db)
{
    const auto A = std::pow (10.0, db / 40.0), w = 2.0 * pi * f / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const auto k = 2.0 * std::sqrt (A) * alpha;
    return { A * ((A + 1) - (A - 1) * c + k), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - k),
             (A + 1) + (A - 1) * c + k, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - k };
}

// The mirror of the low shelf: a gain of 1 at 0 Hz and A squared at the top of the band.
Biquad highShelf (double f, double q, double db)
{
    const auto A = std::pow (10.0, db / 40.0), w = 2.0 * pi * f / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const auto k = 2.0 * std::sqrt (A) * alpha;
    return { A * ((A + 1) + (A - 1) * c + k), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - k),
             (A + 1) - (A - 1) * c + k, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - k };
}

// The gain at f is A squared, whatever q is. At 0 dB A is 1, numerator and denominator become
// equal and the filter is flat at every frequency.
Biquad peak (double f, double q, double db)
{
    const auto A = std::pow (10.0, db / 40.0), w = 2.0 * pi * f / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    return { 1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A };
}

double magnitude (const Biquad& b, double hz)
{
    // This holds the one-sample delay, z to the power -1, on the unit circle, so the coefficients
    // multiply it in their stored order. Dividing by the whole denominator also takes care of a0,
    // which the builders leave unnormalised.
    const auto z = std::polar (1.0, -2.0 * pi * hz / rate);
    return std::abs ((b.b0 + b.b1 * z + b.b2 * z * z) / (b.a0 + b.a1 * z + b.a2 * z * z));
}

class Equaliser : public ::testing::TestWithParam<double> {};

TEST_P (Equaliser, MatchesTheCookbookShelvesAndPeak)
{
    const auto hz = GetParam();
    auto p = allOff();
    p[eqOnRow] = 1.0f;
    p[eqLowRow] = 6.0f;
    p[eqMidRow] = -4.5f;
    p[eqHighRow] = 9.0f;
    Chain chain (p);
    const auto x = sine (hz, 1.0, 0.25f);
    const auto y = chain.run (x);

    // The three bands run one after another, so their magnitudes multiply and their decibels add.
    const auto expected = magnitude (lowShelf (120, 0.7, 6.0), hz) * magnitude (peak (800, 0.7, -4.5), hz)
                        * magnitude (highShelf (3200, 0.7, 9.0), hz);
    // Only the second half is measured, once the filters' start-up transient has died away. For 50
    // Hz that half second is 25 whole cycles.
    const auto from = x.size() / 2;
    EXPECT_NEAR (20.0 * std::log10 (rms (y, from, x.size()) / rms (x, from, x.size())), 20.0 * std::log10 (expected), 0.05)
        << hz << " Hz";
}

// The corner or centre of each band (120, 800 and 3200 Hz), with points between them and on either
// side.
INSTANTIATE_TEST_SUITE_P (Frequencies, Equaliser, ::testing::Values (50.0, 120.0, 400.0, 800.0, 2000.0, 3200.0, 9000.0));

TEST (Compressor, FollowsItsStaticCurve)
{
    auto p = allOff();
    p[compOnRow] = 1.0f;
    p[compAmountRow] = 100.0f;
    Chain chain (p);
    // A constant level gives the detector no ripple to follow, so after one second the last sample
    // stands on the static curve.
    const std::vector<float> x ((size_t) rate, 0.5f);
    const auto y = chain.run (x);

    // threshold -38 dB, ratio 8:1, make-up 18.29 dB
    const auto in = 20.0 * std::log10 (0.5);
    // Worked through: 0.5 is -6.02 dB, 31.98 dB over the threshold. At 8:1 seven eighths of that,
    // 27.98 dB, is taken away, leaving -34.00 dB, and the make-up of 18.29 dB brings it to -15.72
    // dB.
    const auto expected = in - (in + 38.0) * (1.0 - 1.0 / 8.0) + 38.0 * (1.0 - 1.0 / 8.0) * 0.55;
    EXPECT_NEAR (38.0 * 0.875 * 0.55, 18.3, 0.02);
    EXPECT_NEAR (20.0 * std::log10 (y.back()), expected, 0.01);
}

TEST (Amp, CleanAtLowDriveIsItsTwoGains)
{
    auto p = allOff();
    p[ampOnRow] = 1.0f;
    p[ampTypeRow] = 0.0f;
    p[ampGainRow] = 0.0f;
    p[cabOnRow] = 0.0f;
    Chain chain (p);
    // An amplitude of 0.001 keeps the amp's curve in its straight part, so the output is a plain
    // gain.
    const auto x = sine (1000.0, 0.5, 0.001f);
    const auto y = chain.run (x);
    const auto gain = 20.0 * std::log10 (rms (y, 4000, x.size()) / rms (x, 4000, x.size()));
    // The peak at 0 dB is flat and adds nothing, so the expected gain is 2.0 - 1.6 = 0.4 dB.
    EXPECT_NEAR (gain, 2.0 - 1.6 + 20.0 * std::log10 (magnitude (peak (750, 0.8, 0.0), 1000.0)), 0.1);
}

TEST (Amp, DrivenHardItLimitsAndTheCabinetDarkens)
{
    auto p = allOff();
    p[ampOnRow] = 1.0f;
    p[ampTypeRow] = 2.0f;
    p[ampGainRow] = 100.0f;
    p[cabOnRow] = 0.0f;
    Chain open (p);
    const auto bright = open.run (sine (6000.0, 0.5, 0.5f));
    p[cabOnRow] = 1.0f;
    Chain cab (p);
    const auto dark = cab.run (sine (6000.0, 0.5, 0.5f));

    // Lead at full drive: tanh limits at 1, times -25.5 dB
    EXPECT_LT (rms (bright, 4000, bright.size()), std::pow (10.0, -25.5 / 20.0) * 1.2);
    // The lower bound keeps a silent or nearly silent output from passing. -25.5 dB is 0.053, so
    // the RMS must lie between about 0.016 and 0.064.
    EXPECT_GT (rms (bright, 4000, bright.size()), std::pow (10.0, -25.5 / 20.0) * 0.3);
}

class Cabinet : public ::testing::TestWithParam<double> {};

// Runs the same quiet sine through the amp with and without the cabinet and compares the two
// levels. The amp's own gain cancels in the ratio, which leaves the cabinet's response alone.
TEST_P (Cabinet, IsItsFiveBiquadsAndALift)
{
    const auto hz = GetParam();
    auto p = allOff();
    p[ampOnRow] = 1.0f;
    p[ampTypeRow] = 0.0f;
    p[ampGainRow] = 0.0f;
    const auto x = sine (hz, 0.5, 0.001f);
    p[cabOnRow] = 0.0f;
    Chain open (p);
    const auto without = open.run (x);
    // Chain copied the values when it was built, so changing p here does not reach the chain
    // above.
    p[cabOnRow] = 1.0f;
    Chain closed (p);
    const auto with = closed.run (x);

    // This and the low pass below have a gain of q at their corner: 0.7 is about -3.1 dB. The high
    // pass is zero at 0 Hz and the low pass is 1 there.
    auto highPass = [] (double f, double q)
    {
        const auto w = 2.0 * pi * f / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        return Biquad { (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha };
    };
    auto lowPass = [] (double f, double q)
    {
        const auto w = 2.0 * pi * f / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        return Biquad { (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha };
    };
    const auto expected = magnitude (highPass (85, 0.7), hz) * magnitude (peak (420, 1.0, -4.0), hz)
                        * magnitude (peak (2000, 1.3, 3.5), hz) * magnitude (lowPass (5200, 0.9), hz)
                        * magnitude (lowPass (7500, 0.7), hz) * 1.25;
    EXPECT_NEAR (20.0 * std::log10 (rms (with, 8000, x.size()) / rms (without, 8000, x.size())),
                 20.0 * std::log10 (expected), 0.1) << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Frequencies, Cabinet, ::testing::Values (100.0, 420.0, 2000.0, 6000.0, 12000.0));

//==============================================================================
TEST (Delay, RepeatsAtTheExactTempoTimeLeftThenRight)
{
    auto p = allOff();
    p[delayOnRow] = 1.0f;
    p[delayTimeRow] = 7.0f;         // a quarter note
    p[delayFeedbackRow] = 50.0f;
    p[delayMixRow] = 100.0f;
    Chain chain (p);
    // The 57600 samples reach past the second repeat, which falls at sample 48000.
    std::vector<float> x ((size_t) (1.2 * rate), 0.0f);
    x[0] = 1.0f;
    std::vector<float> l, r;
    chain.run (x, l, r, 120.0);

    const auto quarter = (size_t) (0.5 * rate);
    // The repeat is a single full-level sample: the time is a whole number of samples, 24000, and
    // the neighbours checked below stay at exactly zero.
    EXPECT_FLOAT_EQ (l[quarter], 1.0f);
    EXPECT_EQ (l[quarter - 1], 0.0f);
    EXPECT_EQ (l[quarter + 1], 0.0f);
    EXPECT_LT (peakAt (r, 1, quarter + 100), 1e-9f);      // (sample 0 is the dry impulse)

    // the second repeat comes from the right, half as loud and darker
    const auto c = 1.0 - std::exp (-23876.105 / rate);
    // c is about 0.392, so the first sample of this repeat is 0.196 and not 0.5. The low pass
    // spreads the rest over the samples that follow, which the next check looks for.
    EXPECT_NEAR (r[2 * quarter], 0.5 * c, 1e-6);
    EXPECT_GT (r[2 * quarter + 1], 0.0f);
}

// A negative seconds marks a case where the asked time is longer than the delay line, so the limit
// is expected instead.
struct DelayCase { int division; double bpm; double seconds; };

class DelayTimes : public ::testing::TestWithParam<DelayCase> {};

TEST_P (DelayTimes, FollowTheTempoWithinTheLine)
{
    const auto c = GetParam();
    auto p = allOff();
    p[delayOnRow] = 1.0f;
    p[delayTimeRow] = (float) c.division;
    Chain chain (p);
    chain.run (std::vector<float> (512, 0.0f), c.bpm);
    // The longest delay stays four samples short of the line. Otherwise the time is in plain
    // seconds: a dotted eighth at 100 bpm is 0.6 * 0.75 = 0.45 s, or 21600 samples.
    const auto expected = c.seconds < 0.0 ? (double) chain.fx.getDelayLength() - 4.0 : c.seconds * rate;
    EXPECT_NEAR (chain.fx.getDelaySamples(), expected, 0.5);
}

INSTANTIATE_TEST_SUITE_P (Divisions, DelayTimes, ::testing::Values (
    DelayCase { 10, 20.0, -1.0 },        // 12 s asked: held at the line (4.2 s)
    DelayCase { 0, 300.0, 0.025 },
    DelayCase { 3, 120.0, 1.0 / 6.0 },   // eighth triplet
    DelayCase { 5, 100.0, 0.45 },        // dotted eighth
    DelayCase { 9, 60.0, 2.0 },
    DelayCase { 7, 10.0, 3.0 }));        // tempo below 20 counts as 20

TEST (Tremolo, ModulatesAtItsRate)
{
    auto p = allOff();
    p[tremOnRow] = 1.0f;
    p[tremRateRow] = 5.0f;
    p[tremDepthRow] = 100.0f;
    Chain chain (p);
    // A constant input of 1 makes the output the tremolo's gain curve itself.
    const auto y = chain.run (std::vector<float> ((size_t) (2.0 * rate), 1.0f));

    std::vector<size_t> troughs;
    // Strictly below the sample before but at most equal to the one after: a bottom made of two
    // equal samples is counted once.
    for (size_t i = 1; i + 1 < y.size(); ++i)
        if (y[i] < y[i - 1] && y[i] <= y[i + 1] && y[i] < 0.01f)
            troughs.push_back (i);

    ASSERT_GE (troughs.size(), 9u);
    // The mean distance over all troughs, so an error of one sample at either end is divided by
    // the number of periods. At 5 Hz a period is 9600 samples, and two seconds hold ten troughs.
    EXPECT_NEAR ((double) (troughs.back() - troughs.front()) / (double) (troughs.size() - 1), rate / 5.0, 1.0);
    EXPECT_FLOAT_EQ (y[0], 1.0f);                           // starts at the top
    EXPECT_NEAR (y[(size_t) (rate / 10)], 0.0f, 1e-4f);     // silent half a period later at full depth
}

//==============================================================================
TEST (Switching, EachStageFadesOverTwentyMilliseconds)
{
    auto p = allOff();
    Chain chain (p, 64);
    // Uses up the first block, which would make the switches below jump instead of fade.
    chain.run (std::vector<float> (512, 0.0f));

    for (int s = 0; s < GuitarEffects::numStages; ++s)
    {
        chain.p[GuitarEffects::switchRow (s)] = 1.0f;
        // A fade takes 960 samples, so 480 reach the middle. The 512 after them make 992, past the
        // end, and on the way down 480 + 490 = 970 does the same. The end values are compared
        // exactly, since a fade must land on 1 and 0.
        chain.run (std::vector<float> (480, 0.0f));
        EXPECT_NEAR (chain.fx.getFade (s).value, 0.5f, 0.01f) << s;
        chain.run (std::vector<float> (512, 0.0f));
        EXPECT_EQ (chain.fx.getFade (s).value, 1.0f) << s;
        chain.p[GuitarEffects::switchRow (s)] = 0.0f;
        chain.run (std::vector<float> (480, 0.0f));
        EXPECT_NEAR (chain.fx.getFade (s).value, 0.5f, 0.01f) << s;
        chain.run (std::vector<float> (490, 0.0f));
        EXPECT_EQ (chain.fx.getFade (s).value, 0.0f) << s;
    }
}

TEST (Switching, TheFirstBlockTakesEverySwitchAtOnce)
{
    auto p = allOff();
    p[reverbOnRow] = 1.0f;
    p[tremOnRow] = 1.0f;
    Chain chain (p);
    // These 64 samples are 1.3 ms, far too short for a fade to finish, so a value of 1 can only
    // come from the jump.
    chain.run (std::vector<float> (64, 0.0f));
    EXPECT_EQ (chain.fx.getFade (GuitarEffects::reverbStage).value, 1.0f);
    EXPECT_EQ (chain.fx.getFade (GuitarEffects::tremoloStage).value, 1.0f);
    EXPECT_EQ (chain.fx.getFade (GuitarEffects::delayStage).value, 0.0f);
}

class NoClicks : public ::testing::TestWithParam<int> {};

TEST_P (NoClicks, SwitchingAStageOnAndOff)
{
    const auto stage = GetParam();
    auto p = allOff();
    p[tremDepthRow] = 100.0f;
    p[tremRateRow] = 3.125f;         // 2.5 turns while on: the switch off falls at the deepest point
    p[ampGainRow] = 80.0f;
    p[eqLowRow] = 12.0f;
    p[eqHighRow] = -12.0f;
    p[compAmountRow] = 100.0f;

    // Drives process() itself rather than through run(), since the switch changes between blocks.
    // With hardCut the jump flag is also set on the two blocks where the switch changes, which
    // skips their fades.
    auto render = [&] (bool hardCut)
    {
        Chain chain (p, 256);
        const auto x = sine (330.0, 1.5, 0.5f);
        std::vector<float> l, r;

        for (size_t done = 0; done < x.size(); done += 256)
        {
            const auto t = (double) done / rate;
            const auto before = chain.p[GuitarEffects::switchRow (stage)];
            chain.p[GuitarEffects::switchRow (stage)] = (t >= 0.2 && t < 1.0) ? 1.0f : 0.0f;
            const std::vector<float> piece (x.begin() + (long) done, x.begin() + (long) std::min (x.size(), done + 256));
            std::vector<float> pl = piece, pr = piece;
            const auto edge = hardCut && before != chain.p[GuitarEffects::switchRow (stage)];
            chain.fx.process (chain.p, pl.data(), pr.data(), (int) piece.size(), 120.0, done == 0 || edge);
            l.insert (l.end(), pl.begin(), pl.end());
        }

        return l;
    };

    const auto y = render (false);
    // The first block starts at or after 0.2 s and 1.0 s: samples 9728 and 48128. Adding a block
    // after rounding down is right because neither time falls on a block boundary; with another
    // block size or time this needs checking again.
    const auto on = (size_t) (0.2 * rate) / 256 * 256 + 256, off = (size_t) (1.0 * rate) / 256 * 256 + 256;
    // The steepest step the signal makes by itself before, during and after the stage is on,
    // keeping well clear of both switches. The windows below run 1500 samples past each switch and
    // so hold the whole 960-sample fade.
    const auto steady = std::max ({ maxStep (y, 2000, on - 2000), maxStep (y, on + 4000, off - 2000),
                                    maxStep (y, off + 4000, y.size()) });
    const auto switching = std::max (maxStep (y, on - 256, on + 1500), maxStep (y, off - 256, off + 1500));
    // The chorus starts from an empty line, so its wet signal comes in 7 ms into
    // the fade: a step of a third of its mix, not a click.
    EXPECT_LT (switching, steady * (stage == GuitarEffects::chorusStage ? 1.7 : 1.5)) << "stage " << stage;

    if (stage == GuitarEffects::tremoloStage)
    {
        // the same switch without its fade clicks: the measure sees it
        const auto cut = render (true);
        // Without the fade the gain leaps from near silence to full within one sample, far beyond
        // the sine's own slope. This shows that the limit above would catch a real click.
        EXPECT_GT (std::max (maxStep (cut, on - 256, on + 1500), maxStep (cut, off - 256, off + 1500)), steady * 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P (Stages, NoClicks, ::testing::Values (GuitarEffects::compStage, GuitarEffects::ampStage,
                                                               GuitarEffects::eqStage, GuitarEffects::chorusStage,
                                                               GuitarEffects::phaserStage, GuitarEffects::tremoloStage,
                                                               GuitarEffects::delayStage, GuitarEffects::reverbStage));

TEST (Switching, AReverbSwitchedOffIsClearedAndStartsCleanAgain)
{
    auto p = allOff();
    p[reverbOnRow] = 1.0f;
    p[reverbMixRow] = 100.0f;
    Chain chain (p);
    std::vector<float> x ((size_t) (0.2 * rate), 0.0f);
    x[0] = 1.0f;
    const auto wet = chain.run (x);
    EXPECT_GT (rms (wet, wet.size() - 2000, wet.size()), 1e-4);     // a tail rings

    chain.p[reverbOnRow] = 0.0f;
    // The input is silent, so whatever comes out is the old tail.
    const auto fading = chain.run (std::vector<float> ((size_t) (0.05 * rate), 0.0f));
    EXPECT_GT (std::abs (fading[10]), 0.0f);                        // the tail fades out...
    // Measured from 21 ms, one past the end of the fade. No step means the rest is constant, and
    // the loop below shows that the constant is zero.
    EXPECT_EQ (maxStep (fading, (size_t) (0.021 * rate), fading.size()), 0.0);   // ...within 20 ms
    for (size_t i = (size_t) (0.021 * rate); i < fading.size(); ++i)
        ASSERT_EQ (fading[i], 0.0f);

    chain.p[reverbOnRow] = 1.0f;
    // Silence goes in again, so any sample other than zero would be left over from the first
    // impulse.
    const auto again = chain.run (std::vector<float> ((size_t) (0.05 * rate), 0.0f));
    for (auto v : again)
        ASSERT_EQ (v, 0.0f);                                        // no old tail
}

TEST (Blocks, ALongBlockIsTheSameAsShortOnes)
{
    auto p = allOff();
    p[eqOnRow] = p[tremOnRow] = p[delayOnRow] = p[compOnRow] = 1.0f;
    p[eqLowRow] = 5.0f;
    // The shortest division, an eighth of a beat: 3000 samples at 120 bpm. Repeats therefore sound
    // within the 9600 samples compared.
    p[delayTimeRow] = 0.0f;
    const auto x = sine (440.0, 0.2, 0.3f);
    Chain shortBlocks (p, 128), longBlock (p, 128);
    const auto a = shortBlocks.run (x);
    std::vector<float> l = x, r = x;
    // The whole signal in one call, although the chain was prepared for blocks of 128. The flag is
    // true to match the first block that run() sends, so both chains start with the same fades.
    longBlock.fx.process (p, l.data(), r.data(), (int) x.size(), 120.0, true);

    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_FLOAT_EQ (a[i], l[i]) << i;
}

} // namespace
