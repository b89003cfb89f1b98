// The pitch shifter as a host drives it: the pitch it produces (sine, vibrato
// sawtooth and a speaking voice), the level it keeps, formants kept or moved,
// latency as reported and as measured, engine replacement, bypass, layouts and
// state.

#include "tests/kelvor/KelvorTesting.h"
#include "tests/support/Measure.h"
#include "tests/support/TestVectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace kelvortest;

namespace
{
// A ratio of 2 gives 1200 and 0.5 gives -1200. The ratio must be above zero, which is why the
// pitch comparisons skip windows whose track holds 0.
double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

// Takes the value in the parameter's own units and normalises it first, because getText expects 0
// to 1. The parameter itself keeps its current setting.
juce::String textOf (KelvorProcessor& p, const char* id, float value)
{
    auto* param = p.getTree().getParameter (id);
    return param->getText (param->convertTo0to1 (value), 32);
}

// Reads the value in the parameter's own units, not the normalised 0 to 1 that a host sees, so it
// compares directly with what setParam was given.
float valueOf (KelvorProcessor& p, const char* id)
{
    return p.getTree().getRawParameterValue (id)->load();
}

// The shift is checked as a distance in cents, so the same tolerance of 3 means the same musical
// error for each shift: +12 should measure 880 Hz and -12 should measure 220 Hz.
TEST (KelvorProcessor, ShiftsASineByTheSetSemitones)
{
    for (int semitones : { 1, -1, 7, -7, 12, -12 })
    {
        KelvorProcessor p;
        setParam (p, "pitch", (float) semitones);
        setParam (p, "preserve", 0.0f);
        prepare (p, 1, 1);
        const double hz = 440.0;
        const auto in = testsignals::sine (hz, fs, 96000, 0.5f);
        const auto out = run (p, in);

        // The last 65536 of 96000 samples begin at 30464, long after the delayed start of the
        // output, so the onset cannot blur the spectral peak.
        juce::AudioBuffer<float> tail (1, 65536);
        tail.copyFrom (0, 0, out, 0, 96000 - 65536, 65536);
        const double measured = measure::peakFrequency (tail, fs);
        EXPECT_NEAR (cents (measured / hz), semitones * 100.0, 3.0) << semitones << " st: " << measured << " Hz";

        // Level kept: the shifted sine's RMS against the input's.
        const double db = 20.0 * std::log10 (rms (out, 0, 48000, 48000) / rms (in, 0, 48000, 48000));
        // Whole-bin moves put a sine up to half a bin away from the frequency its
        // phase turns at; the overlap-add loses a little of its level there.
        EXPECT_NEAR (db, 0.0, 2.0) << semitones << " st";
    }
}

// The output is compared with the measured input track rather than with a fixed 220 Hz, so the
// vibrato cancels out and what remains is the error of the shift itself.
TEST (KelvorProcessor, ShiftsAVibratoSawtoothAndKeepsItsLevel)
{
    const auto in = vibratoSaw (220.0, 40.0, 5.0, 48000 * 2);
    const auto inTrack = pitchTrack (in, 0, in.getNumSamples(), 2048, 1024);
    for (int semitones : { 1, -1, 7, -7, 12, -12 })
    for (bool preserve : { true, false })
    {
        KelvorProcessor p;
        setParam (p, "pitch", (float) semitones);
        setParam (p, "preserve", preserve ? 1.0f : 0.0f);
        prepare (p, 1, 1);
        const auto out = run (p, in);
        const int latency = p.getLatencySamples();

        // The output track, lined up with the input's by the latency.
        juce::AudioBuffer<float> aligned (1, in.getNumSamples() - latency);
        // Dropping the first latency samples makes window i cover the same stretch of the tone in
        // both tracks. The aligned buffer is the shorter one, so outTrack has no more windows than
        // inTrack and its index is valid in both.
        aligned.copyFrom (0, 0, out, 0, latency, aligned.getNumSamples());
        const auto outTrack = pitchTrack (aligned, 0, aligned.getNumSamples(), 2048, 1024);

        std::vector<double> errors;
        // The first four windows start within the first 4096 samples and are left out, so the
        // shifter's start from silence does not count as a pitch error.
        for (size_t i = 4; i < outTrack.size(); ++i)
            if (inTrack[i] > 0.0 && outTrack[i] > 0.0)
                errors.push_back (cents (outTrack[i] / inTrack[i]) - semitones * 100.0);
        // This has to stop the test before the median is used: the median of an empty list is 0,
        // which would pass as a perfect shift.
        ASSERT_GT (errors.size(), 60u) << semitones << " st, preserve " << preserve << ": no clear pitch in the output";
        EXPECT_NEAR (median (errors), 0.0, 8.0) << semitones << " st, preserve " << preserve;
        // The signed median shows a steady offset but hides scattered misses, so those are counted
        // separately. With 86 errors the limit is 86 / 10 = 8, so at most 7 windows may be further
        // off than 30 cents.
        int far = 0;
        for (double e : errors)
            far += std::abs (e) > 30.0 ? 1 : 0;
        EXPECT_LT (far, (int) errors.size() / 10) << semitones << " st: windows more than 30 cents off";

        // Level is kept when nothing reshapes the spectrum; preserving formants
        // reweights the harmonics by the envelope, which changes the level by design.
        if (! preserve)
        {
            // Both ranges start at 24000 without allowing for the latency. One second spans five
            // whole vibrato cycles, so the delay hardly alters the level measured.
            const double db = 20.0 * std::log10 (rms (out, 0, 24000, 48000) / rms (in, 0, 24000, 48000));
            EXPECT_NEAR (db, 0.0, 1.5) << semitones << " st";
        }
    }
}

// A real voice (espeak-ng speech our own tools wrote) rather than a made-up
// tone: its pitch glides and breaks off between words, its level swings. Each
// voiced 21 ms window of the output, lined up by the latency, has the input's
// pitch times the ratio.
TEST (KelvorProcessor, ShiftsASpeakingVoiceFrameByFrameAndKeepsItsLevel)
{
    const auto& voice = testvectors::speech();
    // The windows, the pitch tracks and prepare all assume fs; a recording at another rate would
    // put every measured pitch out by the ratio of the rates.
    ASSERT_EQ (testvectors::speechRate, fs);
    juce::AudioBuffer<float> in (1, (int) voice.size());
    in.copyFrom (0, 0, voice.data(), (int) voice.size());
    const int window = 1024, step = 480;
    const auto inTrack = testvectors::voicedPitchTrack (voice.data(), (int) voice.size(), window, step, fs);
    // Unvoiced windows hold 0 and are not counted. The count is later the yardstick for how many
    // windows must still be voiced after shifting.
    const auto inVoiced = std::count_if (inTrack.begin(), inTrack.end(), [] (double f) { return f > 0.0; });
    ASSERT_GT (inVoiced, 60) << "the voice has too few voiced windows to measure";

    for (int semitones : { -12, -7, -1, 1, 7, 12 })
    for (bool preserve : { false, true })
    {
        KelvorProcessor p;
        setParam (p, "pitch", (float) semitones);
        setParam (p, "preserve", preserve ? 1.0f : 0.0f);
        prepare (p, 1, 1);
        const auto out = run (p, in);
        const int latency = p.getLatencySamples();
        const int length = in.getNumSamples() - latency;
        // Starting the output latency samples in makes window k begin at the same moment of the
        // voice as window k of inTrack, which matters here because the pitch glides from one
        // window to the next.
        const auto outTrack = testvectors::voicedPitchTrack (out.getReadPointer (0) + latency, length, window, step, fs);

        std::vector<double> errors;
        // Errors are stored as magnitudes, so a window 40 cents sharp and one 40 cents flat cannot
        // cancel each other in the median.
        for (size_t k = 0; k < outTrack.size(); ++k)
            if (inTrack[k] > 0.0 && outTrack[k] > 0.0)
                errors.push_back (std::abs (cents (outTrack[k] / inTrack[k]) - semitones * 100.0));
        const double err = median (errors);
        // The output range starts at the latency and the input range at 0, both of the same
        // length, so the two levels are taken over the same words.
        const double db = 20.0 * std::log10 (rms (out, 0, latency, length) / rms (in, 0, 0, length));
        std::printf ("%+d st preserve %d: %zu of %ld voiced windows compared, median |error| %.1f cents, level %.2f dB\n",
                     semitones, (int) preserve, errors.size(), (long) inVoiced, err, db);
        // More than half of the input's voiced windows must be voiced in the output too. Without
        // this, an output that lost its pitch could pass on a few lucky windows, or on an empty
        // list whose median is 0.
        ASSERT_GT ((long) errors.size(), inVoiced / 2) << semitones << " st, preserve " << preserve << ": too few voiced windows out";
        EXPECT_LT (err, 20.0) << semitones << " st, preserve " << preserve;
        // Level is kept when nothing reshapes the spectrum (as for the sawtooth above).
        if (! preserve)
        {
            EXPECT_NEAR (db, 0.0, 1.5) << semitones << " st";
        }
    }
}

// Keeping the formants must not change the loudness: a lone tone is not a
// formant of its own (its envelope is flat, so it keeps its level wherever it
// moves), a chord's partials keep theirs, and a voice shifted an octave, with
// half or twice as many partials under each formant, keeps its level as well.
TEST (KelvorProcessor, PreservingFormantsKeepsTheLevelOfTonesChordsAndAVoice)
{
    // Each signal is shifted in both directions with formants preserved, and its level is compared
    // over the same stretch of input and output.
    const int length = 48000 * 2;
    juce::AudioBuffer<float> tone = testsignals::sine (440.0, fs, length, 0.5f);
    juce::AudioBuffer<float> triad (1, length);
    // Three partials of 0.2 each add up to at most 0.6, so the chord stays below full scale.
    for (int i = 0; i < length; ++i)
        triad.setSample (0, i, (float) (0.2 * (std::sin (juce::MathConstants<double>::twoPi * 261.63 * i / fs) + std::sin (juce::MathConstants<double>::twoPi * 329.63 * i / fs)
                                                + std::sin (juce::MathConstants<double>::twoPi * 392.0 * i / fs))));
    const auto& voice = testvectors::speech();
    juce::AudioBuffer<float> speech (1, (int) voice.size());
    speech.copyFrom (0, 0, voice.data(), (int) voice.size());
    // The table holds pointers to the buffers above, which must outlive it. The address also
    // identifies the voice when the skip is chosen below.
    const struct { const char* what; const juce::AudioBuffer<float>* in; } signals[] = {
        { "a 440 Hz sine", &tone }, { "a C major triad", &triad }, { "a voice", &speech },
    };
    for (const auto& signal : signals)
        for (int semitones : { -12, -7, 7, 12 })
        {
            KelvorProcessor p;
            setParam (p, "pitch", (float) semitones);
            // Here preserve is checked and not set, so a changed default stops the test instead of
            // letting it measure the other mode unnoticed.
            ASSERT_GT (valueOf (p, "preserve"), 0.5f) << "formants are kept by default";
            prepare (p, 1, 1);
            const auto out = run (p, *signal.in);
            const int latency = p.getLatencySamples();
            const int n = signal.in->getNumSamples() - latency;
            // Past the first frames, where the shifter starts from silence.
            const int skip = signal.in == &speech ? 0 : 8192;
            // The output range begins latency later than the input range and has the same length.
            // It ends exactly at the buffer's end, since latency + skip + (n - skip) is the number
            // of samples in the input.
            const double db = 20.0 * std::log10 (rms (out, 0, latency + skip, n - skip) / rms (*signal.in, 0, skip, n - skip));
            EXPECT_NEAR (db, 0.0, 1.0) << signal.what << ", " << semitones << " st";
        }
}

// Without the formants kept the level is kept as closely, in every quality:
// the overlap-add loses some of a moved partial's level between bins either way.
TEST (KelvorProcessor, ShiftingWithoutTheFormantsKeepsTheLevelOfTonesAndChordsInEveryQuality)
{
    // Two signals, three qualities and four shifts make 24 runs, each with a new processor so that
    // no run starts with another's settings or audio.
    const int length = 48000 * 2;
    juce::AudioBuffer<float> tone = testsignals::sine (440.0, fs, length, 0.5f);
    juce::AudioBuffer<float> triad (1, length);
    for (int i = 0; i < length; ++i)
        triad.setSample (0, i, (float) (0.2 * (std::sin (juce::MathConstants<double>::twoPi * 261.63 * i / fs) + std::sin (juce::MathConstants<double>::twoPi * 329.63 * i / fs)
                                                + std::sin (juce::MathConstants<double>::twoPi * 392.0 * i / fs))));
    const struct { const char* what; const juce::AudioBuffer<float>* in; } signals[] = { { "a 440 Hz sine", &tone }, { "a C major triad", &triad } };
    for (const auto& signal : signals)
        for (int quality : { 0, 1, 2 })
            for (int semitones : { -12, -7, 7, 12 })
            {
                KelvorProcessor p;
                setParam (p, "pitch", (float) semitones);
                setParam (p, "preserve", 0.0f);
                setParam (p, "quality", (float) quality);
                prepare (p, 1, 1);
                const auto out = run (p, *signal.in);
                // The latency is read again in each run because it depends on the quality; a fixed
                // number would line up only one of the three.
                const int latency = p.getLatencySamples(), skip = 8192;
                const int n = signal.in->getNumSamples() - latency;
                const double db = 20.0 * std::log10 (rms (out, 0, latency + skip, n - skip) / rms (*signal.in, 0, skip, n - skip));
                EXPECT_NEAR (db, 0.0, 0.3) << signal.what << ", quality " << quality << ", " << semitones << " st";
            }
}

// A bell curve centred on 1200 Hz over a floor of 0.08: the gain is 1.08 at the centre and about
// 0.74 at 1650 Hz, one width away. The floor keeps each harmonic above zero, so the decibel ratios
// in envelopeOf stay finite.
double formant (double hz)
{
    const double d = (hz - 1200.0) / 450.0;
    return 0.08 + std::exp (-0.5 * d * d);
}

constexpr double fifthUp = 1.4983070768766815; // 2^(7/12)

// Reading the curve at a lower frequency moves it up: the peak appears where hz / fifthUp is 1200,
// at about 1798 Hz. It is a plain function because envelopeOf takes a function pointer, which a
// capturing lambda cannot become.
double movedFormant (double hz) { return formant (hz / fifthUp); }

// The centroid shows where the energy sits and the distance how well the shape fits. A spectrum
// could match a curve in one and miss it in the other, so the preserving test checks both.
struct Envelope
{
    double centroidHz;  // amplitude-weighted mean frequency of the harmonics
    double curveCentroidHz; // the same of the curve, on the same harmonics
    double distanceDb;  // mean |dB| between the harmonics and a curve, both normalised to their peak
};

/** The output's spectral envelope sampled at its harmonics of f0 (up to 3.5 kHz). */
Envelope envelopeOf (const juce::AudioBuffer<float>& out, double f0, double (*curve) (double))
{
    std::vector<double> measured, wanted;
    double weighted = 0.0, total = 0.0, curveWeighted = 0.0, curveTotal = 0.0;
    // The harmonics visited depend on f0: 220 Hz gives 15 of them up to 3300 Hz, and 329.6 Hz
    // gives 10 up to about 3296 Hz. The curve's centroid is taken on the same grid, so the two
    // centroids can be compared.
    for (int k = 1; k * f0 < 3500.0; ++k)
    {
        // Measures the second that starts half a second in, so the output must hold at least 72000
        // samples.
        measured.push_back (amplitudeAt (out, 0, 24000, 48000, k * f0));
        wanted.push_back (curve (k * f0));
        weighted += measured.back() * k * f0;
        total += measured.back();
        curveWeighted += wanted.back() * k * f0;
        curveTotal += wanted.back();
    }
    // Each side is divided by its own peak, so a difference in overall level adds nothing to the
    // distance and only the shape counts.
    const double mMax = *std::max_element (measured.begin(), measured.end());
    const double wMax = *std::max_element (wanted.begin(), wanted.end());
    // The 1e-6 stands for -120 dB and keeps the logarithm finite when a harmonic is missing from
    // the output.
    double sum = 0.0;
    for (size_t i = 0; i < measured.size(); ++i)
        sum += std::abs (20.0 * std::log10 ((measured[i] / mMax + 1e-6) / (wanted[i] / wMax)));
    return { weighted / total, curveWeighted / curveTotal, sum / (double) measured.size() };
}

/** A harmonic tone under a formant at 1.2 kHz, through the shifter. */
juce::AudioBuffer<float> throughShifter (double f0, float pitch, float formantSt, bool preserve, int mode, int source)
{
    // All settings are made before prepare, so the run starts with them. The source goes to srcSD,
    // which selects the profile only in mode 1; with mode 0 it has no effect on the profile.
    KelvorProcessor p;
    setParam (p, "pitch", pitch);
    setParam (p, "formant", formantSt);
    setParam (p, "preserve", preserve ? 1.0f : 0.0f);
    setParam (p, "mode", (float) mode);
    setParam (p, "srcSD", (float) source);
    prepare (p, 1, 1);
    return run (p, harmonics (f0, formant, 48000 * 2));
}

TEST (KelvorProcessor, PreservingFormantsKeepsTheSpectralEnvelopeWhereItWas)
{
    // The harmonics land on multiples of 329.6 Hz in each case, whether or not the formants stay.
    // What differs is the curve their amplitudes follow: formant when kept is true, movedFormant
    // when it is false.
    constexpr double f0 = 220.0, shifted = f0 * fifthUp;
    struct Case { const char* what; bool preserve; int mode, source; bool kept; };
    const Case cases[] = {
        { "Voice, preserving", true, 0, 0, true },
        { "Foley, preserving (moves with the pitch)", true, 1, 1, false },
        { "Ambience, preserving (moves with the pitch)", true, 1, 2, false },
        { "Voice, not preserving", false, 0, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto out = throughShifter (f0, 7.0f, 0.0f, c.preserve, c.mode, c.source);
        // The same output is measured against both curves. Only the curve side of the result
        // differs, so kept.centroidHz and moved.centroidHz are the same number.
        const auto kept = envelopeOf (out, shifted, formant);
        const auto moved = envelopeOf (out, shifted, movedFormant);
        const double wantCentroid = c.kept ? kept.curveCentroidHz : moved.curveCentroidHz;
        const double otherCentroid = c.kept ? moved.curveCentroidHz : kept.curveCentroidHz;
        // The centroid may miss its target by a quarter of the gap between the two curves'
        // centroids: with a gap of 400 Hz it must be within 100 Hz. Being merely nearer to the
        // right curve is not enough.
        EXPECT_LT (std::abs (kept.centroidHz - wantCentroid), 0.25 * std::abs (otherCentroid - wantCentroid))
            << c.what << ": centroid " << kept.centroidHz << " Hz, wanted " << wantCentroid << " Hz";
        const double near = c.kept ? kept.distanceDb : moved.distanceDb;
        const double far = c.kept ? moved.distanceDb : kept.distanceDb;
        EXPECT_LT (near, 4.0) << c.what;
        // The wrong curve must fit at least 2.5 dB worse; otherwise a blurred spectrum lying
        // between the two could pass as either.
        EXPECT_GT (far, near + 2.5) << c.what;
    }
}

// With the pitch at 0 the harmonics stay on multiples of 220 Hz while the formant setting of 7
// semitones moves the envelope by fifthUp, so movedFormant is the curve to match.
TEST (KelvorProcessor, FormantShiftMovesTheEnvelopeAndKeepsThePitch)
{
    constexpr double f0 = 220.0;
    const auto out = throughShifter (f0, 0.0f, 7.0f, false, 0, 0);

    const auto kept = envelopeOf (out, f0, formant);
    const auto moved = envelopeOf (out, f0, movedFormant);
    // The right side needs no absolute value: the formant moves up, so the moved curve has the
    // higher centroid.
    EXPECT_LT (std::abs (kept.centroidHz - moved.curveCentroidHz), 0.25 * (moved.curveCentroidHz - kept.curveCentroidHz))
        << kept.centroidHz << " Hz, wanted " << moved.curveCentroidHz << " Hz";
    EXPECT_GT (kept.distanceDb, moved.distanceDb + 2.5);
    // One hertz at 220 Hz is about 8 cents, so a formant shift that dragged the pitch along by
    // even a tenth of a semitone would fail.
    EXPECT_NEAR (median (pitchTrack (out, 24000, 72000, 2048, 2048)), f0, 1.0);
}

TEST (KelvorProcessor, ReportedLatencyIsTheFrameSizeAndIsWhatComesOut)
{
    // In the table each quality step doubles the frame, as does source 2, and the frame grows with
    // the rate: 512 at 48 kHz, 1024 at 96 kHz and 2048 at 192 kHz all last 10.7 ms.
    struct Case { int quality; int source; double rate; int frame; };
    const Case cases[] = {
        { 0, 0, 48000.0, 512 },   { 1, 0, 48000.0, 1024 },  { 2, 0, 48000.0, 2048 },
        { 0, 2, 48000.0, 1024 },  { 2, 2, 48000.0, 4096 },  { 0, 0, 96000.0, 1024 },
        { 0, 0, 192000.0, 2048 }, { 1, 3, 44100.0, 1024 },
    };
    for (const auto& c : cases)
    {
        KelvorProcessor p;
        setParam (p, "quality", (float) c.quality);
        setParam (p, "srcMusic", (float) c.source);
        prepare (p, 2, 2, c.rate);
        EXPECT_EQ (p.getLatencySamples(), c.frame) << "quality " << c.quality << " source " << c.source << " at " << c.rate;

        // The whole-signal null: with no shift the output is the input delayed by the latency.
        const auto in = testsignals::whiteNoise (c.frame * 8, 0.5f, 2, 11);
        // Blocks of 333 samples do not divide any of these frame sizes, so frame boundaries fall
        // inside blocks and move from one block to the next.
        const auto out = run (p, in, 333);
        const int lag = measure::latencyByCrossCorrelation (in.getReadPointer (0), out.getReadPointer (0),
                                                            in.getNumSamples(), c.frame * 2);
        EXPECT_EQ (lag, c.frame);
        // Of the eight frames of noise, seven can be compared, because the last frame of input has
        // not come out yet when the run ends. For a frame of 512 that is 3584 samples per channel.
        juce::AudioBuffer<float> got (2, in.getNumSamples() - c.frame), want (2, in.getNumSamples() - c.frame);
        for (int ch = 0; ch < 2; ++ch)
        {
            got.copyFrom (ch, 0, out, ch, c.frame, got.getNumSamples());
            want.copyFrom (ch, 0, in, ch, 0, want.getNumSamples());
        }
        EXPECT_LT (measure::nullTestDb (got, want), -90.0);
    }
}

// The test calls handleAsyncUpdate and timerCallback itself instead of running a message loop, so
// each step of the replacement happens at a known point and the reported latency can be checked in
// between.
TEST (KelvorProcessor, AQualityOrSourceChangeReplacesTheEngineOnlyOnceTheOldOneIsFree)
{
    KelvorProcessor p;
    prepare (p, 2, 2);
    ASSERT_EQ (p.getLatencySamples(), 1024);
    const auto block = testsignals::whiteNoise (512, 0.1f, 2, 5);

    setParam (p, "srcMusic", 1.0f); // Voice to Instrument: same frame, same engine
    p.handleAsyncUpdate();
    EXPECT_EQ (p.getLatencySamples(), 1024);

    // This change goes through at once because no earlier engine is waiting to be released. It
    // leaves the replaced engine held, which is the situation the next change meets.
    setParam (p, "quality", 2.0f);
    p.handleAsyncUpdate();
    EXPECT_EQ (p.getLatencySamples(), 2048);

    // The replaced engine is still held (no block has started since): a second
    // change waits for it.
    setParam (p, "srcMusic", 2.0f);
    p.handleAsyncUpdate();
    EXPECT_EQ (p.getLatencySamples(), 2048);
    // The running timer is what keeps the postponed change alive: the latency is still 2048
    // although the settings already ask for 4096.
    EXPECT_TRUE (p.isTimerRunning());

    // Processing a block lets go of the old engine. The timer callback then finds it free and
    // stops the timer, and only the update after that installs the engine with the 4096 frame. The
    // order of these three calls matters.
    run (p, block);
    p.timerCallback();
    EXPECT_FALSE (p.isTimerRunning());
    p.handleAsyncUpdate();
    EXPECT_EQ (p.getLatencySamples(), 4096);

    // The new engine's delay is what is reported.
    const auto in = testsignals::impulse (4096 * 3, 700, 0.5f, 2);
    const auto out = run (p, in);
    int at = -1;
    // Keeps the last sample above half the impulse's height, so a late second copy would move the
    // result. If nothing comes out, at stays -1 and the check below fails.
    for (int i = 0; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > 0.25f)
            at = i;
    EXPECT_EQ (at - 700, 4096);
}

TEST (KelvorProcessor, SpreadDetunesTheChannelsApartAndAMonoOutputTakesTheLeftOne)
{
    // A spread of 30 cents is split evenly: 440 Hz should come out near 443.8 Hz on the left and
    // 436.2 Hz on the right. The pitch setting stays at its default, so any detuning measured
    // comes from the spread.
    struct Case { int inputs, outputs; std::vector<double> centsPerOutput; };
    const Case cases[] = {
        { 1, 2, { 15.0, -15.0 } }, // both shifters run on the one input
        { 2, 2, { 15.0, -15.0 } },
        { 1, 1, { 15.0 } },        // only the left shifter runs
    };
    for (const auto& c : cases)
    {
        KelvorProcessor p;
        setParam (p, "preserve", 0.0f);
        setParam (p, "spread", 30.0f);
        prepare (p, c.inputs, c.outputs);
        const auto out = run (p, testsignals::sine (440.0, fs, 96000, 0.5f, c.inputs));
        for (int ch = 0; ch < c.outputs; ++ch)
        {
            juce::AudioBuffer<float> tail (1, 65536);
            tail.copyFrom (0, 0, out, ch, 96000 - 65536, 65536);
            EXPECT_NEAR (cents (measure::peakFrequency (tail, fs) / 440.0), c.centsPerOutput[(size_t) ch], 2.0)
                << c.inputs << " in, " << c.outputs << " out, channel " << ch;
        }
    }
}

// The pitch, mix and output settings would each change the signal if they still applied, so a
// close null shows that none of them reaches the output. The input is mono and the output stereo,
// so both channels are compared with the one input.
TEST (KelvorProcessor, BypassGivesTheDelayedInputWhateverTheSettings)
{
    KelvorProcessor p;
    setParam (p, "pitch", 5.0f);
    setParam (p, "mix", 40.0f);
    setParam (p, "output", -6.0f);
    prepare (p, 1, 2);
    // Bypass is switched on after preparing, and the first 4000 samples are left out of the
    // comparison, so what happens while it takes hold is not judged.
    setParam (p, "bypass", 1.0f);
    const auto in = testsignals::whiteNoise (48000, 0.5f, 1, 21);
    const auto out = run (p, in);
    EXPECT_EQ (p.getLatencySamples(), 1024);
    // The output is read from 4000 + 1024 = 5024 for 42976 samples, which ends exactly at 48000.
    const int skip = 4000, length = in.getNumSamples() - skip - 1024;
    juce::AudioBuffer<float> want (1, length), got (1, length);
    want.copyFrom (0, 0, in, 0, skip, length);
    for (int ch = 0; ch < 2; ++ch)
    {
        got.copyFrom (0, 0, out, ch, skip + 1024, length);
        EXPECT_LT (measure::nullTestDb (got, want), -100.0) << "channel " << ch;
    }
}

TEST (KelvorProcessor, BlocksBeforePreparingComeOutSilent)
{
    KelvorProcessor p;
    // The buffer starts full of noise, so a magnitude of exactly zero means processBlock cleared
    // it and did not just leave it alone.
    auto buffer = testsignals::whiteNoise (256, 0.5f, 2, 1);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

TEST (KelvorProcessor, HistoryHoldsTheMostRecentInputAndPeaksAreTakenOnce)
{
    KelvorProcessor p;
    prepare (p, 1, 1);
    const auto in = testsignals::whiteNoise (20000, 0.5f, 1, 8);
    run (p, in, 500);
    // History comes oldest first and undelayed: recent[0] is input sample 19700 and recent[299] is
    // 19999, the last one processed. The equality is exact because it is the input itself, not the
    // shifted signal.
    std::vector<float> recent (300);
    p.copyHistory (0, recent.data(), 300);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (recent[(size_t) i], in.getSample (0, 20000 - 300 + i)) << i;
    // The peak covers all 40 blocks since the start, not just the latest. Taking it resets it, so
    // the second call, with no audio in between, gives 0.
    EXPECT_FLOAT_EQ (p.takeInputPeak(), in.getMagnitude (0, 0, 20000));
    EXPECT_EQ (p.takeInputPeak(), 0.0f);
}

TEST (KelvorProcessor, AcceptsMatchedOrMonoToStereoLayoutsOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool ok; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },       { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },     { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::disabled(), Set::stereo(), false },
    };
    // One processor serves all the cases, since each layout is only asked about and not applied.
    KelvorProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " to " << c.out.getDescription();
    }
}

