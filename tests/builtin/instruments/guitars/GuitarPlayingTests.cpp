// The playing model, as tables of MIDI input against the decisions it makes:
// which string and fret each note takes, how notes struck together, strums and
// power chords are spread, when a note becomes a hammer-on or a slide, key
// switches, the pedal and the controllers.

#include "tests/builtin/instruments/guitars/GuitarTesting.h"

using namespace guitartest;

namespace
{

struct SingleCase { int note; float hand; int string; int fret; float handAfter; };

class SingleNotes : public ::testing::TestWithParam<SingleCase> {};

TEST_P (SingleNotes, TakeTheCheapestStringNearTheHand)
{
    const auto c = GetParam();
    Rig rig;
    rig.engine.setHandPosition (c.hand);
    rig.block ({ on (c.note) });

    const auto* s = rig.slotFor (c.note);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->string, c.string);
    EXPECT_EQ (std::max (0, rig.fretOf (*s)), c.fret);
    EXPECT_EQ (s->kind, Engine::plain);
    EXPECT_FLOAT_EQ (rig.engine.getHandPosition(), c.handAfter);
    EXPECT_EQ (rig.readings.handPosition.load(), (int) std::lround (c.handAfter));
}

INSTANTIATE_TEST_SUITE_P (AcrossTheRange, SingleNotes, ::testing::Values (
    SingleCase { 40, 3, 0, 0, 3 },      // low E: only the open string
    SingleCase { 45, 3, 1, 0, 3 },      // an open A beats fret 5 of the low E
    SingleCase { 52, 3, 2, 2, 2 },      // frets 12, 7, 2 cost 9, 4, 1
    SingleCase { 57, 8, 2, 7, 7 },      // the hand high up keeps the note there
    SingleCase { 60, 3, 3, 5, 5 },      // frets 5 (G) and 1 (B) tie: the lower string wins
    SingleCase { 64, 3, 5, 0, 3 },      // open high E
    SingleCase { 84, 3, 5, 20, 17 },    // the top fret; the hand stays 3 below the last fret
    SingleCase { 88, 3, 5, 24, 17 },    // beyond every string: the nearest, greedily
    SingleCase { 30, 3, 0, 0, 3 }));    // below the guitar: the lowest string, no hand move

TEST (StringChoice, AvoidsAStringStillHeld)
{
    Rig rig;
    rig.block ({ on (52) });            // string 2, fret 2; the hand goes to 2
    rig.block ({ on (54) });            // string 2 fret 4 would cost 2, but the string is held

    const auto* s = rig.slotFor (54);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->string, 1);
    EXPECT_EQ (rig.fretOf (*s), 9);
    EXPECT_EQ (rig.slotFor (52)->string, 2);
}

TEST (StringChoice, DescendingTuningIsSearchedInAnyOrder)
{
    GuitarSpec spec;
    spec.tuning = { 67, 60, 64, 69, 0, 0 };     // a re-entrant ukulele, G C E A
    spec.strings = 4;
    Rig rig (spec);
    int strings[4] {};
    const int notes[4] { 60, 64, 67, 72 };      // C E G C
    rig.engine.assignStrings (notes, 4, false, strings);

    EXPECT_EQ (strings[0], 1);      // open C
    EXPECT_EQ (strings[1], 2);      // open E
    EXPECT_EQ (strings[2], 0);      // open G
    EXPECT_EQ (strings[3], 3);      // A string, fret 3
}

struct ChordCase { std::vector<int> notes; std::vector<int> strings; std::vector<int> frets; };

class Chords : public ::testing::TestWithParam<ChordCase> {};

TEST_P (Chords, StruckTogetherBecomeAFrettedShape)
{
    const auto c = GetParam();
    Rig rig;
    std::vector<GuitarEvent> events;
    for (auto n : c.notes)
        events.push_back ({ 0, on (n) });
    rig.run (events, rig.blockSize);

    const auto slots = rig.sounding();
    ASSERT_EQ (slots.size(), c.strings.size());

    for (size_t i = 0; i < slots.size(); ++i)
    {
        EXPECT_EQ (slots[i]->string, c.strings[i]) << "note " << slots[i]->pitch;
        EXPECT_EQ (rig.fretOf (*slots[i]), c.frets[i]) << "note " << slots[i]->pitch;
        EXPECT_TRUE (slots[i]->heldDown);
    }
}

