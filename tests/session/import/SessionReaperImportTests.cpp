// A Reaper project imported into a Session: its fields, undo, tempo, lanes,
// receives, levels, media and envelopes. Its plug-in chains are in
// SessionReaperPluginImportTests.cpp.

#include "tests/session/import/ReaperImportTestSession.h"
#include "tests/interchange/reaper/ReaperFixtures.h"

#include "session/undo/ParameterUndo.h"

#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/model/Track.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTempo.h"

using namespace reaperfixtures;

namespace
{
    // The fader position, 0 to 1, expected for a level: +6 dB gives 1, and -6.0206 dB gives exp
    // (-12.0206 / 20), about 0.548. The curve alone would still give 0.005 at -100 dB, so that
    // level and anything below it are set to 0.
    double faderPosition (double dB) { return dB <= -100.0 ? 0.0 : std::exp ((dB - 6.0) / 20.0); }
}

TEST_F (SessionReaperImport, AWholeProjectArrivesFieldByField)
{
    // Only these two files exist. The items name kick.wav by a Windows path from another machine,
    // by a relative path and by its bare name, and each has to be found under Audio. Nothing is
    // written for gone.wav, which has to count as missing.
    writeMedia ("Audio/kick.wav");
    writeMedia ("Audio/snare.wav");
    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (fullProject()), fakeHost());
    ASSERT_EQ (r.error, "");

    // Tempo and signature of a new project come from REAPER.
    EXPECT_DOUBLE_EQ (s->getTempo().getBpm(), 90.0);
    EXPECT_EQ (s->getTempo().getTimeSignatureText(), "7/8");

    // The placeholder lanes of the new project made way for the five tracks.
    EXPECT_EQ (r.tracks, 5);
    ASSERT_EQ (s->getModel().lanes.size(), 5u);
    EXPECT_EQ (r.firstLane, 0);
    // The fifth track has no NAME line, so it is called after its position.
    const juce::StringArray names { "Drums", "Snare", "Hats", "Verb", "Track 5" };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (s->getModel().lanes[(size_t) i].name, names[i]);
        EXPECT_EQ (s->getModel().lanes[(size_t) i].mixer, i + 1) << "untouched inserts are reused in order";
        EXPECT_EQ (s->getModel().getInsertName (i + 1), names[i]);
        EXPECT_EQ (s->getModel().getInsertColour (i + 1), s->getModel().lanes[(size_t) i].colour);
    }
    EXPECT_TRUE (s->getModel().lanes[0].mute);
    EXPECT_FALSE (s->getModel().lanes[0].solo);
    EXPECT_EQ (s->getModel().lanes[0].channels, 4);
    // PEAKCOL 16842496 is 0100ff00 in hex; its lower three bytes are the green expected here.
    EXPECT_EQ (s->getModel().lanes[1].colour, juce::Colour (0, 0xff, 0));
    // REAPER's volumes are amplitudes: 20 * log10 (0.5) is -6.0206 dB. The same figure returns
    // below wherever the project has 0.5, and with a plus sign where it has 2.
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (1), -6.0206, 0.001);
    EXPECT_NEAR (s->getMixer().getInsertPan (1), 0.25, 1e-6);
    EXPECT_TRUE (s->getModel().routeToMixer);

    // Master.
    EXPECT_NEAR (s->getMixer().getMasterVolumeDb(), -6.0206, 0.001);
    // Insert 0 is the master in the calls that take an insert number.
    EXPECT_NEAR (s->getMixer().getInsertPan (0), -0.25, 1e-6);

    // Folder routing: Snare and Hats play into Drums; Drums and Verb to the master; the last nowhere.
    EXPECT_EQ (s->getMixer().getInsertDestination (1), 0);
    EXPECT_EQ (s->getMixer().getInsertDestination (2), 1);
    EXPECT_EQ (s->getMixer().getInsertDestination (3), 1);
    EXPECT_EQ (s->getMixer().getInsertDestination (4), 0);
    EXPECT_EQ (s->getMixer().getInsertDestination (5), -1);

    // Sends: Snare -> Verb, Drums -> Verb (muted), Verb -> the last track; Verb to itself is refused.
    EXPECT_EQ (r.sends, 3);
    ASSERT_EQ (s->getMixer().getInsertSends (2).size(), 1u);
    EXPECT_EQ (s->getMixer().getInsertSends (2)[0].first, 4);
    EXPECT_NEAR (s->getMixer().getInsertSends (2)[0].second, -6.0206, 0.001);
    ASSERT_EQ (s->getMixer().getInsertSends (1).size(), 1u);
    // A muted receive isn't dropped; its send is kept at -100 dB, although the line gives a gain
    // of 1.
    EXPECT_NEAR (s->getMixer().getInsertSends (1)[0].second, -100.0, 0.001);
    ASSERT_EQ (s->getMixer().getInsertSends (4).size(), 1u);
    EXPECT_EQ (s->getMixer().getInsertSends (4)[0].first, 5);

    // Items: one audio channel per file per track; the missing file and the MIDI item are left out.
    EXPECT_EQ (r.audioItems, 4);
    EXPECT_EQ (r.missingItems, 2);
    EXPECT_EQ (r.missingMedia, juce::StringArray ("gone.wav"));
    ASSERT_EQ (s->getModel().audioItems.size(), 4u);
    ASSERT_EQ (s->getModel().audioChannels.size(), 2u);
    EXPECT_EQ (s->getModel().audioChannels[0].name, "kick");
    EXPECT_EQ (s->getModel().audioChannels[1].name, "snare");
    const auto& kick = s->getModel().audioItems[0];
    EXPECT_EQ (kick.file, scratch.getFile().getChildFile ("reaper/Audio/kick.wav").getFullPathName());
    EXPECT_EQ (kick.lane, 0);
    EXPECT_EQ (kick.channel, 0);
    EXPECT_DOUBLE_EQ (kick.start, 1.5);
    EXPECT_DOUBLE_EQ (kick.length, 1.0);
    // The section starts at 1.5 s and the item's SOFFS is 0.5, so an offset of 2 is counted from
    // the start of the file and not from the start of the section.
    EXPECT_DOUBLE_EQ (kick.offset, 2.0);
    EXPECT_TRUE (kick.reverse);
    EXPECT_DOUBLE_EQ (kick.speed, 2.0);
    EXPECT_EQ (kick.stretch, 1);
    EXPECT_FLOAT_EQ (kick.pitch, -3.0f);
    EXPECT_TRUE (kick.muted);
    EXPECT_FALSE (kick.loop);
    // The item's VOLPAN line carries two gains: 0.5 for the item, which becomes the edge volume,
    // and 2 for the take, which becomes the knob gain.
    EXPECT_NEAR (kick.edgeVolume, -6.0206, 0.001);
    EXPECT_NEAR (kick.knobGain, 6.0206, 0.001);
    EXPECT_FLOAT_EQ (kick.pan, 0.3f);
    // The fade-in is cut to the item's length of 1 s. That leaves no room for the 0.25 s fade-out,
    // which ends up at 0, though both keep their shapes.
    EXPECT_DOUBLE_EQ (kick.fadeIn, 1.0);        // 2 s on a 1 s item
    EXPECT_EQ (kick.fadeInType, 2);
    EXPECT_DOUBLE_EQ (kick.fadeOut, 0.0);
    EXPECT_EQ (kick.fadeOutType, 4);
    EXPECT_EQ (s->getModel().audioItems[1].channel, 0);    // same file, same track: the same channel
    EXPECT_TRUE (s->getModel().audioItems[1].loop);
    // The item starting at 12 s has two takes, and TAKE SEL picks the second. Its TAKEVOLPAN
    // starts with the pan, then the gain: -0.5 is a gain of 0.5 (-6.0206 dB) with the polarity
    // turned round.
    const auto& secondTake = s->getModel().audioItems[2];
    EXPECT_TRUE (secondTake.invertPhase);
    EXPECT_NEAR (secondTake.knobGain, -6.0206, 0.001);
    EXPECT_FLOAT_EQ (secondTake.pan, -0.5f);
    EXPECT_EQ (s->getModel().audioItems[3].lane, 1);
    EXPECT_EQ (s->getModel().audioItems[3].channel, 1);

    // Markers and regions.
    EXPECT_EQ (r.markers, 2);
    EXPECT_EQ (r.regions, 1);
    ASSERT_EQ (s->getModel().markers.size(), 3u);
    EXPECT_EQ (s->getModel().markers[0].name, "Verse");
    EXPECT_DOUBLE_EQ (s->getModel().markers[0].start, 2.5);
    EXPECT_FALSE (s->getModel().markers[0].isRegion());
    EXPECT_EQ (s->getModel().markers[1].name, "2");
    EXPECT_EQ (s->getModel().markers[1].colour, juce::Colour (0xff, 0, 0));
    EXPECT_EQ (s->getModel().markers[2].name, "Chorus");
    EXPECT_DOUBLE_EQ (s->getModel().markers[2].start, 10.0);
    EXPECT_DOUBLE_EQ (s->getModel().markers[2].end, 20.0);

    // Envelopes: VOLENV2 wins over VOLENV; at 90 bpm a second is 1.5 beats.
    EXPECT_EQ (r.envelopes, 2);
    ASSERT_EQ (s->getModel().automationClips.size(), 2u);
    const auto& volume = s->getModel().automationClips[0];
    EXPECT_EQ (volume.target, "mix:1:vol");
    EXPECT_EQ (volume.name, "Drums volume");
    EXPECT_EQ (volume.lane, 0);
    EXPECT_DOUBLE_EQ (volume.start, 0.0);
    // The points at 0, 2 and 4 s lie on beats 0, 3 and 6, and the clip ends one beat after the
    // last. The pan clip, with a single point, is one beat long for the same reason.
    EXPECT_NEAR (volume.length, 7.0, 1e-9);
    ASSERT_EQ (volume.points.size(), 4u);   // the jump holds its value until just before the next point
    // The envelope is added to the track's fader, which stands at -6.0206 dB. Its first point, a
    // gain of 1, therefore lands at -6.0206 dB, and the second, 0.5, at -12.0412 dB.
    const double offset = -6.0206;
    EXPECT_NEAR (volume.points[0].value, faderPosition (offset), 1e-4);
    // The first point has shape 1, a jump. Its value is repeated 0.001 beat before the next point,
    // at 2.999, which is why three REAPER points become four.
    EXPECT_NEAR (volume.points[1].position, 2.999, 1e-9);
    EXPECT_NEAR (volume.points[1].value, faderPosition (offset), 1e-4);
    EXPECT_NEAR (volume.points[2].position, 3.0, 1e-9);
    EXPECT_NEAR (volume.points[2].value, faderPosition (offset - 6.0206), 1e-4);
    EXPECT_NEAR (volume.points[3].position, 6.0, 1e-9);
    const auto& pan = s->getModel().automationClips[1];
    EXPECT_EQ (pan.target, "mix:1:pan");
    EXPECT_NEAR (pan.start, 1.5, 1e-9);
    EXPECT_DOUBLE_EQ (pan.length, 1.0);
    ASSERT_EQ (pan.points.size(), 1u);
    // Unlike the volume, the pan isn't combined with the track's own 0.25: the envelope's 0.5
    // becomes -0.5 and nothing more.
    const auto& range = s->getAutomation().resolveParameterTarget ("mix:1:pan")->getValueRange();
    EXPECT_NEAR (pan.points[0].value, range.convertTo0to1 (-0.5f), 1e-6);   // REAPER's pan runs the other way

    // Whatever can't be carried over must be told to the user, so the exact wording is part of
    // what is tested. On failure the whole list of notes is printed, which shows a changed text at
    // once.
    for (auto* note : { "Hardware outputs weren't brought in (set them in Routing).",
                        "Drums: 1 MIDI item not brought in yet.",
                        "Items with several takes: only the active take was brought in.",
                        "A send that would feed a track back into itself was left out.",
                        "Pre-fader sends became post-fader sends (Tolva's sends are post-fader).",
                        "Mute envelopes weren't brought in." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");
    EXPECT_TRUE (s->isModified());
}

TEST_F (SessionReaperImport, UndoingTheImportGivesTheModelBackInOneStep)
{
    writeMedia ("Audio/kick.wav");
    writeMedia ("Audio/snare.wav");
    auto s = newSession();
    // The snapshot is taken before the import, and its parts are compared with those of a second
    // one taken after the undo.
    const auto before = s->createSnapshot();
    const auto steps = s->getUndo().getUndoEntries().size();

    // The insert's level is read from the mixer apart from the snapshot, as it has to come back in
    // the same single undo as the model.
    const auto insertLevel = s->getMixer().getInsertVolumeDb (1);
    ASSERT_EQ (importReaperProject (*s, writeProject (fullProject()), fakeHost()).error, "");
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps + 1);
    // Parameter changes can wait to become an undo step of their own. If the import's fader moves
    // were still waiting here, they would end up as a second step, and one undo would not take
    // back the whole import.
    EXPECT_FALSE (s->getParamUndo() != nullptr && s->getParamUndo()->hasPending()) << "the import's level changes are in its step";
    ASSERT_TRUE (s->undo());
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (1), insertLevel, 0.001);

    const auto after = s->createSnapshot();
    // Compared part by part, so a failure names the part that didn't come back.
    for (auto* part : { "LANES", "AUDIOITEMS", "AUTOMATION", "MARKERS", "INSERTS", "SEQUENCES", "PLACEMENTS" })
        EXPECT_TRUE (after.getChildWithName (part).isEquivalentTo (before.getChildWithName (part))) << part;
    EXPECT_EQ (after["routeToMixer"], before["routeToMixer"]);
    EXPECT_DOUBLE_EQ ((double) after["bpm"], (double) before["bpm"]);

    // The mixer too: no sends, every insert back on the master, the master's level.
    for (int n = 1; n <= 5; ++n)
    {
        // The five inserts are the ones the five tracks took, so these would still hold sends or
        // folder routing if the undo missed the mixer.
        EXPECT_TRUE (s->getMixer().getInsertSends (n).empty()) << n;
        EXPECT_EQ (s->getMixer().getInsertDestination (n), 0) << n;
    }
    EXPECT_NEAR (s->getMixer().getMasterVolumeDb(), 0.0f, 0.001);
    EXPECT_NEAR (s->getMixer().getInsertPan (0), 0.0f, 1e-6);
}

