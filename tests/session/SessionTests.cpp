/*
 * Exercises a whole Session through its public accessors: new projects, saving and loading, tempo,
 * controller links, mixer routing, autosave and the folders it uses. A test typically sets up the
 * environment or settings, makes or opens a Session on the shared engine, changes the model
 * directly through editModel() and then asks the Session's parts what they make of it. Settings
 * and environment must be in place before the Session is made, since a new project takes its start
 * values from them. The environment, the list of sessions and the table of linked controllers are
 * shared by the process, so Sessions have to be gone when their test ends.
 */
#include "SessionTestEngine.h"

#include "builtin/midi/arp/TolvaArpPlugin.h"
#include "engine/hosting/AuxPlugins.h"
#include "engine/model/InputDeviceInstance.h"
#include "engine/model/Track.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionMidiLearn.h"
#include "session/ops/SessionTempo.h"
#include "engine/model/Edit.h"

namespace
{
    // Gives the project's XML with the EDIT child left out, for comparing the session's own
    // records alone.
    juce::String withoutEdit (juce::ValueTree project)
    {
        // A ValueTree is a handle to shared data even when passed by value. Without this copy,
        // removing EDIT would also strip it from the caller's tree.
        project = project.createCopy();
        project.removeChild (project.getChildWithName ("EDIT"), nullptr);
        return project.toXmlString();
    }
}

TEST_F (SessionTest, NewProjectHasInsertsLanesAndSequences)
{
    auto s = newSession();
    EXPECT_FALSE (s->isModified());
    EXPECT_TRUE (s->getLoadError().isEmpty());
    ASSERT_EQ (s->getModel().inserts.size(), 16u);
    for (int n = 1; n <= 16; ++n)
    {
        // Inserts are numbered from 1 in names and mixer calls but from 0 in the vector and as aux
        // buses: Insert 5 is inserts[4] and listens to bus 4.
        const auto& insert = s->getModel().inserts[(size_t) n - 1];
        EXPECT_EQ (insert.name, "Insert " + juce::String (n));
        EXPECT_EQ (insert.colour, SessionModel::getInsertHueColour (n));
        ASSERT_NE (insert.track, nullptr);
        EXPECT_EQ (insert.track->getName(), insert.name);
        // The aux return has to be the first plug-in of the insert's track, because that is where
        // sends to the insert arrive.
        auto* aux = dynamic_cast<engine::AuxReturnPlugin*> (insert.track->pluginList[0]);
        ASSERT_NE (aux, nullptr) << n;
        EXPECT_EQ (aux->getBusNumber(), n - 1);
    }
    ASSERT_EQ (s->getModel().lanes.size(), 8u);
    EXPECT_EQ (s->getModel().lanes[7].name, "Track 8");
    EXPECT_EQ (s->getModel().lanes[7].colour.getARGB(), 0xFF6D6DC7u);
    ASSERT_EQ (s->getModel().sequences.size(), 20u);
    EXPECT_EQ (s->getModel().sequences[0].name, "Sequence 1");
    EXPECT_EQ (s->getModel().sequences[19].name, "Sequence 20");
    EXPECT_TRUE (s->getModel().channels.empty());
    EXPECT_DOUBLE_EQ (s->getTempo().getBpm(), 120.0);
    EXPECT_EQ (s->getTempo().getTimeSignatureText(), "4/4");
    EXPECT_FALSE (s->getPlayback().loopEnabled);
    EXPECT_EQ (s->getModel().video.fps, 25.0);
}

// Values outside the bounds are clamped rather than refused: 0 tracks become 1 and 100 become 64,
// a tempo of 10 becomes 20 and 500 becomes 300, and the loudness preset stays within 0 to 4. A
// time signature that makes no sense, 0/4, falls back to 4/4. Bar length is in quarter notes, so
// 7/8 gives 7 * 4 / 8 = 3.5.
TEST_F (SessionTest, NewProjectTakesItsSettingsWithinTheirBounds)
{
    struct Case { int tracks; double tempo; const char* timeSig; int loudness; int lanes; double bpm; const char* sig; int preset; double beatsPerBar; };
    const Case cases[] {
        { 0, 10.0, "4/4", -3, 1, 20.0, "4/4", 0, 4.0 },
        { 100, 500.0, "3/4", 9, 64, 300.0, "3/4", 4, 3.0 },
        { 12, 96.0, "7/8", 2, 12, 96.0, "7/8", 2, 3.5 },
        { 8, 120.0, "0/4", 0, 8, 120.0, "4/4", 0, 4.0 },
    };
    for (const auto& c : cases)
    {
        // The environment's setting callback looks into this map when it is called, so the map
        // must be filled before the Session is made.
        settings = { { "project.tracks", c.tracks }, { "project.tempo", c.tempo }, { "project.timeSig", c.timeSig },
                     { "project.loudness", c.loudness }, { "project.fps", 29.97 }, { "project.loop", true } };
        auto s = newSession();
        EXPECT_EQ ((int) s->getModel().lanes.size(), c.lanes) << c.tracks;
        EXPECT_DOUBLE_EQ (s->getTempo().getBpm(), c.bpm) << c.tempo;
        EXPECT_EQ (s->getTempo().getTimeSignatureText(), c.sig);
        EXPECT_EQ (s->getModel().loudnessPreset, c.preset);
        EXPECT_EQ (s->getModel().video.fps, 29.97);
        EXPECT_TRUE (s->getPlayback().loopEnabled);
        // Applying the settings must count neither as an undo step nor as a change, or an
        // untouched new project could be undone or would ask to be saved.
        EXPECT_TRUE (s->getUndo().getUndoEntries().empty());
        EXPECT_EQ (s->getModel().inserts.size(), 16u);
        EXPECT_FALSE (s->isModified());
        EXPECT_EQ (s->getModel().beatsPerBar, c.beatsPerBar);
    }
}