TEST (KelvorProcessor, ParameterTextsAndProfiles)
{
    KelvorProcessor p;
    EXPECT_EQ (textOf (p, "pitch", 3.0f), "+3 st");
    EXPECT_EQ (textOf (p, "pitch", -5.0f), "-5 st");
    EXPECT_EQ (textOf (p, "pitch", 0.0f), "0 st");
    EXPECT_EQ (textOf (p, "fine", 25.0f), "+25 ct");
    EXPECT_EQ (textOf (p, "formant", 2.5f), "+2.5 st");
    EXPECT_EQ (textOf (p, "formant", -3.0f), "-3.0 st");
    EXPECT_EQ (textOf (p, "mix", 100.0f), "100 %");
    EXPECT_EQ (textOf (p, "glide", 250.0f), "250");
    EXPECT_EQ (textOf (p, "output", 1.5f), "1.5");
    EXPECT_EQ (textOf (p, "quality", 2.0f), "High quality");
    EXPECT_EQ (p.getTree().getParameter ("pitch")->getLabel(), "st");
    EXPECT_EQ (p.getBypassParameter(), p.getTree().getParameter ("bypass"));
    // Adding or removing a parameter changes this count, so the number has to be updated along
    // with the parameter list.
    EXPECT_EQ (p.getParameters().size(), 14);

    // In mode 0 the profile is the srcMusic index and srcSD is ignored; in mode 1 it is the other
    // way round. Source 0 of mode 1 shares profile 0 with mode 0, while sources 1 and 2 give 4 and
    // 5.
    struct Case { int mode, music, sd, profile; };
    for (auto c : { Case { 0, 0, 2, 0 }, Case { 0, 3, 1, 3 }, Case { 1, 3, 0, 0 }, Case { 1, 0, 1, 4 }, Case { 1, 0, 2, 5 } })
    {
        setParam (p, "mode", (float) c.mode);
        setParam (p, "srcMusic", (float) c.music);
        setParam (p, "srcSD", (float) c.sd);
        EXPECT_EQ (p.getSourceProfile(), c.profile);
    }
    setParam (p, "pitch", -3.0f);
    setParam (p, "fine", 40.0f);
    // Fine is in cents and is added with its own sign: -3 + 40 / 100 = -2.6, not -3.4.
    EXPECT_DOUBLE_EQ (p.getShiftSemitones(), -2.6);
}

