// The pitch corrector's engine on its own: the sizes it prepares at each rate,
// the pitch it finds in sines, sawtooths, a sung tone with vibrato and a
// speaking voice, the correction law frame by frame, and the grain shifter's
// output measured (a speaking voice put on semitones among it).

#include "tests/notaro/NotaroTesting.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"
#include "tests/support/TestVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace notarotest;

namespace
{
constexpr std::uint32_t allNotes = 0xfff;

PitchCorrector::Settings withMask (std::uint32_t mask)
{
    PitchCorrector::Settings s;
    s.noteMask = mask;
    return s;
}

std::uint32_t only (int pitchClass) { return 1u << (pitchClass % 12); }

/** The analysis time of frame k after a reset: the centre of the span the
    detector looked at when the (k + 1)th hop completed. */
double frameTime (const PitchCorrector& e, std::int64_t k)
{
    return (double) ((k + 1) * e.getHop() - (std::int64_t) (e.getMaxLag() + e.getWindow()) * e.getDecimation() / 2);
}

/** Feeds the correction law one frame of the given MIDI pitch (or an unvoiced
    frame for a negative pitch) and returns the record it wrote. */
PitchRecord feed (PitchCorrector& e, double midi)
{
    const double period = midi < 0.0 ? 0.0 : e.getSampleRate() / hzOf (midi, e.getSettings().referenceHz);
    e.updateCorrection (0, period, 0.9);
    return e.readHistory (e.getHistoryCounter() - 1);
}

const PitchFrame& lastFrame (const PitchCorrector& e) { return e.getFrame (e.getFramesWritten() - 1); }

double frameDt (const PitchCorrector& e) { return e.getHop() / e.getSampleRate(); }
} // namespace

TEST (PitchCorrector, PreparesItsSizesFromTheRate)
{
    struct Case
    {
        double rate;
        int hop, dec, maxLag, minLag, window, latency, ring;
    };
    const Case cases[] = {
        { 48000.0, 128, 4, 160, 11, 192, 1536, 16384 },
        { 44100.0, 118, 4, 147, 10, 176, 1411, 16384 },
        { 96000.0, 256, 8, 160, 11, 192, 3072, 16384 },
        { 500.0, 128, 4, 160, 11, 192, 1536, 16384 }, // no rate: 48 kHz
    };
    for (const auto& c : cases)
    {
        PitchCorrector e;
        e.prepare (c.rate, 2);
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (e.getHop(), c.hop);
        EXPECT_EQ (e.getDecimation(), c.dec);
        EXPECT_EQ (e.getMaxLag(), c.maxLag);
        EXPECT_EQ (e.getMinLag(), c.minLag);
        EXPECT_EQ (e.getWindow(), c.window);
        EXPECT_EQ (e.getLatency(), c.latency);
        EXPECT_EQ (e.getRingSize(), c.ring);
        EXPECT_EQ (e.getMaxPeriod(), c.dec * c.maxLag);
    }
}

