/*
 * Checks the text reports that describe a session's levels, outputs, clips, track destinations and
 * packed undo parts. The first tests fill plain report records by hand and compare the text they
 * give, so they need no engine. The later ones run on a real Session, with a fixture that puts a
 * sink into logSink() once the base class has set up its environment and takes it out again before
 * that environment goes. Channel positions in the records count from 0, while the printed ones
 * count from 1.
 */
#include "session/SessionDiagnostics.h"
#include "tests/session/SessionTestEngine.h"
#include "tests/session/undo/UndoTestSupport.h"

#include "engine/model/Clip.h"
#include "engine/model/Track.h"
#include "session/ops/SessionChannels.h"
#include "engine/model/Edit.h"

using namespace SessionDiagnostics;

TEST (SessionDiagnosticsFormat, LevelsNameTheSoundingChannelsByTheirOutputs)
{
    LevelsReport r;
    r.channelName = "Strings";
    r.outputPeaks.assign (8, 0.0f);
    r.outputPeaks[5] = 0.5f;                 // the sixth channel: Violas' second
    r.outputPeaks[0] = 1.0f;
    r.listed = { { "Main", 0, 2 }, { "Mono", 2, 1 }, { "Violas", 4, 2 } };
    r.main = RouteLevels { "main (Main)", "Master / device", 0.0f, 0.25f };
    r.routes.push_back ({ "Violas", "Mixer 4 'Insert 4'", 0.0f, 0.0f });
    r.alsoFeeding.push_back ({ 4, { "Pads", "Choir" } });

    EXPECT_EQ (formatLevels (r),
               "LEVELS of Strings while playing (peak dB over the last 5 s)\n"
               "        instrument channels with sound: 1 (Main L) 0.0; 6 (Violas R) -6.0;\n"
               "        main (Main) -> Master / device: L -inf R -12.0\n"
               "        Violas -> Mixer 4 'Insert 4': L -inf R -inf\n"
               "        Mixer 4 also gets: Pads, Choir");
}

// Index 66 is at full level yet stays unlisted because it lies past the first 64 outputs. The peak
// of 0.000009 is about -100.9 dB, just under the 0.00001 that still prints as -100.0, so the
// fourth channel counts as silent too.
TEST (SessionDiagnosticsFormat, SilenceAndChannelsBeyondTheSixtyFourthGiveNone)
{
    LevelsReport r;
    r.channelName = "Quiet";
    r.outputPeaks.assign (70, 0.0f);
    r.outputPeaks[66] = 1.0f;
    r.outputPeaks[3] = 0.000009f;
    EXPECT_EQ (formatLevels (r), "LEVELS of Quiet while playing (peak dB over the last 5 s)\n"
                                 "        instrument channels with sound: none");

    struct Case { float peak; const char* text; };
    for (const auto c : { Case { 0.0f, "-inf" }, Case { 0.00001f, "-100.0" }, Case { 1.0f, "0.0" }, Case { 2.0f, "6.0" },
                          Case { std::numeric_limits<float>::quiet_NaN(), "-inf" } })
        EXPECT_EQ (peakText (c.peak), c.text) << c.peak;
}

// A bus that is off takes up no channels: Main fills 1 and 2, so both Aux off and Aux print @3.
// The name list ends at the empty third name, which is why Aux 1 is absent. Routes come out by
// rising output, and -1 stands for main.
TEST (SessionDiagnosticsFormat, OutputsListBusesNamesListedOutputsAndRoutes)
{
    OutputsReport r;
    r.channelName = "Kontakt";
    r.pluginName = "Big Sampler";
    r.reason = "after Refresh outputs";
    r.totalInputs = 0;
    r.totalOutputs = 6;
    r.inputBuses = { { "Sidechain", 2, false } };
    r.outputBuses = { { "Main", 2, true }, { "Aux off", 2, false }, { "Aux", 4, true } };
    r.channelNames = { "Main L", "Main R", "", "Aux 1" };
    r.listed = { { "Main", 0, 2 }, { "Aux", 2, 4 } };
    r.routed = { { 2, 5 }, { 0, -1 } };
    EXPECT_EQ (formatOutputs (r),
               "OUTPUTS of Kontakt (Big Sampler), after Refresh outputs:\n"
               "        host: 0 in, 6 out; input buses [0 off Sidechain]\n"
               "        output buses [0 @1 2 Main] [1 @3 off Aux off] [2 @3 4 Aux]\n"
               "        plugin's channel names: 1=Main L 2=Main R\n"
               "        outputs listed: [Main @1 x2] [Aux @3 x4]\n"
               "        routed: 1->main 3->Mixer 5");

    r.channelNames.clear();
    EXPECT_TRUE (formatOutputs (r).contains ("\n        plugin's channel names:\n"));
}

