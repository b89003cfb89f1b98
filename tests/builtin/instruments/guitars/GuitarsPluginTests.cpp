// The guitars plug-in hosted without an Edit over a library of the test's own
// (TOLVA_GUITARS_DIR): an acoustic and an electric guitar whose one sustain
// sample is a sine at E3 stretched over the whole neck. Value texts and ranges,
// the effect switches of a new plug-in and of a guitar choice, the guitar
// hand-over, notes from MIDI and from the editor's queue, the output gain with
// its controllers, and what the plug-in publishes (note log, strings, frets,
// lit keys, meters).

#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"
#include "tests/builtin/instruments/keys/KeysTesting.h"

#include <cmath>

using builtin::instruments::LoadState;

namespace
{
using keystest::cc;
using keystest::off;
using keystest::on;
using keystest::play;
using keystest::slice;
using Plugin = TolvaGuitarsPlugin;
using namespace builtin::guitars;

constexpr double rate = 48000.0;
// MIDI note 52 against A4 = 69 at 440 Hz: 17 semitones down is about 164.81 Hz. The tests derive
// the other pitches of the test library from it.
const double e3 = 440.0 * std::pow (2.0, (52.0 - 69.0) / 12.0);

// Builds the smallest library the plug-in can load: a zip with two mono recordings, and a
// guitars.json whose two guitars share the same zones. With the default 2 s the sustain is 96000
// frames long and the release noise 2400, so a sustain outlasts the renders made on this library.
void writeLibrary (const juce::File& folder, double seconds = 2.0)
{
    librarytest::writePack (folder.getChildFile ("guitars.zip"), {
        { "e3.wav", librarytest::wavBytes ((int) (seconds * rate), rate, 1, e3, 0.5f) },
        { "noise.wav", librarytest::wavBytes ((int) (0.05 * rate), rate, 1, 3000.0, 0.1f) },
    });

    // One sustain zone rooted at 52 covers 28 to 100, so any other note in that span is the same
    // sine repitched. The pack and file names here must match the zip and its entries written
    // above.
    const juce::String zones = R"("zones":[
        {"art":"sustain","root":52,"lo":28,"hi":100,"vlo":1,"vhi":127,"vel":100,"level":-20,"pack":"guitars.zip","file":"e3.wav"},
        {"art":"release","root":52,"lo":28,"hi":100,"vlo":1,"vhi":127,"pack":"guitars.zip","file":"noise.wav"}])";
    // The zones text carries its own closing bracket, so the pieces joined here close just the
    // guitar objects, the list and the outer object. The acoustic comes first and is therefore
    // index 0, the electric index 1.
    folder.getChildFile ("guitars.json").replaceWithText (
        R"({"guitars":[{"id":"ac","name":"Test acoustic","blurb":"A sine","kind":"acoustic","rate":48000,)" + zones
        + R"(},{"id":"el","name":"Test electric","blurb":"Another","kind":"electric",)" + zones + "}]}");
}

// Members are destroyed in reverse order: the host goes first, while the variable and the folder
// it points to still exist.
struct GuitarsFixture : ::testing::Test
{
    librarytest::TempFolder t;
    std::unique_ptr<testsupport::ScopedVariable> dir;
    builtintest::Host host;

    void SetUp() override
    {
        // The library has to be on disk and the variable set before a test makes its first
        // plug-in, since the plug-in finds its guitars through that folder.
        writeLibrary (t.folder);
        dir = std::make_unique<testsupport::ScopedVariable> ("TOLVA_GUITARS_DIR", t.folder.getFullPathName());
        host.registerTypes<Plugin>();
    }

    /** A plug-in on a guitar, loaded, every effect off and the volume at 0 dB. */
    juce::ReferenceCountedObjectPtr<Plugin> make (int guitar = 0)
    {
        auto p = host.make<Plugin>();
        // The guitar is chosen before the wait, so the wait covers the samples of the guitar asked
        // for.
        p->setParameter (guitarRow, (float) guitar);
        EXPECT_TRUE (p->waitUntilLoaded (30000));
        // The stage switches go off so that levels can be compared with the sine in the sample.
        // The cabinet switch isn't among them: a new plug-in has the reverb as its one active
        // stage and still reports cabOnRow as on.
        for (const auto& stage : Plugin::effectStages())
            p->setParameter (stage.onParam, 0.0f);
        p->setParameter (volumeRow, 0.0f);
        return p;
    }
};

