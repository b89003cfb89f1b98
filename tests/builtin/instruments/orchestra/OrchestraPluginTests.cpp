#include "tests/builtin/instruments/orchestra/OrchestraTesting.h"

#include <gtest/gtest.h>

using builtin::instruments::LoadState;

using namespace orchtest;

TEST (OrchestraValues, TextsRangesAndTable)
{
    struct Text { int index; float value; const char* text; };
    const Text texts[] {
        { 0, 0.0f, "Strings" }, { 0, 3.4f, "Percussion" }, { 0, 9.0f, "Harp" },
        { 1, 2.0f, "3" },
        { 2, -60.0f, "-inf dB" }, { 2, 0.0f, "0.0 dB" }, { 2, 3.0f, "+3.0 dB" },
        { 3, 99.6f, "100" }, { 4, 0.0f, "Mod wheel" }, { 4, 1.0f, "Velocity" },
        { 5, 0.2f, "Natural" }, { 5, 150.0f, "150 ms" },
        { 6, 0.4f, "400 ms" }, { 6, 1.5f, "1.50 s" },
        { 7, 100.0f, "100%" }, { 8, 12.5f, "+12.5 ct" }, { 8, -3.0f, "-3.0 ct" },
        { 9, 0.3f, "Off" }, { 9, 20.0f, "20%" }, { 10, 0.0f, "Off" }, { 10, 1.0f, "On" }, { 11, 1.234f, "1.23" },
    };
    for (const auto& c : texts)
        EXPECT_EQ (Plugin::parameterToText (c.index, c.value), c.text) << c.index << " " << c.value;

    const char* ids[] { "section", "articulation", "volume", "dynamics", "dynamicsBy", "attack", "release", "width",
                        "tune", "reverb", "overlap" };
    ASSERT_EQ (Plugin::parameterTable().size(), 11u);
    for (size_t i = 0; i < 11; ++i)
        EXPECT_STREQ (Plugin::parameterTable()[i].id, ids[i]);

    struct Mid { int index; float middle; };
    for (const auto& m : { Mid { 2, -12.0f }, Mid { 5, 150.0f }, Mid { 6, 0.5f }, Mid { 3, 64.0f } })
        EXPECT_NEAR (Plugin::parameterRange (m.index).convertFrom0to1 (0.5f), m.middle, 1e-3f) << m.index;
}

TEST_F (OrchestraFixture, TheLibrarysSectionsLoadAndNameTheArticulations)
{
    auto p = make();
    EXPECT_EQ (p->getLoadState(), LoadState::loaded);
    EXPECT_EQ (Plugin::parameterToText (1, 1.0f, &p->getLibrary(), 0), "Pizzicato");
    EXPECT_EQ (Plugin::parameterToText (1, 3.0f, &p->getLibrary(), 0), "Pizzicato");
    EXPECT_EQ (Plugin::parameterToText (1, 0.0f, &p->getLibrary(), 1), "Section");

    // The articulation parameter at 3 on a section with two plays the second.
    p->setParameter (Plugin::articulationIndex, 3.0f);
    EXPECT_EQ (p->getArticulation(), 1);
    const auto pizz = play (*p, 0.2, { { 0.0, on (60, 127) } });
    EXPECT_NEAR (measure::peakFrequency (slice (pizz, 0.0, 0.2), rate), 600.0, 6.0);

    // A section whose pack is missing fails and says which entry; the old one
    // keeps playing.
    p->setParameter (Plugin::sectionIndex, 2.0f);
    EXPECT_FALSE (p->waitUntilLoaded (20000));
    juce::String error;
    EXPECT_EQ (p->getLoadState (nullptr, &error), LoadState::failed);
    EXPECT_EQ (error, "Couldn't read flute.wav in " + t.folder.getChildFile ("missing.zip").getFullPathName());
    p->reset();
    // (The articulation is limited by the selected section's one: the sustain.)
    const auto still = play (*p, 0.2, { { 0.0, on (60, 127) } }, 2, rate, 256, false, false);
    EXPECT_NEAR (measure::peakFrequency (still, rate), 200.0 * std::pow (2.0, 18.0 / 12.0), 6.0);
}