TEST_F (SessionTest, DemoModeMakesTheOneBarBeat)
{
    // Demo mode is read while the Session is being made; SetUp resets the environment, so the
    // switch does not carry over from another test.
    SessionEnvironment::current().demoMode = true;
    auto s = newSession();

    ASSERT_EQ (s->getModel().sequences.size(), 1u);
    EXPECT_EQ (s->getModel().sequences[0].name, "Drums");
    EXPECT_EQ (s->getModel().lanes[0].name, "Drums");
    ASSERT_EQ (s->getModel().channels.size(), 4u);
    const char* names[] { "Kick", "Snare", "Hat", "Clap" };
    const char* patterns[] { "1000100010001010", "0000100000001000", "1010101010111010", "0000100000001001" };
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_EQ (s->getModel().channels[(size_t) c].name, names[c]);
        EXPECT_TRUE (juce::File (s->getModel().channels[(size_t) c].sample).existsAsFile());
        juce::String steps;
        // Rebuilds each channel's 16 steps as text, so that a failure shows the whole rhythm and
        // not just one wrong step.
        for (int step = 0; step < 16; ++step)
            steps << (s->getModel().isStepSet (c, step) ? "1" : "0");
        EXPECT_EQ (steps, patterns[c]) << names[c];
    }
    ASSERT_EQ (s->getModel().placements.size(), 4u);
    for (int bar = 0; bar < 4; ++bar)
    {
        // One bar of 4/4 is 4 beats, so the four placements start at beats 0, 4, 8 and 12 and
        // follow each other without gaps.
        EXPECT_DOUBLE_EQ (s->getModel().placements[(size_t) bar].start, bar * 4.0);
        EXPECT_DOUBLE_EQ (s->getModel().placements[(size_t) bar].length, 4.0);
    }
    EXPECT_TRUE (s->getPlayback().loopEnabled);
    EXPECT_FALSE (s->isModified());

    // A second demo keeps the user's edited samples.
    auto kick = SessionEnvironment::current().demoSamplesFolder.getChildFile ("Kick.wav");
    kick.replaceWithText ("edited");
    auto again = newSession();
    EXPECT_EQ (kick.loadFileAsString(), "edited");
}

TEST_F (SessionTest, TheGlobalListAndTheAliveToken)
{
    // A weak pointer does not keep the token alive, so it expires as soon as the Session lets go
    // of it. Code that may run later can hold such a pointer to find out whether its Session still
    // exists.
    std::weak_ptr<bool> token;
    {
        auto s = newSession();
        token = s->alive;
        EXPECT_EQ (Session::forEdit (s->getEdit()), s.get());
        EXPECT_NE (std::find (Session::getAllSessions().begin(), Session::getAllSessions().end(), s.get()),
                   Session::getAllSessions().end());
    }
    EXPECT_TRUE (token.expired());
    // Holds only if no other Session is alive in the process, so a Session leaked by an earlier
    // test would show up here.
    EXPECT_TRUE (Session::getAllSessions().empty());
}

TEST_F (SessionTest, AProjectSavedAndOpenedGivesTheSameDocument)
{
    auto s = newSession();
    // The records below refer to tracks by pointer. Those pointers cannot be stored as they are,
    // so the save has to write something from which the opened project can find its own tracks
    // again.
    s->editModel().vcas.push_back ({ "Dialogue", juce::Colour (0xff9a7ad8), { 2, 3 }, true, -3.0f, false, s->editModel().inserts[4].track, 1, {} });
    s->editModel().audioChannels.push_back ({ "Rec", 2, s->editModel().inserts[5].track, {} });
    SessionRecords::AudioItem item;
    item.file = "/media/take.wav";
    item.length = 2.0;
    // The item's entry carries a trailing mark after the id, while the state is stored under the
    // plain id 77. Both forms have to come through the save unchanged.
    item.fx = { "77!" };
    s->editModel().audioItems.push_back (item);
    s->editModel().itemEffectStates["77"] = juce::ValueTree ("PLUGIN").setProperty ("type", "vst", nullptr).setProperty ("id", "77", nullptr);
    s->editModel().markers.push_back ({ 1.0, 3.0, "Scene", juce::Colours::red, {} });
    s->editModel().lanes[2].bus = s->editModel().inserts[7].track;
    s->editModel().controllerLinks.push_back ({ "mix:1:vol", 0, 3, 7, "Fader box", {} });

    const auto first = s->getDocument().buildProjectTree (true);
    auto file = saveToScratch (*s, "round trip.tlv");
    auto opened = open (file);
    ASSERT_TRUE (opened->getLoadError().isEmpty()) << opened->getLoadError();
    EXPECT_EQ (opened->getProjectFile(), file);
    EXPECT_FALSE (opened->isModified());
    const auto second = opened->getDocument().buildProjectTree (true);
    // EDIT is left out of this first comparison because opening may still adjust it; the session's
    // own records must already match exactly.
    EXPECT_EQ (withoutEdit (second), withoutEdit (first));

    // Opening brings the Edit in line with the model once (the unused audio
    // channel's track is made lean, the routing rebuilt); after that the whole
    // document, EDIT included, stays as it is.
    auto reopened = open (saveToScratch (*opened, "round trip 2.tlv"));
    EXPECT_EQ (reopened->getDocument().buildProjectTree (true).toXmlString(), second.toXmlString());
    // The pointers must lead to tracks of the opened Session's own Edit. Comparing them with its
    // own inserts shows that they were resolved anew.
    EXPECT_EQ (opened->getModel().vcas[0].bus, opened->getModel().inserts[4].track);
    EXPECT_EQ (opened->getModel().lanes[2].bus, opened->getModel().inserts[7].track);
}

