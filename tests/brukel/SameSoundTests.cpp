// The compressor's fast paths against the plain per-sample signal path they
// stand for: the same samples to the bit, for every character and key set-up,
// blocks of any length, and settings that move while it plays.

#include "plugins/brukel/dsp/BrukelCompressor.h"
#include "plugins/common/FastMath.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Differs from 48 kHz on purpose of coverage: the opto memory's rate factor is 48000 / 44100,
// about 1.09, so a path that dropped the factor would not match.
constexpr double fs = 44100.0;
using Settings = BrukelCompressor::Settings;

/** The signal path one sample at a time, in the order the design gives it:
    key, detector, curve, attack and release, gain, colour, makeup, mix. */
class PlainCompressor
{
public:
    // Starts the mix at its value with no ramp, so the first block is already at the set mix.
    // Later changes take floor (0.03 * 44100) = 1323 samples.
    void prepare (double rate, float mixPercent)
    {
        sampleRate = rate;
        mix.reset ((int) std::floor (0.03 * sampleRate));
        mix.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, mixPercent * 0.01f));
        // One coefficient object, at first passing the signal unchanged, is shared by all four
        // filters. Writing new values into it later retunes them together, without touching their
        // separate histories.
        coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f);
        for (auto& stage : highPass)
            stage.coefficients = coefficients;
    }

    // Works in place on one or two main channels. All state lives in the members, so the result
    // must not depend on how the signal is cut into blocks as long as the settings stay put.
    void process (float* const* main, int numMain, const float* const* key, int numKey, int n, const Settings& s)
    {
        float* in0 = main[0];
        float* in1 = numMain > 1 ? main[1] : nullptr;
        const int character = juce::jlimit (0, 3, s.character);
        // A ratio below 1 would turn the curve into an expander, and a negative knee has no
        // meaning, so both are held at their limits.
        const float T = s.thresholdDb, R = std::max (1.0f, s.ratio), W = std::max (0.0f, s.kneeDb);

        // The stored frequency starts at -1, which no real setting equals, so the first call
        // computes the coefficients.
        if (s.keyHighPassHz != lastHighPassHz)
        {
            *coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, std::max (s.keyHighPassHz, 20.0f), 0.707f);
            lastHighPassHz = s.keyHighPassHz;
        }
        // At 21 Hz or less the filters are skipped altogether, not merely tuned low, and their
        // histories stand still.
        const bool hpfOn = s.keyHighPassHz > 21.0f;
        // An external key needs both the setting and real key data. Otherwise the main input is
        // the key, and a key with one channel serves both sides.
        const bool useKey = s.externalKey && key != nullptr && numKey > 0 && key[0] != nullptr;
        const float* key0 = useKey ? key[0] : nullptr;
        const float* key1 = useKey ? (numKey > 1 && key[1] != nullptr ? key[1] : key[0]) : nullptr;

        // The character bends the set times. For fet a 10 ms attack becomes 1 ms, held between
        // 0.02 and 2; for vari-mu a 150 ms release becomes 225 ms; opto doesn't attack faster than
        // 5 ms.
        float attackMs = s.attackMs, releaseMs = s.releaseMs;
        switch (character)
        {
            case BrukelCompressor::opto: attackMs = std::max (attackMs, 5.0f); break;
            case BrukelCompressor::fet: attackMs = juce::jlimit (0.02f, 2.0f, attackMs * 0.1f);
                                        releaseMs = juce::jlimit (20.0f, 1200.0f, releaseMs); break;
            case BrukelCompressor::variMu: attackMs = std::max (attackMs, 1.0f); releaseMs *= 1.5f; break;
            default: break;
        }
        // Without an external key, fet measures its own output instead of the input. That choice
        // changes the detector, the gain curve and what listening plays.
        const bool feedback = character == BrukelCompressor::fet && ! useKey;
        const float attack = onePole (attackMs), release = onePole (releaseMs), rms = onePole (10.0f);
        // Automatic makeup gives back half of what the curve takes from a 0 dB signal: if 0 dB
        // comes out at -13.5 dB, it adds 6.75 dB to the set makeup.
        const float makeupTarget = s.makeupDb + (s.autoMakeup ? -0.5f * BrukelCompressor::transferCurve (0.0f, T, R, W, character) : 0.0f);
        mix.setTargetValue (juce::jlimit (0.0f, 1.0f, s.mixPercent * 0.01f));

        for (int i = 0; i < n; ++i)
        {
            // Both inputs are copied before anything is written, since the dry signal is needed
            // again for the mix. Mono repeats the one channel, so the right side follows the left.
            const float x0 = in0[i], x1 = in1 != nullptr ? in1[i] : x0;
            float k0 = useKey ? key0[i] : x0, k1 = useKey ? key1[i] : x1;
            if (hpfOn)
            {
                // Two filters in series for each side, 0 and 1 for the left and 2 and 3 for the
                // right, which doubles the slope of one.
                k0 = highPass[1].processSample (highPass[0].processSample (k0));
                k1 = highPass[3].processSample (highPass[2].processSample (k1));
            }
            // In feedback the level is that of the previous sample's output, as this sample's
            // isn't known yet. Otherwise the louder side drives both channels, so the stereo image
            // doesn't shift.
            const float v = feedback ? std::max (std::abs (feedbackLevel), 0.0f) : std::max (std::abs (k0), std::abs (k1));
            float level = v;
            if (s.rmsDetection)
            {
                // A running mean of squares over about 10 ms. The factor 2 makes a sine read as
                // its peak: amplitude 1 has a mean square of 0.5, and sqrt (2 * 0.5) = 1. Half the
                // instant peak is the lower bound, so a sudden hit registers within 6 dB at once.
                meanSquare = (1.0f - rms) * v * v + rms * meanSquare;
                level = std::max (0.5f * v, std::sqrt (2.0f * meanSquare));
            }
            // 1.0e-6 is -120 dB, so silence gets the floor directly and the logarithm never sees
            // zero.
            const float levelDb = level >= 1.0e-6f ? std::max (tolva::fast::decibels (level), -120.0f) : -120.0f;

            float targetDb;
            if (feedback)
            {
                // The slope is R - 1 because the level is measured after the gain. At 8:1 with a
                // hard knee, an input 16 dB over settles 2 dB over: the gain is then -7 * 2 = -14
                // dB, and 16 - 14 = 2.
                const float e = levelDb - T;
                float z = std::max (e, 0.0f);
                // The quadratic meets both straight parts: 0 at e = -W/2 and W/2 at e = W/2.
                // Testing W first avoids a division by zero for a hard knee.
                if (W > 0.0f && std::abs (e) <= W * 0.5f)
                    z = (e + W * 0.5f) * (e + W * 0.5f) / (2.0f * W);
                targetDb = -(R - 1.0f) * z;
            }
            else if (character == BrukelCompressor::variMu)
                targetDb = std::min (BrukelCompressor::transferCurve (levelDb, T, R, W, character) - levelDb, 0.0f);
            else
            {
                // Opto keeps a knee of at least 8 dB, even when it is set to a hard one.
                const float w = character == BrukelCompressor::opto ? std::max (W, 8.0f) : W;
                // Same knee as in feedback, but multiplied by a reciprocal instead of divided.
                // Rewriting one form as the other can change the last bit, and the comparison is
                // to the bit.
                const float d = levelDb - T;
                float over = 0.0f;
                if (d > w * 0.5f)
                    over = d;
                else if (d >= -w * 0.5f && w > 0.0f)
                    over = (d + w * 0.5f) * (d + w * 0.5f) * (1.0f / (2.0f * w));
                // At 4:1 a key 12 dB over asks for -0.75 * 12 = -9 dB. A ratio of 1 asks for none.
                targetDb = std::min ((1.0f / R - 1.0f) * over, 0.0f);
            }

            // Attack applies while the gain still has to fall. Holding and rising both count as
            // release.
            float coefficient = gainDb > targetDb ? attack : release;
            if (character == BrukelCompressor::opto && ! (gainDb > targetDb))
            {
                // The opto memory charges during release, towards 1 at 12 dB of reduction or more,
                // and faster while over 1 dB is being taken off.
                const float rate = gainDb < -1.0f ? 2.0e-5f : 4.0e-6f;
                optoMemory += (std::min (-gainDb / 12.0f, 1.0f) - optoMemory) * rate * (float) (48000.0 / sampleRate);
                // A full memory makes the release five times as long, so 80 ms become 400 ms.
                // While the gain is over 3 dB below its target that is cut to 0.35, here 140 ms.
                // The coefficient is worked out anew for each sample because the memory moves.
                float r = releaseMs * (1.0f + 4.0f * optoMemory);
                if (targetDb - gainDb > 3.0f)
                    r *= 0.35f;
                coefficient = onePole (r);
            }
            gainDb = (1.0f - coefficient) * targetDb + coefficient * gainDb;
            const float g = tolva::fast::gainFromDecibels (gainDb) * (gainDb > -100.0f ? 1.0f : 0.0f);

            // Makeup glides by 0.15 % of the remaining distance a sample, starting from 0 dB, so
            // it is still on its way during the first blocks.
            makeupDb += (makeupTarget - makeupDb) * 0.0015f;
            const float m = makeupDb > -100.0f ? std::pow (10.0f, makeupDb * 0.05f) : 0.0f;

            float w0 = g * x0, w1 = g * x1;
            if (character == BrukelCompressor::fet)
            {
                // Drive grows with gain reduction, from 1 at none to 3.5 at 20 dB; 10 dB gives
                // 2.25. Dividing by it afterwards keeps quiet signals at their level, so mainly
                // the bend of the curve changes.
                const float drive = 1.0f + 2.5f * juce::jlimit (0.0f, 1.0f, -gainDb / 20.0f), undrive = 1.0f / drive;
                const auto colour = [drive, undrive] (float w) {
                    const float u = drive * w;
                    return tolva::fast::tanh (u + 0.08f * u * u) * undrive;
                };
                w0 = colour (w0);
                w1 = colour (w1);
                // Taken after the colour but before makeup and mix, so neither of those feeds back
                // into the detector for the next sample.
                feedbackLevel = std::max (std::abs (w0), std::abs (w1));
            }
            else if (character == BrukelCompressor::variMu)
            {
                w0 = w0 + 0.04f * w0 * w0 - 0.02f * w0 * w0 * w0;
                w1 = w1 + 0.04f * w1 * w1 - 0.02f * w1 * w1 * w1;
            }
            // Advanced once for both channels, and also while listening, so the ramp doesn't
            // stall.
            const float p = mix.getNextValue();
            float y0 = (m * w0 - x0) * p + x0, y1 = (m * w1 - x1) * p + x1;
            if (s.listen)
            {
                // Listening plays the key after its high-pass. In feedback the key is the output
                // itself, so the dry input is played instead.
                y0 = feedback ? x0 : k0;
                y1 = feedback ? x1 : k1;
            }
            in0[i] = y0;
            if (in1 != nullptr)
                in1[i] = y1;
        }
    }

