// A full Edit saved, reloaded and saved again must give the same tree: the
// project file embeds it, so anything lost or changed here is lost work.

#include "EngineTestSupport.h"
#include "tests/support/FolderTracks.h"
#include <set>

using namespace engine;

namespace
{
// Builds one Edit that uses many kinds of track, clip, plug-in and property, then sends it through
// XML text and back. One test compares the saved texts as a whole, the next reads values back from
// the reloaded objects, and a third checks that ids stay unique through copying and reloading.
// buildFullEdit is the common source, so its values and the order in which it adds tracks are what
// the later checks rely on. The last test stands apart and checks how a single id is parsed.
struct EditRoundTrip : public enginetest::EngineFixture
{
    /** An Edit with something of every kind in it. */
    std::unique_ptr<Edit> buildFullEdit()
    {
        auto edit = emptyEdit();
        auto& tempo = edit->tempoSequence;
        // These three join the tempo the Edit starts with, which is why four are expected after
        // reloading. In the same way the 7/8 signature is index 1, after the initial one.
        tempo.insertTempo (8.0, 90.0, 0.0f);
        tempo.insertTempo (16.0, 140.0, 1.0f);
        tempo.insertTempo (24.0, 100.0, 0.0f);
        tempo.insertTimeSig (8.0, 7, 8);

        edit->clickTrackEnabled = true;
        edit->clickTrackEmphasiseBars = false;
        edit->setClickTrackVolume (1.25f);
        edit->setTimecodeOffset (3600.5);
        edit->setTimecodeFormat (Edit::TimecodeType::fps30);
        // A property under a name of the program's own, written straight into the tree; the text
        // comparison covers it.
        edit->state.setProperty ("tolvaEditNote", "kept", nullptr);

        auto& master = edit->getMasterPluginList();
        master.insertPlugin (edit->getPluginCache().createNewPlugin (LevelMeterPlugin::xmlTypeName, {}), -1);
        master.insertPlugin (edit->getPluginCache().createNewPlugin (AuxReturnPlugin::xmlTypeName, {}), -1);
        edit->getMasterVolumePlugin()->setVolumeDb (-3.0f);

        auto first = edit->getAudioTracks().getFirst();
        first->setName ("Lead");
        first->setColour (juce::Colours::orange);
        first->state.setProperty ("tolvaStereoOut", true, nullptr);
        auto send = first->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin (AuxSendPlugin::xmlTypeName, {}), -1);
        // The LL suffix makes the sum 64-bit; it comes to 14194304, far too large for a bus number
        // kept in 16 bits.
        dynamic_cast<AuxSendPlugin*> (send.get())->setBusNumber (10000000 + 4096 * 1024LL);
        dynamic_cast<AuxSendPlugin*> (send.get())->setGainDb (-6.0f);
        first->getVolumePlugin()->state.setProperty ("tolvaReduce", true, nullptr);