// The four files fail at different depths: text that does not parse, a wrong root, a project
// without EDIT, and one with the right shape whose channel names a track that its EDIT does not
// have.
TEST_F (SessionTest, AFileThatCannotBeOpenedGivesANewProjectThatSaysWhy)
{
    const std::pair<const char*, juce::String> documents[] {
        { "not xml.tlv", "this is not a project" },
        { "other root.tlv", "<SOMETHING><EDIT/></SOMETHING>" },
        { "no edit.tlv", "<TOLVA_PROJECT/>" },
        { "missing track.tlv", "<TOLVA_PROJECT masterFormat=\"6\" masterDocked=\"1\"><CHANNELS><CHANNEL name=\"x\" track=\"987654\"/>"
                               "</CHANNELS><EDIT/></TOLVA_PROJECT>" },
    };
    for (const auto& [name, text] : documents)
    {
        auto file = scratch.getFile().getChildFile (name);
        file.replaceWithText (text);
        auto s = open (file);
        EXPECT_EQ (s->getLoadError(), "Could not open " + juce::String (name) + ". It is not an Tolva DAW project, or it is damaged.");
        EXPECT_EQ (s->getProjectFile(), juce::File()) << "saving must not overwrite the file that failed";
        EXPECT_EQ (s->getModel().inserts.size(), 16u);
        EXPECT_TRUE (s->getModel().channels.empty());
        // The last file asks for master format 6 and a docked master before its channel fails.
        // Finding 2 and undocked here shows that nothing read from a failed file stays behind in
        // the new project.
        EXPECT_EQ (s->getModel().masterFormat, 2);
        EXPECT_FALSE (s->getWindowLayout().masterDocked);
        EXPECT_FALSE (s->isModified());
        EXPECT_EQ (file.loadFileAsString(), text);
        // The mixer reads the Edit of the new project, not one the failed open made.
        EXPECT_EQ (s->getMixer().getEffectTargetPluginList (0), &s->getEdit().getMasterPluginList());
        EXPECT_EQ (s->getMixer().getInsertTrack (1), s->getModel().inserts[0].track);
        EXPECT_NE (s->getMixer().getMasterLevelMeasurer(), nullptr);
    }
}

// A beat lasts 60 / BPM seconds. Beat 10 lies 2 beats into the 60 BPM stretch, so it is at 4 + 2 *
// 1 = 6 s; beat 16 lies 4 beats into the 240 BPM stretch, at 8 + 4 * 0.25 = 9 s.
TEST_F (SessionTest, TempoLookupsAcrossTempoChanges)
{
    auto s = newSession();
    s->getEdit().tempoSequence.insertTempo (8.0, 60.0, 0.0f);
    s->getEdit().tempoSequence.insertTempo (12.0, 240.0, 0.0f);

    // 120 BPM for 8 beats (4 s), 60 BPM for 4 beats (4 s), then 240 BPM.
    const std::pair<double, double> beatsAndSeconds[] { { 0, 0 }, { 2, 1 }, { 8, 4 }, { 10, 6 }, { 12, 8 }, { 16, 9 } };
    for (auto [beats, seconds] : beatsAndSeconds)
    {
        EXPECT_NEAR (s->getTempo().beatsToTime (beats), seconds, 1e-9) << beats;
        EXPECT_NEAR (s->getTempo().timeToBeats (seconds), beats, 1e-9) << seconds;
    }
    EXPECT_DOUBLE_EQ (s->getTempo().getBpm(), 120.0);
    EXPECT_DOUBLE_EQ (s->getTempo().getBpmAt (2.0), 120.0);
    // The position is in beats, not seconds: beat 9 lies in the 60 BPM stretch from 8 to 12,
    // whereas 9 s would already be in the 240 BPM one.
    EXPECT_DOUBLE_EQ (s->getTempo().getBpmAt (9.0), 60.0);
    EXPECT_DOUBLE_EQ (s->getTempo().getBpmAt (20.0), 240.0);
    // The list holds the changes after the start only; the opening 120 BPM is not among them.
    EXPECT_EQ (s->getTempoChanges(), (std::vector<std::pair<double, double>> { { 8.0, 60.0 }, { 12.0, 240.0 } }));

    // A placement ending at beat 16 ends at 9 s; an item ending later wins.
    s->editModel().placements.push_back ({ 0, 0, 12.0, 0.0, 4.0, false, {} });
    EXPECT_NEAR (s->getProjectLength(), 9.0, 1e-9);
    SessionRecords::AudioItem item;
    // Audio items are placed in seconds while placements are in beats, so this one ends at 8 + 2.5
    // = 10.5 s with no tempo conversion. The project length is the later of the two ends, in
    // seconds.
    item.start = 8.0;
    item.length = 2.5;
    s->editModel().audioItems.push_back (item);
    EXPECT_NEAR (s->getProjectLength(), 10.5, 1e-9);
}

