// Sends, outputs and side-chain keys: every edit that would close a loop is
// refused with a message and changes nothing (heard on the master), and a key
// taken from another insert reaches the keyed plug-in (a ducking measured).

#include "tests/session/ops/MixerTestSession.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"

namespace
{
class Sends : public MixerTest
{
protected:
    // The kind says how dest is read: 0 makes it a lane index, 1 an insert number. Kind 2, used
    // further down, is an output device known by its name.
    static SessionRecords::Send toLane (int lane)
    {
        SessionRecords::Send s;
        s.kind = 0;
        s.dest = lane;
        return s;
    }
    static SessionRecords::Send toInsert (int insert)
    {
        SessionRecords::Send s;
        s.kind = 1;
        s.dest = insert;
        return s;
    }

    static int auxSendCount (Session& s, int insert)
    {
        // Counts the sends the mixer reports for the insert, so a refused or repeated send would
        // show here if it had been made all the same.
        return (int) s.getMixer().getInsertSends (insert).size();
    }
};
}

//==============================================================================
TEST_F (Sends, ALaneSendThatWouldCloseALoopIsRefusedWithAMessage)
{
    // The steps share one session and build on each other. Once 0 feeds 1 and 1 feeds 2, a send
    // from 2 to 0 closes a loop two steps long, while 0 to 2 is merely a second path in the same
    // direction.
    struct Step { int from; SessionRecords::Send send; bool accepted; const char* what; };
    const Step steps[] = {
        { 0, toLane (0), false, "a lane into itself" },
        { 0, toLane (1), true,  "0 into 1" },
        { 1, toLane (0), false, "1 back into 0" },
        { 1, toLane (2), true,  "1 into 2" },
        { 2, toLane (0), false, "2 into 0 through 1" },
        { 0, toLane (2), true,  "0 into 2 besides" },
        { 2, toInsert (40), true, "into an insert that does not exist: the default output" },
        { 2, toLane (99), false, "into no lane" },
    };

    auto s = makeSession (3);
    auto& lanes = s->editModel().lanes;
    ASSERT_GE (lanes.size(), 3u);
    for (const auto& step : steps)
    {
        // Cleared before each step, so the count afterwards is 1 for an accepted send and 0 for a
        // refused one, whatever came earlier.
        s->clearUndoHistory();
        const auto before = lanes[(size_t) step.from].sends.size();
        const auto outcome = s->getSends().addLaneSend (step.from, step.send);
        EXPECT_EQ (outcome.wasDone(), step.accepted) << step.what;
        EXPECT_EQ (outcome.refusal.isEmpty(), step.accepted) << step.what << ": a refusal says why";
        EXPECT_EQ (lanes[(size_t) step.from].sends.size(), before + (step.accepted ? 1 : 0)) << step.what;
        EXPECT_EQ (undoSteps (*s), step.accepted ? 1 : 0) << step.what;
        if (step.accepted)
        {
            // A new send goes to the end of the list, so its index is the number of sends there
            // were before.
            EXPECT_EQ (outcome.index, (int) before) << step.what;
        }
    }
}

TEST_F (Sends, ChangingASendsDestinationIsCheckedAsANewSendIs)
{
    auto s = makeSession (3);
    auto& sends = s->getSends();
    // Makes the chain 0 to 1 to 2 to insert 3. Pointing the last send at lane 0 would close it.
    ASSERT_TRUE (sends.addLaneSend (0, toLane (1)).wasDone());
    ASSERT_TRUE (sends.addLaneSend (1, toLane (2)).wasDone());
    ASSERT_TRUE (sends.addLaneSend (2, toInsert (3)).wasDone());
    s->clearUndoHistory();

    // The routing window means to change only channels, but a caller passing
    // another destination through the same edit is checked all the same.
    auto looping = toLane (0);
    const auto outcome = sends.setLaneSend (2, 0, looping);
    EXPECT_FALSE (outcome.wasDone());
    EXPECT_TRUE (outcome.refusal.contains ("back into itself")) << outcome.refusal;
    EXPECT_EQ (s->getModel().lanes[2].sends[0].kind, 1) << "the send is as it was";
    EXPECT_EQ (undoSteps (*s), 0);

    auto channels = toInsert (3);
    channels.source = 2;
    channels.count = 2;
    EXPECT_TRUE (sends.setLaneSend (2, 0, channels).wasDone());
    EXPECT_EQ (s->getModel().lanes[2].sends[0].source, 2);
    EXPECT_EQ (undoSteps (*s), 1);
    sends.setLaneSendGain (1, 0, -3.0f);     // a step of another kind, which a repeat cannot join
    s->clearUndoHistory();
    // An edit that finds everything as asked still counts as done. Callers cannot take wasDone()
    // to mean that an undo step was made.
    EXPECT_TRUE (sends.setLaneSend (2, 0, channels).wasDone());
    EXPECT_EQ (undoSteps (*s), 0) << "the same send again changes nothing";

    // Send gains are held between -100 and 12 dB: 20 comes out as 12 and -150 as -100.
    sends.setLaneSendGain (0, 0, 20.0f);
    EXPECT_FLOAT_EQ (s->getModel().lanes[0].sends[0].gain, 12.0f);
    sends.setLaneSendGain (0, 0, -150.0f);
    EXPECT_FLOAT_EQ (s->getModel().lanes[0].sends[0].gain, -100.0f);
}