TEST (PitchCorrector, TracksThePitchOfSinesAndSawtoothsWithinCents)
{
    struct Case
    {
        double rate, hz;
        bool saw;
    };
    const Case cases[] = {
        { 44100.0, 110.0, true }, { 44100.0, 587.33, false }, { 48000.0, 220.0, false }, { 48000.0, 330.0, true },
        { 48000.0, 82.41, true }, { 96000.0, 440.0, false },  { 96000.0, 196.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz rate, " + juce::String (c.hz) + (c.saw ? " Hz sawtooth" : " Hz sine"));
        PitchCorrector e;
        e.prepare (c.rate, 2);
        e.setSettings (withMask (0)); // no correction: the engine only listens
        const int n = (int) (c.rate * 1.0);
        runEngine (e, tone ([&] (double) { return c.hz; }, c.rate, n, c.saw));

        std::vector<double> sung;
        int voiced = 0, counted = 0;
        const auto count = e.getHistoryCounter();
        for (std::uint32_t k = 0; k < count; ++k)
        {
            if (frameTime (e, k) < 0.3 * c.rate)
                continue;
            const auto r = e.readHistory (k);
            ++counted;
            if (r.sung > 0.0f)
            {
                ++voiced;
                sung.push_back (r.sung);
            }
        }
        EXPECT_GE (voiced, counted * 95 / 100);
        const double truth = midiOf (c.hz);
        EXPECT_NEAR (median (sung), truth, 0.02); // 2 cents
        for (double s : sung)
            ASSERT_NEAR (s, truth, 0.05);
    }
}

TEST (PitchCorrector, FollowsASungToneThroughItsVibrato)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        PitchCorrector e;
        e.prepare (rate, 2);
        e.setSettings (withMask (0));
        const double f0 = 233.08, depthCents = 50.0;
        runEngine (e, sungTone (f0, depthCents, rate, (int) (rate * 1.5)));

        double squared = 0.0, worst = 0.0;
        int voiced = 0, counted = 0;
        for (std::uint32_t k = 0; k < e.getHistoryCounter(); ++k)
        {
            const double t = frameTime (e, k) / rate;
            if (t < 0.3)
                continue;
            ++counted;
            const auto r = e.readHistory (k);
            if (r.sung <= 0.0f)
                continue;
            ++voiced;
            const double truth = midiOf (f0) + depthCents / 100.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t);
            const double err = (r.sung - truth) * 100.0;
            squared += err * err;
            worst = std::max (worst, std::abs (err));
        }
        EXPECT_GE (voiced, counted * 95 / 100);
        EXPECT_LT (std::sqrt (squared / voiced), 8.0); // cents
        EXPECT_LT (worst, 15.0);
    }
}

// A real voice (espeak-ng speech our own tools wrote): its pitch glides and
// breaks off between words. Measured in 21 ms windows every 10 ms.
constexpr int voiceWindow = 1024, voiceStep = 480;

juce::AudioBuffer<float> speechBuffer()
{
    const auto& voice = testvectors::speech();
    juce::AudioBuffer<float> b (1, (int) voice.size());
    b.copyFrom (0, 0, voice.data(), (int) voice.size());
    return b;
}

/** The median distance in cents of a track's voiced windows to the nearest semitone. */
double medianDistanceToSemitones (const std::vector<double>& track)
{
    std::vector<double> d;
    for (double hz : track)
        if (hz > 0.0)
            d.push_back (100.0 * std::abs (midiOf (hz) - std::round (midiOf (hz))));
    return d.empty() ? 100.0 : median (d);
}

TEST (PitchCorrector, TracksASpeakingVoiceOnItsVoicedWindows)
{
    ASSERT_EQ (testvectors::speechRate, 48000.0);
    const double rate = testvectors::speechRate;
    const auto in = speechBuffer();
    const auto reference = testvectors::voicedPitchTrack (in.getReadPointer (0), in.getNumSamples(), voiceWindow, voiceStep, rate);
    PitchCorrector e;
    e.prepare (rate, 2);
    e.setSettings (withMask (0)); // the engine only listens
    runEngine (e, in);

    // For each voiced window the engine's frame whose analysis centre is nearest.
    std::vector<double> errors;
    int voiced = 0;
    for (size_t j = 0; j < reference.size(); ++j)
    {
        if (reference[j] <= 0.0)
            continue;
        ++voiced;
        const double centre = (double) (j * voiceStep) + voiceWindow / 2.0;
        const double span = (double) (e.getMaxLag() + e.getWindow()) * e.getDecimation() / 2.0;
        const auto k = (std::int64_t) std::lround ((centre + span) / e.getHop()) - 1;
        if (k < 0 || k >= (std::int64_t) e.getHistoryCounter())
            continue;
        ASSERT_NEAR (frameTime (e, k), centre, e.getHop());
        const auto r = e.readHistory ((std::uint32_t) k);
        if (r.sung > 0.0f)
            errors.push_back (100.0 * std::abs (r.sung - midiOf (reference[j])));
    }
    const double err = median (errors);
    std::printf ("%zu of %d voiced windows tracked, median |error| %.1f cents\n", errors.size(), voiced, err);
    ASSERT_GT (voiced, 60) << "the voice has too few voiced windows to measure";
    EXPECT_GT ((int) errors.size(), voiced * 3 / 4);
    EXPECT_LT (err, 20.0);
}

