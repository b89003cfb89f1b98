// A render whose file is at another rate than the project plays at: the graph
// (clips, plug-ins) runs at the project's rate and the finished sound is
// converted once. What must hold: the tone's pitch and level, a click on its
// sample at the file's rate, the range's exact length, the plug-ins at the
// project's rate, normalising measured on what is written, and a render at the
// project's own rate the same as it always was.

#include "FreezeTestSupport.h"
#include "RateProbePlugin.h"
#include "dsp/LoudnessMeter.h"
#include "tests/support/Measure.h"

#include <ebur128.h>

#include <complex>
#include <cstdio>
#include <vector>

using namespace engine;
using namespace freezetest;

namespace
{
constexpr double projectRate = 48000.0;

using enginetest::RateProbePlugin;

/** The highest true peak of the channels, by libebur128 told the rate `fs`. */
double libebur128TruePeakDb (const juce::AudioBuffer<float>& b, double fs)
{
    const auto channels = (unsigned) b.getNumChannels();
    auto* st = ebur128_init (channels, (unsigned long) fs, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) b.getNumSamples() * channels);
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (unsigned c = 0; c < channels; ++c)
            interleaved[(size_t) i * channels + c] = b.getSample ((int) c, i);
    ebur128_add_frames_float (st, interleaved.data(), (size_t) b.getNumSamples());
    double highest = 0.0;
    for (unsigned c = 0; c < channels; ++c)
    {
        double peak = 0.0;
        ebur128_true_peak (st, c, &peak);
        highest = std::max (highest, peak);
    }
    ebur128_destroy (&st);
    return 20.0 * std::log10 (highest);
}

/** The true peak as the render's own loudness meter reads it. */
double truePeakDb (const juce::AudioBuffer<float>& b, double fs)
{
    LoudnessMeter meter;
    meter.prepare (fs, b.getNumChannels());
    meter.process (b.getArrayOfReadPointers(), b.getNumChannels(), b.getNumSamples());
    meter.update();
    return meter.truePeakMax;
}

struct RenderRateFixture : public EditFixture
{
    RenderRateFixture()     { engine.getPluginManager().createBuiltInType<RateProbePlugin>(); }

    Renderer::Parameters parameters (double start, double end, double fileRate, double processing)
    {
        Renderer::Parameters p (*edit);
        p.time = { start, end };
        p.sampleRateForAudio = fileRate;
        p.processingRate = processing;
        p.numWorkerThreads = 0;
        return p;
    }

    juce::AudioBuffer<float> renderAt (double start, double end, double fileRate, double processing)
    {
        auto p = parameters (start, end, fileRate, processing);
        return Renderer::renderToBuffer (p);
    }

    static int loudestIn (const juce::AudioBuffer<float>& b, int channel)
    {
        int at = -1;
        float peak = 0.0f;
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (channel, i)) > peak)
            {
                peak = std::abs (b.getSample (channel, i));
                at = i;
            }
        return at;
    }

    /** Rising zero crossings a second, interpolated, over [from, to). */
    static double pitchOf (const juce::AudioBuffer<float>& b, int channel, int from, int to, double fileRate)
    {
        return measure::pitchByZeroCrossings (b, channel, from, to, fileRate);
    }

};
}

