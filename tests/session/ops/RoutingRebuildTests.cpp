// The routing rebuild: lanes, lane sends, route tracks and their clean-up,
// measured where it matters on rendered output.

#include "RoutingTestSession.h"
#include "tests/session/ops/KeptLaneRoute.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/model/Track.h"
#include "session/ops/SessionRouting.h"

#include <set>

namespace
{
    /** Every track of the Edit with its plug-ins' ids and its output, as text:
        two equal descriptions mean nothing was made, removed or moved. */
    juce::String describeEdit (Session& s)
    {
        juce::String text;
        // Gains and other settings are not in the text, so tests that need to know nothing at all
        // was written compare the Edit's change count as well.
        for (auto* t : s.getEdit().getAudioTracks())
        {
            text << t->itemID.toString() << " " << t->getName() << " -> " << t->getOutput().getOutputName() << ":";
            for (auto* p : t->pluginList)
                text << " " << p->getPluginType() << "#" << p->itemID.toString();
            text << "\n";
        }
        return text;
    }

    // Finds route tracks by the mark they were made with, not by name, since other tracks may bear
    // the same names.
    juce::Array<engine::AudioTrack*> routeTracksOf (Session& s)
    {
        juce::Array<engine::AudioTrack*> found;
        for (auto* t : s.getEdit().getAudioTracks())
            if (SessionRouting::isMadeTrack (*t, SessionRouting::routeTrackMark))
                found.add (t);
        return found;
    }

    // Kind 0 sends to a lane, with dest counted from 0; kind 1 to an insert, counted from 1, where
    // 0 is the master; kind 2 to the output device named in the send's device field, which the
    // caller sets afterwards. A count of 0 sends the whole lane; otherwise count channels from
    // source on land at destChannel.
    SessionRecords::Send makeSend (int kind, int dest, float gain = 0.0f, int source = 0, int count = 0, int destChannel = 0)
    {
        SessionRecords::Send s;
        s.kind = kind;
        s.dest = dest;
        s.gain = gain;
        s.source = source;
        s.count = count;
        s.destChannel = destChannel;
        return s;
    }
}

//==============================================================================
TEST_F (RoutingTest, EachLaneGetsABusTrackWithItsWidthAndNoRouteTracksWithoutSends)
{
    auto s = newRoutingSession();
    auto& lanes = s->editModel().lanes;
    ASSERT_EQ (lanes.size(), 8u);
    // One lane is made mono, so that the width check below can't pass on a fixed number of
    // channels.
    lanes[2].channels = 1;
    s->getRouting().rebuildRouting();

    for (int k = 0; k < (int) lanes.size(); ++k)
    {
        auto* bus = lanes[(size_t) k].bus;
        ASSERT_NE (bus, nullptr) << k;
        EXPECT_EQ (bus->getName(), "Tolva bus " + juce::String (k + 1) + ": " + lanes[(size_t) k].name);
        EXPECT_TRUE (bus->getOutput().usesDefaultAudioOut());
        // The channels plug-in must be first on the bus track, as it sets the width for what comes
        // after it.
        auto* channels = dynamic_cast<TolvaChannelsPlugin*> (bus->pluginList[0]);
        ASSERT_NE (channels, nullptr) << k;
        EXPECT_EQ (channels->chMode.get(), 0);
        EXPECT_EQ (channels->chCount.get(), lanes[(size_t) k].channels);
        // The rebuild must have given the lane an id above 0; the buses of its sends are worked
        // out from that id.
        EXPECT_GT (lanes[(size_t) k].uid, 0);
    }
    EXPECT_TRUE (routeTracksOf (*s).isEmpty());
}