// One processor saves, a second one loads and must then save the same bytes again. The damaged
// states go to that second processor afterwards, so they meet settings that differ from the
// defaults.
TEST (KelvorProcessor, StateRoundTripsAndBadStateChangesNothing)
{
    KelvorProcessor a;
    setParam (a, "pitch", -7.0f);
    setParam (a, "formant", 2.4f);
    setParam (a, "quality", 2.0f);
    setParam (a, "srcMusic", 2.0f);
    setParam (a, "preserve", 0.0f);
    setParam (a, "spread", 12.0f);
    juce::MemoryBlock state;
    a.getStateInformation (state);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    // The one attribute is the family's state version.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getIntAttribute ("stateVersion", -1), 1);

    KelvorProcessor b;
    // Preparing before loading gives b an engine with the default frame of 1024, so the 4096
    // reported later shows that loading leads to a replacement in a processor already in use.
    prepare (b, 2, 2);
    b.setStateInformation (state.getData(), (int) state.getSize());
    // The mix was not set on a, so it checks that a value left at its default survives the round
    // trip as well.
    for (auto* id : { "pitch", "formant", "quality", "srcMusic", "preserve", "spread", "mix" })
        EXPECT_EQ (valueOf (b, id), valueOf (a, id)) << id;
    b.handleAsyncUpdate(); // the loaded quality and source take effect
    EXPECT_EQ (b.getLatencySamples(), 4096);

    juce::MemoryBlock again;
    b.getStateInformation (again);
    EXPECT_EQ (again, state);

    // Garbage, another root and a value that is not a number all leave the state as it was.
    const char garbage[] = "not a state at all";
    b.setStateInformation (garbage, (int) sizeof (garbage));
    juce::XmlElement other ("OTHER");
    juce::MemoryBlock otherState;
    juce::AudioProcessor::copyXmlToBinary (other, otherState);
    b.setStateInformation (otherState.getData(), (int) otherState.getSize());
    // Starts from the good state and spoils only the pitch value, so the load still succeeds as a
    // whole: pitch becomes 0 instead of -7 while formant keeps the saved 2.4.
    auto nan = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    for (auto* child : nan->getChildIterator())
        if (child->getStringAttribute ("id") == "pitch")
            child->setAttribute ("value", "nan");
    juce::MemoryBlock nanState;
    juce::AudioProcessor::copyXmlToBinary (*nan, nanState);
    b.setStateInformation (nanState.getData(), (int) nanState.getSize());
    EXPECT_EQ (valueOf (b, "pitch"), 0.0f) << "a saved value that is no number loads as the default";
    EXPECT_EQ (valueOf (b, "formant"), valueOf (a, "formant"));
}
} // namespace