        // Tracks are added in the order Bus, Folder, inner after the existing first one, so
        // getAllTracks gives indexes 0 to 3 as Lead, Bus, Folder, inner. Adding one in between
        // would shift the indexes used in the other tests.
        auto bus = edit->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*edit));
        bus->setName ("Bus");
        // The Bus track has to exist before it can be a destination. After reloading, the link
        // must lead to the new Bus object.
        first->getOutput().setOutputToTrack (bus.get());

        auto folder = testsupport::appendFolderTrack (*edit);
        folder->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin (VolumeAndPanPlugin::xmlTypeName, {}), -1);
        // Naming the folder as the parent makes this track its child, and not another track at the
        // top level.
        auto inner = edit->insertNewAudioTrack (TrackInsertPoint (folder.get(), nullptr));
        inner->state.setProperty ("tolvaKeyOnly", true, nullptr);
        inner->getOutput().setOutputToDeviceID ("Speakers 3+4");
        inner->setMute (true);

        // The clip runs from 1.5 s to 9.25 s with an offset of 0.75 s. Nothing here creates the
        // audio file: the clip has to keep its path whether or not the file can be found.
        auto wave = first->insertWaveClip ("Take", juce::File ("/media/take.wav"), { { 1.5, 9.25 }, 0.75 });
        wave->setGainDB (4.5f);
        wave->setPan (-0.25f);
        wave->setFadeIn (0.125);
        wave->setFadeOut (0.5);
        wave->setFadeInType (AudioFadeCurve::sCurve);
        wave->setFadeOutType (AudioFadeCurve::concave);
        wave->setSpeedRatio (1.5);
        wave->setPitchChange (-3.0f);
        wave->setTimeStretchMode (15);
        wave->setLoopRange ({ 0.25, 2.0 });
        wave->setResamplingQuality (3);
        wave->setMuted (true);
        wave->setUsesProxy (false);
        wave->state.setProperty ("tolvaSig", "9af3b2c1d0e", nullptr);

        // This plug-in sits in the clip's own list, not the track's, so saving must also reach
        // plug-ins and automation curves nested inside a clip.
        auto clipVol = wave->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin (VolumeAndPanPlugin::xmlTypeName, {}), -1);
        auto& curve = clipVol->getAutomatableParameterByID ("volume")->getCurve();
        // The points are fader positions, not decibels: by the fader law 0.5 is about -7.86 dB.
        curve.addPoint (0.0, 0.5f, 0.0f);
        curve.addPoint (2.0, 0.9f, 0.5f);
        first->getVolumePlugin()->volParam->getCurve().addPoint (4.0, 0.2f, 0.0f);

        auto midi = inner->insertMIDIClip ("Riff", { 2.0, 6.0 });
        midi->setMidiChannel (3);
        midi->getSequence().addNote (60, 0.0, 1.0, 100, 0, nullptr);
        midi->getSequence().addNote (64, 1.5, 0.25, 12, 2, nullptr);
        // 64 * 128 = 8192 puts a 7-bit controller value of 64 on a 14-bit scale, the same range
        // that the pitch wheel's 12000 needs.
        midi->getSequence().addControllerEvent (0.5, 11, 64 * 128, nullptr);
        midi->getSequence().addControllerEvent (1.0, MidiControllerEvent::pitchWheelType, 12000, nullptr);
        midi->state.setProperty ("tolvaSig", "ffee", nullptr);

        // Things the engine does not know, which must survive anyway.
        juce::ValueTree programData ("TOLVA_LANE_STATE");
        programData.setProperty ("zoom", 2.5, nullptr);
        programData.appendChild (juce::ValueTree ("ROW"), nullptr);
        first->state.appendChild (programData, nullptr);
        // Made as a bare tree and added to the track's state by hand, because the plug-in cache
        // gives null for a type it does not know.
        auto unknownPlugin = Plugin::create ("tolvaSynth");
        unknownPlugin.setProperty ("cutoff", 0.75, nullptr);
        // The id is set here because a node without one could be given a fresh id on loading, and
        // then the second save would differ from the first.
        unknownPlugin.setProperty (IDs::id, edit->createNewItemID().toString(), nullptr);
        first->state.appendChild (unknownPlugin, nullptr);

        juce::ValueTree markers (IDs::MARKERS);
        juce::ValueTree marker (IDs::MARKER);
        marker.setProperty (IDs::id, edit->createNewItemID().toString(), nullptr);
        marker.setProperty (IDs::name, "Chorus", nullptr);
        marker.setProperty (IDs::time, 12.0, nullptr);
        markers.appendChild (marker, nullptr);
        edit->state.appendChild (markers, nullptr);

        // Brings the tree up to date with the plug-ins before it is saved. The round-trip test
        // does the same to the reloaded Edit, so both texts are taken in the same condition.
        edit->flushPluginStates();
        return edit;
    }

    // Walks the tree depth first, parent before children, and appends to the caller's vector, so
    // that must start empty. Repeats are kept: they are what the uniqueness check has to find, and
    // the fixed order lets two trees be compared id by id.
    static void collectIDs (const juce::ValueTree& v, std::vector<juce::String>& ids)
    {
        if (v.hasProperty (IDs::id))
            ids.push_back (v[IDs::id].toString());

        for (auto c : v)
            collectIDs (c, ids);
    }
};
} // namespace

TEST_F (EditRoundTrip, SavedReloadedAndSavedAgainGivesTheSameTree)
{
    auto edit = buildFullEdit();
    auto firstSave = toXmlText (edit->state);

    auto reloaded = loadEdit (fromXmlText (firstSave));
    reloaded->flushPluginStates();
    auto secondSave = toXmlText (reloaded->state);
    // Comparing text is stricter than comparing values: the order of children and the way numbers
    // are written must match too.
    EXPECT_EQ (firstSave, secondSave);

    auto again = loadEdit (fromXmlText (secondSave));
    // No flush this time, so loading by itself must leave the tree exactly as it was read.
    EXPECT_EQ (secondSave, toXmlText (again->state));

    // The only thing the loader has to say about it is the program's unknown type.
    ASSERT_EQ (again->getLoadReport().size(), 1) << again->getLoadReport().joinIntoString ("\n").toStdString();
    EXPECT_TRUE (again->getLoadReport()[0].contains ("tolvaSynth"));
}