TEST (PitchShifter, ChromaticCorrectionPutsASpeakingVoiceOnSemitones)
{
    const double rate = testvectors::speechRate;
    const auto in = speechBuffer();
    const auto inTrack = testvectors::voicedPitchTrack (in.getReadPointer (0), in.getNumSamples(), voiceWindow, voiceStep, rate);
    PitchCorrector e;
    e.prepare (rate, 2);
    auto s = withMask (allNotes);
    s.retuneMs = 0.0;
    s.vibrato = 0.0; // a hard tune: the voice's own wobble around its centre is flattened too
    e.setSettings (s);
    const auto out = runEngine (e, in);
    const int latency = e.getLatency();
    const auto outTrack = testvectors::voicedPitchTrack (out.getReadPointer (0) + latency, out.getNumSamples() - latency,
                                                         voiceWindow, voiceStep, rate);
    const double before = medianDistanceToSemitones (inTrack), after = medianDistanceToSemitones (outTrack);
    const auto voicedOut = std::count_if (outTrack.begin(), outTrack.end(), [] (double f) { return f > 0.0; });
    const auto voicedIn = std::count_if (inTrack.begin(), inTrack.end(), [] (double f) { return f > 0.0; });
    std::printf ("median distance to a semitone %.1f cents in (%ld windows), %.1f cents out (%ld windows)\n", before,
                 (long) voicedIn, after, (long) voicedOut);
    ASSERT_GT (voicedIn, 60);
    EXPECT_GT (voicedOut, voicedIn / 2);
    EXPECT_GT (before, 15.0); // the voice itself is not on the semitones
    EXPECT_LT (after, 10.0);
    EXPECT_LT (after, before / 2.5);
}

TEST (PitchCorrector, QuietAndEarlyFramesAreUnvoicedAndLeaveThePitchAlone)
{
    PitchCorrector e;
    e.prepare (48000.0, 2);
    // Before L + 2 decimated samples exist every frame is unvoiced, however loud.
    runEngine (e, tone ([] (double) { return 220.0; }, 48000.0, 48000, false, 0.8f));
    const int L = e.getMaxLag() + e.getWindow();
    for (std::int64_t k = 0; k < e.getHistoryCounter(); ++k)
    {
        const auto written = (k + 1) * e.getHop();
        const auto decimated = (written + e.getDecimation() - 1) / e.getDecimation();
        if (decimated < L + 2)
        {
            const auto r = e.readHistory ((std::uint32_t) k);
            EXPECT_EQ (r.sung, -1.0f);
            EXPECT_EQ (r.target, -1);
        }
        else
        {
            EXPECT_GT (e.readHistory ((std::uint32_t) k).sung, 0.0f) << k; // loud and steady: voiced from then on
        }
    }

    // A sine whose mean square is below -55 dB: unvoiced, ratios 1.
    e.prepare (48000.0, 2);
    runEngine (e, tone ([] (double) { return 220.0; }, 48000.0, 24000, false, 0.001f)); // -63 dB mean square
    const auto r = e.readHistory (e.getHistoryCounter() - 1);
    EXPECT_EQ (r.sung, -1.0f);
    EXPECT_EQ (r.tuned, -1.0f);
    EXPECT_EQ (r.target, -1);
    EXPECT_EQ (r.confidence, 0.0f);
    EXPECT_FALSE (lastFrame (e).voiced);
    EXPECT_EQ (lastFrame (e).pitchRatio, 1.0f);
    EXPECT_EQ (lastFrame (e).formantRatio, 1.0f);
}