double toneAmplitude (const juce::AudioBuffer<float>& b, int channel, double hz)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const auto w = juce::MathConstants<double>::twoPi * hz * i / rate;
        re += b.getSample (channel, i) * std::cos (w);
        im += b.getSample (channel, i) * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / std::max (1, b.getNumSamples());
}

//==============================================================================
struct TextCase { int row; float value; const char* text; };

class Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P (Texts, ShowEachValue)
{
    const auto c = GetParam();
    EXPECT_EQ (Plugin::parameterToText (c.row, c.value), juce::String (c.text));
}

// The values sit on the formatting edges: the volume's -60 reads as -inf, 0.04 rounds to zero and
// loses its plus sign, 9.5 ms keeps a decimal where 12 ms has none, and -3.25 rounds away from
// zero to -3.3. No library is passed, so guitar 2 gets a built-in name.
INSTANTIATE_TEST_SUITE_P (Table, Texts, ::testing::Values (
    TextCase { volumeRow, -60.0f, "-inf dB" }, TextCase { volumeRow, 0.04f, "0.0 dB" },
    TextCase { volumeRow, 3.0f, "+3.0 dB" }, TextCase { volumeRow, -6.0f, "-6.0 dB" },
    TextCase { strumSpeedRow, 9.5f, "9.5 ms" }, TextCase { strumSpeedRow, 12.0f, "12 ms" },
    TextCase { chorusRateRow, 0.8f, "0.80 Hz" }, TextCase { tremRateRow, 5.0f, "5.0 Hz" },
    TextCase { slideTimeRow, 110.4f, "110 ms" }, TextCase { eqLowRow, 0.04f, "0 dB" },
    TextCase { eqMidRow, -3.25f, "-3.3 dB" }, TextCase { eqHighRow, 6.0f, "+6.0 dB" },
    TextCase { guitarRow, 2.0f, "Ukulele" }, TextCase { articulationRow, 1.0f, "Palm mute" },
    TextCase { modeRow, 2.0f, "Power chords" }, TextCase { legatoRow, 2.0f, "Hammer-on" },
    TextCase { strumDirRow, 0.0f, "Alternate" }, TextCase { ampTypeRow, 1.0f, "Crunch" },
    TextCase { delayTimeRow, 2.0f, "1/16 dotted" }, TextCase { delayTimeRow, 10.0f, "1/1" },
    TextCase { reverbOnRow, 1.0f, "On" }, TextCase { compOnRow, 0.0f, "Off" },
    TextCase { muteDepthRow, 70.4f, "70%" }));

TEST (Parameters, TableRangesAndStages)
{
    // Asserted rather than expected, because the loop below indexes the table up to numRows.
    ASSERT_EQ ((int) Plugin::parameterTable().size(), (int) numRows);
    const auto defaults = defaultParameterValues();
    for (int i = 0; i < numRows; ++i)
        EXPECT_EQ (Plugin::parameterTable()[(size_t) i].defaultValue, defaults[i]) << i;

    // A skew above 1 lifts the middle of the control's travel, here to -12 dB. One below 1, as for
    // the tremolo rate, gives the low values more of the travel, and exactly 1 is linear.
    EXPECT_NEAR (Plugin::parameterRange (volumeRow).skew, 2.18, 0.01);
    EXPECT_NEAR (Plugin::parameterRange (volumeRow).convertFrom0to1 (0.5f), -12.0f, 0.01f);
    EXPECT_NEAR (Plugin::parameterRange (tremRateRow).skew, 0.59, 0.01);
    EXPECT_EQ (Plugin::parameterRange (muteDepthRow).skew, 1.0f);

    EXPECT_EQ (Plugin::choiceNames (delayTimeRow).size(), 11);
    EXPECT_EQ (Plugin::choiceNames (cabOnRow), juce::StringArray ({ "Off", "On" }));
    EXPECT_TRUE (Plugin::choiceNames (widthRow).isEmpty());

    // The order of the stages is part of the contract: stage s must be switched by the row
    // GuitarEffects gives for s. The count is asserted first since the loop and the last check
    // index into the list.
    ASSERT_EQ (Plugin::effectStages().size(), 8u);
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ (Plugin::effectStages()[(size_t) s].onParam, GuitarEffects::switchRow (s));
    EXPECT_EQ (Plugin::effectStages()[1].params, (std::vector<int> { ampGainRow, ampTypeRow }));
}