private:
    // Computed in double and rounded once at the end; 10 ms at 44.1 kHz gives exp (-1 / 441),
    // about 0.9977.
    float onePole (float ms) const { return (float) std::exp (-1.0 / ((double) ms * 0.001 * sampleRate)); }

    double sampleRate = 48000.0;
    juce::dsp::IIR::Coefficients<float>::Ptr coefficients;
    std::array<juce::dsp::IIR::Filter<float>, 4> highPass;
    float lastHighPassHz = -1.0f;
    // Carried from sample to sample and across blocks. The gain starts at 0 dB, as if nothing had
    // been compressed.
    float gainDb = 0.0f, optoMemory = 0.0f, feedbackLevel = 0.0f, meanSquare = 0.0f, makeupDb = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix;
};

struct SameCase
{
    const char* name;
    int channels;
    // Changes what it needs on top of the default settings. A plain function pointer is enough
    // because the lambdas in the list capture nothing.
    void (*set) (Settings&);
    bool withKey;
};

class SameSound : public ::testing::TestWithParam<SameCase> {};

TEST_P (SameSound, EverySampleMatchesThePlainPath)
{
    const auto& sc = GetParam();
    // Two seconds of loud noise that falls silent for a while: the gain falls,
    // recovers and glides, and the makeup settles.
    auto audio = testsignals::whiteNoise ((int) (2.0 * fs), 0.6f, 2, 7);
    // From 0.8 s to 1.1 s the noise drops by 40 dB.
    audio.applyGain (0, (int) (0.8 * fs), (int) (0.3 * fs), 0.01f);
    // A different noise from the main one, so a path that keyed from the wrong signal would give
    // other samples.
    auto key = testsignals::whiteNoise ((int) (2.0 * fs), 0.3f, 2, 9);
    // Copied before either path runs, as both overwrite their buffers.
    auto reference = audio;

    Settings s;
    sc.set (s);
    BrukelCompressor fast;
    PlainCompressor plain;
    fast.prepare (fs, s.mixPercent);
    plain.prepare (fs, s.mixPercent);

    // Blocks of uneven lengths, the mix and threshold moved part way.
    const int lengths[] = { 512, 1, 63, 64, 65, 300, 7, 1024, 128 };
    int start = 0;
    for (int b = 0; start < audio.getNumSamples(); ++b)
    {
        const int n = std::min (lengths[b % 9], audio.getNumSamples() - start);
        // Picks a target well away from the current mix whichever case is running: 100 goes to 40,
        // 50 goes to 90. The 1323-sample ramp then runs through blocks of 65, 300 and 7 samples
        // and ends inside the one of 1024.
        if (b == 40)
            s.mixPercent = s.mixPercent > 60.0f ? 40.0f : 90.0f;
        if (b == 70)
            s.thresholdDb -= 6.0f;
        float* f[2] = { audio.getWritePointer (0, start), audio.getWritePointer (1, start) };
        float* p[2] = { reference.getWritePointer (0, start), reference.getWritePointer (1, start) };
        const float* k[2] = { key.getReadPointer (0, start), key.getReadPointer (1, start) };
        fast.process (f, sc.channels, sc.withKey ? k : nullptr, sc.withKey ? 2 : 0, n, s);
        plain.process (p, sc.channels, sc.withKey ? k : nullptr, sc.withKey ? 2 : 0, n, s);
        start += n;
    }

    // Comparing bytes is stricter than comparing values: even a zero of the other sign fails. A
    // mono case checks just the channel that was processed.
    for (int ch = 0; ch < sc.channels; ++ch)
        ASSERT_EQ (0, std::memcmp (audio.getReadPointer (ch), reference.getReadPointer (ch), sizeof (float) * (size_t) audio.getNumSamples()))
            << sc.name << ", channel " << ch;
}

