/*
 * Checks how wave clips sound by rendering them and measuring the result against signals worked
 * out here. Apart from the missing-file test, each test writes a known signal to a WAV file,
 * places it on a track, sets the clip's properties and then renders. Fades, crossfades and loops
 * are rebuilt sample by sample and subtracted; speed, file rate and pan are judged by frequency,
 * length, phase or peak. Clip times are given in seconds and the expected buffers are indexed in
 * samples at 44100 Hz, so both must change together.
 */
#include "GraphTestSupport.h"

using namespace engine;
using namespace graphtest;

namespace
{
    // Positions and fade lengths may be in any unit as long as all five share it; the tests pass
    // samples. A fade length of zero leaves that side at full gain and is never divided by.
    float fadeGain (double t, double start, double end, double fadeIn, double fadeOut,
                    AudioFadeCurve::Type inType, AudioFadeCurve::Type outType)
    {
        // The four shapes written out from their definitions, independent of the engine's table.
        auto shape = [] (double x, AudioFadeCurve::Type type)
        {
            x = juce::jlimit (0.0, 1.0, x);
            // At a quarter of the way convex gives 0.383, concave 0.076, sCurve 0.146 and linear,
            // the default, 0.25.
            switch (type)
            {
                case AudioFadeCurve::convex:  return std::sin (x * juce::MathConstants<double>::halfPi);
                case AudioFadeCurve::concave: return 1.0 - std::cos (x * juce::MathConstants<double>::halfPi);
                case AudioFadeCurve::sCurve:  return 0.5 - 0.5 * std::cos (x * juce::MathConstants<double>::pi);
                default:                      return x;
            }
        };

        double g = 1.0;
        if (fadeIn > 0 && t - start < fadeIn)   g *= shape ((t - start) / fadeIn, inType);
        // The fade-out is measured back from the end, so it runs the same shape mirrored, and it
        // multiplies with the fade-in where the two overlap.
        if (fadeOut > 0 && end - t < fadeOut)   g *= shape ((end - t) / fadeOut, outType);
        return (float) g;
    }

    struct FadeCase { AudioFadeCurve::Type in, out; };
}

class WaveClipFades : public GraphFixture, public ::testing::WithParamInterface<FadeCase> {};

TEST_P (WaveClipFades, ClipWithFadesAndGainNullsAgainstHandComputedReference)
{
    auto [inType, outType] = GetParam();
    auto source = testsignals::whiteNoise ((int) rate, 0.5f, 1, 7);
    auto file = writeWav ("noise", source);
    auto* track = addTrack();
    auto* clip = addClip (*track, file, 0.1, 0.5, 0.05);
    clip->setGainDB (-6.0f);
    clip->setFadeIn (0.1);
    clip->setFadeOut (0.2);
    clip->setFadeInType (inType);
    clip->setFadeOutType (outType);

    auto out = render (0.0, 0.8);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), (int) (0.8 * rate));

    juce::AudioBuffer<float> expected (1, out.getNumSamples());
    expected.clear();
    // The clip's 0.1 s start, 0.5 s length and 0.05 s offset into the file, in samples.
    const int start = 4410, end = 4410 + 22050, offset = 2205;
    auto gain = juce::Decibels::decibelsToGain (-6.0f);

    // At sample 6615 the fade-in is halfway (2205 of 4410) and source sample 4410 is due; the
    // fade-out sets in after 17640, 8820 samples before the end.
    for (int s = start; s < end; ++s)
        expected.setSample (0, s, source.getSample (0, offset + s - start) * gain
                                    * fadeGain (s, start, end, 0.1 * rate, 0.2 * rate, inType, outType));

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (measure::nullTestDb (channel (out, ch), expected), -100.0) << "channel " << ch;

    // Sample-accurate edges: nothing before the start or from the end on.
    EXPECT_EQ (out.getSample (0, start - 1), 0.0f);
    // Every fade-in shape is zero at its first sample, so the clip can first be heard one sample
    // after its start.
    EXPECT_NE (out.getSample (0, start + 1), 0.0f);
    EXPECT_EQ (out.getSample (0, end), 0.0f);
}

// Each of the four curves is used once as a fade-in and once as a fade-out.
INSTANTIATE_TEST_SUITE_P (AllCurves, WaveClipFades,
                          ::testing::Values (FadeCase { AudioFadeCurve::linear, AudioFadeCurve::linear },
                                             FadeCase { AudioFadeCurve::convex, AudioFadeCurve::concave },
                                             FadeCase { AudioFadeCurve::concave, AudioFadeCurve::sCurve },
                                             FadeCase { AudioFadeCurve::sCurve, AudioFadeCurve::convex }));