TEST (PitchCorrectionLaw, TargetIsTheNearestAllowedNoteWithHysteresis)
{
    struct Case
    {
        const char* what;
        std::uint32_t mask;
        std::vector<double> sung; // frames in order; the last one is checked
        int target;
    };
    const std::uint32_t cMajor = NotaroProcessor::scaleMask (0, 1);
    const Case cases[] = {
        { "220 Hz in C major is A3", cMajor, { 57.0 }, 57 },
        { "halfway picks the lower note", allNotes, { 69.5 }, 69 },
        { "halfway between A and B in C major picks A", cMajor, { 70.0 }, 69 },
        { "G# is not in C major", cMajor, { 68.3 }, 69 },
        { "the held note stays within 0.15 of the other's distance", allNotes, { 69.4, 69.54 }, 69 },
        { "and is left beyond it", allNotes, { 69.4, 69.66 }, 70 },
        { "a held note switched off is left", only (9) | only (10), { 69.4, 69.54 }, 69 },
        { "an unvoiced gap drops the held note", allNotes, { 69.4, 69.54, -1.0, 69.54 }, 70 },
        { "one allowed note, five semitones up", only (9), { 64.0 }, 69 },
        { "one allowed note, reached an octave down", only (9), { 63.0 }, 57 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PitchCorrector e;
        e.prepare (48000.0, 2);
        auto s = withMask (c.mask);
        s.retuneMs = 0.0;
        e.setSettings (s);
        PitchRecord r;
        for (double p : c.sung)
            r = feed (e, p);
        EXPECT_NEAR (r.sung, c.sung.back(), 1e-4);
        EXPECT_EQ (r.target, c.target);
    }
    // The held-note-switched-off case needs its mask changed between frames.
    PitchCorrector e;
    e.prepare (48000.0, 2);
    auto s = withMask (allNotes);
    s.retuneMs = 0.0;
    e.setSettings (s);
    EXPECT_EQ (feed (e, 69.4).target, 69);
    s.noteMask = allNotes & ~only (9);
    e.setSettings (s);
    EXPECT_EQ (feed (e, 69.4).target, 70);
}

TEST (PitchCorrectionLaw, RetuneSpeedIsTheTimeConstantOfTheGlideToTheTarget)
{
    for (double retune : { 0.0, 50.0, 400.0 })
    {
        SCOPED_TRACE (retune);
        PitchCorrector e;
        e.prepare (48000.0, 2);
        auto s = withMask (only (9));
        s.retuneMs = retune;
        e.setSettings (s);
        const double dt = frameDt (e);
        for (int k = 0; k < 300; ++k)
        {
            const auto r = feed (e, 66.0); // three semitones under the only note
            const double expected = retune == 0.0 ? 3.0 : 3.0 * (1.0 - std::exp (-(k + 1) * dt / (retune / 1000.0)));
            ASSERT_NEAR (r.tuned - r.sung, expected, 1e-3) << "frame " << k;
            ASSERT_NEAR (std::log2 (lastFrame (e).pitchRatio) * 12.0, expected, 1e-3);
        }
    }
}

TEST (PitchCorrectionLaw, HumanizeLengthensTheRetuneTimeOfAHeldNote)
{
    // A note whose centre drifts up 0.4 semitones over a second: with retune 0
    // the correction follows the centre at once; humanized, the correction
    // follows alike for the first 0.1 s of the note and then lags behind it
    // with a time constant growing to 0.4 s, so more of the drift comes through.
    std::vector<double> tuned[2];
    for (int h = 0; h < 2; ++h)
    {
        PitchCorrector e;
        e.prepare (48000.0, 2);
        auto s = withMask (only (9));
        s.retuneMs = 0.0;
        s.humanize = h;
        e.setSettings (s);
        const double dt = frameDt (e);
        for (int k = 0; k < (int) (1.0 / dt); ++k)
            tuned[h].push_back (feed (e, 69.0 + 0.4 * k * dt).tuned);
    }
    const double dt = 128.0 / 48000.0;
    for (size_t k = 0; k * dt < 0.1; ++k)
        ASSERT_NEAR (tuned[1][k], tuned[0][k], 1e-6) << k;
    const double lag = tuned[1].back() - tuned[0].back();
    EXPECT_GT (lag, 0.08);
    EXPECT_LT (lag, 0.2);
}

TEST (PitchCorrectionLaw, VibratoIsKeptScaledOrFlattenedAroundTheCentre)
{
    for (double amount : { 0.0, 1.0, 2.0 })
    {
        SCOPED_TRACE (amount);
        PitchCorrector e;
        e.prepare (48000.0, 2);
        auto s = withMask (allNotes);
        s.retuneMs = 0.0;
        s.vibrato = amount;
        e.setSettings (s);
        const double dt = frameDt (e);
        double worst = 0.0;
        for (int k = 0; k < 600; ++k)
        {
            const double sung = 69.1 + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * k * dt);
            const auto r = feed (e, sung);
            ASSERT_EQ (r.target, 69);
            if (k < 200)
                continue;
            // Tuned = target + amount x (sung - centre); the centre barely moves
            // with a 5.5 Hz vibrato, so its deviation is nearly the vibrato itself.
            const double expected = 69.0 + amount * (sung - 69.1);
            worst = std::max (worst, std::abs (r.tuned - expected));
        }
        EXPECT_LT (worst, 0.06 * std::max (1.0, amount));
    }
}