TEST_F (SessionTest, ControllerLinksAndTheirLiveValues)
{
    auto s = newSession();
    auto* volume = s->getModel().inserts[0].track->getVolumePlugin();
    ASSERT_NE (volume, nullptr);

    // A target is spelled as kind, index and parameter. For mix, index 0 is the master and 1 to 16
    // are the inserts, so 17 resolves to nothing, as does a channel in a project that has none.
    // Unknown targets give null instead of failing, and callers have to check for it.
    EXPECT_EQ (s->getAutomation().resolveParameterTarget ("mix:1:vol"), volume->volParam.get());
    EXPECT_EQ (s->getAutomation().resolveParameterTarget ("omni:mix:1:pan"), nullptr) << "omni names a MIDI-control parameter; there is no such channel";
    EXPECT_EQ (s->getAutomation().resolveParameterTarget ("mix:0:vol"), s->getEdit().getMasterVolumePlugin()->volParam.get());
    EXPECT_EQ (s->getAutomation().resolveParameterTarget ("mix:17:vol"), nullptr);
    EXPECT_EQ (s->getAutomation().resolveParameterTarget ("ch:0:vol"), nullptr);
    EXPECT_EQ (s->getAutomation().resolveParameterTarget ("nonsense"), nullptr);

    EXPECT_FALSE (s->getAutomation().findControllerLink ("mix:1:vol").has_value());
    s->editModel().controllerLinks.push_back ({ "mix:1:vol", 0, 1, 7, {}, {} });
    // The lookup returns the parameter's live value in its own unit, not a stored one: the fader
    // at its top position of 1.0 reads as +6 dB.
    volume->volParam->setParameter (1.0f, juce::sendNotificationSync);
    ASSERT_TRUE (s->getAutomation().findControllerLink ("mix:1:vol").has_value());
    EXPECT_NEAR (*s->getAutomation().findControllerLink ("mix:1:vol"), 6.0, 1e-5);

    // The arpeggiators take what the links listen to out of their MIDI.
    const auto cc = [] (int channel, int number) { return juce::MidiMessage::controllerEvent (channel, number, 64); };
    // Kind 2 is pitch bend, for which the controller number has no meaning. Channel 20 does not
    // exist in MIDI and is brought down to 16.
    s->editModel().controllerLinks.push_back ({ "mix:2:pan", 2, 20, 0, {}, {} });
    s->getAutomation().updateControllerTable();
    EXPECT_TRUE (TolvaArpPlugin::isLinkedController (cc (1, 7)));
    EXPECT_TRUE (TolvaArpPlugin::isLinkedController (juce::MidiMessage::pitchWheel (16, 9000))) << "pitch bend, channel clamped to 16";
    EXPECT_FALSE (TolvaArpPlugin::isLinkedController (juce::MidiMessage::pitchWheel (15, 9000)));
    EXPECT_FALSE (TolvaArpPlugin::isLinkedController (cc (1, 8)));
    EXPECT_FALSE (TolvaArpPlugin::isLinkedController (cc (2, 7)));
    // Emptying the list is followed by a rebuild, just like adding to it, since the arpeggiators
    // look at the table and not at the model.
    s->editModel().controllerLinks.clear();
    s->getAutomation().updateControllerTable();
    EXPECT_FALSE (TolvaArpPlugin::isLinkedController (cc (1, 7)));
}

// What a link consumes is withheld from the instruments by the Edit's own
// tables: a link naming an input withholds from that input (and "All MIDI Ins",
// which passes it on), any other from every input; undoing the link gives the
// controller back.
TEST_F (SessionTest, ControllerLinksWithholdTheirControllersFromInstruments)
{
    auto& devices = getEngine().getDeviceManager();
    ASSERT_TRUE (devices.createVirtualMidiDevice ("Link box").isEmpty());
    // Removes the virtual device however the test ends, even when an ASSERT returns early, because
    // the device manager belongs to the engine that the tests share. It is declared before the
    // Session and so destroyed after it, which means the device outlives the Edit that uses it.
    struct RemoveBox { engine::DeviceManager& d; ~RemoveBox() { d.deleteVirtualMidiDevice ("Link box"); } } removeBox { devices };

    auto s = newSession();
    auto& inputs = s->getEdit().getEditInputDevices();
    // The Edit has to take in the new device before it can be asked for that device's instance.
    inputs.update();
    auto box = devices.findMidiInDevice ("Link box");
    ASSERT_NE (box, nullptr);
    auto* boxInstance = inputs.getInstanceFor (*box);
    ASSERT_NE (boxInstance, nullptr);
    auto& editWide = inputs.getWithheldControllers();
    auto& boxOnly = boxInstance->getWithheldControllers();

    struct Case { const char* what; SessionRecords::ControllerLink link; int channel, number; bool editWide, boxOnly; };
    // Only the last link names a device that is present, so only it goes to the box's own table. A
    // link to a missing device is treated like one without a device and withholds from every
    // input.
    const Case cases[] {
        { "any device", { "mix:1:vol", 0, 3, 7, {}, {} }, 3, 7, true, false },
        { "pitch bend", { "mix:2:pan", 2, 5, 0, {}, {} }, 5, engine::WithheldControllers::pitchBend, true, false },
        { "a device not plugged in", { "mix:1:pan", 0, 1, 20, "Gone box", {} }, 1, 20, true, false },
        { "the box", { "mix:3:vol", 1, 16, 74, "Link box", {} }, 16, 74, false, true },
    };
    for (const auto& c : cases)
    {
        const auto before = s->getModel().controllerLinks.size();
        // Taken before the link is added, so that undo returns to a state without it and redo
        // brings it back.
        s->takeUndoSnapshot ({});
        s->editModel().controllerLinks.push_back (c.link);
        s->getAutomation().updateControllerTable();
        EXPECT_EQ (editWide.isWithheld (c.channel, c.number), c.editWide) << c.what;
        EXPECT_EQ (boxOnly.isWithheld (c.channel, c.number), c.boxOnly) << c.what;
        EXPECT_FALSE (editWide.isWithheld (c.channel, c.number == 0 ? 1 : c.number - 1)) << c.what << ": only that controller";

        // No updateControllerTable() follows undo or redo here: both have to bring the tables in
        // line with the restored links by themselves.
        ASSERT_TRUE (s->undo()) << c.what;
        EXPECT_EQ (s->getModel().controllerLinks.size(), before) << c.what;
        EXPECT_FALSE (editWide.isWithheld (c.channel, c.number)) << c.what << " after undo";
        EXPECT_FALSE (boxOnly.isWithheld (c.channel, c.number)) << c.what << " after undo";

        ASSERT_TRUE (s->redo()) << c.what;
        EXPECT_EQ (editWide.isWithheld (c.channel, c.number), c.editWide) << c.what << " after redo";
        EXPECT_EQ (boxOnly.isWithheld (c.channel, c.number), c.boxOnly) << c.what << " after redo";
    }
    // Each case ends on its redo, so the links add up: the loop sees 0, 1, 2 and 3 of them before
    // it adds the next.
    EXPECT_EQ (s->getModel().controllerLinks.size(), std::size (cases));
}