TEST_F (SessionReaperImport, TempoRampsBecomeJumpsAndAProjectWithContentKeepsItsTempo)
{
    auto s = newSession();
    // The first tempo point has shape 0, a ramp to the next. The session gets the starting tempo
    // and one sudden change where the ramp ends.
    auto r = importReaperProject (*s, writeProject ("TEMPO 100 4 4\n<TEMPOENVEX\nACT 1 -1\nPT 0 100 0\nPT 10 120 1\n>"), fakeHost());
    ASSERT_EQ (r.error, "");
    EXPECT_DOUBLE_EQ (s->getTempo().getBpm(), 100.0);
    const auto changes = s->getTempoChanges();
    ASSERT_EQ (changes.size(), 1u);
    // Changes are placed in beats. Ten seconds of an even ramp from 100 to 120 bpm pass at 110 on
    // average, so the change falls on beat 10 * 110 / 60, about 18.33, and what follows stays at
    // its right time.
    EXPECT_NEAR (changes[0].first, 10.0 * 110.0 / 60.0, 1e-9);
    EXPECT_DOUBLE_EQ (changes[0].second, 120.0);
    EXPECT_TRUE (r.notes.contains ("Gradual tempo changes (ramps) became sudden changes at their end."));

    auto square = newSession();
    // The same points with shape 1 hold 100 bpm until the jump, so the change falls on beat 10 *
    // 100 / 60, about 16.67, and no ramp needs a note.
    r = importReaperProject (*square, writeProject ("TEMPO 100 4 4\n<TEMPOENVEX\nPT 0 100 1\nPT 10 120 1\n>"), fakeHost());
    ASSERT_EQ (square->getTempoChanges().size(), 1u);
    EXPECT_NEAR (square->getTempoChanges()[0].first, 10.0 * 100.0 / 60.0, 1e-9);
    EXPECT_FALSE (r.notes.contains ("Gradual tempo changes (ramps) became sudden changes at their end."));

    auto busy = newSession();
    busy->getTempo().setTempo (120.0);
    // One empty audio item is enough for the project to count as having content.
    busy->editModel().audioItems.emplace_back();
    r = importReaperProject (*busy, writeProject ("TEMPO 90 7 8"), fakeHost());
    EXPECT_DOUBLE_EQ (busy->getTempo().getBpm(), 120.0);
    EXPECT_EQ (busy->getTempo().getTimeSignatureText(), "4/4");
    EXPECT_TRUE (r.notes.contains ("This project already has content, so it kept its tempo (120.0); the REAPER project's is 90 bpm."))
        << r.notes.joinIntoString ("\n");
}