//==============================================================================
TEST_F (RenderRateFixture, AProjectAt48kHzRenderedToAnotherRateKeepsPitchLevelTimeAndLength)
{
    // Left: a 997 Hz sine at -6 dB all through; right: one click at 1.25 s;
    // through a plug-in of 333 samples' latency.
    constexpr double hz = 997.0, clickAt = 1.25;
    constexpr float amplitude = 0.5f, click = 0.8f;
    const int frames = (int) (2.5 * projectRate);
    juce::AudioBuffer<float> source (2, frames);
    source.clear();
    for (int i = 0; i < frames; ++i)
        source.setSample (0, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / projectRate));
    source.setSample (1, (int) std::llround (clickAt * projectRate), click);
    auto* track = addTrack ("Tone");
    addClip (*track, writeWav ("toneAndClick", source, projectRate), 0.0, 2.5);
    // Compensated in the graph, in the project's samples.
    addPlugin (*track, CountingGainPlugin::create (1.0f, 333));

    // Ranges starting mid-sound and ending before the file does; the ones
    // at 0.3333 and 0.7777 s start between the two rates' samples.
    struct Case { double fileRate; int quality; double start; };
    for (const auto k : { Case { 44100.0, 3, 0.5 }, Case { 96000.0, 3, 0.5 }, Case { 44100.0, 1, 0.5 }, Case { 32000.0, 2, 0.5 },
                          Case { 44100.0, 0, 0.5 }, Case { 44100.0, 3, 0.3333 }, Case { 96000.0, 3, 0.777715 },
                          Case { 32000.0, 3, 0.7777 } })
    {
        SCOPED_TRACE (juce::String (k.fileRate) + " Hz, quality " + juce::String (k.quality) + ", from " + juce::String (k.start));
        const double start = k.start, end = 2.0;
        // The instant the file's first sample stands for.
        const double first = (double) std::llround (start * k.fileRate) / k.fileRate;
        auto p = parameters (start, end, k.fileRate, projectRate);
        p.resamplingQuality = k.quality;
        const auto out = Renderer::renderToBuffer (p);

        ASSERT_EQ (out.getNumSamples(), (int) (std::llround (end * k.fileRate) - std::llround (start * k.fileRate)))
            << "the range at the file's rate";

        // The click on its sample at the file's rate, at its level (a
        // band-limited click keeps its sum).
        const auto clickSample = (int) std::llround ((clickAt - first) * k.fileRate);
        EXPECT_EQ (loudestIn (out, 1), clickSample);
        double sum = 0.0;
        for (int i = clickSample - 2000; i < clickSample + 2000; ++i)
            sum += out.getSample (1, i);
        EXPECT_NEAR (sum * projectRate / k.fileRate, click, 2.0e-3);

        // The tone at its pitch and level, and in time with the timeline:
        // nulled against the sine the file should hold from the range's
        // first sample (the converter has the sound before it) to its last.
        const int from = 0, to = out.getNumSamples();
        EXPECT_NEAR (pitchOf (out, 0, from, to, k.fileRate), hz, 0.01);
        juce::AudioBuffer<float> part (1, to - from), reference (1, to - from);
        for (int i = from; i < to; ++i)
        {
            part.setSample (0, i - from, out.getSample (0, i));
            reference.setSample (0, i - from, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (first + i / k.fileRate)));
        }
        EXPECT_NEAR (measure::toDecibels (measure::rms (part) / measure::rms (reference)), 0.0, 0.01);
        EXPECT_LT (measure::nullTestDb (part, reference), k.quality == 3 ? -100.0 : -60.0);
    }
}

TEST_F (RenderRateFixture, ThePluginsRunAtTheProjectsRateWhateverTheFilesRate)
{
    auto* t = addTrack ("Probe");
    juce::AudioBuffer<float> silence (2, (int) projectRate);
    silence.clear();
    addClip (*t, writeWav ("silence", silence, projectRate), 0.0, 1.0);
    auto* probe = dynamic_cast<RateProbePlugin*> (addPlugin (*t, Plugin::create (RateProbePlugin::xmlTypeName)));
    ASSERT_NE (probe, nullptr);

    struct Case { double fileRate, processing, runsAt; };
    for (const auto k : { Case { 44100.0, projectRate, projectRate }, Case { 96000.0, projectRate, projectRate },
                          Case { 44100.0, 0.0, 44100.0 }, Case { projectRate, projectRate, projectRate } })
    {
        SCOPED_TRACE (juce::String (k.fileRate) + " Hz from " + juce::String (k.processing));
        const auto out = renderAt (0.0, 1.0, k.fileRate, k.processing);
        ASSERT_EQ (out.getNumSamples(), (int) k.fileRate);
        EXPECT_EQ (probe->preparedAt, k.runsAt);
        // Its period of 100 samples at the rate it ran at, heard at the file's.
        const double heard = pitchOf (out, 0, (int) (0.1 * k.fileRate), (int) (0.9 * k.fileRate), k.fileRate);
        EXPECT_NEAR (heard, k.runsAt / RateProbePlugin::periodSamples, 0.01);
        EXPECT_NEAR (measure::peak (out), RateProbePlugin::level, 1.0e-3);
    }
}

