// Plug-in lists follow their trees: reordering, removal and re-insertion must
// change the chain, and a removed plug-in must stay usable while it is held.

#include "EngineTestSupport.h"
#include "tests/support/FolderTracks.h"

using namespace engine;

namespace
{
// Runs each test on a fresh Edit and its first audio track, changing plug-in lists through their
// own calls or by editing the track's ValueTree, then checks the resulting chain. make() builds a
// plug-in that is in no list yet, and order() turns a list into type names so that a whole chain
// is compared at once. track is looked up in edit, so edit has to be declared first.
struct PluginLists : public enginetest::EngineFixture
{
    std::unique_ptr<Edit> edit = emptyEdit();
    AudioTrack* track = edit->getAudioTracks().getFirst();

    Plugin::Ptr make (const char* type)     { return edit->getPluginCache().createNewPlugin (type, {}); }

    juce::StringArray order (const PluginList& list)
    {
        juce::StringArray s;
        for (auto* p : list)
            s.add (p->getPluginType());
        return s;
    }
};
} // namespace

TEST_F (PluginLists, NewTracksGetVolumeThenMeter)
{
    EXPECT_EQ (order (track->pluginList), juce::StringArray ("volume", "level"));

    auto lean = edit->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*edit), nullptr, false);
    EXPECT_EQ (lean->pluginList.size(), 0);
    EXPECT_EQ (edit->getAudioTracks().getLast(), lean.get());
}

TEST_F (PluginLists, OrderFollowsTheOrderOfTheTreeChildren)
{
    track->pluginList.insertPlugin (make ("auxsend"), 0);
    track->pluginList.insertPlugin (make ("auxreturn"), -1);
    EXPECT_EQ (order (track->pluginList), juce::StringArray ("auxsend", "volume", "level", "auxreturn"));

    // Other children in between (clips, program data) do not count as positions.
    track->insertWaveClip ("c", juce::File ("/x.wav"), { { 0, 1 }, 0 });
    // This child takes up a tree index without being a plug-in, so a plug-in's index among the
    // children can no longer be taken for its position in the chain.
    track->state.addChild (juce::ValueTree ("TOLVA_NOTE"), 1, nullptr);

    auto& tree = track->state;
    // Gives an index among all the tree's children, as moveChild needs, not a position in the
    // plug-in list; -1 when no child has that type.
    auto indexOfType = [&tree] (const char* type)
    {
        for (int i = 0; i < tree.getNumChildren(); ++i)
            if (tree.getChild (i)[IDs::type].toString() == type)
                return i;
        return -1;
    };

    // No list method is called here: the list has to pick up the new order from the tree alone.
    tree.moveChild (indexOfType ("auxreturn"), 0, nullptr);
    EXPECT_EQ (order (track->pluginList), juce::StringArray ("auxreturn", "auxsend", "volume", "level"));

    tree.moveChild (indexOfType ("auxreturn"), tree.getNumChildren() - 1, nullptr);
    EXPECT_EQ (order (track->pluginList), juce::StringArray ("auxsend", "volume", "level", "auxreturn"));

    // insertPlugin on a plug-in already in the list moves it.
    track->pluginList.insertPlugin (track->pluginList[3], 1);
    // auxreturn goes from position 3 to 1 and pushes volume and level back by one; the list keeps
    // four entries, not five.
    EXPECT_EQ (order (track->pluginList), juce::StringArray ("auxsend", "auxreturn", "volume", "level"));
}

TEST_F (PluginLists, ARemovedPluginStaysAliveAndCanGoIntoAnotherList)
{
    Plugin::Ptr vol = track->getVolumePlugin();
    vol->getAutomatableParameterByID ("volume")->setParameter (0.5f, juce::sendNotification);
    auto id = vol->itemID;

    vol->removeFromParent();
    EXPECT_EQ (track->pluginList.size(), 1);
    EXPECT_EQ (vol->getOwnerList(), nullptr);
    EXPECT_EQ (getTrackOf (*vol), nullptr);
    EXPECT_EQ (getClipOf (*vol), nullptr);
    EXPECT_FLOAT_EQ (vol->getAutomatableParameterByID ("volume")->getCurrentValue(), 0.5f);

    auto clip = track->insertWaveClip ("c", juce::File ("/x.wav"), { { 0, 1 }, 0 });
    ASSERT_NE (clip->pluginList.insertPlugin (vol, 0), nullptr);
    EXPECT_EQ (getClipOf (*vol), clip.get());
    EXPECT_EQ (getTrackOf (*vol), track);
    EXPECT_EQ (vol->itemID, id);
    EXPECT_EQ (edit->findPluginForID (id), vol);

    // Straight into a third list: it leaves the clip.
    edit->getMasterPluginList().insertPlugin (vol, -1);
    EXPECT_EQ (clip->pluginList.size(), 0);
    EXPECT_EQ (vol->getOwnerList(), &edit->getMasterPluginList());
    // The master list belongs to no track and no clip, so both lookups give null although the
    // plug-in has an owner.
    EXPECT_EQ (getTrackOf (*vol), nullptr);
    EXPECT_EQ (getClipOf (*vol), nullptr);
}