TEST_F (RoutingTest, ASecondRebuildWithNothingChangedTouchesNothing)
{
    auto s = newRoutingSession();
    auto& lanes = s->editModel().lanes;
    // One send of each kind, so that the second rebuild has all three sorts of route track to
    // leave alone.
    lanes[0].sends = { makeSend (1, 3, -6.0f), makeSend (0, 2) };
    lanes[1].sends = { makeSend (2, 0) };
    lanes[1].sends[0].device = "Speakers";
    s->getRouting().rebuildRouting();

    // A copy, not a reference, so the counts stay as they were while the second rebuild goes on
    // counting.
    const auto before = s->getRouting().getCounts();
    const auto edit = describeEdit (*s);
    const auto changes = s->getEdit().getChangeCount();
    ASSERT_EQ (routeTracksOf (*s).size(), 3);

    s->getRouting().rebuildRouting();

    const auto after = s->getRouting().getCounts();
    // The pass itself is counted even though it changes nothing, which shows that the second
    // rebuild did run.
    EXPECT_EQ (after.rebuilds, before.rebuilds + 1);
    EXPECT_EQ (after.lanesRemade, before.lanesRemade);
    EXPECT_EQ (after.channelsRemade, before.channelsRemade);
    EXPECT_EQ (after.tracksMade, before.tracksMade);
    EXPECT_EQ (after.tracksDeleted, before.tracksDeleted);
    EXPECT_EQ (after.pluginsMade, before.pluginsMade);
    EXPECT_EQ (after.pluginsRemoved, before.pluginsRemoved);
    EXPECT_EQ (describeEdit (*s), edit);
    EXPECT_EQ (s->getEdit().getChangeCount(), changes) << "an unchanged project writes nothing into the Edit";
}

TEST_F (RoutingTest, GainAndMuteChangeTheKeptSendWhileAChannelChangeRemakesOnlyThatLane)
{
    auto s = newRoutingSession();
    auto& lanes = s->editModel().lanes;
    lanes[0].sends = { makeSend (1, 3, -6.0f) };
    lanes[1].sends = { makeSend (1, 4) };
    s->getRouting().rebuildRouting();

    // Read before the changes and held by value, so the old ids can still be looked up once the
    // lane has been remade.
    const auto first = keptLaneRoute (lanes[0]);
    const auto second = keptLaneRoute (lanes[1]);
    ASSERT_EQ (first.sendPlugins.size(), 1u);
    ASSERT_EQ (first.routeTracks.size(), 1u);

    lanes[0].sends[0].gain = -12.0f;
    lanes[0].sends[0].muted = true;
    const auto remade = s->getRouting().getCounts().lanesRemade;
    s->getRouting().rebuildRouting();

    EXPECT_EQ (s->getRouting().getCounts().lanesRemade, remade);
    // Looked up by the id from before the change: finding it proves that the plug-in was altered
    // in place and not replaced by a new one.
    auto* send = dynamic_cast<engine::AuxSendPlugin*> (s->getEdit().findPluginForID (first.sendPlugins[0]).get());
    ASSERT_NE (send, nullptr) << "the same send plug-in stays";
    EXPECT_FLOAT_EQ (send->getGainDb(), -12.0f);
    // Mute is carried by switching the send plug-in off, so its gain stays at the -12 dB set
    // above.
    EXPECT_FALSE (send->isEnabled());

    // The destination channel is part of how the send is built, unlike gain and mute, so both the
    // send plug-in and its route track must come back with new ids.
    lanes[0].sends[0].destChannel = 1;
    s->getRouting().rebuildRouting();

    EXPECT_EQ (s->getRouting().getCounts().lanesRemade, remade + 1);
    const auto now = keptLaneRoute (lanes[0]);
    EXPECT_NE (now.sendPlugins[0], first.sendPlugins[0]);
    ASSERT_EQ (now.routeTracks.size(), 1u);
    EXPECT_NE (now.routeTracks[0], first.routeTracks[0]);
    EXPECT_EQ (s->getEdit().findTrackForID (first.routeTracks[0]), nullptr) << "the old route track is deleted";
    EXPECT_EQ (keptLaneRoute (lanes[1]).routeTracks, second.routeTracks) << "the other lane is left alone";
}

//==============================================================================
// A lane carrying 0.2 on its left and 0.4 on its right, heard at the master
// only through its send (its own output is unplugged).
struct SendCase
{
    // Shown in failure messages and also turned into the test's name, so it must be different for
    // each case.
    const char* name;
    int kind;
    float gainDb;
    // As in makeSend(): the first channel taken, how many are taken (0 for all), and the channel
    // they land on.
    int source, count, destChannel;
    float left, right;      // at the master, before the send's gain
};