//==============================================================================
TEST_F (Sends, AnInsertSendOrOutputThatWouldCloseALoopIsRefusedAndNothingIsHeardTwice)
{
    auto s = makeSession (4);
    auto& sends = s->getSends();
    playLevelOn (*s, 2, 0.1f);
    ASSERT_TRUE (sends.addInsertSend (2, 3).wasDone());
    ASSERT_TRUE (sends.addInsertSend (2, 3).wasDone()) << "a send there already is done";
    EXPECT_EQ (auxSendCount (*s, 2), 1);
    ASSERT_TRUE (sends.setInsertOutput (3, 4).wasDone());
    // The level of 0.1 arrives twice, once straight from insert 2 and once by way of 3 and 4,
    // which adds up to 0.2. A loop or a doubled send would change the sum.
    const auto expected = 0.2f;     // 2 directly, and through its send, 3 and 4
    ASSERT_NEAR (heard (*s), expected, 1.0e-5f);

    s->clearUndoHistory();
    // The edits are kept as functions, so they run one by one in the loop, after the undo history
    // is cleared. Signal runs from 2 through a send to 3 and from there through its output to 4,
    // so any way back to 2 closes a loop, whether it is a send or an output.
    struct Refused { const char* what; std::function<SessionSends::Outcome()> edit; };
    const Refused refused[] = {
        { "a send from 4 back to 2",       [&] { return sends.addInsertSend (4, 2); } },
        { "an output from 4 back to 2",    [&] { return sends.setInsertOutput (4, 2); } },
        { "an output from 3 back to 2",    [&] { return sends.setInsertOutput (3, 2); } },
        { "an insert into itself",         [&] { return sends.setInsertOutput (4, 4); } },
        { "a send into itself",            [&] { return sends.addInsertSend (3, 3); } },
    };
    for (const auto& r : refused)
    {
        const auto outcome = r.edit();
        EXPECT_FALSE (outcome.wasDone()) << r.what;
        EXPECT_TRUE (outcome.refusal.isNotEmpty()) << r.what;
    }
    EXPECT_EQ (undoSteps (*s), 0);
    EXPECT_EQ (auxSendCount (*s, 4), 0);
    // Destination 0 is the master, where insert 4 played before the refused edits. A destination
    // of -1 means the insert is unplugged.
    EXPECT_EQ (s->getMixer().getInsertDestination (4), 0);
    EXPECT_NEAR (heard (*s), expected, 1.0e-5f) << "the routing is as it was";

    EXPECT_EQ (sends.getInsertsWithInputs(), (std::vector<int> { 4 })) << "3 gets only a send";
    EXPECT_TRUE (sends.setInsertOutput (4, -1).wasDone());
    EXPECT_EQ (s->getMixer().getInsertDestination (4), -1);
    EXPECT_NEAR (heard (*s), 0.1f, 1.0e-5f) << "unplugged, 4 adds nothing";
    EXPECT_TRUE (sends.setInsertOutput (4, -1).wasDone());
    EXPECT_EQ (undoSteps (*s), 1) << "unplugging an unplugged insert takes no step";
}