TEST (PitchCorrectionLaw, AddedVibratoEasesInOnAHeldNote)
{
    PitchCorrector e;
    e.prepare (48000.0, 2);
    auto s = withMask (allNotes);
    s.retuneMs = 0.0;
    s.addDepthCents = 50.0;
    s.addRateHz = 5.0;
    e.setSettings (s);
    const double dt = frameDt (e);
    double early = 0.0, late = 0.0;
    for (int k = 0; k < (int) (1.5 / dt); ++k)
    {
        const auto r = feed (e, 69.0);
        const double t = k * dt;
        const double away = std::abs (r.tuned - 69.0);
        if (t < 0.15)
            early = std::max (early, away);
        else if (t > 0.5)
            late = std::max (late, away);
    }
    EXPECT_LT (early, 1e-4);
    EXPECT_NEAR (late, 0.5, 0.02);
}

TEST (PitchCorrectionLaw, AnEmptyMaskCorrectsNothing)
{
    PitchCorrector e;
    e.prepare (48000.0, 2);
    auto s = withMask (0);
    s.retuneMs = 0.0;
    e.setSettings (s);
    for (int k = 0; k < 50; ++k)
    {
        const auto r = feed (e, 69.37);
        EXPECT_EQ (r.target, -1);
        EXPECT_NEAR (r.tuned, r.sung, 1e-4);
        EXPECT_NEAR (lastFrame (e).pitchRatio, 1.0f, 1e-5);
    }
}

TEST (PitchCorrectionLaw, FormantRatioFollowsTheSettingAndStaysInRange)
{
    struct Case
    {
        double formant;
        bool keep;
        double expected; // as a function of the pitch ratio (3 semitones up) below
    };
    const double up3 = std::pow (2.0, 3.0 / 12.0);
    const Case cases[] = {
        { 0.0, true, 1.0 },   { 0.0, false, up3 }, { 5.0, true, std::pow (2.0, 5.0 / 12.0) },
        { 12.0, false, 2.0 }, { -12.0, true, 0.5 }, { -12.0, false, 0.5 * up3 },
    };
    for (const auto& c : cases)
    {
        PitchCorrector e;
        e.prepare (48000.0, 2);
        auto s = withMask (only (9));
        s.retuneMs = 0.0;
        s.formantSemitones = c.formant;
        s.keepFormants = c.keep;
        e.setSettings (s);
        feed (e, 66.0);
        EXPECT_NEAR (lastFrame (e).pitchRatio, up3, 1e-5);
        EXPECT_NEAR (lastFrame (e).formantRatio, c.expected, 1e-5) << c.formant << (c.keep ? " keep" : " move");
    }
}

