// The Tracks panel's menus through their build and run functions (the audio,
// lane, input and marker menus, the value dialogs), and drops of a WAV, a MIDI
// file and a text file, driven as the mouse tests drive the panel.

#include "TracksMouseTesting.h"

namespace
{
// Menu entries are checked by id. Id 2 is the glue entry, 3 the properties, 4 the delete, and 103
// a fade-in shape. The first argument of the run function is the item the menu was opened on, and
// the second is the id chosen.
TEST_F (TracksMouseTest, TheAudioMenuNamesTheGlueCountAndGreysWhatCannotBeDone)
{
    item (0, 0.0, 4.0);
    item (0, 4.0, 4.0);
    // item() hands back the new record, so the flag goes straight onto item 2, the one piece on
    // lane 1. Items 0 and 1 lie end to end on lane 0, which the ripple check below needs.
    item (1, 0.0, 4.0).video = true;
    panel->selectedItems = { 0, 1, 2 };
    auto& mouse = panel->getMouse();
    std::map<int, bool> enabled;
    EXPECT_TRUE (menuTexts (mouse.buildAudioMenu (1), &enabled).contains ("Consolidate (glue 3 items)"));
    EXPECT_TRUE (enabled[2]) << "three items share the channel";
    EXPECT_TRUE (enabled[3]);
    // menuTexts writes into the same map without clearing it. Id 3 was true after the first menu,
    // so false here must have been written by the menu of the video piece and cannot come from a
    // missing entry.
    menuTexts (mouse.buildAudioMenu (2), &enabled);
    EXPECT_FALSE (enabled[3]) << "no properties for a piece of video";
    panel->selectedItems.clear();
    EXPECT_TRUE (menuTexts (mouse.buildAudioMenu (1)).contains ("Consolidate"));

    // Delete with ripple closes the gap, in one step, and leaves no stale selection.
    panel->setRippleMode (1);
    // The video mark comes off before the delete. The selection names item 2 while the menu is run
    // on item 0, so the two disagree on purpose.
    session->editModel().audioItems[2].video = false;
    panel->selectedItems = { 2 };
    mouse.runAudioMenu (0, 4);
    // Item 0 (beats 0 to 4) goes and item 1 slides from beat 4 to 0 on lane 0. The piece on lane 1
    // keeps its place, although it was the selected one. The selection must be emptied afterwards,
    // since index 2 no longer names a record.
    EXPECT_EQ (items(), (std::vector<Placed> { { 0, 0.0, 4.0 }, { 1, 0.0, 4.0 } }));
    EXPECT_EQ (undoSteps(), 1u);
    EXPECT_TRUE (panel->selectedItems.empty());
    // Id 0 is what a JUCE menu gives when it is closed without a choice, and item 7 does not
    // exist. Neither call may change the two items that are left.
    mouse.runAudioMenu (0, 0);
    mouse.runAudioMenu (7, 4);
    EXPECT_EQ (items().size(), 2u);

    // The fade shape is the id less 100, so 103 stores 3. It lands on the item that slid into
    // index 0.
    mouse.runAudioMenu (0, 103);
    EXPECT_EQ (session->getModel().audioItems[0].fadeInType, 3);
}

// The lane menu speaks for the whole selection when it is opened on a selected lane, and for one
// lane otherwise. In runLaneMenu the arguments are the lane, the entry id and an index into the
// palette, with -1 where no colour is meant.
TEST_F (TracksMouseTest, TheLaneMenuRemovesAndColoursTheSelectedLanesInOneStep)
{
    auto& mouse = panel->getMouse();
    panel->selectedLanes = { 0, 2 };
    const auto texts = menuTexts (mouse.buildLaneMenu (2, std::make_shared<int> (-1)));
    EXPECT_TRUE (texts.contains ("Remove 2 tracks"));
    EXPECT_TRUE (texts.contains ("Colour (2 tracks)"));
    // Lane 1 lies outside the selection { 0, 2 }, so its menu offers to remove that lane alone.
    EXPECT_TRUE (menuTexts (mouse.buildLaneMenu (1, std::make_shared<int> (-1))).contains ("Remove track"));

    // Steps are counted against this value, so the test does not depend on what the set-up left in
    // the history. Two lanes coloured must add one step.
    const auto before = undoSteps();
    mouse.runLaneMenu (2, 2, 5);
    const auto colour = SessionInserts::getPalette()[5];
    EXPECT_EQ (session->getModel().lanes[0].colour, colour);
    EXPECT_EQ (session->getModel().lanes[2].colour, colour);
    EXPECT_NE (session->getModel().lanes[1].colour, colour);
    EXPECT_EQ (undoSteps(), before + 1);

    prepare (*session, 1);
    // The selection still names lanes 0 and 2, and after the new set-up lane 2 is gone. It has to
    // be emptied before a menu is built for the single lane.
    panel->selectedLanes.clear();
    std::map<int, bool> enabled;
    menuTexts (mouse.buildLaneMenu (0, std::make_shared<int> (-1)), &enabled);
    EXPECT_FALSE (enabled[5]) << "the last lane stays";
    // The entry is greyed, yet the run function is called with it all the same. It has to refuse
    // by itself, because it does not go through the menu's enabled state.
    mouse.runLaneMenu (0, 5, -1);
    EXPECT_EQ (panel->getNumLanes(), 1);
}

TEST_F (TracksMouseTest, TheInputMenuTicksTheSourceAndSwitchesBetweenSoundAndDevices)
{
    auto& mouse = panel->getMouse();
    auto& lane = session->editModel().lanes[1];
    const juce::StringArray outputs { "Speakers", "Headphones" };

    // The lane's source is one string. Empty means the input device, "default" the desktop's
    // sound, and anything else the name of an output.
    lane.systemSound = "default";
    std::map<int, bool> ticked;
    const auto menu = mouse.buildInputMenu (1, outputs);
    // menuTexts reports the enabled state but not the ticks, so the menu is walked here by hand.
    // The true makes the iterator enter submenus as well.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        ticked[it.getItem().itemID] = it.getItem().isTicked;
    // 2002 is the desktop entry, and the outputs follow from 2100 by their index in the list.
    // "Headphones" has index 1 and so id 2101.
    EXPECT_TRUE (ticked[2002]);
    EXPECT_FALSE (ticked[2101]);
    // Where the program cannot leave itself out, the menu says so instead of offering it.
    EXPECT_EQ (ticked.count (2001), 0u);
    std::map<int, bool> enabled;
    const auto texts = menuTexts (menu, &enabled);
    EXPECT_TRUE (texts.contains ("Without Tolva's own sound: not on this system (the sound server records Tolva too)")) << texts.joinIntoString ("\n");
    // The count is asserted first because operator[] would insert a false entry for a missing id,
    // and the check below would then pass without any note in the menu.
    ASSERT_EQ (enabled.count (-2), 1u);
    EXPECT_FALSE (enabled[-2]) << "a note, not a choice";
    // The answer is read while a menu is being built, so a new menu is built after setting it. It
    // is put back to empty afterwards so that the later menus are built as the first one was.
    mouse.canLeaveOwnSoundOut = [] { return true; };
    EXPECT_TRUE (menuTexts (mouse.buildInputMenu (1, outputs)).contains ("Desktop audio, without Tolva's own"));
    mouse.canLeaveOwnSoundOut = nullptr;
    EXPECT_EQ (ticked.count (1001), 0u) << "no monitoring while recording the system's sound";

    // The id is turned back into a name through the list passed in, here index 1. Building and
    // running must therefore be given the same outputs in the same order.
    mouse.runInputMenu (1, 2101, outputs);
    EXPECT_EQ (lane.systemSound, "Headphones");
    mouse.runInputMenu (1, 1, outputs);
    EXPECT_TRUE (lane.systemSound.isEmpty()) << "a device entry goes back to the device";
    EXPECT_TRUE (menuTexts (mouse.buildInputMenu (1, outputs)).contains ("Hear the input (monitoring)"));
    // Monitoring ids count up from 1001, so 1002 stores 1. With lane 7, which does not exist, id
    // 1003 must leave lane 1 at that value.
    mouse.runInputMenu (1, 1002, outputs);
    EXPECT_EQ (lane.monitor, 1);
    mouse.runInputMenu (7, 1003, outputs);
    EXPECT_EQ (lane.monitor, 1);
}

// An input pair the device has switched off keeps its slot (the lanes keep
// their indices) but is not offered as an entry with no name.
TEST_F (TracksMouseTest, TheInputMenuOffersOnlyTheInputsTheDeviceHasOn)
{
    auto& devices = session->engine.getDeviceManager();
    // The device calls report an error as text, so an empty string is success.
    ASSERT_EQ (devices.setDeviceType ("Null"), juce::String());
    ASSERT_NE (devices.deviceManager.getCurrentAudioDevice(), nullptr);

    auto setup = devices.deviceManager.getAudioDeviceSetup();
    // JUCE ignores the channel mask while the default channels are in use. Without this line the
    // cleared mask below would have no effect and the inputs would stay on.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    ASSERT_EQ (devices.setAudioDeviceSetup (setup), juce::String());
    // The slot is still counted but its pointer is null. Code that walks the inputs by index has
    // to test each one before asking for its name.
    ASSERT_GE (devices.getNumWaveInputDevices(), 1);
    ASSERT_EQ (devices.getWaveInputDevice (0), nullptr) << "the switched-off pair's slot";

    const auto texts = menuTexts (panel->getMouse().buildInputMenu (1, {}));
    for (const auto& text : texts)
        EXPECT_FALSE (text.trim().startsWith ("(")) << "an entry without a name: \"" << text << "\"";
    EXPECT_TRUE (texts.contains ("No inputs - open Settings > Audio")) << texts.joinIntoString ("\n");

    devices.closeAudioDevice();
}

// Typed volumes are trimmed, read without regard to case and held within -100 to 6 dB. A tempo out
// of range is refused and the old one kept.
TEST_F (TracksMouseTest, TheValueDialogsReadWhatIsTyped)
{
    auto& mouse = panel->getMouse();
    mouse.applyVolumeText (0, " -INF ");
    EXPECT_FLOAT_EQ (session->getMixer().getInsertVolumeDb (0), -100.0f);
    mouse.applyVolumeText (0, "12");
    EXPECT_FLOAT_EQ (session->getMixer().getInsertVolumeDb (0), 6.0f);

    session->getTempo().addTempoChange (8.0, 100.0);
    const auto changes = session->getTempoChanges();
    ASSERT_FALSE (changes.empty());
    const int last = (int) changes.size() - 1;
    // 500 is not brought down to the highest tempo allowed: the change keeps exactly the value it
    // had. The next entry, 140, shows that the same change does accept a tempo in range.
    mouse.applyTempoText (last, "500");
    EXPECT_DOUBLE_EQ (session->getTempoChanges()[(size_t) last].second, changes[(size_t) last].second);
    mouse.applyTempoText (last, "140");
    EXPECT_NEAR (session->getTempoChanges()[(size_t) last].second, 140.0, 1.0e-6);
    EXPECT_EQ (tracks::TracksMouse::formatBarNumber (3.0), "3");
    EXPECT_EQ (tracks::TracksMouse::formatBarNumber (3.5), "3.5");
}

// The run function takes the marker's index (-1 for an empty place), the entry id, a palette index
// and a time in seconds.
TEST_F (TracksMouseTest, TheMarkerMenuAddsARegionOfFourBarsOrTheLoop)
{
    auto& mouse = panel->getMouse();
    session->getTempo().setTimeSignature (3, 4);
    EXPECT_TRUE (menuTexts (mouse.buildMarkerMenu (-1, std::make_shared<int> (-1))).contains ("Add region (4 bars from here)"));
    mouse.runMarkerMenu (-1, 3, -1, 1.0);
    ASSERT_EQ (session->getModel().markers.size(), 1u);
    const auto& m = session->getModel().markers[0];
    // Markers are kept in seconds, so both ends are turned into beats first. Four bars of 3/4 are
    // 4 x 3 = 12 beats, where a fixed four beats a bar would give 16.
    EXPECT_NEAR (session->getTempo().timeToBeats (m.end) - session->getTempo().timeToBeats (m.start), 12.0, 1.0e-6);

    // With a loop range set, the same empty place offers the loop in the entry's text.
    session->getTransport().setLoopRange (0.0, 8.0);
    EXPECT_TRUE (menuTexts (mouse.buildMarkerMenu (-1, std::make_shared<int> (-1))).contains ("Add region from the loop"));
    mouse.runMarkerMenu (0, 6, 2, 0.0);
    EXPECT_EQ (session->getModel().markers[0].colour, SessionInserts::getPalette()[2]);
    // Id 3 added a region when the index was -1. With index 5 and one marker in the list, it must
    // add nothing.
    mouse.runMarkerMenu (5, 3, -1, 0.0);
    EXPECT_EQ (session->getModel().markers.size(), 1u) << "an index that names nothing does nothing";
}

//==============================================================================
juce::File writeMidi (const juce::File& file)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    // At 480 ticks a quarter note, the note lasts exactly one beat. It is the file's single note,
    // which the drop test counts on.
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0);
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (track);
    // A JUCE file stream opens an existing file at its end, so an old file of this name has to go
    // first or the new data would follow the old.
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}

