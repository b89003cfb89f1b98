// The compressor's sound: static curve, ballistics, detection modes and the key
// path, measured on the audio it produces.

#include "plugins/brukel/dsp/BrukelCompressor.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The sample counts written as literals below assume this rate: 480 samples are 10 ms, 4800 are
// 100 ms, and one cycle of a 1 kHz sine is 48 samples. Changing it shifts those windows and breaks
// the exact-peak readings.
constexpr double fs = 48000.0;
using Settings = BrukelCompressor::Settings;

// Switches off what would add gain or blend in dry signal, so output dB minus input dB is the
// compressor's reduction. Fields not set here keep the defaults of Settings; each test then sets
// the ones it measures.
Settings plainSettings()
{
    Settings s;
    s.character = BrukelCompressor::clean;
    s.autoMakeup = false;
    s.makeupDb = 0.0f;
    s.mixPercent = 100.0f;
    return s;
}

/** Runs a stereo buffer through the compressor in blocks, main only or with a key. */
void run (BrukelCompressor& c, juce::AudioBuffer<float>& main, const Settings& s,
          const juce::AudioBuffer<float>* key = nullptr, int blockSize = 480)
{
    // The buffer is processed in place, so a caller that needs the dry signal must copy it first.
    // The last block may be shorter: 48100 samples in blocks of 333 end with one of 148. The
    // compressor keeps its state between calls, so a second run continues from the first.
    for (int start = 0; start < main.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, main.getNumSamples() - start);
        float* mainPtrs[2] = { main.getWritePointer (0, start),
                               main.getNumChannels() > 1 ? main.getWritePointer (1, start) : nullptr };
        const float* keyPtrs[2] = { nullptr, nullptr };
        int keyChannels = 0;
        // The key is read at the same offsets as the main buffer, so it must be at least as long,
        // and it may have at most two channels because keyPtrs has two slots.
        if (key != nullptr)
        {
            keyChannels = key->getNumChannels();
            for (int ch = 0; ch < keyChannels; ++ch)
                keyPtrs[ch] = key->getReadPointer (ch, start);
        }
        // A key that is supplied is passed on whatever externalKey says, which lets a test check
        // that the internal setting ignores it. Without one, the compressor gets a null pointer
        // and zero channels.
        c.process (mainPtrs, main.getNumChannels(), keyChannels > 0 ? keyPtrs : nullptr, keyChannels, n, s);
    }
}

// The floor turns zero into -240 dB instead of minus infinity. Negative values land on the floor
// too, so pass magnitudes or ratios of samples with the same sign.
double dbOf (double v) { return 20.0 * std::log10 (std::max (v, 1.0e-12)); }

// Takes the louder channel, so a channel that missed its reduction shows up even when the other
// one is right.
float peakOver (const juce::AudioBuffer<float>& b, int start, int length)
{
    float p = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        p = std::max (p, b.getMagnitude (ch, start, length));
    return p;
}

/** The soft-knee curve as the design states it, for the characters without a rising ratio. */
double softKneeCurve (double x, double t, double r, double w)
{
    // The quadratic meets both straight lines: its added term is 0 at d = -w/2 and (1/r - 1) * w/2
    // at d = +w/2, which equals t + d/r there. With t = -18, r = 4 and w = 6, an input of -18
    // gives -18 - 0.75 * 9 / 12 = -18.5625. Testing w > 0 first keeps a hard knee from dividing 0
    // by 0 exactly at the threshold.
    const double d = x - t;
    if (w > 0.0 && std::abs (d) <= w / 2.0)
        return x + (1.0 / r - 1.0) * (d + w / 2.0) * (d + w / 2.0) / (2.0 * w);
    return d > 0.0 ? t + d / r : x;
}

/** A 1 kHz sine rising in steps of `stepSeconds`, one step per level. At 48 kHz the
    sine's samples hit its peaks exactly, so the peak detector sees the amplitude. */
juce::AudioBuffer<float> sineSteps (const std::vector<double>& levelsDb, double stepSeconds)
{
    const int stepLength = (int) (stepSeconds * fs);
    juce::AudioBuffer<float> b (2, stepLength * (int) levelsDb.size());
    for (size_t k = 0; k < levelsDb.size(); ++k)
    {
        const auto amplitude = (float) std::pow (10.0, levelsDb[k] / 20.0);
        auto step = testsignals::sine (1000.0, fs, stepLength, amplitude, 2);
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, (int) k * stepLength, step, ch, 0, stepLength);
    }
    return b;
}
} // namespace