TEST_F (GraphFixture, OverlappingClipsCrossfadeIntoTheSumOfTheirFadedSources)
{
    auto a = testsignals::whiteNoise ((int) rate, 0.5f, 1, 11);
    auto b = testsignals::sine (330.0, rate, (int) rate, 0.5f);
    auto fa = writeWav ("a", a), fb = writeWav ("b", b);
    auto* track = addTrack();
    auto* ca = addClip (*track, fa, 0.0, 0.5);
    auto* cb = addClip (*track, fb, 0.4, 0.5, 0.3);
    // Both fades fill the overlap from 0.4 to 0.5 s. Halfway, at sample 19845, each convex gain is
    // 0.707, so the gains add up to more than one.
    ca->setFadeOut (0.1);
    ca->setFadeOutType (AudioFadeCurve::convex);
    cb->setFadeIn (0.1);
    cb->setFadeInType (AudioFadeCurve::convex);

    auto out = render (0.0, 1.0);
    juce::AudioBuffer<float> expected (1, out.getNumSamples());
    expected.clear();

    for (int s = 0; s < 22050; ++s)
        expected.addSample (0, s, a.getSample (0, s) * fadeGain (s, 0, 22050, 0, 4410, AudioFadeCurve::linear, AudioFadeCurve::convex));

    // The second clip enters at sample 17640 with its source already 13230 samples (0.3 s) in.
    for (int s = 17640; s < 17640 + 22050; ++s)
        expected.addSample (0, s, b.getSample (0, 13230 + s - 17640)
                                    * fadeGain (s, 17640, 17640 + 22050, 4410, 0, AudioFadeCurve::convex, AudioFadeCurve::linear));

    EXPECT_LT (measure::nullTestDb (channel (out, 0), expected), -100.0);
    EXPECT_LT (measure::nullTestDb (channel (out, 1), expected), -100.0);
}

TEST_F (GraphFixture, LoopedClipRepeatsItsLoopRangeOfTheSource)
{
    auto source = testsignals::whiteNoise ((int) (0.2 * rate), 0.5f, 1, 3);
    auto file = writeWav ("loop", source);
    auto* track = addTrack();
    auto* clip = addClip (*track, file, 0.1, 0.6);
    clip->setLoopRange (TimeRange (0.05, 0.15));

    auto out = render (0.0, 0.8);
    juce::AudioBuffer<float> expected (1, out.getNumSamples());
    expected.clear();
    const int start = 4410, length = 26460, loopStart = 2205, loopLength = 4410;

    // The 26460 samples make six passes of the loop: i = 4410 reads source sample 2205 again.
    // Noise would not null if a pass were shifted.
    for (int i = 0; i < length; ++i)
        expected.setSample (0, start + i, source.getSample (0, loopStart + i % loopLength));

    EXPECT_LT (measure::nullTestDb (channel (out, 0), expected), -100.0);
}

TEST_F (GraphFixture, SpeedRatioTwoDoublesThePitchAndHalvesTheLength)
{
    auto source = testsignals::sine (441.0, rate, (int) rate, 0.5f);
    auto file = writeWav ("sine", source);
    auto* track = addTrack();
    auto* clip = addClip (*track, file, 0.0, 0.8);
    clip->setSpeedRatio (2.0);
    clip->setResamplingQuality (3);

    auto out = render (0.0, 0.8);
    auto mono = channel (out, 0);

    juce::AudioBuffer<float> middle (1, 8192);
    middle.copyFrom (0, 0, mono, 0, 4000, 8192);
    EXPECT_NEAR (measure::peakFrequency (middle, rate), 882.0, 2.0);

    // The one-second source lasts half a second at twice the speed.
    int last = 0;
    // The clip is 0.8 s long, so the last audible sample marks where the source runs out, not
    // where the clip ends.
    for (int i = 0; i < mono.getNumSamples(); ++i)
        if (std::abs (mono.getSample (0, i)) > 1.0e-3f)
            last = i;

    EXPECT_NEAR (last / rate, 0.5, 0.003);
}

TEST_F (GraphFixture, FileAtAnotherRateIsConvertedInTimeAndInPhase)
{
    const double fileRate = 48000.0;
    auto source = testsignals::sine (1000.0, fileRate, (int) fileRate, 0.5f);
    auto file = writeWav ("sine48k", source, fileRate);
    auto* track = addTrack();
    auto* clip = addClip (*track, file, 0.0, 1.0);
    clip->setResamplingQuality (3);

    auto out = render (0.0, 1.0);
    auto reference = testsignals::sine (1000.0, rate, out.getNumSamples(), 0.5f);

    // Away from the clip's edges, the converted file is the same sine at our rate.
    juce::AudioBuffer<float> got (1, 30000), want (1, 30000);
    got.copyFrom (0, 0, out, 0, 5000, 30000);
    want.copyFrom (0, 0, reference, 0, 5000, 30000);
    // Resampling is not exact, hence the looser limit, yet one sample of shift at 1 kHz would
    // leave a residual only about 17 dB below the sine.
    EXPECT_LT (measure::nullTestDb (got, want), -60.0);
}

TEST_F (GraphFixture, PanMovesAMonoClipBetweenTheSides)
{
    auto source = testsignals::sine (500.0, rate, (int) rate, 0.5f);
    auto* track = addTrack();
    auto* clip = addClip (*track, writeWav ("pan", source), 0.0, 0.5);
    clip->setPan (-0.5f);

    auto out = render (0.0, 0.5);
    // Panning half left keeps the left side at full level and halves the right, 0.5 to 0.25.
    EXPECT_NEAR (measure::peak (out, 0), 0.5f, 1.0e-4f);
    EXPECT_NEAR (measure::peak (out, 1), 0.25f, 1.0e-4f);
}

TEST_F (GraphFixture, MissingFileIsReportedAndPlaysSilence)
{
    auto* track = addTrack();
    addClip (*track, folder.getChildFile ("nothing-here.wav"), 0.0, 0.5);

    graph::GraphBuildOptions o;
    auto g = graph::buildPlaybackGraph (*edit, o);
    // Stops the test here when there is no warning, since the next line reads the first one.
    ASSERT_EQ (g->warnings.size(), 1);
    EXPECT_TRUE (g->warnings[0].contains ("nothing-here.wav"));

    auto out = render (0.0, 0.5);
    EXPECT_EQ (measure::peak (out), 0.0f);
}
