/*
 * Runs mixer changes through undo and redo: effects, sends, outputs, sidechain keys, lane order
 * and the bus tracks behind lanes and VCAs. Each case takes an undo snapshot before it changes
 * anything, since that snapshot is the state undo returns to. Where whole states are compared,
 * document or modelAndMixer turns them into text, so a difference anywhere in that text fails the
 * test. Further checks then look at the engine's own plug-ins and tracks, because a model that
 * reads right could still sit on the wrong objects.
 */
#include "tests/session/undo/UndoTestSupport.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "session/ops/SessionRouting.h"
#include "engine/model/Edit.h"

using namespace undotest;

class MixerUndoTest : public SessionTest {};

TEST_F (MixerUndoTest, ARemovedEffectComesBackAtItsSlotWithItsSettings)
{
    auto s = newSession();
    addEffect (*s, 2, "Echo", "time=350");
    // Echo went in at the default slot 0, so slot 1 puts Crush behind it. Undo has to bring it
    // back as the second effect, not merely somewhere in the list.
    auto removed = addEffect (*s, 2, "Crush", "bits=6", 1);
    const auto before = modelAndMixer (*s);

    s->takeUndoSnapshot ({});
    // As the effect-deleting edit does: the state is kept for undo.
    s->storePluginState (*removed);
    removed->deleteFromParent();
    // Lets go of the test's own pointer, so the test does not keep the deleted plug-in alive while
    // undo runs.
    removed = nullptr;
    const auto after = modelAndMixer (*s);

    ASSERT_TRUE (s->undo());
    EXPECT_EQ (modelAndMixer (*s), before);
    EXPECT_EQ (effectNames (*s, 2), "Echo time=350, Crush bits=6");

    // It sits before the insert's own fader, meter and sends.
    auto* list = s->getMixer().getEffectTargetPluginList (2);
    // The index of Crush plus one must be the index of the volume plug-in, so the two are
    // neighbours. An effect put back at the end of the list would land behind the fader and fail
    // here.
    EXPECT_EQ (list->indexOf (s->getMixer().getEffects (2)[1]) + 1, list->indexOf (s->getMixer().getInsertTrack (2)->getVolumePlugin()));

    ASSERT_TRUE (s->redo());
    EXPECT_EQ (modelAndMixer (*s), after);
}

TEST_F (MixerUndoTest, AnEffectTakenOutByUndoIsMadeAgainByRedoWithItsSettings)
{
    auto s = newSession();
    const auto before = modelAndMixer (*s);

    s->takeUndoSnapshot ({});
    // Two effects on different inserts go in after one snapshot, so a single undo has to take out
    // both and a single redo has to make both again.
    addEffect (*s, 0, "Limiter", "ceiling=-1");
    addEffect (*s, 3, "Chorus", "depth=0.4");
    const auto after = modelAndMixer (*s);

    ASSERT_TRUE (s->undo());
    EXPECT_EQ (modelAndMixer (*s), before);
    // Asks the mixer itself, so an effect that had only gone from the text would still be found.
    EXPECT_TRUE (s->getMixer().getEffects (0).empty());
    EXPECT_TRUE (s->getMixer().getEffects (3).empty());

    ASSERT_TRUE (s->redo());
    EXPECT_EQ (modelAndMixer (*s), after) << "the same plug-ins, ids and settings";
    EXPECT_EQ (effectNames (*s, 0), "Limiter ceiling=-1");
    EXPECT_EQ (effectNames (*s, 3), "Chorus depth=0.4");
}