// The tests are named by index because the case names contain spaces and commas, which GoogleTest
// doesn't accept in test names; the readable name appears in the failure message.
INSTANTIATE_TEST_SUITE_P (Compressor, SameSound, ::testing::Values (
    SameCase { "defaults", 2, [] (Settings&) {}, false },
    SameCase { "defaults mono", 1, [] (Settings&) {}, false },
    SameCase { "clean half mix fixed makeup", 2, [] (Settings& s) { s.mixPercent = 50.0f; s.autoMakeup = false; s.makeupDb = 4.0f; }, false },
    SameCase { "clean rms", 2, [] (Settings& s) { s.rmsDetection = true; s.kneeDb = 0.0f; }, false },
    SameCase { "clean key high-passed", 2, [] (Settings& s) { s.keyHighPassHz = 150.0f; }, false },
    SameCase { "clean external key", 2, [] (Settings& s) { s.externalKey = true; }, true },
    SameCase { "clean listening", 2, [] (Settings& s) { s.listen = true; s.keyHighPassHz = 300.0f; }, false },
    SameCase { "opto", 2, [] (Settings& s) { s.character = BrukelCompressor::opto; s.releaseMs = 80.0f; }, false },
    SameCase { "fet on its own output", 2, [] (Settings& s) { s.character = BrukelCompressor::fet; s.ratio = 8.0f; }, false },
    SameCase { "fet keyed", 2, [] (Settings& s) { s.character = BrukelCompressor::fet; s.externalKey = true; }, true },
    SameCase { "fet mono", 1, [] (Settings& s) { s.character = BrukelCompressor::fet; s.thresholdDb = -30.0f; }, false },
    SameCase { "fet hard knee, half mix", 2, [] (Settings& s) { s.character = BrukelCompressor::fet; s.kneeDb = 0.0f; s.ratio = 20.0f; s.mixPercent = 50.0f; }, false },
    SameCase { "fet wide knee, fixed makeup", 2, [] (Settings& s) { s.character = BrukelCompressor::fet; s.kneeDb = 24.0f; s.autoMakeup = false; s.makeupDb = 6.0f; }, false },
    SameCase { "fet rms", 2, [] (Settings& s) { s.character = BrukelCompressor::fet; s.rmsDetection = true; }, false },
    SameCase { "vari-mu", 2, [] (Settings& s) { s.character = BrukelCompressor::variMu; s.thresholdDb = -30.0f; }, false }),
    [] (const auto& info) { return std::string ("case") + std::to_string (info.index); });