TEST_F (RenderRateFixture, ARenderAtTheProjectsOwnRateIsWhatItWasToTheBit)
{
    // Noise through a latent plug-in, a ringing tail judged, a fold to mono:
    // asked for at the file's own rate, the graph runs as it always did.
    auto* t = addTrack ("Noise");
    addClip (*t, writeWav ("noise48", testsignals::whiteNoise ((int) projectRate, 0.3f, 2, 5), projectRate), 0.1, 1.0);
    addClip (*t, writeWav ("noise44", testsignals::whiteNoise ((int) rate, 0.3f, 2, 6), rate), 1.2, 0.5);
    addPlugin (*t, CountingGainPlugin::create (0.5f, 300));

    struct Case { const char* what; double fileRate; bool tail, fold; };
    for (const auto k : { Case { "48 kHz", projectRate, false, false }, Case { "44.1 kHz", rate, false, false },
                          Case { "with its tail", projectRate, true, false }, Case { "folded", rate, false, true } })
    {
        SCOPED_TRACE (k.what);
        auto asked = parameters (0.05, 1.9, k.fileRate, k.fileRate);
        auto plain = parameters (0.05, 1.9, k.fileRate, 0.0);
        for (auto* p : { &asked, &plain })
        {
            p->renderTail = k.tail;
            if (k.fold)
                p->monoFoldWeights = { 0.5f, 0.5f };
        }
        const auto a = Renderer::renderToBuffer (asked), b = Renderer::renderToBuffer (plain);
        EXPECT_GT (measure::rms (b), 0.01);
        EXPECT_TRUE (measure::sameToTheBit (a, b));
    }
}

TEST_F (RenderRateFixture, TheTailAndTheFoldFollowTheConversion)
{
    // A clip of noise ending at 0.6 s through a latent plug-in.
    auto* t = addTrack ("Noise");
    addClip (*t, writeWav ("noise", testsignals::whiteNoise ((int) (0.5 * projectRate), 0.3f, 2, 8), projectRate), 0.1, 0.5);
    addPlugin (*t, CountingGainPlugin::create (1.0f, 200));

    // The tail is judged at the project's rate and ends where it died, at the file's.
    auto own = parameters (0.0, 0.4, projectRate, projectRate);
    own.renderTail = true;
    const auto atOwnRate = Renderer::renderToBuffer (own);
    for (const double fileRate : { 44100.0, 96000.0 })
    {
        auto p = parameters (0.0, 0.4, fileRate, projectRate);
        p.renderTail = true;
        const auto out = Renderer::renderToBuffer (p);
        EXPECT_EQ (out.getNumSamples(), (int) std::llround (atOwnRate.getNumSamples() * fileRate / projectRate)) << fileRate;

        // The fold is the converted channels mixed by their weights.
        auto folded = parameters (0.0, 0.8, fileRate, projectRate);
        folded.monoFoldWeights = { 0.25f, 0.75f };
        const auto mono = Renderer::renderToBuffer (folded);
        const auto both = renderAt (0.0, 0.8, fileRate, projectRate);
        ASSERT_EQ (mono.getNumChannels(), 1);
        ASSERT_EQ (mono.getNumSamples(), both.getNumSamples());
        juce::AudioBuffer<float> expected (1, both.getNumSamples());
        expected.clear();
        expected.addFrom (0, 0, both, 0, 0, both.getNumSamples(), 0.25f);
        expected.addFrom (0, 0, both, 1, 0, both.getNumSamples(), 0.75f);
        EXPECT_TRUE (measure::sameToTheBit (mono, expected)) << fileRate;
    }
}