class LaneSendReaches : public RoutingTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P (LaneSendReaches, ItsDestinationAtItsGainOnItsChannels)
{
    const auto c = GetParam();
    auto s = newRoutingSession();
    auto& lanes = s->editModel().lanes;
    // The clip goes on the lane's bus track, so a rebuild comes first to make sure there is one.
    s->getRouting().rebuildRouting();

    // Unplugs the bus from the master; otherwise the lane's direct sound would add to what comes
    // through the send.
    lanes[0].parentSend = false;
    // A lane send goes to index 5, the sixth lane, which must pass it on to the master through its
    // own output; any other kind goes to insert 3.
    lanes[0].sends = { makeSend (c.kind, c.kind == 0 ? 5 : 3, c.gainDb, c.source, c.count, c.destChannel) };
    addClip (*lanes[0].bus, writeLevels ("lane", { 0.2f, 0.4f }));
    s->getRouting().rebuildRouting();

    const auto out = render (*s);
    // For the case at -6 dB the gain is 0.5012, so the master should read 0.1002 on the left and
    // 0.2005 on the right.
    const float g = dbToGain (c.gainDb);
    EXPECT_NEAR (levelAt (out, 0), c.left * g, 1.0e-5f) << c.name;
    EXPECT_NEAR (levelAt (out, 1), c.right * g, 1.0e-5f) << c.name;

    // And nothing while the send is muted.
    lanes[0].sends[0].muted = true;
    // The mute is only a value in the record until a rebuild carries it over to the send plug-in.
    s->getRouting().rebuildRouting();
    const auto muted = render (*s);
    EXPECT_NEAR (levelAt (muted, 0), 0.0f, 1.0e-6f) << c.name;
    EXPECT_NEAR (levelAt (muted, 1), 0.0f, 1.0e-6f) << c.name;
}