//==============================================================================
TEST_F (GuitarsFixture, ANewPlugInOnAnAcousticStartsWithTheReverbAlone)
{
    // Made straight from the host, because the fixture's make() switches the stages off and would
    // hide the defaults checked here.
    auto p = host.make<Plugin>();
    EXPECT_EQ (p->getName(), "Tolva Guitars");
    EXPECT_EQ (p->getShortName (10), "Guitar");
    EXPECT_FALSE (p->isElectric());

    for (const auto& stage : Plugin::effectStages())
        EXPECT_EQ (p->isSwitchOn (stage.onParam), stage.name == "Reverb") << stage.name;

    EXPECT_TRUE (p->isSwitchOn (cabOnRow));
    EXPECT_EQ (p->currentGuitarInfo().name, "Test acoustic");
    EXPECT_EQ (Plugin::parameterToText (guitarRow, 1.0f, &p->getLibrary()), "Test electric");

    // choosing the electric switches the amp and cabinet on in one undo step
    p->setParameter (cabOnRow, 0.0f);
    auto& undo = host.getUndoManager();
    // The cabinet was switched off just above so that the choice has something to turn on. A new
    // transaction keeps that edit apart from the choice: one undo must bring back guitar 0 with
    // the amp and the cabinet both off, not the cabinet's earlier on.
    undo.beginNewTransaction();
    p->chooseGuitar (1);
    EXPECT_TRUE (p->isElectric());
    EXPECT_TRUE (p->isSwitchOn (ampOnRow));
    EXPECT_TRUE (p->isSwitchOn (cabOnRow));
    EXPECT_EQ (undo.getUndoDescription(), "Guitar");
    undo.undo();
    EXPECT_EQ (p->getGuitarIndex(), 0);
    EXPECT_FALSE (p->isSwitchOn (ampOnRow));
    EXPECT_FALSE (p->isSwitchOn (cabOnRow));
}

// Delay and amp are both off in a new plug-in on the acoustic, so finding them on in the second
// one shows that the saved values win over the starting ones.
TEST_F (GuitarsFixture, ASavedStateKeepsItsSwitches)
{
    auto p = host.make<Plugin>();
    p->setParameter (delayOnRow, 1.0f);
    p->setParameter (ampOnRow, 1.0f);
    // A deep copy, so the second plug-in doesn't share its state tree with the first.
    auto saved = p->state.createCopy();
    auto q = host.make<Plugin> (saved);
    EXPECT_TRUE (q->isSwitchOn (delayOnRow));
    EXPECT_TRUE (q->isSwitchOn (ampOnRow));
}

TEST_F (GuitarsFixture, PlaysANoteAtItsPitchAndLevel)
{
    auto p = make();
    const auto out = play (*p, 0.5, { { 0.0, on (57, 100) } });
    // Skips the attack and stops before the end. At 220 Hz these 0.3 s hold 66 whole cycles, which
    // keeps the measured amplitude exact.
    const auto steady = slice (out, 0.1, 0.4);
    // A3 played from the E3 sample, on string 3 (the open D's fret 7... or the G's 2)
    const auto hz = e3 * std::pow (2.0, 5.0 / 12.0);
    // The channels are summed because the note is panned slightly off centre. With a
    // constant-power pan of 0.024 the two gains are about 0.694 and 0.720, so the sum for a sine
    // of 0.5 is about 0.707, and the left channel alone is near 0.35.
    const auto both = toneAmplitude (steady, 0, hz) + toneAmplitude (steady, 1, hz);
    EXPECT_GT (toneAmplitude (steady, 0, hz), 0.2);
    EXPECT_NEAR (both, 0.5 * (std::cos (juce::MathConstants<double>::pi / 4 * (1 + 0.024)) + std::sin (juce::MathConstants<double>::pi / 4 * (1 + 0.024))), 0.02);
    EXPECT_LT (toneAmplitude (steady, 0, e3), 0.02);      // (the window's leakage only)
    EXPECT_EQ (p->getGuitarIndex(), 0);
}