INSTANTIATE_TEST_SUITE_P (Shapes, Chords, ::testing::Values (
    ChordCase { { 40, 47, 52 }, { 0, 1, 2 }, { 0, 2, 2 } },                       // E5
    ChordCase { { 48, 52, 55, 60, 64 }, { 1, 2, 3, 4, 5 }, { 3, 2, 0, 1, 0 } },   // open C
    ChordCase { { 52, 48, 64, 60, 55 }, { 1, 2, 3, 4, 5 }, { 3, 2, 0, 1, 0 } },   // in any order
    ChordCase { { 45, 52, 57, 61, 64 }, { 1, 2, 3, 4, 5 }, { 0, 2, 2, 2, 0 } },   // open A
    // seven notes: the six highest are kept
    ChordCase { { 38, 40, 47, 52, 56, 59, 64 }, { 0, 1, 2, 3, 4, 5 }, { 0, 2, 2, 1, 0, 0 } }));

TEST (Chords, TheHandFollowsTheShape)
{
    Rig rig;
    rig.block ({ on (40), on (47), on (52) });
    EXPECT_FLOAT_EQ (rig.engine.getHandPosition(), 1.0f);   // average fret 2, less one for a chord
    EXPECT_EQ (rig.engine.getLastNote(), 52);
}

TEST (Chords, KeySwitchesAndPercussionInAChordAreTakenAlone)
{
    Rig rig;
    rig.block ({ on (25), on (40), on (47) });
    EXPECT_EQ (rig.readings.articulation.load(), 1);
    EXPECT_FALSE (rig.engine.isHeld (25));
    EXPECT_EQ (rig.sounding().size(), 2u);
}

//==============================================================================
TEST (Strums, SpreadDownwardsOverTheStringsWithFallingVelocity)
{
    Rig rig;
    rig.set (modeRow, strumMode);
    rig.set (strumDirRow, strumDown);
    std::vector<GuitarEvent> events;
    const std::vector<int> notes { 64, 52, 40, 59, 47, 56 };    // E major, in any order, within 15 ms
    for (size_t i = 0; i < notes.size(); ++i)
        events.push_back ({ (int) i * 100, on (notes[i], 100) });
    rig.run (events, 512);
    EXPECT_EQ (rig.engine.getNumStrumNotes(), 6);
    EXPECT_EQ (rig.sounding().size(), 0u);                      // collecting for 15 ms

    rig.wait (0.2);
    const auto slots = rig.sounding();
    ASSERT_EQ (slots.size(), 6u);

    const auto perString = (int) (12.0 * 0.001 * rate);
    const auto base = rig.readings.noteLogCount.load() - 6;
    juce::int64 previous = -1;

    for (int i = 0; i < 6; ++i)
    {
        const auto e = rig.readings.getRecentNote (base + i);
        EXPECT_EQ (e.string, i);                                // string 0 first: downwards
        EXPECT_EQ (slots[(size_t) i]->velocity, juce::jlimit (1, 127, (int) std::lround ((1.0 - 0.035 * i) * 100)));

        if (previous >= 0)
        {
            // one string's time apart, plus up to a fifth of it of jitter, at stretch starts
            EXPECT_GE (e.time - previous, perString - perString / 5 - Engine::maxStretch);
            EXPECT_LE (e.time - previous, perString + perString / 5 + Engine::maxStretch);
        }

        previous = e.time;
    }

    // the first string starts once the 15 ms from the first key end
    const auto firstDelay = rig.readings.getRecentNote (base).time;
    EXPECT_GE (firstDelay, (juce::int64) (0.015 * rate) - Engine::maxStretch);
    EXPECT_LE (firstDelay, (juce::int64) (0.015 * rate) + Engine::maxStretch);
}

TEST (Strums, UpwardsGoFromTheHighStringSofter)
{
    Rig rig;
    rig.set (modeRow, strumMode);
    rig.set (strumDirRow, strumUpwards);
    rig.block ({ on (40), on (47), on (52) });
    rig.wait (0.2);

    const auto base = rig.readings.noteLogCount.load() - 3;
    EXPECT_EQ (rig.readings.getRecentNote (base).string, 2);
    EXPECT_EQ (rig.readings.getRecentNote (base + 2).string, 0);
    EXPECT_EQ (rig.slotFor (52)->velocity, 82);
    EXPECT_EQ (rig.slotFor (40)->velocity, (int) std::lround (0.93 * 100 * 0.82));
}