// The last three cases take a single channel. With source 1, count 1 and destChannel 0, the right
// channel's 0.4 lands on the left and the right stays silent. GoogleTest allows no spaces or
// punctuation in test names, so the generator turns "to an insert at -6 dB" into
// "to_an_insert_at__6_dB".
INSTANTIATE_TEST_SUITE_P (Kinds, LaneSendReaches, ::testing::Values (
    SendCase { "to an insert, whole",            1,  0.0f, 0, 0, 0, 0.2f, 0.4f },
    SendCase { "to an insert at -6 dB",          1, -6.0f, 0, 0, 0, 0.2f, 0.4f },
    SendCase { "to a lane at -12 dB",            0, -12.0f, 0, 0, 0, 0.2f, 0.4f },
    SendCase { "right channel onto the left",    1,  0.0f, 1, 1, 0, 0.4f, 0.0f },
    SendCase { "left channel onto the right",    0, -3.0f, 0, 1, 1, 0.0f, 0.2f },
    SendCase { "left channel where it was",      1,  0.0f, 0, 1, 0, 0.2f, 0.0f }),
    [] (const auto& info) { return juce::String (info.param.name).replaceCharacters (" ,-", "___").retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_").toStdString(); });

TEST_F (RoutingTest, RouteTracksOfSendsGoWhereTheirKindSays)
{
    auto s = newRoutingSession();
    auto& lanes = s->editModel().lanes;
    auto& inserts = s->editModel().inserts;
    // The position in this list is the index used by output() below. Sends whose destination is
    // missing stand among good ones, so a send that was left out would shift the indices after it.
    lanes[0].sends = { makeSend (1, 0), makeSend (1, 99), makeSend (1, 4), makeSend (0, 77), makeSend (0, 1), makeSend (2, 0), makeSend (2, 0) };
    lanes[0].sends[6].device = "Speakers";
    s->getRouting().rebuildRouting();

    const auto route = keptLaneRoute (lanes[0]);
    // Each send gets a route track, even one that leads nowhere. The count is asserted because
    // output() indexes the list without a check.
    ASSERT_EQ (route.routeTracks.size(), 7u);
    auto output = [&] (int i) -> engine::TrackOutput& { return dynamic_cast<engine::AudioTrack*> (s->getEdit().findTrackForID (route.routeTracks[(size_t) i]))->getOutput(); };

    EXPECT_TRUE (output (0).usesDefaultAudioOut()) << "insert 0";
    EXPECT_TRUE (output (1).usesDefaultAudioOut()) << "an insert beyond the count";
    // Insert numbers count from 1, so 4 is inserts[3], while the lane number 1 further down is
    // lanes[1].
    EXPECT_EQ (output (2).getDestinationTrack(), inserts[3].track);
    EXPECT_TRUE (output (3).outputsToNone()) << "a lane that does not exist";
    EXPECT_EQ (output (4).getDestinationTrack(), lanes[1].bus);
    EXPECT_TRUE (output (5).outputsToNone()) << "no device named";
    EXPECT_TRUE (output (6).getOutputName().contains ("Speakers"));

    auto* first = s->getEdit().findTrackForID (route.routeTracks[0]);
    // The name is made of the lane's number and the send's number, both counted from 1.
    EXPECT_EQ (first->getName(), "Tolva route 1.1");
    auto* ret = dynamic_cast<engine::AuxReturnPlugin*> (first->pluginList[1]);
    ASSERT_NE (ret, nullptr);
    // The return must listen on the very bus the lane's send feeds. That bus comes from the lane's
    // uid and the send's index from 0, not from the lane's place in the list.
    EXPECT_EQ (ret->getBusNumber(), SessionRouting::laneSendBus (lanes[0].uid, 0));
}

TEST_F (RoutingTest, ALaneBusFollowsParentSendAndTheMixerSwitch)
{
    auto s = newRoutingSession();
    auto& model = s->editModel();
    // Insert 2 is inserts[1]. The number alone has no effect until routeToMixer is on.
    model.lanes[0].mixer = 2;
    s->getRouting().rebuildRouting();
    EXPECT_TRUE (model.lanes[0].bus->getOutput().usesDefaultAudioOut()) << "routeToMixer off";

    model.routeToMixer = true;
    s->getRouting().rebuildRouting();
    EXPECT_EQ (model.lanes[0].bus->getOutput().getDestinationTrack(), model.inserts[1].track);

    // Parent send off wins over the insert number and the switch, which both still stand.
    model.lanes[0].parentSend = false;
    s->getRouting().rebuildRouting();
    EXPECT_TRUE (model.lanes[0].bus->getOutput().outputsToNone());
}

TEST_F (RoutingTest, DeletingALaneDropsItsRouteTracksAndRemakesTheLanesAfterIt)
{
    auto s = newRoutingSession();
    auto& lanes = s->editModel().lanes;
    lanes[0].sends = { makeSend (1, 3) };
    lanes[1].sends = { makeSend (1, 4) };
    s->getRouting().rebuildRouting();
    // Taken before the erase, since afterwards lanes[0] is the lane that used to be second.
    const auto gone = keptLaneRoute (lanes[0]);
    ASSERT_EQ (gone.routeTracks.size(), 1u);

    // The second lane moves up to number 1. Its route track was "Tolva route 2.1" and has to be
    // "Tolva route 1.1" after the rebuild.
    lanes.erase (lanes.begin());
    s->getRouting().rebuildRouting();

    EXPECT_EQ (s->getEdit().findTrackForID (gone.routeTracks[0]), nullptr);
    ASSERT_EQ (routeTracksOf (*s).size(), 1);
    EXPECT_EQ (routeTracksOf (*s)[0]->getName(), "Tolva route 1.1") << "renamed for its new number";
}

//==============================================================================
TEST_F (RoutingTest, TracksNamedLikeRouteTracksSurviveRebuilds)
{
    // Names come from the user and from file names: a lane, an insert and an
    // audio channel called like a made track keep their tracks and clips, and
    // so does a track no record holds.
    auto s = newRoutingSession();
    auto& model = s->editModel();
    model.lanes[0].name = "Tolva route 1";
    model.inserts[0].name = "Tolva route 1";
    model.inserts[0].track->setName ("Tolva route 1");
    model.lanes[0].sends = { makeSend (1, 2) };

    auto& edit = s->getEdit();
    auto fileTrack = edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true);
    fileTrack->setName ("Tolva route 1.wav");
    addClip (*fileTrack, writeLevels ("Tolva route 1", { 0.1f, 0.1f }));
    SessionRecords::AudioChannel audio;
    audio.name = "Tolva route 1.wav";
    // The record makes this a track the session knows, in contrast to the loose one below, which
    // no record points at.
    audio.track = fileTrack.get();
    model.audioChannels.push_back (audio);

    auto loose = edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true);
    loose->setName ("Tolva route 2.1");
    // Ids are kept rather than pointers, because the lookup of a deleted track's id gives null
    // while its pointer would dangle.
    const auto looseId = loose->itemID;
    const auto fileId = fileTrack->itemID;

    for (int pass = 0; pass < 3; ++pass)
    {
        s->getRouting().rebuildRouting();
        model.lanes[0].sends[0].destChannel = pass % 2;     // the lane's route track is remade each time
    }

    ASSERT_NE (edit.findTrackForID (fileId), nullptr);
    // The track alone is not enough: one deleted and made again could have the name but not the
    // clip.
    EXPECT_EQ (dynamic_cast<engine::ClipTrack*> (edit.findTrackForID (fileId))->getNumClips(), 1);
    EXPECT_NE (edit.findTrackForID (looseId), nullptr);
    ASSERT_NE (model.inserts[0].track, nullptr);
    EXPECT_NE (edit.findTrackForID (model.inserts[0].track->itemID), nullptr);
    // Just the route track of the lane's one send bears the mark, whatever the others are called.
    EXPECT_EQ (routeTracksOf (*s).size(), 1);
}

