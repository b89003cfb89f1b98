// The pitch corrector as a host drives it: registration and texts, the scale
// table and the note toggles, latency as reported and as measured, the tone
// pulled to the key's note, mix, gain, bypass, layouts, state, and a block that
// allocates nothing and takes no lock.

#include "tests/notaro/NotaroTesting.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace notarotest;

namespace
{
// The value in the parameter's own units, such as ms or Hz, not 0 to 1.
float valueOf (NotaroProcessor& p, const char* id) { return p.getTree().getRawParameterValue (id)->load(); }

// The text a host would show for a value in plain units. getText() wants the normalised value, so
// it is converted first; 32 is the longest text allowed.
juce::String textOf (NotaroProcessor& p, const char* id, float value)
{
    auto* param = p.getTree().getParameter (id);
    return param->getText (param->convertTo0to1 (value), 32);
}

/** The toggles that are on, as note names ("C D E"). */
juce::String notesOn (std::uint32_t mask)
{
    juce::StringArray names;
    for (int i = 0; i < 12; ++i)
        if ((mask >> i) & 1u)
            names.add (NotaroProcessor::keyNames[i]);
    return names.joinIntoString (" ");
}

/** Lets the processor's deferred toggle rewrite run, as the message loop would. */
void deliver (NotaroProcessor& p)
{
    p.deliverKeyScaleChange();
}

juce::MemoryBlock stateOf (NotaroProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}
} // namespace

TEST (NotaroProcessor, RegistersAsTheHostSeesIt)
{
    NotaroProcessor p;
    EXPECT_EQ (p.getName(), "Notaro");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    // The host's bypass and the editor's must be one and the same parameter, so the pointers are
    // compared.
    EXPECT_EQ (p.getBypassParameter(), p.getTree().getParameter ("bypass"));

    const char* const ids[] = { "key",    "scale",  "note0",   "note1",    "note2",    "note3",   "note4",
                                "note5",  "note6",  "note7",   "note8",    "note9",    "note10",  "note11",
                                "retune", "humanize", "vibrato", "vibDepth", "vibRate", "formant", "keepFormants",
                                "ref",    "mix",    "output",  "bypass" };
    const auto& params = p.getParameters();
    // An assertion, not an expectation: with a different count the loop below could read past the
    // end of ids.
    ASSERT_EQ (params.size(), (int) std::size (ids));
    // Compared position by position, so a parameter that is inserted, moved or renamed fails here,
    // not only one that is missing.
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i])->paramID, ids[i]);

    EXPECT_EQ (p.getTree().getParameter ("note1")->getName (32), "Note C#");
    EXPECT_EQ (p.getTree().getParameter ("note11")->getName (32), "Note B");
    EXPECT_EQ (p.getTree().getParameter ("retune")->getName (32), "Retune Speed");
    EXPECT_EQ (p.getTree().getParameter ("scale")->getText (p.getTree().getParameter ("scale")->getValue(), 32), "Major");
}

TEST (NotaroProcessor, ParameterTextsAndTheRetuneTravel)
{
    NotaroProcessor p;
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The formant and the output carry a plus sign above zero, but zero itself is written without
    // one.
    const Case cases[] = {
        { "retune", 25.0f, "25 ms" },   { "humanize", 40.0f, "40 %" }, { "vibrato", 150.0f, "150 %" },
        { "vibDepth", 12.0f, "12 ct" }, { "vibRate", 5.5f, "5.5 Hz" }, { "ref", 442.0f, "442.0 Hz" },
        { "formant", 2.5f, "+2.5 st" }, { "formant", -3.0f, "-3.0 st" }, { "mix", 60.0f, "60 %" },
        { "output", 3.0f, "+3.0 dB" },  { "output", -12.0f, "-12.0 dB" }, { "output", 0.0f, "0.0 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textOf (p, c.id, c.value), c.text) << c.id;

    // The middle of the retune travel is 50 ms.
    auto* retune = p.getTree().getParameter ("retune");
    EXPECT_NEAR (retune->convertFrom0to1 (0.5f), 50.0f, 0.6f);
    // No parameter of p has been set in this test, so these three are the defaults.
    EXPECT_FLOAT_EQ (valueOf (p, "retune"), 25.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "ref"), 440.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "vibrato"), 100.0f);
}