TEST (PitchCorrectionLaw, AnOctaveJumpIsIgnoredOnceAndThenFollowed)
{
    PitchCorrector e;
    e.prepare (48000.0, 2);
    auto s = withMask (allNotes);
    s.retuneMs = 0.0;
    e.setSettings (s);
    for (int k = 0; k < 5; ++k)
        feed (e, 57.0);
    // A single frame an octave off (a detector's octave error) is ignored.
    EXPECT_NEAR (feed (e, 69.0).sung, 57.0f, 1e-4);
    EXPECT_NEAR (feed (e, 57.0).sung, 57.0f, 1e-4);
    feed (e, 57.0);
    // A real leap of ten and a half semitones is ignored for one frame only.
    EXPECT_NEAR (feed (e, 67.4).sung, 57.0f, 1e-4);
    const auto next = feed (e, 67.4);
    EXPECT_NEAR (next.sung, 67.4f, 1e-4);
    EXPECT_EQ (next.target, 67);
    EXPECT_NEAR (next.tuned, 67.0f, 1e-3);
}

TEST (PitchCorrectionLaw, UnvoicedFramesAreRecordedEmptyAndKeepTheShiftAtOne)
{
    PitchCorrector e;
    e.prepare (48000.0, 2);
    auto s = withMask (only (9));
    s.retuneMs = 0.0;
    e.setSettings (s);
    feed (e, 66.0);
    EXPECT_GT (lastFrame (e).pitchRatio, 1.1f);
    const auto r = feed (e, -1.0);
    EXPECT_EQ (r.sung, -1.0f);
    EXPECT_EQ (r.tuned, -1.0f);
    EXPECT_EQ (r.target, -1);
    EXPECT_EQ (r.confidence, 0.0f);
    EXPECT_EQ (lastFrame (e).pitchRatio, 1.0f);
    EXPECT_EQ (lastFrame (e).formantRatio, 1.0f);
    EXPECT_FALSE (lastFrame (e).voiced);
}

//==============================================================================
TEST (PitchShifter, AVoiceOnItsNoteComesOutAsItWentInLatencyLater)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        PitchCorrector e;
        e.prepare (rate, 2);
        auto s = withMask (allNotes);
        s.retuneMs = 0.0;
        e.setSettings (s);
        // The centre settles on the voice's pitch within half a second; from
        // then on there is nothing to correct.
        const auto in = tone ([] (double) { return 220.0; }, rate, (int) (1.4 * rate), true);
        const auto out = runEngine (e, in);
        const int latency = e.getLatency();
        const int from = (int) (0.8 * rate);
        juce::AudioBuffer<float> a (1, (int) (0.5 * rate)), b (1, (int) (0.5 * rate));
        a.copyFrom (0, 0, out, 0, from, a.getNumSamples());
        b.copyFrom (0, 0, in, 0, from - latency, b.getNumSamples());
        EXPECT_LT (measure::nullTestDb (a, b), -40.0);
    }
}

TEST (PitchShifter, CorrectionMovesTheToneToTheTargetAndKeepsItsLevel)
{
    struct Case
    {
        double rate, hz;
        bool saw;
        std::uint32_t mask;
        double targetMidi;
    };
    const Case cases[] = {
        { 48000.0, 450.0, false, NotaroProcessor::scaleMask (0, 1), 69.0 },
        { 48000.0, 455.0, true, NotaroProcessor::scaleMask (0, 0), 70.0 },
        { 44100.0, 455.0, false, NotaroProcessor::scaleMask (0, 1), 69.0 },
        { 96000.0, 210.0, true, NotaroProcessor::scaleMask (0, 1), 57.0 },
        { 48000.0, 220.0, true, only (0), 60.0 }, // three semitones up
        { 48000.0, 220.0, true, only (6), 54.0 }, // three semitones down
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " / " + juce::String (c.hz) + " Hz to " + juce::String (c.targetMidi));
        PitchCorrector e;
        e.prepare (c.rate, 2);
        auto s = withMask (c.mask);
        s.retuneMs = 0.0;
        e.setSettings (s);
        const auto in = tone ([&] (double) { return c.hz; }, c.rate, (int) (1.2 * c.rate), c.saw);
        const auto out = runEngine (e, in);
        const int from = (int) (0.5 * c.rate), length = (int) (0.6 * c.rate);
        const double target = hzOf (c.targetMidi);
        const double byFft = fftPeak (out, from, length, c.rate);
        const double byAc = autocorrelationPitch (out, from, (int) (0.05 * c.rate), c.rate);
        EXPECT_NEAR (1200.0 * std::log2 (byFft / target), 0.0, 3.0);
        EXPECT_NEAR (1200.0 * std::log2 (byAc / target), 0.0, 5.0);
        // The level stays that of the voice.
        const double inLevel = measure::toDecibels (std::sqrt ([&] {
            double a = 0;
            for (int i = from; i < from + length; ++i)
                a += (double) in.getSample (0, i) * in.getSample (0, i);
            return a / length;
        }()));
        const double outLevel = measure::toDecibels (std::sqrt ([&] {
            double a = 0;
            for (int i = from; i < from + length; ++i)
                a += (double) out.getSample (0, i) * out.getSample (0, i);
            return a / length;
        }()));
        EXPECT_NEAR (outLevel, inLevel, 1.0);
    }
}