TEST_F (MixerUndoTest, SwitchingOutputsSendsAndEffectsOffIsUndone)
{
    auto s = newSession();
    auto effect = addEffect (*s, 1, "Tape", "drive=2");
    auto* track1 = s->getMixer().getInsertTrack (1);
    // Position -1 appends the send, which is why it is looked up as the last plug-in of the list
    // to get its level.
    track1->pluginList.insertPlugin (engine::AuxSendPlugin::create (3), -1);   // a send to insert 4
    if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (track1->pluginList[track1->pluginList.size() - 1]))
        send->setGainDb (-7.5f);
    s->getRouting().routeTrackToInsert (*track1, 3);   // an output other than the master, which a missing one would read as
    // Makes sure the first route took hold. Otherwise the state recorded next would not hold the
    // output that undo is expected to restore.
    ASSERT_EQ (s->getMixer().getInsertDestination (1), 3);
    const auto before = modelAndMixer (*s);

    s->takeUndoSnapshot ({});
    // Three kinds of change share one step from here: an effect switched off, an output moved from
    // insert 3 to 5, and a send deleted.
    effect->setEnabled (false);
    s->getRouting().routeTrackToInsert (*track1, 5);
    // Deleting the send changes the list being walked, so the loop must end right after it.
    for (auto* p : track1->pluginList)
        if (dynamic_cast<engine::AuxSendPlugin*> (p) != nullptr)
            { p->deleteFromParent(); break; }
    ASSERT_EQ (s->getMixer().getInsertDestination (1), 5);
    // The mixer snapshot marks a switched-off effect with a trailing exclamation mark. Seeing it
    // here shows that the change reaches the text compared after undo.
    EXPECT_TRUE (s->createMixerSnapshot().getChild (0).getProperty ("fx").toString().endsWith ("!"));

    ASSERT_TRUE (s->undo());
    EXPECT_EQ (modelAndMixer (*s), before);
    EXPECT_TRUE (s->getMixer().getEffects (1)[0]->isEnabled());
    EXPECT_EQ (s->getMixer().getInsertDestination (1), 3);
    // The size is asserted first because the next two lines index the first send.
    ASSERT_EQ (s->getMixer().getInsertSends (1).size(), 1u);
    // The send was created with bus 3 and is reported as insert 4: buses count from 0, inserts
    // from 1.
    EXPECT_EQ (s->getMixer().getInsertSends (1)[0].first, 4);
    EXPECT_FLOAT_EQ (s->getMixer().getInsertSends (1)[0].second, -7.5f);
}

TEST_F (MixerUndoTest, UndoAfterAddingLanesLeavesNoStrayBusTracks)
{
    auto s = newSession();
    const auto tracksBefore = trackCount (*s);
    const auto before = document (*s);

    s->takeUndoSnapshot ({});
    for (int n = 0; n < 2; ++n)
    {
        SessionRecords::Lane lane;
        lane.name = "Extra " + juce::String (n);
        // The lane keeps a plain pointer. The track lives on in the Edit after the returned
        // pointer goes, so an undo that only dropped the lane record would leave the track behind.
        lane.bus = s->getEdit().insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (s->getEdit()), nullptr, false).get();
        s->editModel().lanes.push_back (lane);
    }
    ASSERT_EQ (trackCount (*s), tracksBefore + 2);

    ASSERT_TRUE (s->undo());
    EXPECT_EQ (document (*s), before);
    EXPECT_EQ (trackCount (*s), tracksBefore) << "the removed lanes' bus tracks are gone from the Edit";
}

TEST_F (MixerUndoTest, UndoingALaneMovePutsTheLanesAndTheirBusesBackInOrder)
{
    auto s = newSession();
    ASSERT_GE (s->getModel().lanes.size(), 3u);
    for (size_t n = 0; n < 3; ++n)
    {
        s->editModel().lanes[n].name = juce::String::charToString ((juce::juce_wchar) ('A' + n));
        // A lane that already has a bus keeps it; the others get one, so that each of the three
        // has a track to compare.
        if (s->getModel().lanes[n].bus == nullptr)
            s->editModel().lanes[n].bus = s->getEdit().insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (s->getEdit()), nullptr, false).get();
    }
    // The track addresses are kept to check identity: after undo each lane must have the very same
    // track object again, not a new one with the same name.
    std::vector<engine::AudioTrack*> buses;
    for (size_t n = 0; n < 3; ++n)
        buses.push_back (s->getModel().lanes[n].bus);

    s->takeUndoSnapshot ({});
    // A B C becomes C A B.
    std::rotate (s->editModel().lanes.begin(), s->editModel().lanes.begin() + 2, s->editModel().lanes.begin() + 3);
    ASSERT_EQ (s->getModel().lanes[0].name, "C");

    ASSERT_TRUE (s->undo());
    for (size_t n = 0; n < 3; ++n)
    {
        EXPECT_EQ (s->getModel().lanes[n].name, juce::String::charToString ((juce::juce_wchar) ('A' + n)));
        EXPECT_EQ (s->getModel().lanes[n].bus, buses[n]) << "a lane keeps its own bus track";
        // The bus name holds the lane's position and its name, so both must be right after undo.
        // For n = 0 the expected name is "Tolva bus 1: A".
        EXPECT_EQ (s->getModel().lanes[n].bus->getName(), "Tolva bus " + juce::String ((int) n + 1) + ": " + s->getModel().lanes[n].name);
    }
}