TEST (NotaroProcessor, TheScaleTableGivesEachScalesNotesOnItsKey)
{
    struct Case
    {
        int key, scale;
        const char* name;
        const char* notes;
    };
    // Notes are listed from C upwards, not from the key, which is why A minor and C major read
    // alike. Steps past B wrap round: the blues steps 0 3 5 6 7 10 on B (11) become 11 2 4 5 6 9,
    // read as D E F F# A B.
    const Case cases[] = {
        { 0, 0, "Chromatic", "C C# D D# E F F# G G# A A# B" },
        { 0, 1, "Major", "C D E F G A B" },
        { 2, 1, "Major", "C# D E F# G A B" },
        { 9, 2, "Minor", "C D E F G A B" },
        { 9, 3, "Harmonic minor", "C D E F G# A B" },
        { 9, 4, "Melodic minor", "C D E F# G# A B" },
        { 2, 5, "Dorian", "C D E F G A B" },
        { 4, 6, "Phrygian", "C D E F G A B" },
        { 5, 7, "Lydian", "C D E F G A B" },
        { 7, 8, "Mixolydian", "C D E F G A B" },
        { 0, 9, "Major pentatonic", "C D E G A" },
        { 9, 10, "Minor pentatonic", "C D E G A" },
        { 0, 11, "Blues", "C D# F F# G A#" },
        { 11, 11, "Blues", "D E F F# A B" },
        { 0, 99, "Blues", "C D# F F# G A#" },  // an index past the table is its last row
        { 0, -5, "Chromatic", "C C# D D# E F F# G G# A A# B" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (notesOn (NotaroProcessor::scaleMask (c.key, c.scale)), c.notes) << c.key << " " << c.scale;
        // The expected name is looked up with the same limits scaleMask() has to keep: 99 becomes
        // row 11 and -5 becomes row 0.
        const int row = juce::jlimit (0, 11, c.scale);
        EXPECT_STREQ (NotaroProcessor::scales[(size_t) row].name, c.name);
    }
    // The choices are copied out within this statement, because the temporary processor and its
    // parameter are gone at its end.
    juce::StringArray choices = dynamic_cast<juce::AudioParameterChoice*> (NotaroProcessor().getTree().getParameter ("scale"))->choices;
    ASSERT_EQ (choices.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (choices[i], NotaroProcessor::scales[(size_t) i].name);
}

TEST (NotaroProcessor, KeyAndScaleRewriteTheTogglesWhichMayThenBeEdited)
{
    NotaroProcessor p;
    EXPECT_EQ (notesOn (p.getNoteMask()), "C D E F G A B");
    EXPECT_TRUE (p.matchesScale());

    p.setKeyAndScale (2, 1); // D major from the editor's menu
    // No deliver() comes before this: a change made through setKeyAndScale() has rewritten the
    // toggles by the time it returns.
    EXPECT_EQ (notesOn (p.getNoteMask()), "C# D E F# G A B");
    EXPECT_EQ (p.getKey(), 2);
    EXPECT_TRUE (p.matchesScale());

    p.setNote (1, false);
    // If a rewrite were still due after the edit, it would run here and switch C# on again.
    deliver (p);
    EXPECT_FALSE (p.matchesScale());
    // Editing a note leaves the chosen key and scale alone; only the match between them and the
    // toggles is lost.
    EXPECT_EQ (p.getKey(), 2);
    EXPECT_EQ (p.getScale(), 1);
    EXPECT_EQ (notesOn (p.getNoteMask()), "D E F# G A B");

    // A scale change from the host rewrites the toggles once the message loop runs.
    setParam (p, "scale", 10.0f);
    // The key is still D, so only the scale's steps change. The hand edit made before is
    // overwritten.
    deliver (p);
    EXPECT_EQ (notesOn (p.getNoteMask()), "C D F G A"); // D minor pentatonic
    EXPECT_TRUE (p.matchesScale());

    // The octave is the number divided by 12, less one: 69 / 12 is 5, so A4, and 11 / 12 is 0, so
    // B-1.
    EXPECT_EQ (NotaroProcessor::noteName (69), "A4");
    EXPECT_EQ (NotaroProcessor::noteName (60), "C4");
    EXPECT_EQ (NotaroProcessor::noteName (11), "B-1");
}

TEST (NotaroProcessor, AKeyChangeOnTheAudioThreadOnlyMarksTheTogglesDue)
{
    // A host's automation changes "key" on its audio thread, and the tree calls
    // the listener there. Posting a message from there would take the message
    // queue's lock; the listener only marks the toggles due, and they follow
    // once the message thread looks. JUCE's own parameter listener lock is
    // taken alike for every parameter, so the key's change is measured against
    // a parameter nobody listens to.
    audiothreadguard::allowViolationsInThisTest ("JUCE takes its parameter listener lock on the notifying thread");
    NotaroProcessor p;
    // Gives "humanize" a listener that does nothing. Both changes then go the same way through
    // JUCE, and what "key" costs beyond that comes from the processor's own listener.
    struct Silent : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override {}
    } silent;
    p.getTree().addParameterListener ("humanize", &silent);
    auto* key = p.getTree().getParameter ("key");
    auto* humanize = p.getTree().getParameter ("humanize");
    // Converted before the thread starts, so that the conversion is not part of the counts.
    const float keyValue = key->convertTo0to1 (7.0f), humanizeValue = humanize->convertTo0to1 (30.0f);
    audiothreadguard::Counts before, between, after;
    // Three readings enclose the two changes: between - before is the cost of "humanize" and after
    // - between that of "key". Nothing else may be put between the readings.
    std::thread audio ([&] {
        audiothreadguard::AudioThreadScope scope;
        before = audiothreadguard::getCounts();
        humanize->setValue (humanizeValue);
        humanize->sendValueChangedMessageToListeners (humanizeValue);
        between = audiothreadguard::getCounts();
        key->setValue (keyValue);
        key->sendValueChangedMessageToListeners (keyValue);
        after = audiothreadguard::getCounts();
    });
    // The counts are written on the other thread and may be read only once it has ended.
    audio.join();
    EXPECT_EQ (after.allocations - between.allocations, between.allocations - before.allocations);
    EXPECT_EQ (after.locks - between.locks, between.locks - before.locks);
    // The key itself is new at once, while the toggles still hold C major: the message loop has
    // not run since the change.
    EXPECT_EQ (p.getKey(), 7);
    EXPECT_EQ (notesOn (p.getNoteMask()), "C D E F G A B");
    // The flag woke the message loop, which rewrites them as it runs (no
    // timer: the limit only stops a test that would hang).
    for (int i = 0; i < 500 && notesOn (p.getNoteMask()) != "C D E F# G A B"; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (notesOn (p.getNoteMask()), "C D E F# G A B"); // G major
    // The listener is destroyed before the processor, being declared after it, so it has to be
    // taken off the tree first.
    p.getTree().removeParameterListener ("humanize", &silent);
}

TEST (NotaroProcessor, StateRoundTripsWithItsEditedToggles)
{
    NotaroProcessor a;
    a.setKeyAndScale (7, 2); // G minor
    a.setNote (0, false);    // a hand-edited set
    a.setNote (1, true);
    setParam (a, "retune", 120.0f);
    setParam (a, "formant", -2.5f);
    setParam (a, "keepFormants", 0.0f);
    setParam (a, "ref", 432.0f);
    setParam (a, "output", -6.0f);
    // Run before saving, so that a rewrite still due cannot change the toggles between the saved
    // state and the mask compared with it.
    deliver (a);
    const auto saved = stateOf (a);
    const auto mask = a.getNoteMask();

    NotaroProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    // Loading the state changes key and scale too. A rewrite following from that would run here
    // and replace the edited toggles with plain G minor.
    deliver (b);
    EXPECT_EQ (b.getNoteMask(), mask);
    EXPECT_EQ (b.getKey(), 7);
    EXPECT_EQ (b.getScale(), 2);
    EXPECT_FALSE (b.matchesScale());
    for (auto* id : { "retune", "formant", "keepFormants", "ref", "output", "mix" })
        EXPECT_FLOAT_EQ (valueOf (b, id), valueOf (a, id)) << id;
    // Saving again gives the same bytes, which also covers the parameters not compared one by one.
    EXPECT_EQ (stateOf (b), saved);

    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");

    // A later key change from the host rewrites them.
    setParam (b, "key", 0.0f);
    // The scale is still minor from the loaded state, so the new key gives C minor. Loading must
    // not keep later changes from rewriting the toggles.
    deliver (b);
    EXPECT_EQ (notesOn (b.getNoteMask()), "C D D# F G G# A#");

    // Another root, or no XML at all, changes nothing.
    juce::XmlElement other ("OTHER");
    other.setAttribute ("x", 1);
    juce::MemoryBlock wrong;
    // This wraps the XML as JUCE stores it, so the data can be read and only the root's name is
    // wrong. The four bytes of "junk" fail earlier, as they hold no XML.
    juce::AudioProcessor::copyXmlToBinary (other, wrong);
    const auto before = stateOf (b);
    b.setStateInformation (wrong.getData(), (int) wrong.getSize());
    b.setStateInformation ("junk", 4);
    deliver (b);
    EXPECT_EQ (stateOf (b), before);
}

TEST (NotaroProcessor, ReportedLatencyIsWhatAnImpulseAndAStepMeasure)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        NotaroProcessor p;
        prepare (p, 2, 2, rate);
        const int latency = p.getLatencySamples();
        // 32 ms rounded to whole samples: 1411 at 44.1 kHz (from 1411.2), 1536 at 48 kHz and 3072
        // at 96 kHz.
        EXPECT_EQ (latency, (int) std::lround (0.032 * rate));

        // The 17 moves the impulse off round positions; at 48 kHz it falls on sample 14417.
        const int at = (int) (0.3 * rate) + 17;
        auto in = testsignals::impulse ((int) rate, at, 0.8f, 2);
        auto out = run (p, in);
        int peakAt = 0;
        float peak = 0.0f;
        // The strict comparison keeps the first of equal peaks.
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > peak)
            {
                peak = std::abs (out.getSample (0, i));
                peakAt = i;
            }
        EXPECT_EQ (peakAt, at + latency);
        EXPECT_NEAR (peak, 0.8f, 0.01f);

        // A fresh processor, so that nothing of the impulse remains in its delay or its detector.
        NotaroProcessor q;
        prepare (q, 2, 2, rate);
        juce::AudioBuffer<float> step (2, (int) rate);
        step.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = at; i < step.getNumSamples(); ++i)
                step.setSample (c, i, 0.5f);
        out = run (q, step);
        int first = -1;
        // The first sample above half of the step's 0.5. It is read from the right channel, where
        // the impulse was read from the left, so both sides are checked for the delay.
        for (int i = 0; i < out.getNumSamples() && first < 0; ++i)
            if (std::abs (out.getSample (1, i)) > 0.25f)
                first = i;
        EXPECT_EQ (first, at + latency);
    }
}