TEST_F (SessionTest, EachSessionKeepsItsOwnBarLength)
{
    auto waltz = newSession();
    waltz->getTempo().setTimeSignature (3, 4);
    auto common = newSession();             // a new project starts in 4/4
    // The file does not exist, so opening it gives a new project in 4/4, made while the 3/4
    // Session is still alive.
    auto opened = open (scratch.getFile().getChildFile ("missing.tlv"));

    struct Case { Session* session; double bar; int steps; };
    // A beat has four steps, so a bar of 3 beats has 12 and one of 4 beats has 16.
    for (auto c : { Case { waltz.get(), 3.0, 12 }, Case { common.get(), 4.0, 16 }, Case { opened.get(), 4.0, 16 } })
    {
        EXPECT_DOUBLE_EQ (c.session->getModel().getSequenceLength (0), c.bar) << c.session->getTempo().getTimeSignatureText();
        EXPECT_EQ (c.session->getModel().getCurrentSequenceSteps(), c.steps) << c.session->getTempo().getTimeSignatureText();
    }

    common->getTempo().setTimeSignature (7, 8);
    EXPECT_DOUBLE_EQ (waltz->getModel().getSequenceLength (0), 3.0) << "another Session's edit leaves this one alone";
    EXPECT_DOUBLE_EQ (common->getModel().getSequenceLength (0), 3.5);
}

// The arpeggiators' table of linked controllers is the program's: it holds the
// links of the Session that rebuilt it last, until that one closes.
TEST_F (SessionTest, TheLinkedControllersAreThoseOfTheSessionThatRebuiltThemLast)
{
    auto a = newSession(), b = newSession();
    a->editModel().controllerLinks.push_back ({ "mix:1:vol", 0, 1, 7, {}, {} });
    b->editModel().controllerLinks.push_back ({ "mix:2:vol", 0, 2, 10, {}, {} });
    a->getAutomation().updateControllerTable();
    // A rebuild replaces the whole table and does not merge: after this call only b's link on
    // channel 2, controller 10 is left. The mixed pair 1/10 in the cases shows that channel and
    // number are matched together.
    b->getAutomation().updateControllerTable();

    const auto cc = [] (int channel, int number) { return juce::MidiMessage::controllerEvent (channel, number, 64); };
    struct Case { int channel, controller; bool linked; };
    for (auto c : { Case { 1, 7, false }, Case { 2, 10, true }, Case { 1, 10, false } })
        EXPECT_EQ (TolvaArpPlugin::isLinkedController (cc (c.channel, c.controller)), c.linked) << c.channel << "/" << c.controller;

    a->getAutomation().updateControllerTable();
    EXPECT_TRUE (TolvaArpPlugin::isLinkedController (cc (1, 7))) << "a rebuilt it last";
    EXPECT_FALSE (TolvaArpPlugin::isLinkedController (cc (2, 10)));
    // b no longer owns the table, since a rebuilt it afterwards, so b's closing must leave it
    // alone. When a closes next, the table goes with it.
    b.reset();
    EXPECT_TRUE (TolvaArpPlugin::isLinkedController (cc (1, 7))) << "closing another project leaves a's links";
    a.reset();
    EXPECT_FALSE (TolvaArpPlugin::isLinkedController (cc (1, 7))) << "a closed project drops nothing";
}