TEST_F (RoutingTest, AnOpenedProjectKeepsTheRoutingItWasSavedWith)
{
    auto s = newRoutingSession();
    s->editModel().lanes[0].sends = { makeSend (1, 2), makeSend (0, 3) };
    s->getRouting().rebuildRouting();
    // Written down before saving, with ids, so that tracks made again on opening would show even
    // with equal names and outputs.
    const auto edit = describeEdit (*s);
    const auto file = saveToScratch (*s, "kept.tlv");

    auto opened = std::make_unique<Session> (getRoutingEngine(), file);
    ASSERT_TRUE (opened->getLoadError().isEmpty()) << opened->getLoadError();
    // Opening has already run the routing by now, so these counts tell what it did to the loaded
    // Edit: it must have found everything in place.
    const auto& counts = opened->getRouting().getCounts();
    EXPECT_EQ (counts.lanesRemade, 0);
    EXPECT_EQ (counts.tracksMade, 0);
    EXPECT_EQ (counts.tracksDeleted, 0);
    EXPECT_EQ (describeEdit (*opened), edit) << "every track and plug-in keeps its id";
}

TEST_F (RoutingTest, LaneSendsOpenUnchangedWhateverIdsTheLanesHadBefore)
{
    // Lane ids are not saved; the lanes of this project had ids 3 and up
    // (two lanes went before), an opened project would give 1 and up.
    auto s = newRoutingSession();
    auto& lanes = s->editModel().lanes;
    lanes.erase (lanes.begin(), lanes.begin() + 2);
    lanes[0].sends = { makeSend (1, 2) };
    lanes[3].sends = { makeSend (0, 1, -3.0f), makeSend (1, 5) };
    s->getRouting().rebuildRouting();
    // The test rests on ids that differ from a fresh numbering; without this check it could pass
    // and prove nothing.
    ASSERT_GT (lanes[0].uid, 1);
    const auto edit = describeEdit (*s);

    auto opened = std::make_unique<Session> (getRoutingEngine(), saveToScratch (*s, "ids.tlv"));
    ASSERT_TRUE (opened->getLoadError().isEmpty()) << opened->getLoadError();
    // Send buses come from lane ids. Were the lanes simply numbered afresh, the kept sends and
    // returns would sit on other buses than expected, and the lanes would be remade.
    EXPECT_EQ (opened->getRouting().getCounts().lanesRemade, 0);
    EXPECT_EQ (describeEdit (*opened), edit);

    // A lane added afterwards takes an id none of them has.
    SessionRecords::Lane added;
    // The new lane has a send as well, so an id shared with another lane would also put two sends
    // on one bus.
    added.sends = { makeSend (1, 3) };
    opened->editModel().lanes.push_back (added);
    opened->getRouting().rebuildRouting();
    std::set<int> ids;
    // insert() reports false in second when the id is already in the set, so a duplicate fails
    // with its number shown.
    for (const auto& lane : opened->getModel().lanes)
        EXPECT_TRUE (ids.insert (lane.uid).second) << lane.uid;
}