TEST_F (GuitarsFixture, ControllersSevenAndElevenShapeTheGain)
{
    // Two separate plug-ins, so neither the first note nor the controller values carry over into
    // the other measurement.
    auto p = make();
    const auto plain = play (*p, 0.4, { { 0.0, on (52, 100) } });
    auto q = make();
    const auto shaped = play (*q, 0.4, { { 0.0, cc (7, 64) }, { 0.0, cc (11, 64) }, { 0.0, on (52, 100) } });
    const auto ratio = measure::rms (slice (shaped, 0.1, 0.3), 0) / measure::rms (slice (plain, 0.1, 0.3), 0);
    // Each controller acts as the square of its value / 127, and the two multiply. 64 / 127 is
    // about 0.504, its square 0.254, and both together 0.0645, or roughly -24 dB. Taking a ratio
    // cancels the note's own level.
    EXPECT_NEAR (ratio, std::pow (64.0 / 127.0, 4.0), 0.002);
}

TEST_F (GuitarsFixture, TheNoteLogTellsClockStringNoteAndKind)
{
    auto p = make();
    // 44100 / 48000 s is 0.91875 s, which falls on sample 44100 at this rate, so the logged time
    // is a count of samples.
    play (*p, 1.1, { { 44100.0 / rate, on (52, 100) } });
    ASSERT_EQ (p->getNoteLogCount(), 1);
    const auto e = p->getRecentNote (0);
    EXPECT_EQ (e.time, 44100);
    // Strings count from 0 at the lowest. Note 52 could be fret 12 on string 0 or fret 7 on string
    // 1, but is expected on string 2 (open 50) at fret 2.
    EXPECT_EQ (e.string, 2);
    EXPECT_EQ (e.note, 52);
    EXPECT_EQ (e.kind, 0);
}

TEST_F (GuitarsFixture, KeySwitchesOverrideTheParameterUntilItMoves)
{
    auto p = make();
    // Note 25 lies below the lowest open string (40) and acts as a key switch: the articulation in
    // force changes while the parameter stays at 0.
    play (*p, 0.05, { { 0.0, on (25, 100) } });
    EXPECT_EQ (p->getArticulation(), 1);
    EXPECT_EQ (p->getParameterInt (articulationRow), 0);

    // Moving the parameter ends the key switch's hold, but the plug-in's articulation is checked
    // after a further render, when the new value has reached the engine.
    p->setParameter (articulationRow, 2.0f);
    play (*p, 0.05, {}, 2, rate, 256, false, false);
    EXPECT_EQ (p->getArticulation(), 2);

    // Setting the articulation this way writes the parameter itself, which is why it can be read
    // back before the next render.
    p->setArticulation (0);
    EXPECT_EQ (p->getParameterInt (articulationRow), 0);
    play (*p, 0.05, {}, 2, rate, 256, false, false);
    EXPECT_EQ (p->getArticulation(), 0);
}