TEST_F (SessionTest, InsertDestinationsFollowVcaBuses)
{
    auto s = newSession();
    auto* insert1 = s->getModel().inserts[0].track;
    auto* insert3 = s->getModel().inserts[2].track;
    auto* bus = s->getModel().inserts[9].track; // stands in for a VCA bus track
    // Cutting the list to nine makes the tenth insert's track unknown as an insert while it stays
    // in the Edit, so the mixer can only recognise it as the VCA's bus.
    s->editModel().inserts.resize (9);
    s->editModel().vcas.push_back ({ "V", {}, { 1 }, true, 0.0f, false, bus, 3, {} });

    insert1->getOutput().setOutputToTrack (bus);
    bus->getOutput().setOutputToTrack (insert3);
    // The bus is looked through: insert 1 feeds the bus, the bus feeds insert 3, and the answer is
    // 3, not the bus.
    EXPECT_EQ (s->getMixer().getInsertDestination (1), 3);
    EXPECT_EQ (s->getMixer().getVcaBusMemberCount (0), 1);
    // Effect targets from 1000 up are VCA buses, 1000 being vcas[0]. With one VCA in the model,
    // 1001 has no plug-in list.
    EXPECT_EQ (s->getMixer().getEffectTargetPluginList (1000), &bus->pluginList);
    EXPECT_EQ (s->getMixer().getEffectTargetPluginList (1001), nullptr);

    insert1->getOutput().setOutputToNone();
    // -1 means that the insert goes nowhere, while 0 is the master. The master itself and numbers
    // without an insert also answer 0, so a 0 does not prove that the insert exists.
    EXPECT_EQ (s->getMixer().getInsertDestination (1), -1);
    EXPECT_EQ (s->getMixer().getInsertDestination (2), 0);
    EXPECT_EQ (s->getMixer().getInsertDestination (0), 0);
    EXPECT_EQ (s->getMixer().getInsertDestination (99), 0);

    s->editModel().vcas[0].bus = nullptr;
    EXPECT_EQ (s->getMixer().getEffectTargetPluginList (1000), nullptr);
    EXPECT_EQ (s->getMixer().getEffectTargetPluginList (0), &s->getEdit().getMasterPluginList());
}

TEST_F (SessionTest, AutosaveCopyLeavesTheProjectAsItWas)
{
    auto s = newSession();
    s->setModified (true);
    auto target = scratch.getFile().getChildFile ("autosave.tlv");
    EXPECT_EQ (s->getDocument().writeAutosaveCopy (target), "");
    // An autosave is a copy on the side: the project must stay modified and keep having no file of
    // its own, or the user would not be asked to save and a later save could go to the autosave.
    EXPECT_TRUE (s->isModified());
    EXPECT_EQ (s->getProjectFile(), juce::File());
    auto tree = juce::ValueTree::fromXml (target.loadFileAsString());
    EXPECT_TRUE (ProjectFile::isLoadable (tree));
    // Tells an autosave apart from an ordinary project file and names the project it was made
    // from.
    EXPECT_TRUE (tree.hasProperty ("originalFile"));
    EXPECT_FALSE (target.getSiblingFile ("autosave.tlv.saving").exists());

    // The parent folder does not exist, so the write has to fail. An empty result means success
    // and any other text is the error; in neither case may a file ending in .saving stay behind.
    auto unwritable = scratch.getFile().getChildFile ("no such folder").getChildFile ("x.tlv");
    EXPECT_EQ (s->getDocument().writeAutosaveCopy (unwritable), "Could not write " + unwritable.getFullPathName());
    EXPECT_FALSE (unwritable.getSiblingFile ("x.tlv.saving").exists());
}

TEST_F (SessionTest, MetronomeAndVideoTimecode)
{
    settings = { { "metronome.gain", 0.6 } };
    auto s = newSession();
    EXPECT_NEAR (s->getMetronomeDb(), 20.0 * std::log10 (0.6), 1e-4);
    // 0.0005 would be about -66 dB, but the reading stops at -60, which also keeps very small
    // gains from running towards minus infinity.
    s->getEdit().setClickTrackVolume (0.0005f);
    EXPECT_EQ (s->getMetronomeDb(), -60.0f);

    using Type = engine::Edit::TimecodeType;
    // Rates that the Edit has no format for go to a related one: 23.976 counts as 24 and 29.97 as
    // 30, while 50 and 60 use half their rate, 25 and 30.
    const std::pair<double, Type> rates[] { { 23.976, Type::fps24 }, { 25.0, Type::fps25 }, { 29.97, Type::fps30 },
                                            { 50.0, Type::fps25 }, { 49.5, Type::fps25 }, { 60.0, Type::fps30 } };
    for (auto [fps, type] : rates)
    {
        s->editModel().video.fps = fps;
        s->editModel().video.startTimecode = 3600.0;
        s->applyVideoTimecode();
        EXPECT_EQ (s->getEdit().getTimecodeFormat(), type) << fps;
        EXPECT_DOUBLE_EQ (s->getEdit().getTimecodeOffset(), 3600.0);
    }
}

// The level falls as exp (-ms / 250): after 250 ms 0.8 has become about 0.294, and after 1500 ms
// about 0.002. By 1600 ms it is exactly 0, so the light does go out in the end. A held key does
// not fade, however long it lasts.
TEST_F (SessionTest, MidiActivityFadesAfterTheLastNote)
{
    struct Case { bool held; double elapsedMs; float expected; };
    for (auto c : { Case { false, 0.0, 0.8f }, Case { false, 250.0, 0.8f * std::exp (-1.0f) },
                    Case { false, 1500.0, 0.8f * std::exp (-6.0f) }, Case { false, 1600.0, 0.0f },
                    Case { true, 1600.0, 0.8f }, Case { true, 1.0e7, 0.8f } })
        EXPECT_NEAR (SessionMidiLearn::fadedActivityLevel (c.held, 0.8f, c.elapsedMs), c.expected, 1e-6f)
            << c.elapsedMs << " ms, held " << c.held;
}