TEST_F (SessionReaperImport, ANamedLaneKeepsEveryLaneAndAReimportTakesFreshInserts)
{
    auto s = newSession();
    ASSERT_FALSE (s->getModel().lanes.empty());
    const auto existing = s->getModel().lanes.size();
    // A lane the user named is no longer a placeholder. A single one keeps all the lanes in place,
    // so the import adds its tracks after them.
    s->editModel().lanes[0].name = "Vocals";
    const auto file = writeProject ("<TRACK\nNAME One\n>\n<TRACK\nNAME Two\n>");
    auto r = importReaperProject (*s, file, fakeHost());
    EXPECT_EQ (r.firstLane, (int) existing);
    ASSERT_EQ (s->getModel().lanes.size(), existing + 2);
    // The lanes are new, but the inserts are still untouched, so the first track takes insert 1.
    EXPECT_EQ (s->getModel().lanes[existing].mixer, 1);

    r = importReaperProject (*s, file, fakeHost());
    ASSERT_EQ (s->getModel().lanes.size(), existing + 4);
    // The first import named inserts 1 and 2, so the second run of the same file must pass them by
    // and must not share them.
    EXPECT_EQ (s->getModel().lanes[existing + 2].mixer, 3);
    EXPECT_EQ (s->getModel().lanes[existing + 3].mixer, 4);
}