TEST_F (TracksMouseTest, DroppedWavsLineUpAMidiFileGoesToTheChannelAndATextFileIsNamed)
{
    juce::StringArray messages;
    panel->getMouse().showMessage = [&] (const juce::String&, const juce::String& text) { messages.add (text); };
    // The second name ends in capitals to show that the extension is matched without regard to
    // case.
    const auto a = writeWav ("a.wav", 1.0), b = writeWav ("b.WAV", 2.0);
    const auto text = store.folder.getChildFile ("notes.txt");
    text.replaceWithText ("hello");

    panel->filesDropped ({ a.getFullPathName(), text.getFullPathName(), b.getFullPathName() },
                         (int) xOf (8.0), (int) yOf (2));
    // The text file between the two sounds leaves no gap. At half a second a beat, the 1 s file
    // fills beats 8 to 10, and the 2 s file starts at 10 and is 4 beats long.
    EXPECT_EQ (items(), (std::vector<Placed> { { 2, 8.0, 2.0 }, { 2, 10.0, 4.0 } }));
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains ("notes.txt"));

    messages.clear();
    panel->filesDropped ({ text.getFullPathName() }, (int) xOf (0.0), (int) yOf (0));
    EXPECT_EQ (items().size(), 2u);
    EXPECT_EQ (messages.size(), 1);
    // The panel takes an interest even in files it cannot place. If it declined, JUCE would not
    // deliver the drop and the user would get no message.
    EXPECT_TRUE (panel->isInterestedInFileDrag ({ text.getFullPathName() }));
    panel->fileDragMove ({ text.getFullPathName() }, 300, (int) yOf (1));
    EXPECT_EQ (panel->getMouse().dropLane, -1) << "nothing to place lights no lane";
    panel->fileDragMove ({ a.getFullPathName() }, 300, (int) yOf (1));
    EXPECT_EQ (panel->getMouse().dropLane, 1);
    panel->fileDragExit ({});
    EXPECT_EQ (panel->getMouse().dropLane, -1);

    // A MIDI file: its notes go into the current channel's pattern.
    messages.clear();
    const auto mid = writeMidi (store.folder.getChildFile ("riff.mid"));
    auto& model = session->editModel();
    if (model.channels.empty())
    {
        panel->filesDropped ({ mid.getFullPathName() }, (int) xOf (0.0), (int) yOf (0));
        EXPECT_EQ (messages.size(), 1) << "no channel: said so";
    }
    else
    {
        // Notes go to the selected channel of the current sequence.
        const int channel = session->getSelection().selectedChannel;
        auto count = [&]
        {
            // The sequence is looked up again on each call, so the count after the drop is not
            // taken from an older state. A channel beyond the end of the note lists counts as
            // having no notes.
            const auto& seq = model.sequences[(size_t) model.currentSequence];
            return channel < (int) seq.notes.size() ? seq.notes[(size_t) channel].size() : (size_t) 0;
        };
        const auto before = count();
        panel->filesDropped ({ mid.getFullPathName() }, (int) xOf (0.0), (int) yOf (0));
        EXPECT_EQ (count(), before + 1);
        EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("\n");
    }

    // Drags inside the program: audio files only, plug-ins go elsewhere.
    auto& mouse = panel->getMouse();
    // These drags are told apart by the text before the colon, so no source component is needed. A
    // file drag carries its path after it, and the extension decides.
    auto drag = [&] (const juce::String& description) { return juce::DragAndDropTarget::SourceDetails (description, nullptr, {}); };
    EXPECT_TRUE (mouse.isInterestedInDrag (drag ("tolva-file:" + a.getFullPathName())));
    EXPECT_FALSE (mouse.isInterestedInDrag (drag ("tolva-file:" + text.getFullPathName())));
    EXPECT_FALSE (mouse.isInterestedInDrag (drag ("tolva-plugin:something")));
    EXPECT_FALSE (mouse.isInterestedInDrag (drag ("tolva-browser")));   // no tree to read it from
}