TEST_F (SessionTest, MidiActivityFollowsWhatTheInputsPlay)
{
    auto s = newSession();
    EXPECT_EQ (s->getMidiActivityLevel(), 0.0f) << "nothing played yet";
    auto& input = s->getMidiLearn();
    input.noteMidiInputActivity (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_FLOAT_EQ (s->getMidiActivityLevel(), 100.0f / 127.0f) << "a held key keeps the light at its velocity";
    input.noteMidiInputActivity (juce::MidiMessage::noteOff (1, 60));
    // Real time passes between the calls once the key is up, so only an upper bound can be
    // checked.
    EXPECT_LE (s->getMidiActivityLevel(), 100.0f / 127.0f);
    input.noteMidiInputActivity (juce::MidiMessage::controllerEvent (1, 1, 90));
    // The controller's 90 / 127 = 0.709 replaces the note's higher 0.787, so the latest message
    // counts and not the strongest. The tolerance of 0.02 leaves room for the fading between the
    // two calls.
    EXPECT_NEAR (s->getMidiActivityLevel(), 90.0f / 127.0f, 0.02f) << "a controller lights it by its value";
}

// Queries about things that do not exist answer with neutral values, so that callers can ask
// without checking first: 0 dB and centre pan for a missing insert, an empty list of sends, a mix
// of 1 for no plug-in, and null where a plug-in was wanted.
TEST_F (SessionTest, MixerAccessorsOutOfRange)
{
    auto s = newSession();
    EXPECT_EQ (s->getMixer().getInsertVolumeDb (17), 0.0f);
    EXPECT_EQ (s->getMixer().getInsertPan (17), 0.0f);
    EXPECT_TRUE (s->getMixer().getInsertSends (0).empty());
    EXPECT_TRUE (s->getMixer().getInsertSends (17).empty());
    EXPECT_EQ (s->getMixer().getInsertForPlugin (nullptr), -1);
    // The result is the insert's number, counted from 1, so a plug-in of inserts[3] gives 4.
    EXPECT_EQ (s->getMixer().getInsertForPlugin (s->getModel().inserts[3].track->pluginList[0]), 4);
    EXPECT_EQ (s->getMixer().getInsertEffectiveFormat (0), 2);
    EXPECT_EQ (s->getMixer().getInsertEffectiveFormat (40), 2);
    EXPECT_EQ (s->getChannels().getArpPlugin (5), nullptr);
    EXPECT_EQ (s->getSamplerPlugin (-1), nullptr);
    EXPECT_EQ (s->findInstrumentPlugin (0), nullptr);
    EXPECT_EQ (s->getMixer().getLoudnessInsertPlugin(), nullptr);
    EXPECT_TRUE (s->getMixer().getEffects (0).empty());
    EXPECT_EQ (MixerQueries::getEffectMix (nullptr), 1.0f);
    EXPECT_FALSE (s->hasVideoSound());
    s->editModel().video.volume = -7.0;
    EXPECT_EQ (s->getVideoSoundVolumeDb(), -7.0f);
    EXPECT_NE (s->getMixer().getMasterLevelMeasurer(), nullptr);
}

namespace
{
    // Loads a project with loadAsync and waits for its callback, at most 500 rounds of 10 ms,
    // about 5 s. It reports whether a handle was returned and checks that the callback came once.
    std::unique_ptr<Session> loadInTheBackground (engine::Engine& e, const juce::File& file, bool& handleWasEmpty)
    {
        std::unique_ptr<Session> result;
        int calls = 0;
        // The callback writes to these locals by reference. They are declared before the handle
        // and so outlive it, and the handle is kept until the wait is over.
        auto handle = Session::loadAsync (e, file, [&] (std::unique_ptr<Session> s) { result = std::move (s); ++calls; });
        handleWasEmpty = handle == nullptr;
        // The message loop has to run here so that a result sent through it can arrive. If the
        // callback has already come, the loop is skipped.
        for (int i = 0; i < 500 && calls == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (calls, 1);
        return result;
    }
}

TEST_F (SessionTest, LoadingInTheBackgroundGivesTheSameProject)
{
    auto s = newSession();
    s->editModel().markers.push_back ({ 2.0, -1.0, "Hit", {}, {} });
    auto file = saveToScratch (*s, "background.tlv");
    // The expected text comes from opening the file in the usual way, not from the Session that
    // saved it, because opening itself adjusts the Edit once.
    const auto expected = open (file)->getDocument().buildProjectTree (true).toXmlString();

    bool handleWasEmpty = true;
    auto loaded = loadInTheBackground (getEngine(), file, handleWasEmpty);
    EXPECT_FALSE (handleWasEmpty);
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loaded->getLoadError().isEmpty());
    EXPECT_EQ (loaded->getProjectFile(), file);
    EXPECT_EQ (loaded->getDocument().buildProjectTree (true).toXmlString(), expected);

    auto bad = scratch.getFile().getChildFile ("bad.tlv");
    bad.replaceWithText ("<nope/>");
    auto failed = loadInTheBackground (getEngine(), bad, handleWasEmpty);
    // A file that cannot be loaded gives no handle, but the callback still delivers a Session: a
    // new project that carries the error text.
    EXPECT_TRUE (handleWasEmpty);
    ASSERT_NE (failed, nullptr);
    EXPECT_TRUE (failed->getLoadError().startsWith ("Could not open bad.tlv."));
}

TEST_F (SessionTest, PresetAndRecordingFoldersFollowTheRememberedFolders)
{
    const auto projects = scratch.getFile().getChildFile ("Projects");
    // The path is captured by value, so the callback does not depend on this test's local while it
    // stays in the environment.
    SessionEnvironment::current().rememberedFolder = [projects] (const juce::String& key, const juce::File& def)
    {
        return key == "projects" ? projects : def;
    };
    EXPECT_EQ (Session::getPresetsFolder(), projects.getChildFile ("Presets"));
    // Asking for the presets folder also creates it.
    EXPECT_TRUE (projects.getChildFile ("Presets").isDirectory());

    auto s = newSession();
    EXPECT_EQ (s->getRecordingFolder(), projects.getChildFile ("Recordings"));
    s->setProjectFile (scratch.getFile().getChildFile ("Song").getChildFile ("Song.tlv"));
    // Having a project file is not enough to move the recordings; they go beside the project only
    // once ownFolder is set as well.
    EXPECT_EQ (s->getRecordingFolder(), projects.getChildFile ("Recordings"));
    s->editModel().ownFolder = true;
    EXPECT_EQ (s->getRecordingFolder(), scratch.getFile().getChildFile ("Song").getChildFile ("Audio").getChildFile ("Recordings"));
}

// The walk follows at most four outputs. Three buses need four hops, insert 1 to the first, two
// between them and one to insert 3, and give 3; a fourth bus needs a fifth hop, and the answer
// falls back to 0, the master. The limit also ends the walk if buses feed each other in a circle.
TEST_F (SessionTest, InsertDestinationGivesUpAfterFourHops)
{
    auto s = newSession();
    // Tracks of inserts 10..16 stand in for VCA buses once the inserts list is cut to 9.
    std::vector<engine::AudioTrack*> buses;
    for (size_t i = 9; i < 16; ++i)
        buses.push_back (s->getModel().inserts[i].track);
    auto* insert1 = s->getModel().inserts[0].track;
    auto* insert3 = s->getModel().inserts[2].track;
    s->editModel().inserts.resize (9);
    for (auto* bus : buses)
        s->editModel().vcas.push_back ({ "V", {}, {}, true, 0.0f, false, bus, 0, {} });

    // Links the first buses in a row and sends the last one to insert 3. A longer chain can be
    // laid over a shorter one, because each output is set again.
    auto chain = [&] (int busesInChain)
    {
        insert1->getOutput().setOutputToTrack (buses[0]);
        for (int i = 0; i + 1 < busesInChain; ++i)
            buses[(size_t) i]->getOutput().setOutputToTrack (buses[(size_t) i + 1]);
        buses[(size_t) busesInChain - 1]->getOutput().setOutputToTrack (insert3);
    };
    chain (3);
    EXPECT_EQ (s->getMixer().getInsertDestination (1), 3);
    chain (4);
    EXPECT_EQ (s->getMixer().getInsertDestination (1), 0);
}

TEST_F (SessionTest, MonitorDevicesArePaddedAndWrittenBack)
{
    auto s = newSession();
    auto tree = s->getDocument().buildProjectTree (true);
    tree.setProperty ("monitorDevices", "Speakers", nullptr);
    auto file = scratch.getFile().getChildFile ("monitors.tlv");
    file.replaceWithText (tree.toXmlString());
    auto opened = open (file);
    // The list is filled up with empty names to three entries, and those are kept when it is
    // written: joined by |, one name gives two trailing separators.
    EXPECT_EQ (opened->getModel().monitorDevices, (juce::StringArray { "Speakers", "", "" }));
    EXPECT_EQ (opened->getDocument().buildProjectTree (true).getProperty ("monitorDevices").toString(), "Speakers||");
}

TEST_F (SessionTest, ItemEffectsAreMadeFromTheirStoredStateWhenNeeded)
{
    auto s = newSession();
    auto state = engine::VolumeAndPanPlugin::create();
    state.setProperty ("id", "9001", nullptr);
    state.setProperty ("volume", 0.5, nullptr);
    s->editModel().itemEffectStates["9001"] = state;
    s->editModel().audioChannels.push_back ({ "a", 0, s->editModel().inserts[0].track, {} });
    SessionRecords::AudioItem item;
    item.fx = { "9001" };
    s->editModel().audioItems.push_back (item);

    EXPECT_EQ (s->getItems().getItemEffectPlugin ("404"), nullptr);
    // The first request builds the plug-in from its stored state and later ones return that same
    // instance. A second instance would split the state between the one that plays and the one
    // being edited. An id without a stored state gives null.
    auto* effect = dynamic_cast<engine::VolumeAndPanPlugin*> (s->getItems().getItemEffectPlugin ("9001"));
    ASSERT_NE (effect, nullptr);
    EXPECT_EQ (s->getItems().getItemEffectPlugin ("9001"), effect);
    EXPECT_EQ (s->getAutomation().resolveParameterTarget ("item:9001:volume"), effect->volParam.get());

    // The document holds the live effect's present state.
    effect->setVolumeDb (-12.0f);
    // The stored state still said 0.5 when the live effect was turned to -12 dB. Reading -12 back
    // from the document shows that it was written from the plug-in, not from the old state.
    auto fx = s->getDocument().buildProjectTree (false).getChildWithName ("ITEMFX");
    ASSERT_EQ (fx.getNumChildren(), 1);
    EXPECT_NEAR (engine::volumeFaderPositionToDB ((float) fx.getChild (0).getProperty ("volume")), -12.0f, 0.01f);
}