//==============================================================================
TEST_F (Sends, ASideChainKeyFromAnotherInsertDucksTheKeyedPlugin)
{
    auto s = makeSession (3);
    auto& sends = s->getSends();
    playLevelOn (*s, 1, 0.5f);
    playLevelOn (*s, 2, 0.25f);
    auto* one = s->getMixer().getInsertTrack (1);
    // Placed at index 1 of the insert's plug-ins. The halved level measured below shows that the
    // ducker works on the 0.5 that insert 1 plays.
    auto ducker = one->pluginList.insertPlugin (engine::Plugin::create (KeyedDuckerPlugin::xmlTypeName), 1);
    ASSERT_NE (ducker, nullptr);
    // With 1 playing into 3, a key from 3 back to a plug-in on 1 would make a loop. That is why 3
    // is missing from the sources offered and is refused when asked for directly.
    ASSERT_TRUE (sends.setInsertOutput (1, 3).wasDone());
    EXPECT_NEAR (heard (*s), 0.75f, 1.0e-5f) << "no key: the ducker passes";

    const auto sources = sends.getSidechainSources (*ducker);
    EXPECT_EQ (std::count (sources.begin(), sources.end(), 1), 0) << "not its own insert";
    EXPECT_EQ (std::count (sources.begin(), sources.end(), 3), 0) << "not what it plays into";
    EXPECT_EQ (std::count (sources.begin(), sources.end(), 2), 1);

    s->clearUndoHistory();
    const auto loop = sends.setPluginSidechainInsert (*ducker, 3);
    EXPECT_FALSE (loop.wasDone());
    EXPECT_TRUE (loop.refusal.isNotEmpty());
    EXPECT_FALSE (ducker->getSidechainSourceID().isValid());
    EXPECT_EQ (undoSteps (*s), 0);

    ASSERT_TRUE (sends.setPluginSidechainInsert (*ducker, 2).wasDone());
    EXPECT_EQ (ducker->getSidechainSourceID(), s->getMixer().getInsertTrack (2)->itemID);
    EXPECT_EQ (ducker->getNumWires(), 2);
    // Insert 2 is still heard at its own 0.25 while it serves as the key, and insert 1 drops from
    // 0.5 to 0.25, so the master reads 0.5 where it read 0.75.
    EXPECT_NEAR (heard (*s), 0.5f * 0.5f + 0.25f, 1.0e-5f) << "a key of 0.25 halves insert 1";

    // Insert 0 as the source takes the key away. The wires go with it, and the ducker passes its
    // signal whole again.
    ASSERT_TRUE (sends.setPluginSidechainInsert (*ducker, 0).wasDone());
    EXPECT_FALSE (ducker->getSidechainSourceID().isValid());
    EXPECT_EQ (ducker->getNumWires(), 0);
    EXPECT_NEAR (heard (*s), 0.75f, 1.0e-5f);
    EXPECT_EQ (undoSteps (*s), 2);
}

TEST_F (Sends, AChannelAlreadyOnItsInsertTakesNoStep)
{
    auto s = makeSession (3);
    SessionRecords::Channel channel;
    channel.name = "Bass";
    channel.track = s->getInserts().addTrack ("Bass", juce::Colours::green);
    ASSERT_NE (channel.track, nullptr);
    // The channel is put into the model directly, with a track that has been sent to no insert by
    // this test, so the first setChannelInsert() has real work to do.
    s->editModel().channels.push_back (channel);
    const int c = (int) s->getModel().channels.size() - 1;
    s->getSends().setChannelInsert (c, 2);
    EXPECT_EQ (s->getModel().channels[(size_t) c].mixer, 2);
    // The insert number in the model and the output of the engine's track have to agree, so both
    // are checked.
    EXPECT_TRUE (s->getModel().channels[(size_t) c].track->getOutput().outputsToDestTrack (*s->getMixer().getInsertTrack (2)));
    s->getInserts().setInsertName (1, "Other");     // a step of another kind, which a repeat cannot join
    s->clearUndoHistory();
    s->getSends().setChannelInsert (c, 2);
    EXPECT_EQ (undoSteps (*s), 0);
    s->getSends().setChannelInsert (c, -1);
    EXPECT_EQ (undoSteps (*s), 1);
    EXPECT_TRUE (s->getModel().channels[(size_t) c].track->getOutput().usesDefaultAudioOut());
}