TEST (NotaroProcessor, PullsADetunedVoiceToTheKeysNote)
{
    struct Case
    {
        double hz;
        int key, scale;
        double targetHz;
    };
    // The nearest note of the scale wins. 455 Hz is 58 cents above A, so the chromatic scale takes
    // A#, 42 cents away, while C major has only the A near. 300 Hz lies 63 cents below D# and more
    // than two semitones above C.
    const Case cases[] = {
        { 450.0, 0, 1, 440.0 },    // C major: A
        { 455.0, 0, 1, 440.0 },    // C major: A (A# is not in it)
        { 455.0, 0, 0, 466.164 },  // chromatic: A#
        { 450.0, 0, 0, 440.0 },    // chromatic: A
        { 320.0, 2, 1, 329.628 },  // D major: E
        { 300.0, 0, 10, 311.127 }, // C minor pentatonic: D# (D is not in it)
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz, key " + juce::String (c.key) + ", scale " + juce::String (c.scale));
        NotaroProcessor p;
        p.setKeyAndScale (c.key, c.scale);
        // At 0 the correction does not glide, so the whole stretch measured below is on the
        // target.
        setParam (p, "retune", 0.0f);
        prepare (p, 1, 2, 48000.0);
        const auto in = tone ([&] (double) { return c.hz; }, 48000.0, 48000, true);
        const auto out = run (p, in);
        // Only the second half is measured, which leaves out the delay and the time the detector
        // needs to find the voice.
        const double byFft = fftPeak (out, 24000, 24000, 48000.0);
        EXPECT_NEAR (1200.0 * std::log2 (byFft / c.targetHz), 0.0, 3.0);
        // Both sides carry the corrected voice.
        juce::AudioBuffer<float> right (1, 24000);
        // fftPeak() reads channel 0, so the right side is copied into a mono buffer of its own.
        right.copyFrom (0, 0, out, 1, 24000, 24000);
        EXPECT_NEAR (1200.0 * std::log2 (fftPeak (right, 0, 24000, 48000.0) / c.targetHz), 0.0, 3.0);
        // The level is kept.
        EXPECT_NEAR (measure::toDecibels (measure::rms (right)),
                     measure::toDecibels (std::sqrt ([&] {
                         // The input's RMS over the same 24000 samples, as the level to compare
                         // with; 1 dB either way is allowed.
                         double a = 0;
                         for (int i = 24000; i < 48000; ++i)
                             a += (double) in.getSample (0, i) * in.getSample (0, i);
                         return a / 24000;
                     }())),
                     1.0);
    }
}