// Sizes are added up before they become whole KB: 3000 + 2000 = 5000 bytes, and 5000 / 1024 is cut
// to 4. Cutting each part first would give 2 + 1 = 3.
TEST (SessionDiagnosticsFormat, PackedPartsAreSummedByType)
{
    EXPECT_EQ (formatPackedParts ({ { "wave", 3000 }, { "midi", 100 }, { "wave", 2000 } }), "midi 1x 0 KB; wave 2x 4 KB; ");
    EXPECT_EQ (formatPackedParts ({}), "");
}

class SessionDiagnosticsOnASession : public SessionTest
{
protected:
    juce::StringArray logged;
    void SetUp() override
    {
        SessionTest::SetUp();
        // The sink captures the fixture, so it has to be cleared before the fixture is destroyed;
        // TearDown does that.
        logSink() = [this] (const juce::String& s) { logged.add (s); };
    }
    void TearDown() override
    {
        logSink() = nullptr;
        SessionTest::TearDown();
    }
};

TEST_F (SessionDiagnosticsOnASession, DestinationsNameInsertsTracksOrTheMaster)
{
    auto s = newSession();
    ASSERT_GE (s->getModel().inserts.size(), 4u);
    auto track = s->getEdit().insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (s->getEdit()), nullptr, false);
    track->setName ("Route");
    EXPECT_EQ (s->describeDestination (*track), "Master / device");

    track->getOutput().setOutputToTrack (s->getMixer().getInsertTrack (4));
    EXPECT_EQ (s->describeDestination (*track), "Mixer 4 'Insert 4'");

    auto other = s->getEdit().insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (s->getEdit()), nullptr, false);
    other->setName ("Bus");
    // Bus is a track of the Edit but not an insert of the mixer, so the answer is its bare track
    // name.
    track->getOutput().setOutputToTrack (other.get());
    EXPECT_EQ (s->describeDestination (*track), "Bus");
}

// The MIDI clip is inserted first, yet the wave clip at 0 leads the text, so insertion order does
// not matter. Each clip opens with start/end/offset, and the m after 2/4/0 marks the mute.
TEST_F (SessionDiagnosticsOnASession, TrackClipsAreDescribedSortedAndComparable)
{
    auto s = newSession();
    auto track = s->getEdit().insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (s->getEdit()), nullptr, false);
    EXPECT_EQ (s->describeTrackClips (*track), "");

    auto midi = track->insertMIDIClip ("notes", { 2.0, 4.0 });
    ASSERT_NE (midi, nullptr);
    midi->setMidiChannel (3);
    midi->getSequence().addNote (60, 0.5, 0.25, 100, 0, nullptr);
    // Controller values are stored with 14 bits, so a 7-bit 64 becomes 64 * 128 = 8192, the number
    // in the text.
    midi->getSequence().addControllerEvent (1.0, 7, 64 * 128, nullptr);
    midi->setMuted (true);

    auto wave = track->insertWaveClip ("kick", scratch.getFile().getChildFile ("kick.wav"), { { 0.0, 1.5 }, 0.25 });
    ASSERT_NE (wave, nullptr);
    wave->setGainDB (-6.0f);
    wave->setFadeIn (0.1);
    wave->setSpeedRatio (2.0);

    EXPECT_EQ (s->describeTrackClips (*track),
               "0/1.5/0.25[kick.wav g-6 fi0.1 fo0 s2] 2/4/0m[ch3 60@0.5:0.25v100 cc7@1=8192]");

    // An instrument-less channel writes no report at all.
    ASSERT_TRUE (s->getChannels().addSampleChannel (scratch.getFile().getChildFile ("a.wav"), "A").isEmpty());
    s->describeOutputs (0, "after opening the project");
    s->describeLevels (0);
    EXPECT_TRUE (logged.isEmpty());
}

TEST_F (SessionDiagnosticsOnASession, ThePackedPartCacheIsSummedByType)
{
    auto s = newSession();
    EXPECT_EQ (s->describePackedParts(), "");

    // Six steps of which only the lanes differ: packing the two oldest keeps
    // two lane lists and one of every other part.
    for (int n = 0; n < 6; ++n)
    {
        // The snapshot comes before the edit, so the oldest one holds the initial lane height and
        // the second holds 40: two different lane lists to pack.
        s->takeUndoSnapshot ({});
        s->editModel().lanes[0].height = 40 + n;
    }
    ASSERT_TRUE (undotest::packAll (s->getUndo()));

    const auto text = s->describePackedParts();
    EXPECT_TRUE (text.contains ("LANES 2x ")) << text;
    for (auto type : { "MARKERS", "SEQUENCES", "PLACEMENTS", "CHANNELS" })
        EXPECT_TRUE (text.contains (juce::String (type) + " 1x ")) << type << " in " << text;
}