TEST_F (EditRoundTrip, ReloadedObjectsReadBackEveryProperty)
{
    auto edit = buildFullEdit();
    auto reloaded = loadEdit (fromXmlText (toXmlText (edit->state)));

    auto tracks = reloaded->getAllTracks();
    ASSERT_EQ (tracks.size(), 4);   // Lead, Bus, Folder, inner
    EXPECT_TRUE (tracks[2]->isFolderTrack());
    // The folder is listed directly before its child, and the parent link leads to the very object
    // in the list.
    EXPECT_EQ (tracks[3]->getParentFolderTrack(), tracks[2]);

    auto* lead = dynamic_cast<AudioTrack*> (tracks[0]);
    EXPECT_EQ (lead->getName(), "Lead");
    EXPECT_EQ (lead->getColour(), juce::Colours::orange);
    EXPECT_TRUE (lead->getBoolProperty ("tolvaStereoOut"));
    // Compares pointers: the saved reference has been resolved to the reloaded Bus track.
    EXPECT_EQ (lead->getOutput().getDestinationTrack(), tracks[1]);

    auto* inner = dynamic_cast<AudioTrack*> (tracks[3]);
    EXPECT_TRUE (inner->getBoolProperty ("tolvaKeyOnly"));
    EXPECT_TRUE (inner->isMuted());
    // An output to a device is read back by its name, so the test does not depend on the machine
    // having that device.
    EXPECT_EQ (inner->getOutput().getOutputName(), "Speakers 3+4");

    ASSERT_EQ (lead->getNumClips(), 1);
    auto* wave = dynamic_cast<WaveAudioClip*> (lead->getClip (0));
    ASSERT_NE (wave, nullptr);
    EXPECT_EQ (wave->getSourceFile(), juce::File ("/media/take.wav"));
    EXPECT_DOUBLE_EQ (wave->getPosition().getStart(), 1.5);
    EXPECT_DOUBLE_EQ (wave->getPosition().getEnd(), 9.25);
    EXPECT_DOUBLE_EQ (wave->getPosition().getOffset(), 0.75);
    EXPECT_FLOAT_EQ (wave->getGainDB(), 4.5f);
    EXPECT_FLOAT_EQ (wave->getPan(), -0.25f);
    EXPECT_DOUBLE_EQ (wave->getFadeIn(), 0.125);
    EXPECT_DOUBLE_EQ (wave->getFadeOut(), 0.5);
    EXPECT_EQ (wave->getFadeInType(), AudioFadeCurve::sCurve);
    EXPECT_EQ (wave->getFadeOutType(), AudioFadeCurve::concave);
    EXPECT_DOUBLE_EQ (wave->getSpeedRatio(), 1.5);
    EXPECT_FLOAT_EQ (wave->getPitchChange(), -3.0f);
    EXPECT_EQ (wave->getTimeStretchMode(), 15);
    EXPECT_EQ (wave->getLoopRange(), TimeRange (0.25, 2.0));
    EXPECT_EQ (wave->getResamplingQuality(), 3);
    EXPECT_TRUE (wave->isMuted());
    EXPECT_FALSE (wave->usesProxy());
    EXPECT_EQ (wave->state["tolvaSig"].toString(), "9af3b2c1d0e");
    ASSERT_EQ (wave->pluginList.size(), 1);
    // A plug-in in a clip's list must be able to find that clip again after loading.
    EXPECT_EQ (getClipOf (*wave->pluginList[0]), wave);
    EXPECT_EQ (wave->pluginList[0]->getAutomatableParameterByID ("volume")->getCurve().getNumPoints(), 2);

    auto* midi = dynamic_cast<MidiClip*> (inner->getClip (0));
    ASSERT_NE (midi, nullptr);
    EXPECT_EQ (midi->getMidiChannel(), 3);
    auto notes = midi->getSequence().getNotes();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[1].noteNumber, 64);
    EXPECT_DOUBLE_EQ (notes[1].startBeat, 1.5);
    EXPECT_DOUBLE_EQ (notes[1].lengthInBeats, 0.25);
    EXPECT_EQ (notes[1].velocity, 12);
    auto events = midi->getSequence().getControllerEvents();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].type, 11);
    EXPECT_EQ (events[0].value, 64 * 128);
    EXPECT_EQ (events[1].type, MidiControllerEvent::pitchWheelType);
    EXPECT_EQ (events[1].value, 12000);

    auto* send = lead->pluginList.findFirstPluginOfType<AuxSendPlugin>();
    ASSERT_NE (send, nullptr);
    EXPECT_EQ (send->getBusNumber(), 10000000 + 4096 * 1024LL);
    EXPECT_FLOAT_EQ (send->getGainDb(), -6.0f);
    // The volume is stored as a fader position, here exp(-0.45) or about 0.638, so it passes
    // through an exponential and a logarithm and needs a tolerance.
    EXPECT_NEAR (reloaded->getMasterVolumePlugin()->getVolumeDb(), -3.0f, 1.0e-4f);

    EXPECT_TRUE (reloaded->clickTrackEnabled.get());
    EXPECT_FALSE (reloaded->clickTrackEmphasiseBars.get());
    EXPECT_FLOAT_EQ (reloaded->getClickTrackVolume(), 1.25f);
    EXPECT_DOUBLE_EQ (reloaded->getTimecodeOffset(), 3600.5);
    EXPECT_EQ (reloaded->getTimecodeFormat(), Edit::TimecodeType::fps30);
    EXPECT_EQ (reloaded->tempoSequence.getNumTempos(), 4);
    EXPECT_EQ (reloaded->tempoSequence.getTimeSig (1).numerator, 7);
}