TEST_F (RenderRateFixture, NormalisingMeasuresTheConvertedSound)
{
    // A lone click: its peak after the conversion is not its peak before.
    juce::AudioBuffer<float> clicks (2, (int) projectRate);
    clicks.clear();
    clicks.setSample (0, 12001, 0.5f);
    clicks.setSample (1, 30001, 0.25f);
    addClip (*addTrack ("Clicks"), writeWav ("clicks", clicks, projectRate), 0.0, 1.0);

    struct Case { double fileRate; bool loudness; };
    for (const auto k : { Case { 44100.0, false }, Case { 96000.0, false }, Case { 44100.0, true } })
    {
        SCOPED_TRACE (juce::String (k.fileRate) + (k.loudness ? " loudness" : " peak"));
        auto p = parameters (0.0, 1.0, k.fileRate, projectRate);
        p.shouldNormalise = ! k.loudness;
        p.normaliseToLevelDb = -1.0f;
        p.shouldNormaliseByLoudness = k.loudness;
        p.loudnessTargetLUFS = -10.0f;
        p.loudnessPeakCeilingDb = -3.0f;    // clicks: the ceiling holds them
        p.destFile = folder.getChildFile ("normalised.wav");
        const auto written = Renderer::renderToFile ("Render", p);
        ASSERT_TRUE (written.existsAsFile()) << p.failureReason;

        auto reader = engine.getAudioFileFormatManager().createReaderFor (written);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, k.fileRate);
        ASSERT_EQ ((int) reader->lengthInSamples, (int) k.fileRate);
        juce::AudioBuffer<float> back (2, (int) reader->lengthInSamples);
        reader->read (&back, 0, back.getNumSamples(), 0, true, true);
        if (! k.loudness)
        {
            EXPECT_NEAR (measure::toDecibels (measure::peak (back)), -1.0, 0.001);
            continue;
        }
        // The ceiling holds the true peak, which a click's samples lie under.
        EXPECT_NEAR (truePeakDb (back, k.fileRate), -3.0, 0.001);
        EXPECT_LE (measure::toDecibels (measure::peak (back)), -3.0);
    }
}

//==============================================================================
namespace
{
/** The amplitude of the part of channel `channel` at `hz`, over `length`
    samples from `from`: a correlation with the frequency under a four-term
    Blackman-Harris window, whose side lobes (-92 dB) and main lobe keep the
    other tones of a test signal out of a measure 1 kHz away. */
double amplitudeAt (const juce::AudioBuffer<float>& b, int channel, int from, int length, double hz, double fileRate)
{
    std::complex<double> sum;
    double weights = 0.0;
    const auto* x = b.getReadPointer (channel);
    for (int i = 0; i < length; ++i)
    {
        const double t = (double) i / (length - 1), twoPi = 2.0 * juce::MathConstants<double>::pi;
        const double w = 0.35875 - 0.48829 * std::cos (twoPi * t) + 0.14128 * std::cos (2.0 * twoPi * t) - 0.01168 * std::cos (3.0 * twoPi * t);
        sum += w * (double) x[from + i] * std::polar (1.0, -twoPi * hz * (from + i) / fileRate);
        weights += w;
    }
    return 2.0 * std::abs (sum) / weights;
}
}