TEST (NotaroProcessor, TheCorrectionArrivesAtTheRetuneSpeed)
{
    // 440 Hz with only C allowed is pulled up three semitones to C5. With
    // retune 400 ms the pitch of the output closes on the target as
    // 1 - exp(-t / 0.4 s) from the first voiced frame.
    const double rate = 48000.0;
    NotaroProcessor p;
    // 440 Hz is note 69. The nearest C is 72, three semitones up; the next one below, 60, is nine
    // away.
    for (int i = 0; i < 12; ++i)
        p.setNote (i, i == 0);
    setParam (p, "retune", 400.0f);
    prepare (p, 1, 1, rate);
    const int onset = 4800;
    auto in = tone ([] (double) { return 440.0; }, rate, (int) (2.0 * rate), true);
    // The silence ahead of the voice gives it a definite onset, which the first voiced frame must
    // come after.
    for (int i = 0; i < onset; ++i)
        in.setSample (0, i, 0.0f);
    const auto out = run (p, in);

    // The first voiced frame's analysis time is where the correction starts.
    const auto& e = p.getCorrector();
    // Frame k is ready after k + 1 hops, and its analysis covers maxLag + window decimated
    // samples. Half that span, counted in samples of the full rate, is taken off to reach the
    // middle of what the frame heard. -1 means no voiced frame was found.
    std::int64_t firstVoiced = -1;
    for (std::uint32_t k = 0; k < e.getHistoryCounter() && firstVoiced < 0; ++k)
        if (e.readHistory (k).sung > 0.0f)
            firstVoiced = ((std::int64_t) k + 1) * e.getHop() - (std::int64_t) (e.getMaxLag() + e.getWindow()) * e.getDecimation() / 2;
    ASSERT_GT (firstVoiced, onset);

    // 25 ms at 48 kHz, short enough to follow the glide. autocorrelationPitch() needs 802 samples
    // for its lags, which leaves 398 for each sum.
    const int window = 1200;
    for (double t : { 0.1, 0.2, 0.4, 0.8, 1.2 })
    {
        // The output comes later by the latency, so that is added to find the same moment in it.
        // The window lies evenly around this point.
        const int centre = (int) (firstVoiced + p.getLatencySamples() + t * rate);
        const double hz = autocorrelationPitch (out, centre - window / 2, window, rate);
        const double shift = semitonesBetween (hz, 440.0);
        // For instance 3 * (1 - exp(-0.25)), about 0.66 semitones, after 0.1 s, and 1.90 after 0.4
        // s.
        const double expected = 3.0 * (1.0 - std::exp (-t / 0.4));
        EXPECT_NEAR (shift, expected, 0.12) << "at " << t << " s";
    }
}