TEST_F (SessionReaperImport, ATrackSkipsAnUntouchedInsertThatSomethingPlaysInto)
{
    // A new project's inserts are untouched and nothing plays into them, so
    // the first track takes insert 1 unless a case has something reach it.
    struct Case
    {
        // One way of reaching an insert: its name for the failure message, the action that sets it
        // up in a new session, and the insert the track should then get.
        const char* what;
        std::function<void (Session&)> use;
        int expected;
    };
    // Each case but the first makes something play into insert 1, so the track moves on to insert
    // 2. In the last case it moves to 3, as insert 2 was itself changed when its output was set.
    const Case cases[] {
        { "nothing", [] (Session&) {}, 1 },
        { "an audio channel", [] (Session& s) { ASSERT_GE (s.getItems().getAudio().addAudioChannel ("Dialogue", 1, true), 0); }, 2 },
        { "a Sequencer channel", [] (Session& s)
          {
              s.editModel().channels.push_back ({});
              s.editModel().channels.back().mixer = 1;
          }, 2 },
        { "an instrument output", [] (Session& s)
          {
              // Only an extra output of this channel goes to insert 1; the channel's own insert is
              // left at its default, so the search must look at both.
              s.editModel().channels.push_back ({});
              s.editModel().channels.back().outputChannels[1] = 1;
          }, 2 },
        { "a send from insert 3", [] (Session& s) { ASSERT_TRUE (s.getSends().addInsertSend (3, 1).wasDone()); }, 2 },
        { "insert 2's output", [] (Session& s) { ASSERT_TRUE (s.getSends().setInsertOutput (2, 1).wasDone()); }, 3 },
    };

    const auto file = writeProject ("<TRACK\nNAME One\n>");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto s = newSession();
        // The cases use inserts up to 3 and one expects the track there, so a shorter mixer would
        // make them meaningless.
        ASSERT_GE ((int) s->getModel().inserts.size(), 3);
        c.use (*s);
        const auto r = importReaperProject (*s, file, fakeHost());
        // The index is checked before it is used, so an import that failed stops the test here and
        // doesn't read past the lanes.
        ASSERT_TRUE (juce::isPositiveAndBelow (r.firstLane, (int) s->getModel().lanes.size()));
        EXPECT_EQ (s->getModel().lanes[(size_t) r.firstLane].name, "One");
        EXPECT_EQ (s->getModel().lanes[(size_t) r.firstLane].mixer, c.expected);
        // Two cases push bare channels into the model without the adding calls that set a channel
        // up. They are taken out again before the session is destroyed.
        s->editModel().channels.clear();
    }
}