// What each resampling quality promises, measured on a render from the
// project's 48 kHz to a 44.1 kHz file: how flat it keeps the pass band, how
// far into the top octave it reaches, and how little of what lies above the
// file's 22.05 kHz comes back folded below it (tones and a sweep). Each
// quality is held to the band of its own recipe, from both sides: a
// quality that came out as another one (a render at Best done at Fast's
// filter, or Fast paying for Best's) fails at least one row.
TEST_F (RenderRateFixture, EachResamplingQualityKeepsThePassBandAndRejectsTheAliasesItPromises)
{
    constexpr double fileRate = 44100.0, nyquist = fileRate / 2.0, seconds = 1.5;
    const int frames = (int) (seconds * projectRate);
    const auto twoPi = 2.0 * juce::MathConstants<double>::pi;

    // Left: tones of -34 dB each, a sixth of an octave apart from 250 Hz to
    // 0.9 of the file's band; right: a sweep at -6 dB through 22.2 ... 23.9
    // kHz, all of it above the file's band. A second clip: two tones above
    // the band, at 22.6 and 23.4 kHz.
    std::vector<double> tones;
    for (double f = 250.0; f < 0.9 * nyquist; f *= 1.18)
        tones.push_back (std::round (f));
    tones.push_back (0.8 * nyquist);
    tones.push_back (0.9 * nyquist);
    constexpr float toneLevel = 0.02f, high = 0.5f;
    constexpr double sweepFrom = 22200.0, sweepTo = 23900.0, above[] = { 22600.0, 23400.0 };
    juce::AudioBuffer<float> bandAndSweep (2, frames), aboveTones (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / projectRate;
        double band = 0.0;
        for (const double f : tones)
            band += std::sin (twoPi * f * t);
        bandAndSweep.setSample (0, i, toneLevel * (float) band);
        bandAndSweep.setSample (1, i, high * (float) std::sin (twoPi * (sweepFrom * t + (sweepTo - sweepFrom) * t * t / (2.0 * seconds))));
        for (int c = 0; c < 2; ++c)
            aboveTones.setSample (c, i, high * (float) std::sin (twoPi * above[c] * t));
    }
    auto* track = addTrack ("Test signals");
    addClip (*track, writeWav ("bandAndSweep", bandAndSweep, projectRate), 0.0, seconds);
    addClip (*track, writeWav ("aboveTones", aboveTones, projectRate), 2.0, seconds);

    // The measures' bounds, each side of what the quality's recipe gives
    // (measured: Fast 20.7, Good 0.21, High 0.007, Best 0.002 dB down at 0.9
    // of the band; aliases 112, 117, 140 and 191 dB down; the sweep's 113,
    // 116, 137 and 154 dB).
    struct Promise
    {
        int quality;
        const char* name;
        double flatTo07;                // largest deviation up to 0.7 of the band, dB
        double atEdgeLow, atEdgeHigh;   // the gain at 0.9 of the band, dB
        double rejectsLow, rejectsHigh; // the least rejection of the tones above the band, dB
        double sweepBelow;              // the sweep's folded level, dB under the sweep
    };
    const Promise promises[] = {
        { 0, "Fast", 0.1,   -40.0,  -10.0,  105.0, 132.0, 105.0 },
        { 1, "Good", 0.1,   -0.4,   -0.1,   105.0, 132.0, 105.0 },
        { 2, "High", 0.01,  -0.02,  0.0,    132.0, 170.0, 130.0 },
        { 3, "Best", 0.005, -0.005, 0.0,    170.0, 400.0, 148.0 },
    };

    for (const auto& promise : promises)
    {
        SCOPED_TRACE (promise.name);
        auto render = [&] (double start)
        {
            auto p = parameters (start, start + seconds, fileRate, projectRate);
            p.resamplingQuality = promise.quality;
            return Renderer::renderToBuffer (p);
        };
        const auto first = render (0.0), second = render (2.0);
        ASSERT_EQ (first.getNumSamples(), (int) (seconds * fileRate));

        // Away from the ends, where the sound begins and ends.
        const int from = 4000, length = 32768;
        double flat = 0.0, atEdge = 0.0;
        for (const double f : tones)
        {
            const double gain = measure::toDecibels (amplitudeAt (first, 0, from, length, f, fileRate) / toneLevel);
            if (f <= 0.7 * nyquist)
                flat = std::max (flat, std::abs (gain));
            if (f == 0.9 * nyquist)
                atEdge = gain;
        }
        double rejects = 1000.0;
        for (int c = 0; c < 2; ++c)
            rejects = std::min (rejects, -measure::toDecibels (amplitudeAt (second, c, from, length, fileRate - above[c], fileRate) / high));
        juce::AudioBuffer<float> folded (1, first.getNumSamples() - 2 * 2000);
        folded.copyFrom (0, 0, first, 1, 2000, folded.getNumSamples());
        const double sweep = -measure::toDecibels (measure::rms (folded) / (high / std::sqrt (2.0)));

        EXPECT_LE (flat, promise.flatTo07) << "the pass band to 0.7 of it";
        EXPECT_GE (atEdge, promise.atEdgeLow) << "at 0.9 of the band";
        EXPECT_LE (atEdge, promise.atEdgeHigh) << "at 0.9 of the band";
        EXPECT_GE (rejects, promise.rejectsLow) << "the tones above the band";
        EXPECT_LT (rejects, promise.rejectsHigh) << "the tones above the band";
        EXPECT_GE (sweep, promise.sweepBelow) << "the sweep above the band";
        std::printf ("%s: %.4f dB to 0.7, %.4f dB at 0.9, aliases %.1f dB down, the sweep's %.1f dB down\n",
                     promise.name, flat, atEdge, rejects, sweep);
    }
}