TEST_F (RoutingTest, AnOpenedProjectWhoseKeptRoutingIsStaleIsRemadeWithoutLeftovers)
{
    auto s = newRoutingSession();
    s->editModel().lanes[0].sends = { makeSend (1, 2) };
    s->getRouting().rebuildRouting();

    // What the bus track keeps no longer names what is there (an older file,
    // or one edited elsewhere): the lane is made again and the old route
    // track, marked as made, goes.
    auto tree = s->getDocument().buildProjectTree (true);
    // Changes the tree that goes into the file, not the session. The colon in the prefix keeps the
    // match to lane 1, as "Tolva bus 10:" does not begin that way.
    for (auto track : tree.getChildWithName ("EDIT"))
        if (track.getProperty ("name").toString().startsWith ("Tolva bus 1:"))
            track.setProperty ("tolvaRoute", "1|2|3|4|5", nullptr);
    auto file = scratch.getFile().getChildFile ("stale.tlv");
    file.replaceWithText (tree.toXmlString());

    auto opened = std::make_unique<Session> (getRoutingEngine(), file);
    ASSERT_TRUE (opened->getLoadError().isEmpty()) << opened->getLoadError();
    // One lane remade and one track deleted, with one route track left: the new track takes the
    // place of the old one instead of joining it.
    EXPECT_EQ (opened->getRouting().getCounts().lanesRemade, 1);
    EXPECT_EQ (opened->getRouting().getCounts().tracksDeleted, 1);
    EXPECT_EQ (routeTracksOf (*opened).size(), 1);
}

//==============================================================================
TEST_F (RoutingTest, RequestedRebuildsWaitForTheMessageLoopAndShareOnePass)
{
    auto s = newRoutingSession();
    auto& routing = s->getRouting();
    const auto before = routing.getCounts().rebuilds;

    s->editModel().lanes[0].sends = { makeSend (1, 2) };
    // Five requests must end in one pass; the count below rises by 1, not by 5.
    for (int i = 0; i < 5; ++i)
        routing.requestRebuild();

    // A request just leaves a mark. The new send has no route track until the pass runs.
    EXPECT_TRUE (routing.isRebuildPending());
    EXPECT_EQ (routing.getCounts().rebuilds, before);
    EXPECT_TRUE (routeTracksOf (*s).isEmpty());

    // Runs the waiting pass at once, so the test needs no message loop.
    routing.flushPendingRebuild();
    EXPECT_EQ (routing.getCounts().rebuilds, before + 1);
    EXPECT_FALSE (routing.isRebuildPending());
    EXPECT_EQ (routeTracksOf (*s).size(), 1);

    // A rebuild made at once takes a pending request with it.
    routing.requestRebuild();
    routing.rebuildRouting();
    EXPECT_FALSE (routing.isRebuildPending());
    // With nothing pending the flush must do nothing. The total is the first flush plus the direct
    // rebuild, hence before + 2 and not before + 3.
    routing.flushPendingRebuild();
    EXPECT_EQ (routing.getCounts().rebuilds, before + 2);
}

//==============================================================================
TEST_F (RoutingTest, OutputsToInsertsTakeAnyNumber)
{
    auto s = newRoutingSession();
    auto& edit = s->getEdit();
    auto track = edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true);
    auto& routing = s->getRouting();

    // An insert number counted from 1, whether the output must lead nowhere, and the insert it
    // must reach, where 0 means no destination track.
    struct Case { int insert; bool none; int destination; };
    // Here -1 alone means no output; other numbers outside the range fall back to the default
    // output. Real inserts stand among them, so an earlier destination has to be cleared. The
    // smallest int is there because taking 1 from it would overflow.
    for (const auto c : { Case { 3, false, 3 }, Case { -1, true, 0 }, Case { 0, false, 0 }, Case { 17, false, 0 },
                          Case { -5, false, 0 }, Case { 1, false, 1 }, Case { std::numeric_limits<int>::max(), false, 0 },
                          Case { std::numeric_limits<int>::min(), false, 0 } })
    {
        routing.routeTrackToInsert (*track, c.insert);
        EXPECT_EQ (track->getOutput().outputsToNone(), c.none) << c.insert;
        auto* dest = track->getOutput().getDestinationTrack();
        EXPECT_EQ (dest, c.destination > 0 ? s->getModel().inserts[(size_t) c.destination - 1].track : nullptr) << c.insert;
    }

    // An insert's own track is never pointed at itself.
    routing.routeTrackToInsert (*s->getModel().inserts[2].track, 3);
    // Insert 3 is inserts[2], so this call asks for a loop. The track must go to the default
    // output instead.
    EXPECT_TRUE (s->getModel().inserts[2].track->getOutput().usesDefaultAudioOut());
}

