// Tracks, outputs and clips as the program drives them.

#include "EngineTestSupport.h"
#include "tests/support/FolderTracks.h"

#include <set>

using namespace engine;

namespace
{
// Drives an Edit through its calls and its tree, then checks what tracks, outputs, clips, ids and
// listeners show. A test starts from the fixture's fresh edit, gets or inserts tracks and clips,
// changes them and asks the Edit again by position or id. Inserted items are held by counted
// references, so their ids and owners can still be read after they leave the Edit. Change notices
// wait for the message loop, while the change count rises at once.
struct TracksAndClips : public enginetest::EngineFixture
{
    std::unique_ptr<Edit> edit = emptyEdit();
};

struct ChangeCounter : public Edit::Listener
{
    void editChanged (Edit&) override               { ++changes; }
    void playbackRestartRequested (Edit&) override  { ++restarts; }
    int changes = 0, restarts = 0;
};
} // namespace

TEST_F (TracksAndClips, TheEmptyEditOfANewProject)
{
    EXPECT_EQ (edit->tempoSequence.getNumTempos(), 1);
    EXPECT_DOUBLE_EQ (edit->tempoSequence.getTempo (0).bpm, 120.0);
    EXPECT_EQ (edit->tempoSequence.getTimeSig (0).numerator, 4);
    EXPECT_EQ (edit->tempoSequence.getTimeSig (0).denominator, 4);
    ASSERT_NE (edit->getMasterVolumePlugin(), nullptr);
    EXPECT_NEAR (edit->getMasterVolumePlugin()->getVolumeDb(), 0.0f, 1.0e-4f);

    auto tracks = edit->getAudioTracks();
    ASSERT_EQ (tracks.size(), 1);
    EXPECT_TRUE (tracks[0]->getOutput().usesDefaultAudioOut());
    EXPECT_NE (tracks[0]->getVolumePlugin(), nullptr);
    EXPECT_NE (tracks[0]->getLevelMeterPlugin(), nullptr);
    EXPECT_TRUE (edit->getLoadReport().isEmpty());

    // Each Edit gets its own project item id.
    auto other = emptyEdit();
    EXPECT_NE (edit->getProjectItemID(), other->getProjectItemID());
    EXPECT_EQ (ProjectItemID (edit->getProjectItemID().toString()), edit->getProjectItemID());
}

TEST_F (TracksAndClips, InsertFindAndDeleteTracks)
{
    auto first = edit->getAudioTracks().getFirst();
    auto second = edit->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*edit));
    // No parent and no track before it: the new track goes to the very start.
    auto atStart = edit->insertNewAudioTrack (TrackInsertPoint (nullptr, nullptr));
    auto folder = testsupport::appendFolderTrack (*edit);
    auto inFolder = edit->insertNewAudioTrack (TrackInsertPoint (folder.get(), nullptr));

    auto all = edit->getAllTracks();
    // The list is flat and in tree order, with a folder followed by the track inside it.
    ASSERT_EQ (all.size(), 5);
    EXPECT_EQ (all[0], atStart.get());
    EXPECT_EQ (all[1], first);
    EXPECT_EQ (all[2], second.get());
    EXPECT_EQ (all[3], folder.get());
    EXPECT_EQ (all[4], inFolder.get());
    EXPECT_EQ (edit->findTrackForID (inFolder->itemID), inFolder.get());

    Plugin::Ptr heldPlugin = second->getVolumePlugin();
    edit->deleteTrack (second.get());
    EXPECT_EQ (edit->getAllTracks().size(), 4);
    // second still holds the deleted track, which is why its itemID can be read here.
    EXPECT_EQ (edit->findTrackForID (second->itemID), nullptr);
    EXPECT_EQ (heldPlugin->getOwnerList(), nullptr);   // its plug-ins went with it

    edit->deleteTrack (folder.get());                  // and a folder takes its tracks
    EXPECT_EQ (edit->getAllTracks().size(), 2);
}