TEST_F (GuitarsFixture, TheEditorsNotesLightKeysAndShowStringsAndFrets)
{
    auto p = make();
    play (*p, 0.01, {});
    // Queued notes sound with the next render. With open strings at 40, 45 and 50, the notes 40,
    // 47 and 52 land on frets 0, 2 and 2 of the three lowest strings, and string 3 stays unused,
    // shown as -1.
    ASSERT_TRUE (p->queueNote (40, 0.8f));
    ASSERT_TRUE (p->queueNote (47, 0.8f));
    ASSERT_TRUE (p->queueNote (52, 0.8f));
    play (*p, 0.1, {}, 2, rate, 256, false, false);

    EXPECT_TRUE (p->isNoteLit (47));
    EXPECT_FALSE (p->isNoteLit (48));
    EXPECT_EQ (p->getStringFret (0), 0);
    EXPECT_EQ (p->getStringFret (1), 2);
    EXPECT_EQ (p->getStringFret (2), 2);
    EXPECT_EQ (p->getStringFret (3), -1);
    EXPECT_GT (p->getStringLevel (1), 0.01f);
    EXPECT_GT (p->getPeak (0), 0.05f);
    EXPECT_EQ (p->getHandPosition(), 1);

    // A velocity of 0 releases the note. The half second that follows gives the string time to
    // fall silent and report -1 again, while 52 is still held and stays lit.
    ASSERT_TRUE (p->queueNote (47, 0.0f));
    play (*p, 0.5, {}, 2, rate, 256, false, false);
    EXPECT_FALSE (p->isNoteLit (47));
    EXPECT_TRUE (p->isNoteLit (52));
    EXPECT_EQ (p->getStringFret (1), -1);
}

TEST_F (GuitarsFixture, ChangingTheModePlaysTheCollectedStrumAtOnce)
{
    auto p = make();
    p->setParameter (modeRow, 1.0f);
    play (*p, 0.01, {});
    // A block of 64 samples lasts 1.33 ms. The two notes are still being collected when it ends,
    // so the log is empty.
    play (*p, 64.0 / rate, { { 0.0, on (40, 100) }, { 0.0, on (47, 100) } }, 2, rate, 64, false, false);
    EXPECT_EQ (p->getNoteLogCount(), 0);
    // Leaving the strum mode must not drop the collected notes: the next 64 samples already play
    // the first of them.
    p->setParameter (modeRow, 0.0f);
    play (*p, 64.0 / rate, {}, 2, rate, 64, false, false);
    EXPECT_EQ (p->getNoteLogCount(), 1);       // the first string at once, the next a string's time later
}

TEST_F (GuitarsFixture, SwitchingGuitarsFadesTheOldOneAndLetsItGo)
{
    auto p = make();
    play (*p, 0.1, { { 0.0, on (52, 100) } });
    p->setParameter (guitarRow, 1.0f);
    ASSERT_TRUE (p->waitUntilLoaded (30000));
    // Both guitars are held here: the old one is still sounding in the engine, and the new one is
    // loaded but hasn't been taken over by a render yet.
    EXPECT_EQ (p->getNumGuitarsHeld(), 2);

    const auto out = play (*p, 0.2, {}, 2, rate, 256, false, false);
    EXPECT_LT (measure::peak (slice (out, 0.06, 0.2), 0), 1e-6f);    // faded within 50 ms
    // Pruning comes after the render, since the old guitar can go once the engine has faded it out
    // and moved to the new one. The held note doesn't start again on the new guitar, hence the
    // silence above.
    p->pruneLoaded();
    EXPECT_EQ (p->getNumGuitarsHeld(), 1);
    EXPECT_EQ (p->getLoadState(), LoadState::loaded);
}

// The first 19 ms of a note, before the reverb's first echo (25 ms): with the
// reverb stage on the dry sound keeps its level with it off times 1 - 0.35 x mix.
TEST_F (GuitarsFixture, TheReverbKeepsTheDrySoundAtItsDryFactor)
{
    // Gives the level in dB of the first 912 samples of a note, left and right. A plug-in is made
    // for each call, so no reverb tail from an earlier mix reaches the window.
    const auto onsetDb = [&] (bool reverb, float mix)
    {
        auto p = make();
        p->setParameter (reverbOnRow, reverb ? 1.0f : 0.0f);
        p->setParameter (reverbMixRow, mix);
        const auto out = play (*p, 0.1, { { 0.02, on (52, 100) } });
        const auto onset = slice (out, 0.02, 0.039);
        return std::pair { measure::toDecibels (measure::rms (onset, 0)), measure::toDecibels (measure::rms (onset, 1)) };
    };

    const auto off = onsetDb (false, 0.0f);
    // Without this guard two silent renders could agree with each other and say nothing about the
    // reverb.
    ASSERT_GT (off.first, -40.0) << "the note sounds from its start";
    for (const float mix : { 0.0f, 1.0f, 20.0f, 100.0f })
    {
        SCOPED_TRACE (mix);
        // Mix 20 gives a factor of 0.93, or -0.63 dB, and mix 100 gives 0.65, or -3.74 dB. At mix
        // 0 and 1 the change is at most 0.03 dB, so those two check that switching the stage on
        // causes no jump in level.
        const auto expected = 20.0 * std::log10 (1.0 - 0.35 * mix / 100.0);
        const auto on = onsetDb (true, mix);
        EXPECT_NEAR (on.first - off.first, expected, 0.1);
        EXPECT_NEAR (on.second - off.second, expected, 0.1);
    }
}