TEST (Strums, AlternateDownUpDownAndDownAgainAfterAPause)
{
    Rig rig;
    rig.set (modeRow, strumMode);
    std::vector<int> firstStrings;

    auto strum = [&]
    {
        const auto before = rig.readings.noteLogCount.load();
        rig.block ({ on (40), on (47), on (52) });
        rig.wait (0.1);
        rig.block ({ off (40), off (47), off (52) });
        firstStrings.push_back (rig.readings.getRecentNote (before).string);
    };

    strum();
    strum();
    strum();
    rig.wait (1.2);
    strum();
    strum();
    EXPECT_EQ (firstStrings, (std::vector<int> { 0, 2, 0, 0, 2 }));
}

TEST (Strums, ChangingTheModePlaysACollectedStrumAtOnce)
{
    Rig rig;
    rig.set (modeRow, strumMode);
    rig.block();
    rig.engine.beginMix (512);
    {
        const std::vector<GuitarEvent> events { { 0, on (40) }, { 0, on (47) } };
        rig.engine.processEvents (events.data(), 2, 16, rig.params);     // 16 samples: still collecting
    }
    EXPECT_EQ (rig.engine.getNumStrumNotes(), 2);

    rig.set (modeRow, notesMode);
    rig.engine.beginBlock (rig.params);
    EXPECT_EQ (rig.engine.getNumStrumNotes(), 0);
    EXPECT_EQ (rig.engine.getPendingNotes().size(), 2u);
}

TEST (Strums, KeysLetGoBeforeTheirStringIsStruckRingForEightyMilliseconds)
{
    Rig rig;
    rig.set (modeRow, strumMode);
    rig.set (strumSpeedRow, 60.0f);
    rig.block ({ on (40), on (47) });
    rig.block ({ off (40), off (47) });     // released while collected
    rig.wait (0.07);                        // the second string starts at 15 + 60 ms
    const auto* s = rig.slotFor (47);
    ASSERT_NE (s, nullptr);
    EXPECT_FALSE (s->heldDown);
    EXPECT_GT (s->releaseTimer, 0);
    rig.wait (0.1);
    EXPECT_EQ (rig.slotFor (47), nullptr);
}

//==============================================================================
TEST (PowerChords, RootFifthOctaveSpreadAndReleasedTogether)
{
    Rig rig;
    rig.set (modeRow, powerChordMode);
    rig.block ({ on (40, 100) });

    const auto e = (int) (std::max (1.5, 12.0 * 0.35) * 0.001 * rate);
    const auto base = rig.readings.noteLogCount.load() - 3;
    const int pitches[3] { 40, 47, 52 };
    const int velocities[3] { 100, 96, 92 };

    for (int i = 0; i < 3; ++i)
    {
        const auto entry = rig.readings.getRecentNote (base + i);
        EXPECT_EQ (entry.note, pitches[i]);
        EXPECT_EQ (entry.string, i);
        EXPECT_NEAR ((double) entry.time, (double) (i * e), Engine::maxStretch);
        EXPECT_EQ (rig.sounding()[(size_t) i]->velocity, velocities[i]);
        EXPECT_EQ (rig.sounding()[(size_t) i]->key, 40);
    }

    rig.wait (0.04);
    rig.block ({ off (40) });
    int fretted = 0, noises = 0, releasing = 0;
    for (const auto* slot : rig.sounding (true))
    {
        fretted += slot->string >= 0 && slot->state == Engine::playing;
        releasing += slot->string >= 0 && slot->state == Engine::releasing;
        noises += slot->kind == Engine::releaseNoise;
    }
    EXPECT_EQ (fretted, 0);
    EXPECT_EQ (releasing, 3);
    EXPECT_EQ (noises, 3);    // releasing, each with its release noise
}