// The clean character's one-loop pass and its rest (a key under the knee
// while the gain sits still) against the plain path, across the curve:
// noise that starts quiet, swells through the knee to full scale and falls
// back to quiet for long enough that the gain comes to rest again.
struct CurveCase
{
    float thresholdDb, kneeDb, ratio, releaseMs;
    int channels;
    bool wideLanes; // eight lanes a step (AVX2) or four
};

class CleanPassAcrossTheCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P (CleanPassAcrossTheCurve, EverySampleMatchesThePlainPath)
{
    const auto& c = GetParam();
    // The call returns the width really in use. A request for eight lanes that comes back refused
    // skips the test, since it would otherwise repeat the four-lane one.
    if (BrukelCompressor::useWideLanes (c.wideLanes) != c.wideLanes)
        GTEST_SKIP() << "this processor has no AVX2";
    // The lane width is shared by all compressors, so it must be put back for later tests. A
    // destructor does this even when a failed assertion leaves the test early.
    struct Restore
    {
        ~Restore() { BrukelCompressor::useWideLanes (true); }
    } restore;
    // As the plug-in runs: a gain released long enough falls to 0 through the
    // denormals, and rests there.
    juce::ScopedNoDenormals noDenormals;
    const int length = (int) (2.0 * fs);
    auto audio = testsignals::whiteNoise (length, 1.0f, 2, 11);
    for (int i = 0; i < length; ++i)
    {
        // -80 dB, up to 0 dB at a third, down again to -80 dB by two thirds.
        const double t = (double) i / length;
        // Straight lines in dB: at t = 1/6 the level is -40 dB, at 1/3 it is 0, and at 1/2 it is
        // -40 again.
        const double db = t < 1.0 / 3.0 ? -80.0 + 240.0 * t : t < 2.0 / 3.0 ? 80.0 - 240.0 * t : -80.0;
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, audio.getSample (ch, i) * (float) std::pow (10.0, db / 20.0));
    }
    auto reference = audio;

    Settings s;
    s.thresholdDb = c.thresholdDb;
    s.kneeDb = c.kneeDb;
    s.ratio = c.ratio;
    s.attackMs = 2.0f;
    s.releaseMs = c.releaseMs;
    BrukelCompressor fast;
    PlainCompressor plain;
    fast.prepare (fs, s.mixPercent);
    plain.prepare (fs, s.mixPercent);

    // Lengths such as 300, 33 and 31 are not multiples of eight, so the samples left over after
    // the last full step are covered too.
    const int lengths[] = { 512, 256, 300, 33, 1024, 64, 31 };
    for (int start = 0, b = 0; start < length; ++b)
    {
        const int n = std::min (lengths[b % 7], length - start);
        float* f[2] = { audio.getWritePointer (0, start), audio.getWritePointer (1, start) };
        float* p[2] = { reference.getWritePointer (0, start), reference.getWritePointer (1, start) };
        fast.process (f, c.channels, nullptr, 0, n, s);
        plain.process (p, c.channels, nullptr, 0, n, s);
        start += n;
    }

    // Compares sample by sample, so a failure names the first one that differs together with the
    // settings that led to it.
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (audio.getSample (ch, i), reference.getSample (ch, i))
                << "threshold " << c.thresholdDb << " dB, knee " << c.kneeDb << " dB, ratio " << c.ratio
                << ", release " << c.releaseMs << " ms, " << c.channels << " channel(s), " << (c.wideLanes ? 8 : 4)
                << " lanes: sample " << i << " of channel " << ch;
}

// 2 widths, 4 thresholds, 3 knees and 3 ratios make 72 cases. Release and channel count are tied
// to ratio and threshold instead of multiplying the list: ratios above 2 release in 5 ms, and the
// -18 dB threshold runs in mono.
std::vector<CurveCase> curveCases()
{
    std::vector<CurveCase> cases;
    for (bool wide : { true, false })
        for (float threshold : { -60.0f, -30.0f, -18.0f, 0.0f })
            for (float knee : { 0.0f, 6.0f, 24.0f })
                for (float ratio : { 1.0f, 2.5f, 20.0f })
                    cases.push_back ({ threshold, knee, ratio, ratio > 2.0f ? 5.0f : 150.0f, threshold == -18.0f ? 1 : 2, wide });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Compressor, CleanPassAcrossTheCurve, ::testing::ValuesIn (curveCases()),
    [] (const auto& info) { return std::string (info.param.wideLanes ? "eightLanes" : "fourLanes") + std::to_string (info.index); });
} // namespace