TEST_F (GuitarsFixture, OfflineRendersWaitForTheGuitar)
{
    // Not made with make(), which would wait for the samples first. The note is at time 0 and the
    // render is offline, so the tone is there just if rendering itself waits for the load. Of the
    // stages only the reverb needs switching off on a new acoustic.
    auto p = host.make<Plugin>();
    p->setParameter (reverbOnRow, 0.0f);
    p->setParameter (volumeRow, 0.0f);
    const auto out = play (*p, 0.3, { { 0.0, on (52, 100) } }, 2, rate, 256, true);
    EXPECT_GT (toneAmplitude (slice (out, 0.05, 0.25), 0, e3), 0.2);
}

TEST (GuitarsMissing, ALibraryThatIsNotThereReportsItsError)
{
    // An empty folder, so the variable leads to no guitars.json.
    librarytest::TempFolder t;
    testsupport::ScopedVariable dir ("TOLVA_GUITARS_DIR", t.folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();
    juce::String error;
    // (a library beside the build may still be found; then it has guitars)
    if (p->getLibrary().getNumEntries() == 0)
    {
        EXPECT_EQ (p->getLoadState (nullptr, &error), LoadState::failed);
        EXPECT_TRUE (error.contains ("guitar samples weren't found"));
        // A plug-in whose library failed must still render, and give exact silence rather than
        // noise or leftovers in the buffer.
        const auto out = play (*p, 0.1, { { 0.0, on (52, 100) } });
        EXPECT_EQ (measure::peak (out, 0), 0.0f);
    }
}

} // namespace