TEST (PowerChords, ANoteQueuedPastTheReleaseSoundsEightyMilliseconds)
{
    Rig rig (GuitarSpec {}, 64);
    rig.set (modeRow, powerChordMode);
    rig.set (strumSpeedRow, 60.0f);     // e = 21 ms
    rig.block ({ on (40) });
    rig.block ({ off (40) });
    rig.wait (0.05);                    // the octave starts at 42 ms, after the key went up
    const auto* s = rig.slotForPitch (52);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->key, 40);
    EXPECT_FALSE (s->heldDown);
    EXPECT_GT (s->releaseTimer, 0);
    rig.wait (0.05);
    EXPECT_NE (rig.slotForPitch (52), nullptr);     // 100 ms: still ringing
    rig.wait (0.03);
    EXPECT_EQ (rig.slotForPitch (52), nullptr);     // let go 80 ms after its start
}

//==============================================================================
struct LegatoCase { int legato; int from; int to; bool releaseFirst; double gap; int kind; };

class Legato : public ::testing::TestWithParam<LegatoCase> {};

TEST_P (Legato, FromTheNoteStillSounding)
{
    const auto c = GetParam();
    Rig rig;
    rig.set (legatoRow, (float) c.legato);
    rig.set (slideTimeRow, 100.0f);
    rig.block ({ on (c.from) });
    const auto string = rig.slotFor (c.from)->string;

    if (c.releaseFirst)
        rig.block ({ off (c.from) });

    rig.wait (c.gap);
    rig.block ({ on (c.to) });

    const auto* s = rig.slotFor (c.to);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->kind, c.kind);

    if (c.kind == Engine::plain)
    {
        // a separate note; the first one sounds on while its key is held
        EXPECT_EQ (rig.slotFor (c.from) == nullptr, c.releaseFirst);
        return;
    }

    EXPECT_EQ (s->string, string);
    EXPECT_TRUE (s->heldDown);

    if (c.kind == Engine::slide)
    {
        // the same sound glides over the slide time to the new pitch
        EXPECT_EQ (rig.sounding().size(), 1u);
        EXPECT_EQ (rig.readings.getRecentNote (rig.readings.noteLogCount.load() - 1).kind, Engine::slide);
        rig.wait (0.11);
        EXPECT_FLOAT_EQ (s->pitchOffset, (float) (c.to - c.from));
    }
    else
    {
        // a new hammered note on the string; the old one fades within 8 ms
        rig.wait (0.02);
        EXPECT_EQ (rig.sounding().size(), 1u);
        EXPECT_EQ (rig.sounding()[0]->kind, Engine::hammerOn);
    }
}

INSTANTIATE_TEST_SUITE_P (Windows, Legato, ::testing::Values (
    LegatoCase { legatoAuto, 55, 57, false, 0.0, Engine::hammerOn },   // two semitones: hammer
    LegatoCase { legatoAuto, 55, 60, false, 0.0, Engine::slide },      // five: slide
    LegatoCase { legatoAuto, 57, 55, false, 0.0, Engine::hammerOn },   // down two (a pull-off) to the open string
    LegatoCase { legatoHammer, 55, 60, false, 0.0, Engine::hammerOn },
    LegatoCase { legatoSlide, 55, 57, false, 0.0, Engine::slide },
    LegatoCase { legatoOff, 55, 57, false, 0.0, Engine::plain },
    LegatoCase { legatoAuto, 55, 70, false, 0.0, Engine::plain },      // more than an octave
    LegatoCase { legatoAuto, 55, 57, true, 0.03, Engine::hammerOn },   // let go, next within 60 ms
    LegatoCase { legatoAuto, 55, 60, true, 0.03, Engine::slide },
    LegatoCase { legatoAuto, 55, 57, true, 0.08, Engine::plain }));    // after 60 ms: released

TEST (Legato, OnlyWhileTheArticulationIsSustain)
{
    Rig rig;
    rig.set (legatoRow, legatoAuto);
    rig.block ({ on (25), on (55) });
    rig.block ({ on (57) });
    ASSERT_NE (rig.slotFor (57), nullptr);
    EXPECT_EQ (rig.slotFor (57)->kind, Engine::plain);
}