TEST_F (TracksAndClips, NewTracksNeverTakeAnIdThatJoinedTheEditAnotherWay)
{
    // A plug-in brought in with an id above any handed out so far (a copy from
    // another Edit): tracks made afterwards, which skip the search of the whole
    // Edit for their fresh ids, never meet it.
    auto first = edit->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*edit), nullptr, false);
    // If createNewItemID() gives 100, ahead is 104. The loop's first track with its volume and
    // meter then takes 101 to 103, and its second track would come to 104 next.
    const auto ahead = edit->createNewItemID().getRawID() + 4;   // the second new track's id
    auto state = Plugin::create (VolumeAndPanPlugin::xmlTypeName);
    EditItemID::fromRawID (ahead).writeID (state, nullptr);
    auto made = edit->getPluginCache().createNewPlugin (state);
    ASSERT_NE (made, nullptr);
    ASSERT_NE (first->pluginList.insertPlugin (made, -1), nullptr);
    // Checks the setup: had the id been replaced on insertion, the loop below would prove nothing.
    ASSERT_EQ (first->pluginList[0]->itemID.getRawID(), ahead);

    // ahead is in the set from the start, so a track or plug-in given that id fails its insert
    // just like one repeated within the loop.
    std::set<std::uint64_t> ids { ahead };
    // Six tracks with two plug-ins each use 18 ids, enough to run well past ahead.
    for (int i = 0; i < 6; ++i)
    {
        auto t = edit->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*edit), nullptr, true);
        ASSERT_NE (t, nullptr);
        EXPECT_TRUE (ids.insert (t->itemID.getRawID()).second) << t->itemID.toString();
        for (auto* p : t->pluginList)
            EXPECT_TRUE (ids.insert (p->itemID.getRawID()).second) << p->itemID.toString();
    }
}

TEST_F (TracksAndClips, OutputsToTracksDevicesAndNowhere)
{
    auto a = edit->getAudioTracks().getFirst();
    auto b = edit->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*edit));
    auto c = edit->insertNewAudioTrack (TrackInsertPoint::getEndOfTracks (*edit));
    b->setName ("Insert 1");

    a->getOutput().setOutputToTrack (b.get());
    b->getOutput().setOutputToTrack (c.get());
    EXPECT_EQ (a->getOutput().getDestinationTrack(), b.get());
    EXPECT_TRUE (a->getOutput().outputsToDestTrack (*b));
    EXPECT_EQ (a->getOutput().getOutputName(), "Insert 1");
    EXPECT_FALSE (a->getOutput().usesDefaultAudioOut());

    a->getOutput().setOutputToTrack (a);               // never into itself
    EXPECT_EQ (a->getOutput().getDestinationTrack(), b.get());

    a->getOutput().setOutputToNone();
    EXPECT_TRUE (a->getOutput().outputsToNone());
    EXPECT_EQ (a->getOutput().getOutputName(), "(none)");

    a->getOutput().setOutputToDeviceID ("Out 5+6");
    EXPECT_TRUE (a->getOutput().outputsToDevice());
    EXPECT_EQ (a->getOutput().getOutputName(), "Out 5+6");

    a->getOutput().setOutputToDefaultDevice();
    EXPECT_TRUE (a->getOutput().usesDefaultAudioOut());
}

TEST_F (TracksAndClips, WaveClipsAreInsertedAndRemoved)
{
    auto track = edit->getAudioTracks().getFirst();
    auto a = insertWaveClip (*track, "a", juce::File ("/a.wav"), { { 0.0, 4.0 }, 0.0 });
    auto b = insertWaveClip (*track, "b", juce::File ("/b.wav"), { { 6.0, 8.0 }, 1.0 });
    EXPECT_EQ (track->getNumClips(), 2);
    EXPECT_EQ (a->getClipTrack(), track);
    EXPECT_EQ (edit->findClipForID (b->itemID), b.get());

    // Over the first clip, replacing what is under it.
    auto c = insertWaveClip (*track, "c", juce::File ("/c.wav"), { { 1.0, 2.0 }, 0.0 }, true);
    // c spans 1 to 2, well inside a, yet a is removed whole rather than trimmed or split; b, from
    // 6 to 8, is not touched, so b and c make two.
    EXPECT_EQ (track->getNumClips(), 2);
    EXPECT_EQ (track->findClipForID (a->itemID), nullptr);

    c->removeFromParent();
    EXPECT_EQ (track->getNumClips(), 1);
    EXPECT_EQ (c->getClipTrack(), nullptr);

    b->setGainDB (40.0f);
    EXPECT_FLOAT_EQ (b->getGainDB(), 24.0f);
}