namespace
{
TEST (GuitarsBuilt, TheGuitarsTheLibraryToolMadePlayAtPitch)
{
    const auto folder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Guitars");
    if (! folder.getChildFile ("guitars.json").existsAsFile())
        GTEST_SKIP() << "the build made no guitars library";

    testsupport::ScopedVariable dir ("TOLVA_GUITARS_DIR", folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    // Made just to count the guitars. The loop uses a plug-in of its own for each one.
    auto first = host.make<Plugin>();
    const auto count = (int) first->getLibrary().getInfos().size();
    ASSERT_GE (count, 1);

    for (int g = 0; g < std::min (count, 3); ++g)
    {
        auto p = host.make<Plugin>();
        p->chooseGuitar (g);
        ASSERT_TRUE (p->waitUntilLoaded (60000)) << g;
        // Done after the choice, because choosing an electric guitar switches its amp on, and the
        // amp would add partials of its own to the measured spectrum.
        for (const auto& stage : Plugin::effectStages())
            p->setParameter (stage.onParam, 0.0f);

        const auto info = p->currentGuitarInfo();
        // A fifth above the lowest string: with a low E at 40 this is 47, about 123.5 Hz.
        const auto note = lowestNote (info) + 7;
        EXPECT_GT (highestNote (info), note);
        const auto out = play (*p, 0.6, { { 0.0, on (note, 100) } });
        const auto hz = 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
        const auto found = measure::peakFrequency (slice (out, 0.1, 0.5), rate, 0);
        // the strongest partial is the fundamental or one of the first harmonics
        const auto ratio = found / hz;
        EXPECT_NEAR (ratio, std::round (ratio), 0.03) << info.name << " note " << note << " at " << found << " Hz";
        // The check above would also accept a ratio near 0, for instance when no peak is found, so
        // the nearest whole number has to be at least 1.
        EXPECT_GE (std::round (ratio), 1.0) << info.name;
        EXPECT_GT (measure::rms (slice (out, 0.1, 0.5), 0), 0.001) << info.name;
    }
}
} // namespace

namespace
{
// Every guitar the tool made, at the plug-in's defaults (the acoustic's
// reverb): six notes at velocity 100 at once, three shapes up the neck, held
// for 2 s and let ring, stay under 0 dBFS.
TEST (GuitarsBuilt, ASixNoteChordAtTheDefaultsStaysUnderFullScale)
{
    const auto folder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Guitars");
    if (! folder.getChildFile ("guitars.json").existsAsFile())
        GTEST_SKIP() << "the build made no guitars library";

    testsupport::ScopedVariable dir ("TOLVA_GUITARS_DIR", folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto first = host.make<Plugin>();
    const auto count = (int) first->getLibrary().getInfos().size();
    ASSERT_GE (count, 1);

    for (int g = 0; g < count; ++g)
    {
        auto p = host.make<Plugin>();
        p->chooseGuitar (g);
        ASSERT_TRUE (p->waitUntilLoaded (60000)) << g;
        const auto info = p->currentGuitarInfo();
        SCOPED_TRACE (info.name);

        for (const int shift : { 0, 5, 12 })
        {
            SCOPED_TRACE (shift);
            std::vector<keystest::Midi> chord;
            // Notes outside the guitar's range are moved to its nearest end, so several can become
            // the same key: with a lowest note of 60, the first five of the unshifted shape all
            // turn into 60.
            for (const int note : { 40, 47, 52, 56, 59, 64 })
                chord.push_back ({ 0.0, on (juce::jlimit (lowestNote (info), highestNote (info), note + shift), 100) });
            // The releases use the same limits and shift as the starts, so that each one matches a
            // key that was pressed. They are added after the starts, which keeps the list in time
            // order.
            for (const int note : { 40, 47, 52, 56, 59, 64 })
                chord.push_back ({ 2.0, off (juce::jlimit (lowestNote (info), highestNote (info), note + shift)) });
            // Clears what still rings from the previous shape, which would otherwise add to this
            // chord's peak.
            p->reset();
            const auto peakDb = measure::toDecibels (measure::peak (play (*p, 3.0, chord)));
            EXPECT_LT (peakDb, 0.0);
        }
    }
}
} // namespace

namespace
{
TEST (GuitarRange, UsesOnlyTheStringsTheGuitarHas)
{
    // The defaults are a guitar in standard tuning with 20 frets: lowest open string 40, highest
    // 64 + 20 = 84.
    TolvaGuitarsPlugin::Library::GuitarInfo info;
    EXPECT_EQ (lowestNote (info), 40);
    EXPECT_EQ (highestNote (info), 84);
    info.strings = 4;
    // The lowest string isn't the first one here, so the range has to come from a search over the
    // strings in use: 60 at the bottom and 69 + 15 = 84 at the top. The entries 20 and 99 lie past
    // the fourth string. If they counted, the range would be 20 to 114.
    info.tuning = { 67, 60, 64, 69, 20, 99 };
    info.frets = 15;
    EXPECT_EQ (lowestNote (info), 60);
    EXPECT_EQ (highestNote (info), 84);
}
} // namespace

// Prepared again by the playback context while it plays (another owner prepared
// it meanwhile): the effects' lines and the mix buffer are remade outside any
// running block.
TEST_F (GuitarsFixture, PreparedAgainWhileAnotherThreadPlaysIt)
{
    auto p = make();
    // With the stages on, preparing again has the effects' buffers to rebuild too, not just the
    // mix.
    for (const auto& stage : Plugin::effectStages())
        p->setParameter (stage.onParam, 1.0f);
    const auto played = builtintest::playWhilePrepared (*p, 52);
    // The first two checks show that the note really played through enough blocks for the result
    // to mean something. The last one catches samples that are infinite or not a number.
    EXPECT_GE (played.blocks, 150);
    EXPECT_GT (played.heard, 0);
    EXPECT_EQ (played.notFinite, 0);
}