TEST_F (Sends, RoutingLanesToTheMixerGivesEachTheLowestFreeInsertInOneStep)
{
    auto s = makeSession (3);
    auto& model = s->editModel();
    const auto lanes = (int) model.lanes.size();
    ASSERT_GE ((int) model.inserts.size(), lanes + 1);
    model.lanes[1].mixer = 1;       // insert 1 is taken already
    s->clearUndoHistory();

    s->getSends().setRouteToMixer (true);
    EXPECT_TRUE (model.routeToMixer);
    EXPECT_EQ (undoSteps (*s), 1);
    std::vector<int> given;
    for (const auto& l : model.lanes)
        given.push_back (l.mixer);
    // Lane 0 is served first and gets 2, because 1 is taken. Lane 1 keeps its 1, and the lanes
    // after it go on from 3.
    std::vector<int> expected { 2, 1 };
    for (int n = 3; n <= lanes; ++n)
        expected.push_back (n);
    EXPECT_EQ (given, expected);

    s->getSends().setRouteToMixer (true);
    EXPECT_EQ (undoSteps (*s), 1) << "switching on what is on changes nothing";
    ASSERT_TRUE (s->undo());
    EXPECT_FALSE (model.routeToMixer);
    // One undo takes back the switch and the inserts handed out with it, so lane 0 is on 0 again.
    EXPECT_EQ (model.lanes[0].mixer, 0);
}

TEST_F (Sends, ASendsDestinationIsNamedAsTheRoutingWindowShowsIt)
{
    auto s = makeSession (3);
    s->getInserts().setInsertName (2, "Drums");
    s->editModel().lanes[1].name = "Vocals";
    SessionRecords::Send device;
    device.kind = 2;

    // Each row gives a destination, a device name and the text expected for them. A destination
    // that cannot be found still gets a text, and a device that is gone keeps its name in it.
    struct Row { SessionRecords::Send send; const char* device; juce::String text; };
    const Row rows[] = {
        { toLane (1), "", "Vocals" },
        { toLane (77), "", "(missing track)" },
        { toInsert (2), "", "Mixer 2  Drums" },
        { toInsert (0), "", "Master" },
        { device, "", "(no output)" },
        { device, "Gone Interface 3 + 4", "Gone Interface 3 + 4 (not connected)" },
    };
    // Taken by copy, because the table is constant and the device name has to be written into the
    // send.
    for (auto r : rows)
    {
        r.send.device = r.device;
        EXPECT_EQ (s->getSends().describeLaneSendTarget (r.send), r.text);
    }
}

TEST_F (Sends, WhatFeedsAnInsertFollowsTrackOutputsButNotAuxSends)
{
    auto s = makeSession (4);
    auto& sends = s->getSends();
    auto track = [&] (int n) { return s->getMixer().getInsertTrack (n); };
    auto* channelTrack = s->getInserts().addTrack ("Bass", juce::Colours::green);
    ASSERT_NE (channelTrack, nullptr);
    // Builds the path from the channel's track to insert 1 and on to insert 2, with insert 3
    // joined to 2 by a send alone.
    s->getRouting().routeTrackToInsert (*channelTrack, 1);
    ASSERT_TRUE (sends.setInsertOutput (1, 2).wasDone());
    ASSERT_TRUE (sends.addInsertSend (3, 2).wasDone());

    const auto feeding = sends.getTracksFeedingInsert (2);
    // The set compares the tracks without regard to order. It would also hide a track listed
    // twice, so the sizes are compared as well.
    const std::set<engine::AudioTrack*> got (feeding.begin(), feeding.end());
    EXPECT_EQ (got, (std::set<engine::AudioTrack*> { track (2), track (1), channelTrack }));
    EXPECT_EQ (feeding.size(), got.size()) << "each track once";
    EXPECT_EQ (feeding.front(), track (2)) << "the insert's own track first";

    const auto master = sends.getTracksFeedingInsert (0);
    // Insert 3 still has its own output to the master, so it counts as feeding the master though
    // its send to 2 does not make it feed 2.
    EXPECT_NE (std::find (master.begin(), master.end(), track (3)), master.end());
    EXPECT_NE (std::find (master.begin(), master.end(), channelTrack), master.end()) << "through 1 and 2";

    EXPECT_EQ (sends.getInsertsWithInputs(), (std::vector<int> { 1, 2 }));
}