TEST (NotaroProcessor, MixZeroIsTheDryInputDelayedTimesTheOutputGain)
{
    NotaroProcessor p;
    setParam (p, "mix", 0.0f);
    setParam (p, "output", -12.0f);
    prepare (p, 2, 2, 48000.0);
    const auto in = tone ([] (double) { return 455.0; }, 48000.0, 48000, true);
    juce::AudioBuffer<float> stereo (2, in.getNumSamples());
    stereo.copyFrom (0, 0, in, 0, 0, in.getNumSamples());
    stereo.copyFrom (1, 0, in, 0, 0, in.getNumSamples());
    // The right side is the left turned over and halved, so swapped or summed channels would not
    // pass.
    stereo.applyGain (1, 0, stereo.getNumSamples(), -0.5f);
    const auto out = run (p, stereo);
    const int latency = p.getLatencySamples();
    // -12 dB as a factor is 10^(-12 / 20), about 0.251.
    const float g = std::pow (10.0f, -0.6f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // Until the latency has passed the output has to be silent; from then on it is the
            // input sample from that many samples before.
            const float expected = i < latency ? 0.0f : g * stereo.getSample (c, i - latency);
            ASSERT_NEAR (out.getSample (c, i), expected, 1e-6f) << c << " " << i;
        }
}