#include "tests/support/AudioThreadGuard.h"

namespace
{
TEST (KelvorProcessor, ProcessingAllocatesNothingAndTakesNoLock)
{
    // Every path a block can take: shifted with envelope correction (preserve
    // and formant modes), onsets, spread, glide, a mono output, bypass.
    KelvorProcessor p;
    setParam (p, "pitch", -5.0f);
    setParam (p, "formant", 3.0f);
    setParam (p, "spread", 20.0f);
    setParam (p, "glide", 50.0f);
    setParam (p, "quality", 2.0f);
    // Preparing stays outside the guarded scopes, as do the parameter changes; only the
    // processBlock calls run inside them.
    prepare (p, 1, 2);
    // The block is not refilled between calls, so each pass processes the previous pass's output.
    // Both channels are needed because the one buffer carries the mono input and the stereo
    // output.
    auto block = testsignals::whiteNoise (4096, 0.5f, 2, 2);
    juce::MidiBuffer midi;
    {
        audiothreadguard::AudioThreadScope audio;
        for (int i = 0; i < 8; ++i)
            p.processBlock (block, midi);
    }
    setParam (p, "mode", 1.0f);
    setParam (p, "srcSD", 1.0f);
    setParam (p, "bypass", 1.0f);
    {
        audiothreadguard::AudioThreadScope audio;
        for (int i = 0; i < 8; ++i)
            p.processBlock (block, midi);
    }
    // A block that had gone silent would make the guarded passes prove little, so some signal must
    // be left at the end.
    EXPECT_FALSE (block.getMagnitude (0, 4096) == 0.0f);
}
} // namespace