TEST_F (OrchestraFixture, ALoopedZoneSustainsWithoutAClickAtItsLoop)
{
    // The sustain zone's loop ends at its last frame, so the guard the library
    // writes behind it is all that the interpolator reads across the wrap.
    // Transposed by three keys, the wrap falls between source frames.
    auto p = make();
    p->setParameter (Plugin::dynamicsByIndex, 1.0f);
    const auto out = play (*p, 1.0, { { 0.0, on (45, 127) } });

    const auto largestStep = [&] (double from, double to)
    {
        float largest = 0.0f;
        for (int i = (int) (from * rate) + 1; i < (int) (to * rate); ++i)
            largest = std::max (largest, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        return largest;
    };

    // The material's own steps, before the first wrap (7200 / 1.189 frames).
    const auto own = largestStep (0.01, 0.12);
    ASSERT_GT (own, 0.01f);
    EXPECT_LT (largestStep (0.12, 1.0), own * 1.02f);
    EXPECT_NEAR (rmsDb (slice (out, 0.8, 1.0)), rmsDb (slice (out, 0.02, 0.12)), 0.2);

    // The loop holds whole periods of its sine, so across every wrap the note
    // nulls against the same sine recorded long and unlooped.
    p->reset();
    p->setParameter (Plugin::sectionIndex, 1.0f);
    ASSERT_TRUE (p->waitUntilLoaded (20000));
    p->setParameter (Plugin::articulationIndex, 1.0f);
    play (*p, 0.02, {}, 2, rate, 256, false, false);       // takes the section over
    const auto unlooped = play (*p, 1.0, { { 0.0, on (45, 127) } }, 2, rate, 256, false, false);
    float worst = 0.0f;
    for (int i = 0; i < (int) (0.8 * rate); ++i)     // the long sample ends at 0.84 s
        worst = std::max (worst, std::abs (out.getSample (0, i) - unlooped.getSample (0, i)));
    EXPECT_LT (worst, 1e-4f);
}

TEST_F (OrchestraFixture, TheModWheelTakesTheDynamicsUntilTheKnobMoves)
{
    auto p = make();
    play (*p, 0.05, { { 0.0, cc (1, 0) } });
    EXPECT_EQ (p->getModWheelValue(), 0.0f);
    EXPECT_EQ (p->getDynamicsValue(), 1.0f);        // never 0

    // A held note follows the wheel: softer by the dynamics curve.
    play (*p, 0.05, { { 0.0, cc (1, 127) } }, 2, rate, 256, false, false);
    const auto loud = play (*p, 0.3, { { 0.0, on (60, 127) } }, 2, rate, 256, false, false);
    const auto soft = play (*p, 0.5, { { 0.0, cc (1, 64) } }, 2, rate, 256, false, false);
    EXPECT_NEAR (rmsDb (slice (loud, 0.1, 0.3)) - rmsDb (slice (soft, 0.3, 0.5)),
                 -measure::toDecibels (builtin::orchestra::dynamicsGain (64.0f)), 0.3);

    p->setParameter (Plugin::dynamicsIndex, 30.0f);
    p->updateSection();
    play (*p, 0.02, {}, 2, rate, 256, false, false);
    EXPECT_EQ (p->getModWheelValue(), -1.0f);
    EXPECT_EQ (p->getDynamicsValue(), 30.0f);
}

TEST_F (OrchestraFixture, OutputStageVolumeControllersWidthAndOneChannel)
{
    auto p = make();
    p->setParameter (Plugin::dynamicsByIndex, 1.0f);
    const auto reference = rmsDb (slice (play (*p, 0.3, { { 0.0, on (42, 127) } }), 0.1, 0.3));
    p->reset();

    struct Case { const char* what; float volume; int c7, c11; double dB; };
    const Case table[] {
        { "+6 dB", 6.0f, 127, 127, 6.0 },
        { "controllers at half", 0.0f, 64, 64, 4.0 * 20.0 * std::log10 (64.0 / 127.0) },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.what);
        p->setParameter (Plugin::volumeIndex, c.volume);
        const auto out = play (*p, 0.3, { { 0.0, cc (7, c.c7) }, { 0.0, cc (11, c.c11) }, { 0.0, on (42, 127) } }, 2, rate, 256,
                               false, false);
        EXPECT_NEAR (rmsDb (slice (out, 0.1, 0.3)) - reference, c.dB, 0.2);
        play (*p, 0.1, { { 0.0, juce::MidiMessage::controllerEvent (1, 121, 0) }, { 0.0, off (42) } }, 2, rate, 256, false, false);
        p->reset();
    }

    p->setParameter (Plugin::volumeIndex, -60.0f);
    play (*p, 0.02, {}, 2, rate, 256, false, false);      // the gain ramps down over one block
    EXPECT_LT (measure::peak (play (*p, 0.2, { { 0.0, on (42, 127) } }, 2, rate, 256, false, false)), 1e-6f);
    p->reset();

    // One channel: the mean of the two sides (the right side is at half level).
    p->setParameter (Plugin::volumeIndex, 0.0f);
    const auto mono = play (*p, 0.3, { { 0.0, on (42, 127) } }, 1, rate, 512, false, false);
    EXPECT_NEAR (rmsDb (slice (mono, 0.1, 0.3)) - reference, 20.0 * std::log10 (0.75), 0.2);

    // Width 0: both sides carry the mid.
    p->reset();
    p->setParameter (Plugin::widthIndex, 0.0f);
    const auto narrow = play (*p, 0.3, { { 0.0, on (42, 127) } }, 2, rate, 256, false, false);
    EXPECT_NEAR (measure::rms (narrow, 0), measure::rms (narrow, 1), 1e-4);
}