TEST (NotaroProcessor, OutputGainRampsOverThirtyMilliseconds)
{
    NotaroProcessor p;
    setParam (p, "mix", 0.0f);
    prepare (p, 1, 1, 48000.0, 4800);
    juce::AudioBuffer<float> ones (1, 4800);
    ones.clear();
    run (p, ones, 4800); // past the latency
    for (int i = 0; i < ones.getNumSamples(); ++i)
        ones.setSample (0, i, 1.0f);
    // Fills the delay of 1536 samples with ones. In the next block the signal before the gain is
    // then a constant 1, and the output shows the gain itself.
    run (p, ones, 4800);
    setParam (p, "output", -12.0f);
    const auto out = run (p, ones, 4800);
    // 1440 samples.
    const int ramp = (int) std::floor (0.03 * 48000.0);
    const float target = std::pow (10.0f, -0.6f);
    // The first sample has already taken one step of the ramp: 1 - 0.749 / 1440, about 0.9995.
    // Sample 719 is therefore exactly half way, near 0.626, and sample 1439 is the first on the
    // target.
    EXPECT_NEAR (out.getSample (0, 0), 1.0f - (1.0f - target) / ramp, 1e-4f);
    EXPECT_NEAR (out.getSample (0, ramp / 2 - 1), 1.0f - (1.0f - target) * 0.5f, 1e-3f);
    EXPECT_NEAR (out.getSample (0, ramp - 1), target, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 4799), target, 1e-6f);
}