TEST_F (SessionReaperImport, AnImportSavedAndOpenedAgainSavesTheSameBytes)
{
    writeMedia ("Audio/kick.wav");
    writeMedia ("Audio/snare.wav");
    auto s = newSession();
    ASSERT_EQ (importReaperProject (*s, writeProject (fullProject()), fakeHost()).error, "");

    // The inserts the import names, colours and levels, and the strips they carry, come back as they were saved.
    const auto first = scratch.getFile().getChildFile ("imported.tlv"), second = scratch.getFile().getChildFile ("again.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (first), "");
    auto opened = open (first);
    ASSERT_EQ (opened->getLoadError(), "");
    ASSERT_EQ (opened->getDocument().saveToFile (second), "");

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_EQ (a, b);
    // Equal files alone could both lack something, so the opened session is also asked for the
    // strip and the name.
    EXPECT_NE (opened->getMixer().getInsertStripPlugin (1), nullptr);
    EXPECT_EQ (opened->getModel().getInsertName (1), "Drums");
}

TEST_F (SessionReaperImport, ReceivesKeepTheirChannelsPolarityAndMonoAndSayWhatCannotBeKept)
{
    const auto body = receivesProject();

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    EXPECT_EQ (r.sends, 5);
    EXPECT_EQ (r.keys, 0);

    std::vector<engine::AuxSendPlugin*> sends;
    // A send sits on the insert of the track it comes from, here Synth on insert 1. The sends are
    // gathered in the order of the plug-in list, and the table below relies on that order.
    for (auto* p : s->getMixer().getInsertTrack (1)->pluginList)
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (p))
            sends.push_back (send);
    ASSERT_EQ (sends.size(), 5u);

    struct Expected { int source, count, dest; bool invert, mono; float gainDb; };
    // Channels count from 0, so outputs 5/6 are source 4 with a count of 2, and output 7 alone is
    // source 6 with a count of 1. In the last row a gain of 4 is 12.04 dB, more than a send can
    // do, so it stands at the maximum.
    const Expected expected[] { { 4, 2, 0, false, false, 0.0f },
                                { 0, 2, 0, true, true, 0.0f },       // from a track of eight: only its 1/2
                                { 6, 1, 0, false, false, 0.0f },
                                { 2, 2, 0, false, false, 0.0f },
                                { 6, 2, 0, false, false, engine::AuxSendPlugin::maxGainDb } };
    for (size_t i = 0; i < sends.size(); ++i)
    {
        EXPECT_EQ (sends[i]->getBusNumber(), 1) << i << ": into Bus";
        EXPECT_EQ (sends[i]->getSourceChannel(), expected[i].source) << i;
        EXPECT_EQ (sends[i]->getNumSendChannels(), expected[i].count) << i;
        EXPECT_EQ (sends[i]->getDestChannel(), expected[i].dest) << i;
        EXPECT_EQ (sends[i]->invertsPolarity(), expected[i].invert) << i;
        EXPECT_EQ (sends[i]->sumsToMono(), expected[i].mono) << i;
        EXPECT_NEAR (sends[i]->getGainDb(), expected[i].gainDb, 0.001) << i;
    }

    for (auto* note : { "Bus: the receive from Synth carried MIDI only, which Tolva's sends don't carry; it was left out.",
                        "Bus: the receive from Synth was panned; Tolva's sends aren't, so it arrives centred.",
                        "Bus: the receive from Synth into channels 3/4 had no plug-in here to key; it was left out.",
                        "Bus: the receive from Synth was at 12.0 dB; sends reach +6 dB, so it is there now." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");
    // Two receives have -1 for their audio source, but only one of them carries MIDI, so just one
    // note is expected.
    int midiNotes = 0;
    for (const auto& n : r.notes)
        midiNotes += n.contains ("MIDI only") ? 1 : 0;
    EXPECT_EQ (midiNotes, 1) << "a receive that carries nothing says nothing";
}

TEST_F (SessionReaperImport, SourcesThatAreNotAudioAreNotPlacedAsAudioItems)
{
    // All four files exist, so an item left out below is left out for its kind of source and not
    // because its file is missing.
    writeMedia ("Audio/kick.wav");
    writeMedia ("film.mp4");
    writeMedia ("second.mov");
    writeMedia ("inner.rpp");
    const juce::String body = juce::StringArray {
        "<TRACK", "NAME Picture",
        "<ITEM", "POSITION 4", "LENGTH 10", "SOFFS 1.5", "<SOURCE VIDEO", "FILE film.mp4", ">", ">",
        "<ITEM", "POSITION 20", "LENGTH 2", "<SOURCE VIDEO", "FILE second.mov", ">", ">",
        ">",
        "<TRACK", "NAME Stems",
        "<ITEM", "POSITION 0", "LENGTH 2", "<SOURCE RPP_PROJECT", "FILE inner.rpp", ">", ">",
        "<ITEM", "POSITION 2", "LENGTH 2", "<SOURCE CLICK", ">", ">",
        "<ITEM", "POSITION 4", "LENGTH 2", "<SOURCE RPP_PROJECT", "FILE inner.rpp", ">", ">",
        "<ITEM", "POSITION 6", "LENGTH 1", "<SOURCE WAVE", "FILE kick.wav", ">", ">",
        ">" }.joinIntoString ("\n");

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    EXPECT_EQ (r.audioItems, 1);
    ASSERT_EQ (s->getModel().audioItems.size(), 1u);
    EXPECT_TRUE (s->getModel().audioItems[0].file.endsWith ("kick.wav"));

    // A video is named with where its first frame goes; the link, which
    // undo cannot take back, is the user's.
    EXPECT_EQ (s->getModel().video.file, "");
    // A video's first frame is at the item's position less its offset: 4 - 1.5 is 2.5 s. The
    // second has no SOFFS, so its 20 s stays. The three other items share one note for the track,
    // which names each kind of source once.
    for (auto* note : { "Picture: the video item film.mp4 wasn't brought in; link it as the project's video (its first frame at 2.5 s).",
                        "Picture: the video item second.mov wasn't brought in; link it as the project's video (its first frame at 20 s).",
                        "Stems: 3 items whose source isn't audio (RPP_PROJECT, CLICK) were left out." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");
    EXPECT_EQ (r.missingItems, 0);
}

TEST_F (SessionReaperImport, TheNoteOnMissingMediaCountsTheItemsOfEachFile)
{
    writeMedia ("Audio/kick.wav");
    juce::StringArray body { "<TRACK", "NAME A" };
    // Five items, of which only kick.wav can be found. The three gone.wav items have different
    // paths in part, but are grouped under the file's name, so four missing items make two
    // entries.
    for (auto* file : { "gone.wav", "kick.wav", "C:\\Old\\lost.wav", "gone.wav", "/nowhere/gone.wav" })
        body.addArray ({ "<ITEM", "POSITION 1", "LENGTH 1", "<SOURCE WAVE", juce::String ("FILE \"") + file + "\"", ">", ">" });
    body.add (">");

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body.joinIntoString ("\n")), fakeHost());
    EXPECT_EQ (r.missingItems, 4);
    EXPECT_EQ (r.missingMedia, (juce::StringArray { "gone.wav", "lost.wav" }));
    EXPECT_TRUE (r.notes.contains ("These files weren't found, so their items were left out: gone.wav (3 items), lost.wav (1 item)."))
        << r.notes.joinIntoString ("\n");

    // A single missing file has a sentence of its own in the singular. The item has no position or
    // length either, and must still be counted.
    auto one = newSession();
    const auto single = importReaperProject (*one, writeProject ("<TRACK\n<ITEM\n<SOURCE WAVE\nFILE gone.wav\n>\n>\n>"), fakeHost());
    EXPECT_TRUE (single.notes.contains ("This file wasn't found, so its items were left out: gone.wav (1 item)."))
        << single.notes.joinIntoString ("\n");
}

TEST_F (SessionReaperImport, LevelsBeyondTheSessionsRangeAreKeptWhereTheyCanBeAndNotedWhereNot)
{
    writeMedia ("Audio/kick.wav");
    // Builds the lines of one item from its VOLPAN fields. With a take gain given, it writes a
    // first take, then a selected second one whose TAKEVOLPAN counts; without one, the item has a
    // single take. The last two ">" close the source and the item.
    auto item = [] (const char* volpan, const char* takeVolpan)
    {
        juce::StringArray l { "<ITEM", "POSITION 0", "LENGTH 1", juce::String ("VOLPAN ") + volpan };
        if (takeVolpan != nullptr)
            l.addArray ({ "NAME first", "<SOURCE WAVE", "FILE kick.wav", ">", "TAKE SEL", juce::String ("TAKEVOLPAN ") + takeVolpan });
        l.addArray ({ "<SOURCE WAVE", "FILE kick.wav", ">", ">" });
        return l.joinIntoString ("\n");
    };
    // Turns dB into the amplitude REAPER writes, so 20 dB becomes 10. Nine decimals keep enough
    // digits for the quietest level used here: -70 dB is 0.000316228.
    const auto db = [] (double d) { return juce::String (std::pow (10.0, d / 20.0), 9); };

    juce::String body;
    // The raw pointers given to item come from temporary strings, which live until this whole
    // statement ends; item has copied their text into its own string by then.
    body << "MASTER_VOLUME " << db (9.0) << " 0\n"
         << "<TRACK\nNAME Loud\nVOLPAN " << db (10.0) << " 0\n"
         << item ((db (0.0) + " 0 " + db (20.0)).toRawUTF8(), nullptr) << "\n"                    // the take's +20 dB: 12 on it, 8 on the item
         << item ((db (30.0) + " 0 1").toRawUTF8(), (juce::String ("0 ") + db (10.0)).toRawUTF8()) << "\n"   // +40 dB in all: beyond
         << item ((db (-70.0) + " 0 1").toRawUTF8(), nullptr) << "\n"                              // -70 dB: -60 on the item, -10 on the take
         << "<VOLENV2\nPT 0 0.25 0\nPT 1 1 0\nPT 2 2 0\n>\n"        // with the fader's +10 dB: -2, +10 and +16 dB
         << ">\n"
         << "<TRACK\nNAME Fine\nVOLPAN " << db (6.0) << " 0\n>\n";

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    ASSERT_EQ (s->getModel().audioItems.size(), 3u);
    // An item's level is split between its edge volume and its knob gain. The sum is what is
    // heard, so the sum is what must match the REAPER level.
    const auto total = [&] (size_t i) { return s->getModel().audioItems[i].edgeVolume + s->getModel().audioItems[i].knobGain; };
    EXPECT_NEAR (total (0), 20.0, 0.01);
    EXPECT_NEAR (s->getModel().audioItems[0].knobGain, 12.0, 0.01);
    // 30 dB on the item and 10 on the take make 40, which is held at 36, the most the two parts
    // can give together.
    EXPECT_NEAR (total (1), 36.0, 0.01);
    EXPECT_NEAR (total (2), -70.0, 0.01);
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (1), 6.0, 0.01);
    EXPECT_NEAR (s->getMixer().getInsertVolumeDb (2), 6.0, 0.01);

    // The envelope is combined with the fader as REAPER had it, +10 dB, and not with the +6 dB it
    // was held to. That is why two points are counted: on a fader at +6 only the last one would
    // have gone above the limit.
    for (auto* note : { "Master: its fader was at 9.0 dB; faders reach +6 dB, so it is there now.",
                        "Loud: its fader was at 10.0 dB; faders reach +6 dB, so it is there now.",
                        "Loud: 1 item was beyond the levels an item reaches (-120 to +36 dB); it plays at the nearest one.",
                        "Loud: 2 points of its volume envelope went above +6 dB; they are at +6 dB now." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");
    // Fine's fader is exactly at +6 dB, the limit itself, so nothing was changed and nothing may
    // be said about it.
    for (const auto& n : r.notes)
        EXPECT_FALSE (n.startsWith ("Fine:")) << "a fader at the top is where it was: " << n;
}

TEST_F (SessionReaperImport, AnImportOfReceivesSavedAndOpenedAgainKeepsThemAndItsBytes)
{
    auto s = newSession();
    ASSERT_EQ (importReaperProject (*s, writeProject (receivesProject()), fakeHost()).error, "");
    const auto first = scratch.getFile().getChildFile ("receives.tlv"), second = scratch.getFile().getChildFile ("receives again.tlv");
    // Saved, opened and saved again, as with the whole project above, but for sends that carry a
    // channel choice, polarity and mono.
    ASSERT_EQ (s->getDocument().saveToFile (first), "");
    auto opened = open (first);
    ASSERT_EQ (opened->getLoadError(), "");
    ASSERT_EQ (opened->getDocument().saveToFile (second), "");

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_EQ (a, b);

    // The opened session's sends are looked at one by one, as equal files would not show a setting
    // that both had lost. The indices follow the order of the receives in the project.
    std::vector<engine::AuxSendPlugin*> sends;
    for (auto* p : opened->getMixer().getInsertTrack (1)->pluginList)
        if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (p))
            sends.push_back (send);
    ASSERT_EQ (sends.size(), 5u);
    EXPECT_EQ (sends[0]->getSourceChannel(), 4);
    EXPECT_TRUE (sends[1]->invertsPolarity());
    EXPECT_TRUE (sends[1]->sumsToMono());
    EXPECT_EQ (sends[2]->getNumSendChannels(), 1);
}

TEST_F (SessionReaperImport, AFaderScaledVolumeEnvelopeHoldsAmplitudesAsAnyOther)
{
    // VOLTYPE 1 marks an envelope REAPER shows and moves along its fader's
    // scale; its points are amplitudes all the same. The point lines are as
    // real REAPER 6.x projects (6.40, 6.56, 6.69) hold them, taken from what
    // was reported of those files (the files themselves are not here): +12 dB
    // ("PT 0 3.98107171"), unity with the tension and selection fields REAPER
    // adds ("PT 0 1 0 0 1"), and the two ends of a ride from 0.108 to 1.13.
    juce::String body;
    // The track's gain of 0.707945784 is -3 dB, which the envelope's points are added to. The
    // second track has no fader line and VOLTYPE 0, for comparison.
    body << "<TRACK\nNAME Vox\nVOLPAN 0.707945784 0\n"
         << "<VOLENV2\nACT 1 -1\nVOLTYPE 1\n"
         << "PT 0 3.98107171\nPT 1 1 0 0 1\nPT 2 0.108 0\nPT 3 1.13 0\n>\n"
         << ">\n"
         << "<TRACK\nNAME Plain\n<VOLENV2\nVOLTYPE 0\nPT 0 0.5 0\n>\n>\n";

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    ASSERT_EQ (s->getModel().automationClips.size(), 2u);

    const auto& vox = s->getModel().automationClips[0];
    // None of the points has shape 1, so no holding point is added and four stay four.
    ASSERT_EQ (vox.points.size(), 4u);
    const double fader = -3.0;
    // The first point is 12 dB on a fader at -3, so 9 dB, held at 6: position 1. The second is
    // unity, so -3 dB, or exp (-9 / 20), about 0.638. Had the points been read as fader positions,
    // neither would match.
    for (const auto& [i, gain] : std::vector<std::pair<size_t, double>> { { 0, 3.98107171 }, { 1, 1.0 }, { 2, 0.108 }, { 3, 1.13 } })
        EXPECT_NEAR (vox.points[i].value, faderPosition (std::min (6.0, fader + juce::Decibels::gainToDecibels (gain))), 1e-6) << "point " << i;

    // +12 dB on a fader at -3 dB goes past the top of Tolva's faders, and says so.
    EXPECT_TRUE (r.notes.contains ("Vox: 1 point of its volume envelope went above +6 dB; it is at +6 dB now."))
        << r.notes.joinIntoString ("\n");

    // An envelope of plain gain stays plain gain.
    ASSERT_EQ (s->getModel().automationClips[1].points.size(), 1u);
    EXPECT_NEAR (s->getModel().automationClips[1].points[0].value, faderPosition (-6.0206), 1e-4);
}

TEST_F (SessionReaperImport, EveryEnvelopeLeftOutIsNamedInTheNotes)
{
    // Each envelope here is a case of its own: on the master, on a plug-in's parameter, before the
    // effects, trim, and on takes. Two must go unmentioned: the parameter envelope switched off
    // with ACT 0 and the width envelope without points.
    const auto body = juce::String (R"rpp(  TEMPO 120 4 4
  <MASTERVOLENV2
    ACT 1 -1
    PT 0 1 0
    PT 1 0.5 0
    PT 2 0.25 0
  >
  <MASTERFXLIST
    <JS utility/volume ""
    >
    <PARMENV 1 -150 24 0
      ACT 1 -1
      PT 0 0.5 0
    >
  >
  <TRACK {A}
    NAME Drums
    <FXCHAIN
      <VST "VST3: Comp (Maker)" Comp.vst3 0 "" 1
      >
      <PARMENV 3 0 1 0.5
        ACT 1 -1
        PT 0 0.1 0
        PT 4 0.9 0
      >
      <PARMENV 5 0 1 0.5
        ACT 0 -1
        PT 0 0.1 0
      >
    >
    <VOLENV2
      PT 0 1 0
    >
    <VOLENV
      PT 0 0.5 0
      PT 1 0.7 0
    >
    <VOLENV3
      PT 0 1 0
    >
    <WIDTHENV2
    >
    <ITEM
      POSITION 0
      LENGTH 1
      <SOURCE MIDI
      >
      <VOLENV
        PT 0 1 0
      >
    >
    <ITEM
      POSITION 2
      LENGTH 1
      <SOURCE MIDI
      >
      <VOLENV
        PT 0 1 0
        PT 0.5 0.5 0
      >
    >
  >)rpp");

    auto s = newSession();
    const auto r = importReaperProject (*s, writeProject (body), fakeHost());
    ASSERT_EQ (r.error, "");
    EXPECT_EQ (r.envelopes, 1);   // the track's volume

    // PARMENV counts parameters from 0 and the notes from 1, so PARMENV 3 is "parameter 4". The
    // take envelopes of a track are summed up in one note: two envelopes with 1 and 2 points. They
    // are named although their MIDI items weren't brought in themselves.
    for (auto* note : { "Master: the volume envelope (3 points) wasn't brought in.",
                        "Master: the envelope of utility/volume's parameter 2 (1 point) wasn't brought in.",
                        "Drums: the envelope of VST3: Comp (Maker)'s parameter 4 (2 points) wasn't brought in.",
                        "Drums: the pre-FX volume envelope (2 points) wasn't brought in.",
                        "Drums: the trim volume envelope (1 point) wasn't brought in.",
                        "Drums: 2 take volume envelopes (3 points) weren't brought in." })
        EXPECT_TRUE (r.notes.contains (note)) << note << "\n" << r.notes.joinIntoString ("\n");

    // What came in, what is inactive and what holds no points is not named.
    for (const auto& n : r.notes)
    {
        // PARMENV 5, the inactive one, would appear as parameter 6.
        EXPECT_FALSE (n.contains ("parameter 6")) << n;
        EXPECT_FALSE (n.contains ("width")) << n;
        // The Drums volume envelope did come in. The notes on the pre-FX and trim envelopes don't
        // contain the words "the volume envelope" in a row, so they don't trip this check.
        EXPECT_FALSE (n.contains ("the volume envelope") && n.startsWith ("Drums")) << n;
    }
}