// The first 19 ms of a note, before the reverb's first echo (25 ms): with the
// reverb on the dry sound keeps its level with it off times 1 - 0.3 x amount.
TEST_F (OrchestraFixture, TheReverbKeepsTheDrySoundAtItsDryFactor)
{
    auto p = make();
    const auto onsetDb = [&] (float reverb)
    {
        p->setParameter (Plugin::reverbIndex, reverb);
        p->reset();
        const auto out = play (*p, 0.1, { { 0.02, on (42, 100) } });
        return std::pair { rmsDb (builtintest::channel (slice (out, 0.02, 0.039), 0)),
                           rmsDb (builtintest::channel (slice (out, 0.02, 0.039), 1)) };
    };

    const auto off = onsetDb (0.0f);
    ASSERT_GT (off.first, -40.0) << "the note sounds from its start";
    for (const float amount : { 1.0f, 20.0f, 100.0f })
    {
        SCOPED_TRACE (amount);
        const auto expected = 20.0 * std::log10 (1.0 - 0.3 * amount / 100.0);
        const auto on = onsetDb (amount);
        EXPECT_NEAR (on.first - off.first, expected, 0.1);
        EXPECT_NEAR (on.second - off.second, expected, 0.1);
    }
}

TEST_F (OrchestraFixture, ASectionSwitchFadesTheOldNotesOnceTheNewOneHasLoadedAndFreesIt)
{
    auto p = make (0);
    play (*p, 0.1, { { 0.0, on (60, 127) } });
    const auto held = Section::live();      // the library's manifest copies and the strings

    p->setParameter (Plugin::sectionIndex, 1.0f);
    ASSERT_TRUE (p->waitUntilLoaded (20000));
    EXPECT_EQ (Section::live(), held + 1);
    const auto out = play (*p, 0.1, { { 0.05, on (60, 127) } }, 2, rate, 256, false, false);
    // The old note is gone within 30 ms; the new one sounds the brass's tone.
    EXPECT_LT (toneAmplitude (slice (out, 0.035, 0.05), 200.0 * std::pow (2.0, 18.0 / 12.0)), 1e-3);
    EXPECT_NEAR (measure::peakFrequency (slice (out, 0.05, 0.1), rate), 500.0, 25.0);

    p->updateSection();
    EXPECT_EQ (p->getNumSectionsHeld(), 1);
    EXPECT_EQ (Section::live(), held);
}

TEST_F (OrchestraFixture, LitNotesAndNoteEvents)
{
    auto p = make (0);
    const auto before = p->getNoteEventCount();
    p->setParameter (Plugin::articulationIndex, 1.0f);
    p->queueNote (60, true, 1.0f);
    play (*p, 0.05, {});
    EXPECT_TRUE (p->isNoteLit (60));
    EXPECT_EQ (p->getNoteEventCount(), before + 1);
    EXPECT_EQ (p->getNoteEvent (before).instrument, 0);
    EXPECT_NEAR (p->getNoteEvent (before).intensity, 1.0f, 0.01f);
    EXPECT_GT (p->getInstrumentLevel (0), 0.1f);

    // A short note goes dark at key-up though it rings on, but not before 0.15 s.
    p->queueNote (60, false, 0.0f);
    play (*p, 0.05, {}, 2, rate, 256, false, false);
    EXPECT_TRUE (p->isNoteLit (60));
    play (*p, 0.1, {}, 2, rate, 256, false, false);
    EXPECT_FALSE (p->isNoteLit (60));
    EXPECT_GT (p->getCore().countActive(), 0);
}