TEST (NotaroProcessor, BypassKeepsTheVoiceAtItsLevelInEveryLayout)
{
    // A mono voice into a stereo output: the corrected sides carry the voice at
    // full level, and so must the bypassed ones.
    for (int inputs : { 1, 2 })
    {
        SCOPED_TRACE (inputs);
        NotaroProcessor p;
        setParam (p, "bypass", 1.0f);
        prepare (p, inputs, 2, 48000.0);
        const auto in = tone ([] (double) { return 455.0; }, 48000.0, 24000, false, 0.5f);
        const auto out = run (p, in);
        // The bypassed voice is delayed by the reported latency as well, so a host's compensation
        // stays right when bypass is switched.
        const int latency = p.getLatencySamples();
        for (int c = 0; c < 2; ++c)
            for (int i = latency; i < out.getNumSamples(); i += 7)
                ASSERT_NEAR (out.getSample (c, i), in.getSample (0, i - latency), 1e-6f) << c << " " << i;
    }
}

TEST (NotaroProcessor, AcceptsMatchedOrMonoToStereoLayoutsOnly)
{
    NotaroProcessor p;
    auto layout = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    // Two inputs are not folded into one output, and three matched channels are refused as well.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::createLCR(), Set::createLCR())));
}

TEST (NotaroProcessor, EmptyBlocksAreLeftAloneAndPeaksAreTakenOnce)
{
    NotaroProcessor p;
    prepare (p, 2, 2, 48000.0);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    // A block without samples must neither fail nor leave a peak behind.
    p.processBlock (empty, midi);
    EXPECT_EQ (p.takeInputPeak(), 0.0f);

    // The impulse at 3000 comes out at 3000 + 1536 = 4536, which is past this run of 4096 and at
    // sample 440 of the next.
    auto in = testsignals::impulse (4096, 3000, 0.7f, 2);
    run (p, in);
    EXPECT_FLOAT_EQ (p.takeInputPeak(), 0.7f);
    // Taking the peak resets it, so a second reading without new sound gives 0.
    EXPECT_EQ (p.takeInputPeak(), 0.0f);
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    run (p, silence);
    EXPECT_NEAR (p.takeOutputPeak(), 0.7f, 0.01f); // the impulse came out in this block
}

TEST (NotaroProcessor, ProcessingAllocatesNothingAndTakesNoLock)
{
    NotaroProcessor p;
    p.setKeyAndScale (0, 1);
    // These settings bring added vibrato, a formant shift and a mix of dry and corrected sound
    // into the processing, so that the check covers them too.
    setParam (p, "vibDepth", 40.0f);
    setParam (p, "formant", 3.0f);
    setParam (p, "keepFormants", 0.0f);
    setParam (p, "mix", 70.0f);
    // Prepared outside the guarded part, where allocating is allowed.
    prepare (p, 1, 2, 48000.0, 512);
    // A voice with a clear pitch and noise with none, so that both voiced and unvoiced sound are
    // processed under the guard.
    const auto voice = sungTone (210.0, 40.0, 48000.0, 48000);
    const auto noise = testsignals::whiteNoise (48000, 0.3f, 1, 3);
    // Made before the guarded part and used again for every block. Only channel 0 is filled anew;
    // channel 1 still holds the last output when the next block goes in.
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    auto feedAll = [&] (const juce::AudioBuffer<float>& source) {
        // The scope covers the copying and processBlock() only. setParam() between the passes
        // stays outside, since JUCE takes a lock when it tells a parameter's listeners.
        audiothreadguard::AudioThreadScope audio;
        // 48000 samples make 93 whole blocks; the last 384 samples are not used.
        for (int start = 0; start + 512 <= source.getNumSamples(); start += 512)
        {
            block.copyFrom (0, 0, source, 0, start, 512);
            p.processBlock (block, midi);
        }
    };
    feedAll (voice);
    feedAll (noise);
    // The third pass takes the processor from correcting to bypassed while it runs, so that switch
    // is guarded too.
    setParam (p, "bypass", 1.0f);
    feedAll (voice);
    // The last block must carry sound; a processor that does nothing but clear its output would
    // keep the guard quiet as well.
    EXPECT_GT (block.getMagnitude (0, 512), 0.0f);
}