TEST_F (PluginLists, UndoOfARemovalBringsThePluginBackWithItsID)
{
    auto& um = edit->getUndoManager();
    auto meterID = track->getLevelMeterPlugin()->itemID;
    // Opens a new transaction so that undo() takes back just the removal and not edits recorded
    // before it.
    um.beginNewTransaction();
    track->state.removeChild (track->getLevelMeterPlugin()->state, &um);
    EXPECT_EQ (track->getLevelMeterPlugin(), nullptr);

    um.undo();
    ASSERT_NE (track->getLevelMeterPlugin(), nullptr);
    // Compares ids and not pointers, which leaves open whether undo gives back the same object or
    // a new one.
    EXPECT_EQ (track->getLevelMeterPlugin()->itemID, meterID);
    EXPECT_EQ (order (track->pluginList), juce::StringArray ("volume", "level"));
}

TEST_F (PluginLists, EditLimitsAreEnforced)
{
    // Taken together, the checks below show room for 3 tracks, 3 plug-ins and 2 clips on a track,
    // 1 plug-in on a clip and 2 in the master list. The limits are set before the Edit under test
    // is made.
    behaviour->limits = { 3, 2, 1, 3, 2 };
    auto limited = emptyEdit();   // one track, two plug-ins on it, one in the master list
    auto* t = limited->getAudioTracks().getFirst();
    auto& cache = limited->getPluginCache();

    EXPECT_NE (t->pluginList.insertPlugin (cache.createNewPlugin ("auxsend", {}), -1), nullptr);
    // The track has volume, level and one auxsend by now, so a fourth plug-in is refused:
    // insertPlugin returns null and the size stays at 3.
    EXPECT_EQ (t->pluginList.insertPlugin (cache.createNewPlugin ("auxsend", {}), -1), nullptr);
    EXPECT_EQ (t->pluginList.size(), 3);

    EXPECT_NE (limited->getMasterPluginList().insertPlugin (cache.createNewPlugin ("level", {}), -1), nullptr);
    EXPECT_EQ (limited->getMasterPluginList().insertPlugin (cache.createNewPlugin ("level", {}), -1), nullptr);

    auto clip = t->insertWaveClip ("a", juce::File ("/a.wav"), { { 0, 1 }, 0 });
    EXPECT_NE (t->insertWaveClip ("b", juce::File ("/b.wav"), { { 1, 2 }, 0 }), nullptr);
    EXPECT_EQ (t->insertWaveClip ("c", juce::File ("/c.wav"), { { 2, 3 }, 0 }), nullptr);
    EXPECT_NE (clip->pluginList.insertPlugin (cache.createNewPlugin ("volume", {}), -1), nullptr);
    EXPECT_EQ (clip->pluginList.insertPlugin (cache.createNewPlugin ("volume", {}), -1), nullptr);

    // Folder tracks count against the track limit too: the first track, this one and the folder
    // make 3, so the next insert returns null.
    EXPECT_NE (limited->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*limited)), nullptr);
    EXPECT_NE (testsupport::appendFolderTrack (*limited), nullptr);
    EXPECT_EQ (limited->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*limited)), nullptr);
    EXPECT_EQ (limited->getAllTracks().size(), 3);
}

TEST_F (PluginLists, GetAllPluginsCoversTracksClipsAndMasterInAStableOrder)
{
    auto clip = track->insertWaveClip ("c", juce::File ("/x.wav"), { { 0, 1 }, 0 });
    auto onClip = clip->pluginList.insertPlugin (make ("volume"), -1);
    auto meter = edit->getMasterPluginList().insertPlugin (make ("level"), -1);

    auto all = getAllPlugins (*edit, false);
    // The track's volume and meter come first, then the clip's volume, then the level in the
    // master list.
    ASSERT_EQ (all.size(), 4);
    EXPECT_EQ (all[0], track->getVolumePlugin());
    EXPECT_EQ (all[2], onClip.get());
    EXPECT_EQ (all[3], meter.get());
    EXPECT_FALSE (all.contains (edit->getMasterVolumePlugin()));
    EXPECT_TRUE (getAllPlugins (*edit, true).contains (edit->getMasterVolumePlugin()));

    // Every plug-in parameter of the Edit, the master volume's included.
    EXPECT_EQ (edit->getAllAutomatableParams (true).size(), 2 + 2 + 2);
}

TEST_F (PluginLists, SidechainSourceAndWires)
{
    auto other = edit->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*edit));
    auto* vol = track->getVolumePlugin();
    vol->setSidechainSourceID (other->itemID);
    EXPECT_EQ (vol->getSidechainSourceID(), other->itemID);

    vol->makeConnection (0, 2);
    vol->makeConnection (1, 3);
    vol->makeConnection (1, 3);
    EXPECT_EQ (vol->getNumWires(), 2);
    EXPECT_EQ (vol->getWire (1).destChannel, 3);
    EXPECT_TRUE (vol->breakConnection (0, 2));
    EXPECT_FALSE (vol->breakConnection (0, 2));
    EXPECT_EQ (vol->getNumWires(), 1);

    vol->setSidechainSourceID ({});
    // An empty id takes the property out of the state altogether, and the wire from 1 to 3, the
    // one still left, goes with the source.
    EXPECT_FALSE (vol->state.hasProperty (IDs::sidechainSource));
    EXPECT_EQ (vol->getNumWires(), 0);
}