// The marker gives the history one step before the drop. Two undos must then take back first the
// whole drop and then the marker, and two redos must bring them back in the opposite order.
TEST_F (TracksMouseTest, ADropIsOneUndoStepAndKeepsTheStepsBeforeIt)
{
    session->getMarkers().addMarker (1.0, "Before");
    ASSERT_TRUE (session->canUndo());
    const auto channelsBefore = session->getModel().audioChannels.size();
    const auto a = writeWav ("a.wav", 1.0), b = writeWav ("b.wav", 2.0);

    panel->filesDropped ({ a.getFullPathName(), b.getFullPathName() }, (int) xOf (8.0), (int) yOf (2));
    const std::vector<Placed> dropped { { 2, 8.0, 2.0 }, { 2, 10.0, 4.0 } };
    ASSERT_EQ (items(), dropped);
    // Counts the clips in the engine, not the item records, so the test also sees whether undo and
    // redo carry through to playback. Audio channels without a track add nothing.
    auto clipsOnItemTracks = [this]
    {
        int n = 0;
        for (const auto& c : session->getModel().audioChannels)
            n += c.track != nullptr ? c.track->getNumClips() : 0;
        return n;
    };
    EXPECT_EQ (clipsOnItemTracks(), 2);

    // One undo takes both files and their audio channels away, the marker stays.
    ASSERT_TRUE (session->undo());
    EXPECT_TRUE (items().empty());
    EXPECT_EQ (session->getModel().audioChannels.size(), channelsBefore);
    EXPECT_EQ (clipsOnItemTracks(), 0);
    ASSERT_EQ (session->getModel().markers.size(), 1u);

    // The step before the drop is still there to undo.
    ASSERT_TRUE (session->undo());
    EXPECT_TRUE (session->getModel().markers.empty());

    ASSERT_TRUE (session->redo());
    ASSERT_TRUE (session->redo());
    EXPECT_EQ (items(), dropped);
    // Each dropped file gets an audio channel of its own, so two files add two.
    EXPECT_EQ (session->getModel().audioChannels.size(), channelsBefore + 2);
    EXPECT_EQ (clipsOnItemTracks(), 2) << "the items play again after the redo";
    EXPECT_EQ (session->getModel().markers.size(), 1u);
}

TEST_F (TracksMouseTest, ADropOnTheVideoLaneImportsNothing)
{
    session->editModel().lanes[1].video = true;
    juce::StringArray messages;
    panel->getMouse().showMessage = [&] (const juce::String&, const juce::String& text) { messages.add (text); };
    panel->filesDropped ({ writeWav ("v.wav", 1.0).getFullPathName() }, (int) xOf (0.0), (int) yOf (1));
    EXPECT_TRUE (items().empty());
    // The refusal must be told to the user once, as for a file of the wrong kind.
    EXPECT_EQ (messages.size(), 1);
}
} // namespace