TEST (OrchestraBuiltLibrary, EveryArticulationOfTheToolsSectionsSounds)
{
    const auto folder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Orchestra");
    if (! folder.getChildFile ("orchestra.json").existsAsFile())
        GTEST_SKIP() << "the build made no orchestra library";

    testsupport::ScopedVariable dir ("TOLVA_ORCHESTRA_DIR", folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();
    const auto& infos = p->getLibrary().getInfos();
    ASSERT_EQ (infos.size(), 5u);

    for (int s = 0; s < (int) infos.size(); ++s)
    {
        EXPECT_EQ (infos[(size_t) s].name, Plugin::sectionNames()[s]);
        p->setParameter (Plugin::sectionIndex, (float) s);
        ASSERT_TRUE (p->waitUntilLoaded (60000)) << infos[(size_t) s].name;

        // The loops the tool kept fit their samples and are long enough to play.
        for (const auto& a : p->getRequestedSection()->articulations)
            for (const auto& z : a.zones)
                if (z.loopEnd > 0)
                {
                    EXPECT_LE (z.loopEnd, z.samples.length) << z.file;
                    EXPECT_GE (z.loopEnd - z.loopStart, 64) << z.file;
                }

        for (int a = 0; a < infos[(size_t) s].articulationNames.size(); ++a)
        {
            SCOPED_TRACE (infos[(size_t) s].name + " " + infos[(size_t) s].articulationNames[a]);
            p->setParameter (Plugin::articulationIndex, (float) a);
            const auto& range = infos[(size_t) s].articulationRanges[(size_t) a].front();
            p->reset();
            const auto out = play (*p, 0.5, { { 0.0, on ((range.lo + range.hi) / 2, 110) }, { 0.2, cc (1, 110) } });
            EXPECT_GT (measure::toDecibels (measure::peak (out)), -40.0);
            EXPECT_FALSE (measure::hasNonFinite (out));
        }
    }
}

// Every articulation of every section the tool made, at the plug-in's
// defaults (its 20 % reverb, -6 dB): a six-note chord at velocity 100, held
// for 2.5 s and let ring, stays under 0 dBFS.
TEST (OrchestraBuiltLibrary, ASixNoteChordAtTheDefaultsStaysUnderFullScale)
{
    const auto folder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Orchestra");
    if (! folder.getChildFile ("orchestra.json").existsAsFile())
        GTEST_SKIP() << "the build made no orchestra library";

    testsupport::ScopedVariable dir ("TOLVA_ORCHESTRA_DIR", folder.getFullPathName());
    builtintest::Host host;
    host.registerTypes<Plugin>();
    const auto first = host.make<Plugin>();
    const auto& infos = first->getLibrary().getInfos();

    for (int s = 0; s < (int) infos.size(); ++s)
        for (int a = 0; a < infos[(size_t) s].articulationNames.size(); ++a)
        {
            SCOPED_TRACE (infos[(size_t) s].name + " " + infos[(size_t) s].articulationNames[a]);
            auto p = host.make<Plugin>();
            p->setParameter (Plugin::sectionIndex, (float) s);
            p->setParameter (Plugin::articulationIndex, (float) a);
            ASSERT_TRUE (p->waitUntilLoaded (60000));

            int lo = 127, hi = 0;
            for (const auto& range : infos[(size_t) s].articulationRanges[(size_t) a])
            {
                lo = std::min (lo, range.lo);
                hi = std::max (hi, range.hi);
            }
            // Chords low, in the middle and high in the range.
            for (const auto root : { lo + (hi - lo) / 4, (lo + hi) / 2, hi - (hi - lo) / 4 })
            {
                SCOPED_TRACE (root);
                std::vector<keystest::Midi> chord;
                for (const int offset : { -12, -8, -5, 0, 4, 7 })
                    chord.push_back ({ 0.0, on (juce::jlimit (lo, hi, root + offset), 100) });
                for (const int offset : { -12, -8, -5, 0, 4, 7 })
                    chord.push_back ({ 2.5, off (juce::jlimit (lo, hi, root + offset)) });

                p->reset();
                const auto out = play (*p, 4.0, chord);
                const auto peakDb = measure::toDecibels (measure::peak (out));
                EXPECT_LT (peakDb, 0.0);
            }
        }
}

// The playback context prepares an instance again while it plays it when another
// owner prepared it meanwhile: the reverb's lines are remade then, and the block
// that runs must not be inside them.
TEST_F (OrchestraFixture, PreparedAgainWhileAnotherThreadPlaysIt)
{
    auto p = make();
    p->setParameter (Plugin::reverbIndex, 60.0f);
    const auto played = builtintest::playWhilePrepared (*p, 60);
    EXPECT_GE (played.blocks, 150);
    EXPECT_GT (played.heard, 0);
    EXPECT_EQ (played.notFinite, 0);
}