TEST_F (MixerUndoTest, OnlyAudioChannelsWhoseItemsChangedOrShareTheirLaneAreRebuilt)
{
    auto s = newSession();
    auto item = [] (int channel, int lane, double start)
    {
        SessionRecords::AudioItem i;
        i.file = "/media/take.wav";
        i.channel = channel;
        i.lane = lane;
        i.start = start;
        i.length = 2.0;
        return i;
    };
    // Fills up to at least four audio channels, because the items below use channels 0 to 3.
    while (s->getModel().audioChannels.size() < 4)
        s->editModel().audioChannels.push_back ({ "A", 0, nullptr, {} });
    // Channels 0 and 1 share lane 0, while channels 2 and 3 have lanes 1 and 2 to themselves. The
    // items are set before the snapshot, so the gain is the only difference undo finds.
    s->editModel().audioItems = { item (0, 0, 0.0), item (1, 0, 4.0), item (2, 1, 0.0), item (3, 2, 0.0) };

    s->takeUndoSnapshot ({});
    // Changes an item of channel 0 on lane 0. Channel 1 must be rebuilt too, although its item
    // runs from 4 to 6 s and the changed one from 0 to 2 s: sharing the lane is enough.
    s->editModel().audioItems[0].knobGain = -6.0f;
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (s->getLastRebuiltAudioChannels(), (std::set<int> { 0, 1 }))
        << "channel 1 plays on the lane of the changed item; channels 2 and 3 are untouched";
}

TEST_F (MixerUndoTest, TheFirstEffectOnAVcaComesAndGoesWithItsBusTrack)
{
    auto s = newSession();
    SessionRecords::Vca vca;
    vca.name = "Drums";
    vca.colour = juce::Colour (0xff336699);
    vca.members = { 1, 2 };
    s->editModel().vcas.push_back (vca);
    const auto tracksBefore = trackCount (*s);
    const auto before = modelAndMixer (*s);

    // What adding the first effect on a VCA does: a bus for its members, then the effect.
    s->takeUndoSnapshot ({});
    auto bus = s->getEdit().insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (s->getEdit()), nullptr, false);
    // The bus is linked to the VCA before the effect goes in, since addEffect inserts nothing and
    // returns null when its target has no plug-in list.
    s->editModel().vcas[0].bus = bus.get();
    for (int member : { 1, 2 })
        s->getMixer().getInsertTrack (member)->getOutput().setOutputToTrack (bus.get());
    bus = nullptr;
    addEffect (*s, 1000, "Glue", "ratio=4");

    ASSERT_TRUE (s->undo());
    EXPECT_EQ (modelAndMixer (*s), before);
    EXPECT_EQ (trackCount (*s), tracksBefore) << "the bus track went with the effect";
    EXPECT_EQ (s->getModel().vcas[0].bus, nullptr);
    EXPECT_EQ (s->getMixer().getInsertTrack (1)->getOutput().getDestinationTrack(), nullptr) << "members play to the VCA's output again";

    ASSERT_TRUE (s->redo());
    // The bus is read from the model again after redo, because undo removed the track made above.
    // The members are compared with this one, not with an address from before.
    ASSERT_NE (s->getModel().vcas[0].bus, nullptr);
    EXPECT_EQ (s->getModel().vcas[0].bus->getName(), "Tolva VCA bus: Drums");
    EXPECT_EQ (effectNames (*s, 1000), "Glue ratio=4");
    for (int member : { 1, 2 })
        EXPECT_EQ (s->getMixer().getInsertTrack (member)->getOutput().getDestinationTrack(), s->getModel().vcas[0].bus);
    EXPECT_EQ (trackCount (*s), tracksBefore + 1);
}

TEST_F (MixerUndoTest, UndoingASidechainChangeGivesTheOldKeyInputBack)
{
    auto s = newSession();
    auto keyed = addEffect (*s, 3, "Ducker", "depth=12");
    auto other = addEffect (*s, 4, "Gate", "open=-40");
    // This key is set before the snapshot, so undo has an old source to restore. The Gate has none
    // at that point, so undo must clear its key instead.
    keyed->setSidechainSourceID (s->getMixer().getInsertTrack (5)->itemID);
    const auto before = modelAndMixer (*s);

    s->takeUndoSnapshot ({});
    keyed->setSidechainSourceID (s->getMixer().getInsertTrack (6)->itemID);
    other->setSidechainSourceID (s->getMixer().getInsertTrack (1)->itemID);
    s->getWindowLayout().masterDocked = ! s->getWindowLayout().masterDocked;   // the mixer changed in the Edit and in the model

    ASSERT_TRUE (s->undo());
    EXPECT_EQ (modelAndMixer (*s), before);
    // Reads through the pointer taken before the change, so the plug-in itself has to get its key
    // back; a replacement in the list would not satisfy this.
    EXPECT_EQ (keyed->getSidechainSourceID(), s->getMixer().getInsertTrack (5)->itemID);
    EXPECT_FALSE (other->getSidechainSourceID().isValid()) << "a plug-in without an entry ends without sidechain";
}