TEST (PitchShifter, MovedFormantsFollowThePitchAndKeptOnesStayNearTheirPlace)
{
    // A vowel as a pulse train (every harmonic in phase) under two formant
    // humps, 196 Hz pulled three semitones up to A#3. With formants moved the
    // grains are resampled by the pitch ratio: every harmonic takes the level
    // of the envelope stretched by that ratio. Kept, the envelope stays where it
    // was, within the ripple that overlapping grains of another period leave
    // (up to about 7 dB below it here, never above).
    const double rate = 48000.0, f0 = 196.0, up = std::pow (2.0, 3.0 / 12.0);
    auto envelope = [] (double f) {
        return std::exp (-std::pow ((f - 700.0) / 300.0, 2.0)) + 0.6 * std::exp (-std::pow ((f - 1200.0) / 400.0, 2.0)) + 0.05;
    };
    juce::AudioBuffer<float> in (1, (int) (1.2 * rate));
    for (int i = 0; i < in.getNumSamples(); ++i)
    {
        double v = 0.0;
        for (int k = 1; k * f0 < 5000.0; ++k)
            v += envelope (k * f0) * std::cos (2.0 * juce::MathConstants<double>::pi * k * f0 * i / rate);
        in.setSample (0, i, (float) (0.1 * v));
    }
    auto harmonic = [rate] (const juce::AudioBuffer<float>& b, double f) {
        const int from = (int) (0.6 * rate), length = 9600;
        double re = 0.0, im = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / length);
            const double ph = 2.0 * juce::MathConstants<double>::pi * f * i / rate;
            re += w * b.getSample (0, from + i) * std::cos (ph);
            im += w * b.getSample (0, from + i) * std::sin (ph);
        }
        return 2.0 * std::hypot (re, im) / (length / 2.0);
    };
    for (bool keep : { false, true })
    {
        SCOPED_TRACE (keep ? "kept" : "moved");
        PitchCorrector e;
        e.prepare (rate, 2);
        auto s = withMask (only (10));
        s.retuneMs = 0.0;
        s.keepFormants = keep;
        e.setSettings (s);
        const auto out = runEngine (e, in);
        const double fOut = hzOf (58.0);
        EXPECT_NEAR (1200.0 * std::log2 (autocorrelationPitch (out, (int) (0.6 * rate), (int) (0.05 * rate), rate) / fOut), 0.0, 3.0);
        for (int k = 1; k <= 16; ++k)
        {
            const double level = harmonic (out, k * fOut);
            if (! keep)
            {
                EXPECT_NEAR (level / (0.1 * envelope (k * fOut / up)), 1.0, 0.03) << "harmonic " << k;
            }
            else
            {
                const double db = 20.0 * std::log10 (level / (0.1 * envelope (k * fOut)));
                EXPECT_LT (db, 1.0) << "harmonic " << k;
                EXPECT_GT (db, -8.0) << "harmonic " << k;
            }
        }
        if (keep) // the upper hump did not move up: 1865 Hz stays far below where moved formants put it
            EXPECT_LT (harmonic (out, 8 * fOut), 0.4 * 0.1 * envelope (8 * fOut / up));
    }
}