// ---------------------------------------------------------------- static curve

struct CurveCase
{
    const char* name;
    int character;
    float threshold, ratio, knee;
    double tolerance;
};

class StaticCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P (StaticCurve, SineStepsFollowTheCurve)
{
    const auto& cc = GetParam();
    // The levels must rise. Each step then needs only the fast attack to settle, whereas a falling
    // step would need the 2 s release, far longer than the 0.3 s it lasts.
    const std::vector<double> levels { -60, -48, -40, -34, -30, -27, -24, -21, -18, -15, -12, -9, -6, -3, 0 };
    const double stepSeconds = 0.3;
    auto audio = sineSteps (levels, stepSeconds);
    // Copied before the run overwrites audio, so that the input level can be measured over the
    // same window as the output.
    const auto input = audio;

    BrukelCompressor c;
    c.prepare (fs, 100.0f);
    auto s = plainSettings();
    s.character = cc.character;
    s.thresholdDb = cc.threshold;
    s.ratio = cc.ratio;
    s.kneeDb = cc.knee;
    s.attackMs = 0.02f;      // fast enough to settle on every peak
    s.releaseMs = 2000.0f;   // slow enough not to ripple between peaks
    run (c, audio, s);

    const int stepLength = (int) (stepSeconds * fs);
    const int window = (int) (0.05 * fs);
    for (size_t k = 0; k < levels.size(); ++k)
    {
        // Measures the last 50 ms of each step, after the gain has settled. For k = 0 that is
        // samples 12000 to 14399 of a 14400-sample step.
        const int start = (int) (k + 1) * stepLength - window;
        const double inDb = dbOf (peakOver (input, start, window));
        const double outDb = dbOf (peakOver (audio, start, window));
        // Vari-mu is compared with the compressor's own transferCurve, so here it is only checked
        // that the audio follows that function; the shape of the function has its own test below.
        // The other characters are compared with the separate formula above, with the opto knee
        // raised to at least 8 dB.
        const double expected = cc.character == BrukelCompressor::variMu
                                  ? BrukelCompressor::transferCurve ((float) inDb, cc.threshold, cc.ratio, cc.knee, cc.character)
                                  : softKneeCurve (inDb, cc.threshold, cc.ratio,
                                                   cc.character == BrukelCompressor::opto ? std::max (8.0f, cc.knee) : cc.knee);
        EXPECT_NEAR (outDb, expected, cc.tolerance) << cc.name << " at input " << inDb << " dB";
    }
}