TEST_F (RenderRateFixture, At192kHzLoudnessNormalisingKeepsTheTruePeakUnderTheCeiling)
{
    // A tone at a quarter of the rate whose samples all lie 45 degrees off its
    // crests, 3 dB under them (faded in, so the crest is the tone's own),
    // normalised to a loudness far louder than the ceiling allows: the
    // ceiling decides the gain. Measured on the samples alone, the file went
    // 3 dB over it between them.
    constexpr double fs = 192000.0;
    const int frames = (int) fs;
    juce::AudioBuffer<float> tone (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const double fade = std::min (1.0, i / (0.02 * fs));
        const auto v = (float) (0.5 * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * fade))
                                * std::sin (juce::MathConstants<double>::pi * (i / 2.0 + 0.25)));
        tone.setSample (0, i, v);
        tone.setSample (1, i, v);
    }
    addClip (*addTrack ("Tone"), writeWav ("quarterRate", tone, fs), 0.0, 1.0);

    auto p = parameters (0.0, 1.0, fs, fs);
    p.shouldNormaliseByLoudness = true;
    p.loudnessTargetLUFS = 10.0f; // the tone reads about -3 LUFS
    p.loudnessPeakCeilingDb = -1.0f;
    p.destFile = folder.getChildFile ("ceiling.wav");
    const auto written = Renderer::renderToFile ("Render", p);
    ASSERT_TRUE (written.existsAsFile()) << p.failureReason;
    auto reader = engine.getAudioFileFormatManager().createReaderFor (written);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> back (2, (int) reader->lengthInSamples);
    reader->read (&back, 0, back.getNumSamples(), 0, true, true);
    ASSERT_EQ (back.getNumSamples(), frames);

    // libebur128 reads the samples alone at 192 kHz; its 2x interpolator (the
    // one it uses from 96 kHz up to there) depends only on the samples, so
    // it reads this file's true peak as it would at any rate.
    EXPECT_LE (libebur128TruePeakDb (back, fs), -1.0 + 0.01);
    EXPECT_LE (libebur128TruePeakDb (back, 96000.0), -1.0 + 0.05);
    EXPECT_NEAR (libebur128TruePeakDb (back, 96000.0), -1.0, 0.1) << "the ceiling, not less, decided the gain";
    EXPECT_NEAR (measure::toDecibels (measure::peak (back)), -4.0, 0.05);
}