TEST_F (TracksAndClips, ChangesReachListenersCoalescedOnTheMessageThread)
{
    ChangeCounter counter;
    edit->addListener (&counter);
    auto before = edit->getChangeCount();

    auto track = edit->getAudioTracks().getFirst();
    track->setName ("one");
    track->setName ("two");
    track->state.setProperty ("tolvaKeyOnly", true, nullptr);
    EXPECT_GT (edit->getChangeCount(), before);
    EXPECT_EQ (counter.changes, 0);

    runMessageLoop (30);
    EXPECT_EQ (counter.changes, 1);

    edit->restartPlayback();
    // No message loop runs between the call and this check: a restart request reaches listeners
    // directly.
    EXPECT_EQ (counter.restarts, 1);
    // counter is a local and edit a fixture member that outlives it, so the pointer handed over
    // above must be taken back here.
    edit->removeListener (&counter);
}

TEST_F (TracksAndClips, CountInFollowsTheSettingAndTheTimeSignature)
{
    struct Case { int mode; int beats; };
    const Case cases[] = { { 0, 0 }, { 1, 4 }, { 2, 8 }, { 3, 2 }, { 4, 1 }, { 5, 16 } };

    for (auto& c : cases)
    {
        // The setting is read when getNumCountInBeats() is called, so the Edit built earlier sees
        // each new value.
        engine.getPropertyStorage().setProperty (SettingIDs::countInMode, c.mode);
        EXPECT_EQ (edit->getNumCountInBeats(), c.beats) << "mode " << c.mode;
    }

    edit->tempoSequence.setTimeSig (0, 3, 4);
    engine.getPropertyStorage().setProperty (SettingIDs::countInMode, 2);
    // Mode 2 counts in bars: two bars of 3 beats give 6, where 4/4 gave 8.
    EXPECT_EQ (edit->getNumCountInBeats(), 6);
}

TEST_F (TracksAndClips, AClipJoiningKeepsItsIdOnlyWhileNoItemOfTheEditHasIt)
{
    // The Edit keeps a count of the ids in its tree, so what joins is checked
    // against it: the count must follow removals, undo and an id rewritten in place.
    auto track = edit->getAudioTracks().getFirst();
    ASSERT_NE (track, nullptr);
    // Builds a clip state that belongs to no Edit yet, of length 1 from 0 and carrying the wanted
    // raw id. Null for the undo manager keeps these writes out of the history.
    const auto clipWithId = [] (std::uint64_t raw)
    {
        juce::ValueTree v (IDs::MIDICLIP);
        v.setProperty (IDs::start, 0.0, nullptr);
        v.setProperty (IDs::length, 1.0, nullptr);
        EditItemID::fromRawID (raw).writeID (v, nullptr);
        return v;
    };

    const auto x = edit->createNewItemID().getRawID();
    auto first = track->insertClip (clipWithId (x));
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->itemID.getRawID(), x) << "an id nobody has is kept";

    auto twin = track->insertClip (clipWithId (x));
    ASSERT_NE (twin, nullptr);
    EXPECT_NE (twin->itemID.getRawID(), x) << "an id in use is replaced";

    const auto twinId = twin->itemID.getRawID();
    twin->removeFromParent();
    // twin still holds the removed clip object here, so an id counts as free once it is out of the
    // tree, not once its object is gone.
    auto again = track->insertClip (clipWithId (twinId));
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->itemID.getRawID(), twinId) << "an id whose item left is free again";

    // An id written over in place: the old one is free, the new one taken.
    const auto y = edit->createNewItemID().getRawID();
    // Changes a property of a clip already in the tree, with no child added or removed, so the
    // count must follow property changes too.
    EditItemID::fromRawID (y).writeID (again->state, nullptr);
    auto onY = track->insertClip (clipWithId (y));
    ASSERT_NE (onY, nullptr);
    EXPECT_NE (onY->itemID.getRawID(), y);

    // A removal undone brings the id back into use.
    edit->getUndoManager().beginNewTransaction();
    const auto firstState = first->state;
    // The undo manager is passed so that the removal is recorded; with a null one, undo() would
    // have no removal to take back.
    firstState.getParent().removeChild (firstState, &edit->getUndoManager());
    edit->getUndoManager().undo();
    ASSERT_TRUE (firstState.getParent().isValid());
    auto afterUndo = track->insertClip (clipWithId (x));
    ASSERT_NE (afterUndo, nullptr);
    // first has x again, so a newcomer with x must get another id; a count that missed the undo
    // would have let it keep x.
    EXPECT_NE (afterUndo->itemID.getRawID(), x);
}