TEST (Legato, TheDeferredReleaseEndsTheNoteAfterSixtyMilliseconds)
{
    Rig rig (GuitarSpec {}, 64);
    rig.set (legatoRow, legatoAuto);
    rig.block ({ on (55) });
    rig.block ({ off (55) });
    EXPECT_EQ (rig.engine.getDeferredNote(), 55);
    rig.wait (0.05);
    EXPECT_NE (rig.slotFor (55), nullptr);
    rig.wait (0.02);
    EXPECT_EQ (rig.slotFor (55), nullptr);
    EXPECT_EQ (rig.engine.getDeferredNote(), -1);
}

//==============================================================================
TEST (KeySwitches, ChangeTheArticulationWithoutSounding)
{
    Rig rig;
    for (int k : { 25, 26, 24 })
    {
        rig.block ({ on (k) });
        EXPECT_EQ (rig.readings.articulation.load(), k - 24);
        EXPECT_FALSE (rig.engine.isHeld (k));
        EXPECT_EQ (rig.sounding().size(), 0u);
    }

    rig.block ({ on (26) });
    rig.block ({ on (52) });
    ASSERT_NE (rig.slotFor (52), nullptr);
    EXPECT_EQ (rig.slotFor (52)->kind, Engine::deadNote);

    // the parameter wins when it moves
    rig.set (articulationRow, 1.0f);
    rig.block();
    EXPECT_EQ (rig.readings.articulation.load(), 1);
}

TEST (KeySwitches, WorkWithoutAGuitar)
{
    Rig rig;
    rig.engine.switchGuitar (nullptr);
    rig.block ({ on (25), on (52) });
    EXPECT_EQ (rig.readings.articulation.load(), 1);
    EXPECT_FALSE (rig.engine.isHeld (52));
}

TEST (Percussion, ChuckDampsEveryStringAndBodyKnocksAlone)
{
    Rig rig;
    rig.block ({ on (40), on (47), on (52) });
    rig.block ({ on (36) });
    EXPECT_EQ (rig.sounding().size(), 1u);
    EXPECT_EQ (rig.sounding()[0]->kind, Engine::chuck);
    EXPECT_EQ (rig.sounding()[0]->string, -1);
    EXPECT_FALSE (rig.sounding()[0]->heldDown);
    rig.block ({ on (37) });
    EXPECT_EQ (rig.sounding().back()->kind, Engine::bodyKnock);
}

//==============================================================================
TEST (Pedal, HoldsReleasedNotesUntilLifted)
{
    Rig rig;
    rig.block ({ on (52), cc (64, 127) });
    rig.block ({ off (52) });
    const auto* s = rig.slotFor (52);
    ASSERT_NE (s, nullptr);
    EXPECT_TRUE (s->pedalHeld);
    EXPECT_FALSE (s->heldDown);

    rig.block ({ cc (64, 0) });
    EXPECT_EQ (rig.slotFor (52), nullptr);
    EXPECT_FALSE (rig.engine.isPedalDown());
}

TEST (Controllers, SetAndResetTogether)
{
    Rig rig;
    rig.block ({ cc (1, 127), cc (7, 64), cc (11, 32), juce::MidiMessage::pitchWheel (1, 16383) });
    EXPECT_FLOAT_EQ (rig.engine.getModWheel(), 1.0f);
    EXPECT_FLOAT_EQ (rig.engine.getVolumeCC(), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ (rig.engine.getLevelCC(), 32.0f / 127.0f);
    EXPECT_NEAR (rig.engine.getPitchBend(), 2.0f, 0.001f);

    rig.block ({ cc (121, 0) });
    EXPECT_EQ (rig.engine.getModWheel(), 0.0f);
    EXPECT_EQ (rig.engine.getVolumeCC(), 1.0f);
    EXPECT_EQ (rig.engine.getLevelCC(), 1.0f);
    EXPECT_EQ (rig.engine.getPitchBend(), 0.0f);
}

TEST (Controllers, AllNotesOffFadesEverythingAndForgetsKeys)
{
    Rig rig;
    rig.set (modeRow, strumMode);
    rig.block ({ on (40), on (47) });
    rig.set (modeRow, notesMode);
    rig.block ({ on (52), on (36), cc (123, 0) });
    EXPECT_EQ (rig.engine.getPendingNotes().size(), 0u);
    EXPECT_FALSE (rig.engine.isHeld (52));
    rig.wait (0.04);
    EXPECT_EQ (rig.engine.countActive(), 0);
}

} // namespace