TEST_F (EditRoundTrip, ItemIDsStayUniqueAcrossCopiesAndReloads)
{
    auto edit = buildFullEdit();

    // Copy the first track (with its clips and plug-ins) into the Edit's tree twice.
    auto first = edit->getAudioTracks().getFirst();
    auto idBefore = first->itemID;
    const auto tracksBefore = edit->getAudioTracks().size();
    for (int i = 0; i < 2; ++i)
    {
        auto copy = first->state.createCopy();
        // The copy carries the same ids as the original, on the track and on everything inside it.
        // They must be replaced before the append, because the Edit makes a track from the new
        // node and two items would then share an id.
        edit->ensureUniqueIDs (copy);
        edit->state.appendChild (copy, nullptr);
    }
    ASSERT_EQ (edit->getAudioTracks().size(), tracksBefore + 2);

    // A plug-in state copied into another list gets its own id too.
    auto vol = first->getVolumePlugin();
    // ensureUniqueIDs is not called here: insertPlugin has to notice by itself that the id in this
    // state is already taken.
    auto copyOfVol = edit->getAudioTracks()[1]->pluginList.insertPlugin (vol->state.createCopy(), -1);
    ASSERT_NE (copyOfVol, nullptr);
    EXPECT_NE (copyOfVol->itemID, vol->itemID);

    std::vector<juce::String> ids;
    collectIDs (edit->state, ids);
    std::set<juce::String> unique (ids.begin(), ids.end());
    // A set drops repeats, so equal sizes mean that every collected id is different.
    EXPECT_EQ (unique.size(), ids.size());

    // Reloading keeps every id, and new ids never repeat an old one.
    auto text = toXmlText (edit->state);
    auto reloaded = loadEdit (fromXmlText (text));
    std::vector<juce::String> reloadedIDs;
    collectIDs (reloaded->state, reloadedIDs);
    // Compares the vectors, not the sets, so each id must also still be at the same place in the
    // tree.
    EXPECT_EQ (ids, reloadedIDs);
    EXPECT_EQ (reloaded->getAudioTracks().getFirst()->itemID, idBefore);
    EXPECT_EQ (reloaded->findTrackForID (idBefore), reloaded->getAudioTracks().getFirst());

    auto fresh = reloaded->createNewItemID();
    // The reloaded Edit has to take the loaded ids into account when it makes a new one; counting
    // again from the start would soon repeat one.
    EXPECT_EQ (unique.count (fresh.toString()), 0u);
}

TEST (EditItemIDText, ParsesOnlyWholePositiveDecimalNumbers)
{
    struct Case { const char* text; std::uint64_t expected; };
    // 0 is the result for text that is not an id. The largest 64-bit value is accepted, and one
    // more gives 0 instead of wrapping. Spaces around the digits are ignored, but "12abc" is
    // refused as a whole and not read as 12.
    const Case cases[] = { { "1", 1 }, { "18446744073709551615", UINT64_MAX }, { " 42 ", 42 },
                           { "18446744073709551616", 0 }, { "0", 0 }, { "-3", 0 }, { "1e3", 0 },
                           { "12abc", 0 }, { "", 0 }, { "0x10", 0 } };

    for (auto& c : cases)
        EXPECT_EQ (EditItemID::fromString (c.text).getRawID(), c.expected) << c.text;

    EXPECT_EQ (EditItemID::fromRawID (9876543210ULL).toString(), "9876543210");
    // The largest value does not fit in a signed 64-bit integer, so this fails if either direction
    // goes through one.
    EXPECT_EQ (EditItemID::fromString (EditItemID::fromRawID (UINT64_MAX).toString()).getRawID(), UINT64_MAX);
}