TEST_F (RoutingTest, LaneSendsWithIndicesOutOfRangeAreBuiltSafely)
{
    auto s = newRoutingSession();
    auto& lanes = s->editModel().lanes;
    // In turn: a negative lane, a lane far past the end, a negative insert, a kind that does not
    // exist, and a valid insert with source, count and destination channels far beyond the lane's
    // width.
    lanes[0].sends = { makeSend (0, -3), makeSend (0, 1 << 30), makeSend (1, -7), makeSend (7, 2), makeSend (1, 2, 0.0f, 70, 90, 200) };
    lanes[1].channels = 64;
    s->getRouting().rebuildRouting();
    // The second pass reads back what the first one kept for these sends, which is a different
    // path from building them.
    s->getRouting().rebuildRouting();

    // Each of the five sends still gets its route track, and the short render below must hold no
    // NaN or infinity.
    EXPECT_EQ (routeTracksOf (*s).size(), 5);
    const auto out = render (*s, 0.05);
    EXPECT_FALSE (measure::hasNonFinite (out));
}

//==============================================================================
namespace
{
    // The Edit holds the new track, so the plain pointer stays good until the track is deleted
    // there.
    engine::AudioTrack* newTrack (Session& s)
    {
        auto& edit = s.getEdit();
        return edit.insertNewAudioTrack (engine::TrackInsertPoint::getEndOfTracks (edit), nullptr, true).get();
    }
}

TEST_F (RoutingTest, AVcaBusTakesTheMostCommonDestinationOfItsMembers)
{
    // Members are insert numbers counted from 1, outputs pairs of insert and destination, and
    // busOutput the insert the bus must end up feeding.
    struct Case { const char* name; std::vector<int> members; std::vector<std::pair<int, int>> outputs; int busOutput; };
    // In the first case inserts 1, 2 and 4 go to 3, 5 and 5, so 5 wins by two to one. In a tie the
    // order of the members decides: { 2, 1 } gives insert 2's destination, 5, and { 1, 2 } gives
    // insert 1's, 3.
    const Case cases[] {
        { "most members",     { 1, 2, 4 },     { { 1, 3 }, { 2, 5 }, { 4, 5 } }, 5 },
        { "a tie, first wins", { 2, 1 },       { { 1, 3 }, { 2, 5 } },           5 },
        { "a tie the other way", { 1, 2 },     { { 1, 3 }, { 2, 5 } },           3 },
        { "members out of range", { 0, 99, -4 }, {},                             7 },
    };

    for (const auto& c : cases)
    {
        auto s = newRoutingSession();
        auto& model = s->editModel();
        for (auto [insert, dest] : c.outputs)
            s->getRouting().routeTrackToInsert (*model.inserts[(size_t) insert - 1].track, dest);

        SessionRecords::Vca vca;
        vca.name = "Drums";
        vca.members = c.members;
        vca.bus = newTrack (*s);
        // Differs from every destination used above, so it can survive just where no member has a
        // valid insert, as in the last case.
        vca.busOutput = 7;
        model.vcas.push_back (vca);
        s->getRouting().rebuildVcaBuses();

        auto& v = model.vcas.back();
        EXPECT_EQ (v.busOutput, c.busOutput) << c.name;
        EXPECT_EQ (v.bus->getName(), "Tolva VCA bus: Drums");
        EXPECT_EQ (v.bus->getOutput().getDestinationTrack(), model.inserts[(size_t) c.busOutput - 1].track) << c.name;
        for (auto [insert, dest] : c.outputs)
        {
            // A member that went where the bus now goes is led through the bus; one with another
            // destination keeps it. In the first case inserts 2 and 4 move to the bus and insert 1
            // stays on 3.
            auto* expected = dest == c.busOutput ? v.bus : model.inserts[(size_t) dest - 1].track;
            EXPECT_EQ (model.inserts[(size_t) insert - 1].track->getOutput().getDestinationTrack(), expected) << c.name << ", insert " << insert;
        }

        // After the first pass the moved members point at the bus itself. A second pass must not
        // take that for a new destination to vote on.
        const auto changes = s->getEdit().getChangeCount();
        s->getRouting().rebuildVcaBuses();
        EXPECT_EQ (s->getEdit().getChangeCount(), changes) << c.name << ": a second pass changes nothing";
    }
}