// GoogleTest allows only letters, digits and underscores in generated test names, so the cases are
// named by index and the readable name goes into the failure message.
INSTANTIATE_TEST_SUITE_P (Compressor, StaticCurve, ::testing::Values (
    CurveCase { "clean soft knee", BrukelCompressor::clean, -18.0f, 4.0f, 6.0f, 0.05 },
    CurveCase { "clean hard knee", BrukelCompressor::clean, -30.0f, 2.0f, 0.0f, 0.05 },
    CurveCase { "clean wide knee high ratio", BrukelCompressor::clean, -12.0f, 10.0f, 12.0f, 0.05 },
    CurveCase { "clean limiting", BrukelCompressor::clean, -24.0f, 20.0f, 0.0f, 0.05 },
    CurveCase { "opto keeps an 8 dB knee", BrukelCompressor::opto, -24.0f, 4.0f, 0.0f, 0.2 },
    CurveCase { "vari-mu rising ratio", BrukelCompressor::variMu, -40.0f, 6.0f, 0.0f, 0.15 }),
    [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

TEST (StaticCurve, VariMuReachesItsFullRatioEighteenDecibelsAboveTheKnee)
{
    // Below the knee the curve is 1:1; from knee + 18 dB on its slope is 1:R.
    const float t = -30.0f, r = 4.0f, w = 6.0f;
    // Calls the curve function directly, without audio, so the tolerances can be tight.
    const auto curve = [&] (float x) { return BrukelCompressor::transferCurve (x, t, r, w, BrukelCompressor::variMu); };
    EXPECT_FLOAT_EQ (curve (-40.0f), -40.0f);
    EXPECT_FLOAT_EQ (curve (t - w / 2), t - w / 2);
    // The upper edge of the knee plus 18 dB: -30 - 3 + 6 + 18 = -9 dB. The slope is then taken
    // from -9 to -3 dB and should be 0.25.
    const float start = t - w / 2 + w + 18.0f;
    EXPECT_NEAR ((curve (start + 6.0f) - curve (start)) / 6.0f, 1.0f / r, 0.01f);
    // Over the first half decibel of the knee, -33 to -32.5 dB, the slope must still be close to
    // 1, so that the curve bends away gradually without a corner.
    const float slopeAtStart = (curve (t - w / 2 + 0.5f) - curve (t - w / 2)) / 0.5f;
    EXPECT_GT (slopeAtStart, 0.9f);
}

TEST (StaticCurve, AutoMakeupIsHalfTheReductionAtFullScale)
{
    BrukelCompressor c;
    c.prepare (fs, 100.0f);
    auto s = plainSettings();
    s.thresholdDb = -18.0f;
    s.ratio = 4.0f;
    s.kneeDb = 6.0f;
    // Automatic and manual makeup add up, so the expected reading is 1.5 + 6.75 = 8.25 dB.
    s.autoMakeup = true;
    s.makeupDb = 1.5f;
    // Silence is enough because the makeup follows from the settings, not from the signal. The
    // knee plays no part in it: 0 dB lies 18 dB over the threshold, well past the knee's upper 3
    // dB.
    juce::AudioBuffer<float> quiet (2, 480);
    quiet.clear();
    run (c, quiet, s);
    // A 0 dBFS input comes out at -13.5 dB, so half of the 13.5 dB goes back on.
    EXPECT_NEAR (c.getReadings().makeupDb.load(), 1.5f + 6.75f, 1.0e-4f);
}

// A sine's RMS lies 3.01 dB below its peak. Uncorrected, at 4:1 that would cost about 2.26 dB of
// reduction, far outside the 0.3 dB allowed, so the two modes have to read a sine alike.
TEST (StaticCurve, RmsDetectionReadsASineLikePeakDetection)
{
    auto s = plainSettings();
    s.thresholdDb = -30.0f;
    s.ratio = 4.0f;
    s.kneeDb = 0.0f;
    s.attackMs = 1.0f;
    s.releaseMs = 2000.0f;

    double outDb[2] {};
    for (int mode = 0; mode < 2; ++mode)
    {
        s.rmsDetection = mode == 1;
        auto audio = testsignals::sine (1000.0, fs, (int) fs, 0.5f, 2);
        // A new compressor for each mode keeps the first pass's detector state out of the second.
        BrukelCompressor c;
        c.prepare (fs, 100.0f);
        run (c, audio, s);
        outDb[mode] = dbOf (peakOver (audio, (int) fs - 4800, 4800));
    }
    EXPECT_NEAR (outDb[1], outDb[0], 0.3);
    // Ties the pair to the curve as well, since two equal but wrong results would pass the line
    // above. The input is -6.02 dB, so the output should be -30 + 23.98 / 4, about -24 dB.
    EXPECT_NEAR (outDb[0], softKneeCurve (dbOf (0.5), -30.0, 4.0, 0.0), 0.3);
}

TEST (StaticCurve, FetFeedbackGivesTheSameStaticRatio)
{
    // The FET character listens to its own output; in steady state that still
    // gives output - T = (input - T) / R above the threshold.
    auto s = plainSettings();
    s.character = BrukelCompressor::fet;
    s.thresholdDb = -30.0f;
    s.ratio = 4.0f;
    s.kneeDb = 0.0f;
    s.attackMs = 1.0f;
    s.releaseMs = 1200.0f;
    auto audio = testsignals::sine (1000.0, fs, (int) fs, (float) std::pow (10.0, -10.0 / 20.0), 2);
    BrukelCompressor c;
    c.prepare (fs, 100.0f);
    run (c, audio, s);
    // The input is 20 dB over the threshold and the output 5 dB over it. The 15 dB of reduction is
    // thus (4 - 1) times the output's overshoot, which is what a detector on the output has to
    // produce.
    EXPECT_NEAR (dbOf (peakOver (audio, (int) fs - 4800, 4800)), -30.0 + 20.0 / 4.0, 0.3);
}

// ---------------------------------------------------------------- ballistics

struct BallisticsCase
{
    const char* name;
    int character;
    float attackMs, releaseMs;
    // What the character makes of the settings, which differs from attackMs and releaseMs where it
    // scales them or holds them to a minimum.
    double expectedAttackMs, expectedReleaseMs; // 0: not measured
    bool externalKey;
};

class Ballistics : public ::testing::TestWithParam<BallisticsCase> {};

TEST_P (Ballistics, StepUpAndDownFollowTheTimeConstants)
{
    const auto& bc = GetParam();
    auto s = plainSettings();
    s.character = bc.character;
    // With a hard knee at -40 dB and 20:1, full scale comes out at -40 + 40 / 20 = -38 dB on the
    // soft-knee curve. The low level, 0.001 or -60 dB, stays under the threshold, so the gain
    // returns to 0 dB.
    s.thresholdDb = -40.0f;
    s.ratio = 20.0f;
    s.kneeDb = 0.0f;
    s.attackMs = bc.attackMs;
    s.releaseMs = bc.releaseMs;
    s.externalKey = bc.externalKey;

    // A DC step from far below the threshold to full scale and back: its level is
    // exact at every sample, so the gain is the output over the input.
    const int before = (int) (0.1 * fs), high = (int) (0.5 * fs), after = (int) (2.0 * fs);
    juce::AudioBuffer<float> audio (2, before + high + after);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, i >= before && i < before + high ? 1.0f : 0.001f);
    const auto input = audio;

    BrukelCompressor c;
    c.prepare (fs, 100.0f);
    // FET would otherwise listen to its own output, and that loop would change the measured times.
    // Keying it with the dry step gives the detector the same signal the other characters see.
    run (c, audio, s, bc.externalKey ? &input : nullptr);

    // The input is 0.001 or 1, so the division is defined at every sample. Only the left channel
    // is read, as both carry the same step.
    auto gainDbAt = [&] (int i) { return dbOf (audio.getSample (0, i) / input.getSample (0, i)); };

    const double fullReduction = gainDbAt (before + high - 1);
    // The times below are measured as fractions of this value, so the test stops here if the
    // reduction has not built up.
    ASSERT_LT (fullReduction, -30.0) << bc.name;

    if (bc.expectedAttackMs > 0.0)
    {
        int n = before;
        // One time constant is where 1 - 1/e, or 63.21 %, of the reduction in dB is reached. Gains
        // are negative, so "greater" means not yet reduced enough: for -38 dB the loop ends at
        // about -24 dB. If that point is not reached, n stops at the end of the high part and the
        // result reads about 500 ms, which fails.
        while (n < before + high && gainDbAt (n) > 0.6321 * fullReduction)
            ++n;
        // The + 1 counts the crossing sample itself, so a gain that gets there on the first high
        // sample reads as one sample, about 0.02 ms.
        const double measuredMs = (n - before + 1) * 1000.0 / fs;
        // The fixed 0.05 ms matters for short attacks: at 1 ms, 2 % alone would be less than one
        // sample.
        EXPECT_NEAR (measuredMs, bc.expectedAttackMs, 0.02 * bc.expectedAttackMs + 0.05) << bc.name;
    }
    if (bc.expectedReleaseMs > 0.0)
    {
        int n = before + high;
        // The release is measured where 1/e, or 36.79 %, of the reduction is left: about -14 dB of
        // -38 dB.
        while (n < audio.getNumSamples() && gainDbAt (n) < 0.3679 * fullReduction)
            ++n;
        const double measuredMs = (n - before - high + 1) * 1000.0 / fs;
        EXPECT_NEAR (measuredMs, bc.expectedReleaseMs, 0.02 * bc.expectedReleaseMs) << bc.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Compressor, Ballistics, ::testing::Values (
    BallisticsCase { "clean", BrukelCompressor::clean, 10.0f, 100.0f, 10.0, 100.0, false },
    BallisticsCase { "clean fast", BrukelCompressor::clean, 1.0f, 40.0f, 1.0, 40.0, false },
    BallisticsCase { "opto attack at least 5 ms", BrukelCompressor::opto, 2.0f, 300.0f, 5.0, 0.0, false },
    BallisticsCase { "fet (keyed) attack a tenth, release at least 20 ms", BrukelCompressor::fet, 10.0f, 10.0f, 1.0, 20.0, true },
    BallisticsCase { "vari-mu attack at least 1 ms, release one and a half", BrukelCompressor::variMu, 0.5f, 100.0f, 1.0, 150.0, false }),
    [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

// ---------------------------------------------------------------- key path

namespace
{
// A ready compressor with settings that give round numbers: a full-scale key is 30 dB over the
// threshold and calls for 30 - 30 / 4 = 22.5 dB of reduction. Changes to s take effect through the
// next process call, since the constructor prepares c just once.
struct KeyRig
{
    Settings s = [] {
        auto r = plainSettings();
        r.thresholdDb = -30.0f;
        r.ratio = 4.0f;
        r.kneeDb = 0.0f;
        r.attackMs = 1.0f;
        r.releaseMs = 1000.0f; // slow enough that a sine's peaks read steady
        return r;
    }();
    BrukelCompressor c;
    KeyRig() { c.prepare (fs, 100.0f); }
};

// Reads the last 100 ms, after the attack has settled. The buffer must hold at least 4800 samples.
float tailPeakDb (const juce::AudioBuffer<float>& b)
{
    return (float) dbOf (peakOver (b, b.getNumSamples() - 4800, 4800));
}
} // namespace

TEST (KeyPath, ExternalKeyDrivesTheReduction)
{
    // A -20 dBFS track ducked by a full-scale key: the reduction is the key's.
    KeyRig rig;
    rig.s.externalKey = true;
    auto main = testsignals::sine (1000.0, fs, (int) fs, 0.1f, 2);
    auto key = testsignals::sine (1000.0, fs, (int) fs, 1.0f, 2);
    run (rig.c, main, rig.s, &key);
    // Key at 0 dB: gain = (T + 30 / 4) - 0 = -22.5 dB, on a -20 dB track.
    EXPECT_NEAR (tailPeakDb (main), -20.0f - 22.5f, 0.3f);
    EXPECT_FALSE (rig.c.getReadings().waitingForKey.load());
    EXPECT_FALSE (rig.c.getReadings().noKeyInput.load());
    EXPECT_NEAR (rig.c.getReadings().keyLevelDb.load(), 0.0f, 0.01f);
}

TEST (KeyPath, InternalKeyIgnoresTheSidechain)
{
    KeyRig rig;
    auto main = testsignals::sine (1000.0, fs, (int) fs, 0.1f, 2);
    auto key = testsignals::sine (1000.0, fs, (int) fs, 1.0f, 2);
    run (rig.c, main, rig.s, &key);
    // The track is 10 dB over the threshold, so it settles at -27.5 dB. If the key had been used,
    // the result would be -42.5 dB.
    EXPECT_NEAR (tailPeakDb (main), -30.0f + 10.0f / 4.0f, 0.3f);
}

TEST (KeyPath, ExternalWithoutAKeyBusCompressesFromTheTrack)
{
    auto reference = testsignals::whiteNoise ((int) fs, 0.5f, 2, 7);
    auto internal = reference, external = reference;

    KeyRig a, b;
    run (a.c, internal, a.s);
    b.s.externalKey = true;
    // No key bus at all falls back to the track, unlike a connected but silent key, which leaves
    // the track alone.
    run (b.c, external, b.s, nullptr);

    // The limit is this strict because the fallback must give the same output as the internal key,
    // not just a similar reduction.
    EXPECT_LT (measure::nullTestDb (external, internal), -200.0);
    EXPECT_TRUE (b.c.getReadings().noKeyInput.load());
    EXPECT_TRUE (b.c.getReadings().waitingForKey.load());
}

TEST (KeyPath, MonoKeyFeedsBothDetectorChannels)
{
    KeyRig rig;
    rig.s.externalKey = true;
    auto main = testsignals::sine (1000.0, fs, (int) fs, 0.1f, 2);
    auto key = testsignals::sine (1000.0, fs, (int) fs, 1.0f, 1);
    run (rig.c, main, rig.s, &key);
    // The same result as with a stereo key. A channel without a key would stay near -20 dB, and
    // tailPeakDb reports the louder one.
    EXPECT_NEAR (tailPeakDb (main), -42.5f, 0.3f);
}

TEST (KeyPath, SilentKeyWaitsAndLeavesTheTrackAlone)
{
    KeyRig rig;
    rig.s.externalKey = true;
    // At -6 dB the track is 24 dB over the threshold, so falling back to it would show clearly in
    // the null test.
    auto main = testsignals::sine (1000.0, fs, (int) fs, 0.5f, 2);
    const auto dry = main;
    juce::AudioBuffer<float> key (2, (int) fs);
    key.clear();
    run (rig.c, main, rig.s, &key);
    EXPECT_TRUE (rig.c.getReadings().waitingForKey.load());
    // A key that has not been heard yet counts as waiting, not as silent; the two flags tell those
    // states apart.
    EXPECT_FALSE (rig.c.getReadings().keySilent.load());
    EXPECT_LT (measure::nullTestDb (main, dry), -120.0);
}

TEST (KeyPath, KeyHighPassKeepsLowEndFromTriggering)
{
    // A loud 30 Hz key barely moves the gain through a 200 Hz fourth-order key filter.
    auto reductionWith = [] (float hpfHz) {
        KeyRig rig;
        rig.s.externalKey = true;
        rig.s.keyHighPassHz = hpfHz;
        // The peaks of a rectified 30 Hz sine are almost 17 ms apart, so a longer release keeps
        // the gain from recovering between them.
        rig.s.releaseMs = 2000.0f;
        auto main = testsignals::sine (1000.0, fs, (int) fs, 0.1f, 2);
        auto key = testsignals::sine (30.0, fs, (int) fs, 1.0f, 2);
        run (rig.c, main, rig.s, &key);
        // Subtracting the track's own -20 dB leaves the gain change. The key filter does not touch
        // the track, so it acts on this number through the detector alone.
        return tailPeakDb (main) - (-20.0f);
    };
    EXPECT_LT (reductionWith (20.0f), -20.0f);   // off: full reduction
    EXPECT_LT (reductionWith (21.0f), -20.0f);   // 21 Hz still counts as off
    EXPECT_GT (reductionWith (200.0f), -1.0f);   // 30 Hz is ~66 dB down: no reduction
}

TEST (KeyPath, KeySilentAfterThreeSecondsAndEmptyBlocksCountAsSilent)
{
    KeyRig rig;
    rig.s.externalKey = true;
    auto main = testsignals::sine (1000.0, fs, 4800, 0.1f, 2);
    auto key = testsignals::sine (1000.0, fs, 4800, 1.0f, 2);
    // The key has to be heard once first, because the silence that follows means "silent" only
    // after the wait is over.
    run (rig.c, main, rig.s, &key, 480);
    ASSERT_FALSE (rig.c.getReadings().waitingForKey.load());

    // 3 * floor(48000 / 480) = 300 silent blocks make "silent". Empty blocks
    // count, and must not divide by their zero length.
    float* mainPtrs[2] = { main.getWritePointer (0), main.getWritePointer (1) };
    const float* keyPtrs[2] = { key.getReadPointer (0), key.getReadPointer (1) };
    for (int i = 0; i < 300; ++i)
        rig.c.process (mainPtrs, 2, keyPtrs, 2, 0, rig.s);
    EXPECT_FALSE (rig.c.getReadings().keySilent.load());
    // The flag is still down after 300 silent blocks and goes up on the next one, so the count has
    // to pass the limit, not merely reach it.
    rig.c.process (mainPtrs, 2, keyPtrs, 2, 0, rig.s);
    EXPECT_TRUE (rig.c.getReadings().keySilent.load());
    EXPECT_FALSE (rig.c.getReadings().waitingForKey.load());
    EXPECT_FALSE (measure::hasNonFinite (main));

    // The key plays again: no longer silent.
    run (rig.c, main, rig.s, &key, 480);
    EXPECT_FALSE (rig.c.getReadings().keySilent.load());
}

TEST (KeyPath, SwitchingToExternalWaitsForTheKeyAgain)
{
    KeyRig rig;
    rig.s.externalKey = true;
    auto main = testsignals::sine (1000.0, fs, 4800, 0.1f, 2);
    auto key = testsignals::sine (1000.0, fs, 4800, 1.0f, 2);
    run (rig.c, main, rig.s, &key);
    ASSERT_FALSE (rig.c.getReadings().waitingForKey.load());

    // The compressor learns of the switch only through process, so a run with the internal key has
    // to come between the two external ones.
    rig.s.externalKey = false;
    run (rig.c, main, rig.s, &key);
    rig.s.externalKey = true;
    // Ten silent blocks are far from the 300 that make a key "silent". The wait can therefore come
    // only from the switch, which must forget that a key was heard earlier.
    juce::AudioBuffer<float> silentKey (2, 4800);
    silentKey.clear();
    run (rig.c, main, rig.s, &silentKey);
    EXPECT_TRUE (rig.c.getReadings().waitingForKey.load());
}

TEST (KeyPath, ListenPlaysTheFilteredKey)
{
    KeyRig rig;
    rig.s.externalKey = true;
    rig.s.listen = true;
    auto main = testsignals::sine (1000.0, fs, 4800, 0.1f, 2);
    auto key = testsignals::sine (440.0, fs, 4800, 0.7f, 2);
    run (rig.c, main, rig.s, &key);
    // The output must equal the key from the first sample. At 0.7 the key is far above the
    // threshold, so any reduction applied to it would show, as would any trace of the 1 kHz track.
    EXPECT_LT (measure::nullTestDb (main, key), -200.0);
}

// ---------------------------------------------------------------- mix and history

TEST (MixAndHistory, ZeroMixPassesTheInputWithoutMakeup)
{
    KeyRig rig;
    rig.s.mixPercent = 0.0f;
    rig.s.makeupDb = 12.0f;
    // KeyRig has already prepared with 100, so this repeats it with the 0 that matches mixPercent.
    // The null test covers the whole buffer, and even a short wet start would fail it.
    rig.c.prepare (fs, 0.0f);
    auto audio = testsignals::whiteNoise ((int) fs / 2, 0.8f, 2, 3);
    const auto dry = audio;
    run (rig.c, audio, rig.s);
    EXPECT_LT (measure::nullTestDb (audio, dry), -200.0);
}

TEST (MixAndHistory, OnePointEveryTenMillisecondsAcrossBlocks)
{
    KeyRig rig;
    EXPECT_EQ (rig.c.getReadings().historyWritePos.load(), 0);
    EXPECT_FLOAT_EQ (rig.c.getReadings().keyLevelDb.load(), -100.0f);

    auto audio = testsignals::sine (1000.0, fs, 48000 + 100, 1.0f, 2);
    run (rig.c, audio, rig.s, nullptr, 333); // blocks that do not divide 480
    // 48000 / 480 gives 100 points, and the 100 samples left over do not complete another. With
    // blocks of 333, the first point falls 147 samples into the second block, so the count has to
    // carry over between blocks.
    EXPECT_EQ (rig.c.getReadings().historyWritePos.load(), 100);
    // The write position names the next slot, so the newest point is one before it.
    const auto& last = rig.c.getReadings().history[99];
    EXPECT_NEAR (last.inputDb.load(), 0.0f, 0.01f);
    EXPECT_LT (last.gainDb.load(), -20.0f);
}

TEST (MixAndHistory, MonoMainAndNoNonFiniteOutputOnSilenceOrFullScale)
{
    KeyRig rig;
    rig.s.character = BrukelCompressor::fet;
    juce::AudioBuffer<float> mono (1, 9600);
    mono.clear();
    // Jumps from silence straight to a full-scale square wave, 7 samples per half cycle, to stress
    // FET's feedback path from a resting state.
    for (int i = 4800; i < 9600; ++i)
        mono.setSample (0, i, (i / 7) % 2 == 0 ? 1.0f : -1.0f);
    run (rig.c, mono, rig.s);
    EXPECT_FALSE (measure::hasNonFinite (mono));
    EXPECT_EQ (measure::countSubnormals (mono), 0);
    // A mono track has to fill both input meters, so the right one must show the left one's value.
    EXPECT_FLOAT_EQ (rig.c.getReadings().inputPeakLeft.load(), rig.c.getReadings().inputPeakRight.load());
}