TEST (PitchShifter, NoiseAndSilencePassUnshifted)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        PitchCorrector e;
        e.prepare (rate, 2);
        auto s = withMask (only (3));
        s.retuneMs = 0.0;
        e.setSettings (s);
        const auto noise = testsignals::whiteNoise ((int) rate, 0.3f, 1, 7);
        const auto out = runEngine (e, noise);
        const int latency = e.getLatency();
        const int from = (int) (0.2 * rate), length = (int) (0.6 * rate);
        juce::AudioBuffer<float> a (1, length), b (1, length);
        a.copyFrom (0, 0, out, 0, from, length);
        b.copyFrom (0, 0, noise, 0, from - latency, length);
        EXPECT_LT (measure::nullTestDb (a, b), -40.0);

        PitchCorrector quiet;
        quiet.prepare (rate, 2);
        juce::AudioBuffer<float> silence (1, (int) rate);
        silence.clear();
        EXPECT_EQ (measure::peak (runEngine (quiet, silence)), 0.0f);
    }
}

TEST (PitchCorrector, TheDetectorsSumsAddEachLagInItsOwnOrderToTheBit)
{
    // The detector picks and refines its lag by thresholds and minima of these
    // sums, so grouping the lags for speed must not move a bit of any of them:
    // each is checked against the same sums formed one lag at a time. The sizes are the
    // detector's at 44.1 and 48 kHz and shapes with a tail after the last
    // whole eight and a last group of fewer than four lags.
    struct Shape { int count, maxLag; };
    for (const Shape shape : { Shape { 192, 160 }, Shape { 176, 147 }, Shape { 61, 37 }, Shape { 8, 3 }, Shape { 5, 1 }, Shape { 23, 6 } })
    {
        SCOPED_TRACE (::testing::Message() << shape.count << " x " << shape.maxLag);
        const auto noise = testsignals::whiteNoise (shape.count + shape.maxLag, 0.5f, 1, 11);
        std::vector<double> x ((size_t) (shape.count + shape.maxLag));
        for (size_t k = 0; k < x.size(); ++k)
            x[k] = noise.getSample (0, (int) k) * (1.0 + 1e-3 * (double) k); // floats as the detector holds them, then off the float grid
        std::vector<double> out ((size_t) shape.maxLag + 1, -1.0);
        PitchCorrector::differenceFunction (x.data(), shape.count, shape.maxLag, out.data());
        EXPECT_EQ (out[0], -1.0); // lag 0 is not the function's to write

        const int whole = shape.count - shape.count % 8;
        for (int tau = 1; tau <= shape.maxLag; ++tau)
        {
            double sums[8] = {};
            double plain = 0.0;
            for (int k = 0; k < shape.count; ++k)
            {
                const double e = x[(size_t) k] - x[(size_t) (k + tau)];
                sums[k < whole ? k % 8 : 0] += e * e;
                plain += e * e;
            }
            const double expected = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
            EXPECT_EQ (out[(size_t) tau], expected) << "lag " << tau;
            EXPECT_NEAR (out[(size_t) tau], plain, 1e-12 * plain) << "lag " << tau;
            EXPECT_GT (out[(size_t) tau], 0.0);
        }

        // The lag refinement's sums, which take every term (the tail too)
        // into sum n mod 8.
        for (int offset : { 1, 2, shape.maxLag })
        {
            double sums[8] = {};
            for (int n = 0; n < shape.count; ++n)
            {
                const double e = x[(size_t) n] - x[(size_t) (n + offset)];
                sums[n & 7] += e * e;
            }
            const double expected = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
            EXPECT_EQ (PitchCorrector::squaredDifferences (x.data(), x.data() + offset, shape.count), expected) << "offset " << offset;
        }
    }
}