TEST_F (RoutingTest, OnlyTheFirstVcaHoldingAnInsertRoutesIt)
{
    auto s = newRoutingSession();
    auto& model = s->editModel();
    s->getRouting().routeTrackToInsert (*model.inserts[0].track, 4);
    // Both VCAs hold insert 1, and the first in the list must get it; the second must not lead it
    // away again.
    for (const char* name : { "first", "second" })
    {
        SessionRecords::Vca vca;
        vca.name = name;
        vca.members = { 1 };
        vca.bus = newTrack (*s);
        model.vcas.push_back (vca);
    }
    s->getRouting().rebuildVcaBuses();
    EXPECT_EQ (model.inserts[0].track->getOutput().getDestinationTrack(), model.vcas[0].bus);
}

TEST_F (RoutingTest, AMidiControlChannelPlaysIntoTheChannelItControls)
{
    auto s = newRoutingSession();
    auto& channels = s->editModel().channels;
    SessionRecords::Channel instrument, other, control;
    instrument.track = newTrack (*s);
    instrument.midiIn = 3;
    other.track = newTrack (*s);
    other.midiIn = 2;
    control.control = true;
    control.port = 3;
    control.track = newTrack (*s);
    // The control channel's port is matched with the midiIn of another channel. The one with
    // midiIn 2 stands first, so picking the first channel instead of the match on 3 would fail.
    channels = { other, instrument, control };

    s->getRouting().rebuildRouting();
    EXPECT_EQ (channels[2].track->getOutput().getDestinationTrack(), channels[1].track);

    channels[2].port = 9;   // controls nothing
    // This call alone must carry the new port over, with no full rebuild. The old destination has
    // to be cleared, not kept.
    s->getRouting().updateMidiControlRouting();
    EXPECT_TRUE (channels[2].track->getOutput().outputsToNone());
}

TEST_F (RoutingTest, NewLanesSendingToLaterNewLanesAreBuiltOnceInOnePass)
{
    // Lanes without bus tracks yet (new, imported), the first sending into the
    // second: one rebuild makes everything, the next changes nothing.
    auto s = newRoutingSession();
    // The session starts with eight lanes, so the two added here are lanes[8] and lanes[9].
    auto& lanes = s->editModel().lanes;
    for (int n = 0; n < 2; ++n)
    {
        SessionRecords::Lane lane;
        lane.name = "New " + juce::String (n);
        lanes.push_back (lane);
    }
    // Lane 8 comes before the lane it sends to, which has no bus yet. The send can find its
    // destination in the same pass only if the buses are made before the sends are built.
    lanes[8].sends = { makeSend (0, 9, -6.0f) };
    s->getRouting().rebuildRouting();
    // Taken after the first rebuild: a send left without its destination then would be put right
    // by the next pass, and both numbers would move.
    const auto remade = s->getRouting().getCounts().lanesRemade;
    const auto changes = s->getEdit().getChangeCount();

    s->getRouting().rebuildRouting();
    EXPECT_EQ (s->getRouting().getCounts().lanesRemade, remade);
    EXPECT_EQ (s->getEdit().getChangeCount(), changes);
    ASSERT_EQ (routeTracksOf (*s).size(), 1);
    EXPECT_EQ (routeTracksOf (*s)[0]->getOutput().getDestinationTrack(), lanes[9].bus);
}
