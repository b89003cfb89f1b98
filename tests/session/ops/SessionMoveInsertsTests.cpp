// Moving a Session's mixer inserts: every stored insert number and target text
// renumbered with the inserts, and no move while recording.

#include "tests/session/ops/InsertsTestSession.h"

#include "engine/hosting/AuxPlugins.h"
#include "session/ops/SessionInserts.h"

//==============================================================================
// Moving inserts: one project with something that names each insert, moved
// in every way, and every reference checked against the order asked for.

namespace
{
// One row of the move table: what is passed to moveInserts, and what must come back. The test body
// takes newOrder as its single source for every expected renumbering, so a new case needs no
// further expectations.
struct MoveCase
{
    const char* what;
    std::vector<int> numbers;
    // A gap in the order before the move, not an index after it. Insert 1 moved to 3 lands behind
    // old insert 3 and becomes number 3, because taking it out shifts 2 and 3 down. Values outside
    // 0 to 5 are clamped.
    int position;
    std::vector<int> newOrder;   // old numbers in their new order (empty: unchanged)
    // The new numbers of the valid inserts moved, ascending and without duplicates, whatever order
    // they were asked for in: { 4, 2 } to the front gives { 1, 2 }.
    std::vector<int> result;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MoveCase. Failures then show the case's words instead of its raw bytes.
void PrintTo (const MoveCase& c, std::ostream* os) { *os << c.what; }

const std::vector<MoveCase>& moveCases()
{
    static const std::vector<MoveCase> cases {
        { "3 to the front",           { 3 }, 0,          { 3, 1, 2, 4, 5 }, { 1 } },
        { "1 forward past 3",         { 1 }, 3,          { 2, 3, 1, 4, 5 }, { 3 } },
        { "4 backward before 2",      { 4 }, 1,          { 1, 4, 2, 3, 5 }, { 2 } },
        { "1 and 2 to the end",       { 2, 1 }, 5,       { 3, 4, 5, 1, 2 }, { 4, 5 } },
        { "beyond the end clamps",    { 1 }, 99,         { 2, 3, 4, 5, 1 }, { 5 } },
        { "before the start clamps",  { 5 }, -7,         { 5, 1, 2, 3, 4 }, { 1 } },
        { "2 and 4 together",         { 4, 2 }, 0,       { 2, 4, 1, 3, 5 }, { 1, 2 } },
        { "duplicates and strangers", { 2, 2, 9, 0, -1 }, 5, { 1, 3, 4, 5, 2 }, { 5 } },
        { "onto its own place",       { 3 }, 2,          {}, { 3 } },
        { "onto its own place after", { 3 }, 3,          {}, { 3 } },
        { "nothing valid",            { 0, 6, -2 }, 1,   {}, {} },
    };
    return cases;
}
} // namespace

class MoveInsertsTest : public InsertsTest,
                        public ::testing::WithParamInterface<MoveCase>
{
protected:
    std::unique_ptr<Session> s;

    void SetUp() override
    {
        InsertsTest::SetUp();
        s = makeSession();
        auto& model = s->editModel();
        // Five inserts, because every newOrder in the table is a permutation of 1 to 5.
        model.inserts.resize (5);
        // The new project's inserts past the fifth are gone from the model; their tracks stay but name no insert.
        for (int k = 1; k <= 5; ++k)
        {
            s->getInserts().setInsertName (k, "I" + juce::String (k));
            // Only insert 2 is docked, so the flag can be followed to its new number.
            s->getWindowLayout().setInsertDocked (k, k == 2);
        }

        SessionRecords::Channel channel;
        channel.mixer = 3;
        // The values are insert numbers, the keys are not. -1 and 0 name no insert and must come
        // through unchanged, while 5 and 1 are renumbered.
        channel.outputChannels = { { 0, -1 }, { 2, 0 }, { 4, 5 }, { 6, 1 } };
        model.channels.push_back (channel);

        SessionRecords::AudioChannel audio;
        audio.mixer = 4;
        model.audioChannels.push_back (audio);

        SessionRecords::Lane lane;
        lane.mixer = 2;
        // Only kind 1 holds an insert number. The other two destinations, 3 and 4, are also valid
        // insert numbers, so renumbering them by mistake shows up in the cases that move those
        // inserts.
        for (auto [kind, dest] : { std::pair { 1, 5 }, { 0, 3 }, { 2, 4 } })     // to insert 5, to lane 3, to output 4
        {
            SessionRecords::Send send;
            send.kind = kind;
            send.dest = dest;
            lane.sends.push_back (send);
        }
        model.lanes.push_back (lane);

        SessionRecords::Vca vca;
        // Held in ascending order, which a move has to restore after renumbering.
        vca.members = { 1, 4 };
        vca.busOutput = 3;
        model.vcas.push_back (vca);
        model.loudnessDialogue = 2;

        // The mix targets for 3 and 1 and the fx target for 4 follow their inserts. The rest must
        // stay as written: numbers outside 1 to 5, one that isn't a number, and another prefix.
        for (auto* target : { "mix:3:vol", "mix:1:pan", "fx:1002:77:gain", "fx:4:12:mix", "fx:0:5:a", "mix:x:vol", "omni:3", "mix:12:vol" })
        {
            SessionRecords::AutomationClip clip;
            clip.target = target;
            model.automationClips.push_back (clip);
        }
        SessionRecords::ControllerLink link;
        link.target = "mix:5:sx";
        model.controllerLinks.push_back (link);
        SessionRecords::Sequence seq;
        seq.laneTargets[0][1000] = "mix:4:vol";
        model.sequences.push_back (seq);

        // A send from insert 1 into insert 5 and one to the monitor bus beyond the inserts.
        auto* track1 = s->getMixer().getInsertTrack (1);
        // Buses count from 0, so insert 5 listens on bus 4.
        track1->pluginList.insertPlugin (engine::AuxSendPlugin::create (4), -1);
        track1->pluginList.insertPlugin (engine::AuxSendPlugin::create (4000), -1);
    }

    void TearDown() override
    {
        s.reset();
        InsertsTest::TearDown();
    }

    /** The buses of the inserts' own sends (the routing's lane sends are its own). */
    std::vector<juce::int64> sendBuses() const
    {
        // Both sends made in SetUp sit on one track, so their order here is the same wherever that
        // track moves.
        std::vector<juce::int64> buses;
        for (const auto& insert : s->getModel().inserts)
            for (auto* p : insert.track->pluginList)
                if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (p))
                    buses.push_back (send->getBusNumber());
        return buses;
    }
};

TEST_P (MoveInsertsTest, EveryReferenceFollowsItsInsert)
{
    const auto& c = GetParam();
    auto& model = s->editModel();
    // Track pointers serve as identity: a move must carry the same track objects along, not
    // rebuild them.
    std::vector<engine::AudioTrack*> tracksBefore;
    for (auto& i : model.inserts)
        tracksBefore.push_back (i.track);
    // Gives the history something to lose and clears the modified flag, so both checks at the end
    // can tell a real move from one that changed nothing.
    s->takeUndoSnapshot ({});
    s->setModified (false);

    const auto result = s->getInserts().moveInserts (c.numbers, c.position);
    EXPECT_EQ (result, c.result) << c.what;

    // For { 3, 1, 2, 4, 5 }, old insert 3 is found at index 0, so to (3) is 1 and to (1) is 2.
    auto order = c.newOrder;
    // Taken before the empty order is filled in, as the undo and modified checks need it later.
    const bool unchanged = order.empty();
    if (unchanged)
        order = { 1, 2, 3, 4, 5 };
    // to(old) = the insert's new number
    auto to = [&] (int old) { return (int) (std::find (order.begin(), order.end(), old) - order.begin()) + 1; };

    for (int k = 1; k <= 5; ++k)
    {
        // The inverse of to(): which old insert now stands at place k.
        const auto old = order[(size_t) k - 1];
        EXPECT_EQ (model.inserts[(size_t) k - 1].name, "I" + juce::String (old)) << c.what;
        EXPECT_EQ (model.inserts[(size_t) k - 1].track, tracksBefore[(size_t) old - 1]) << c.what;
        EXPECT_EQ (s->getWindowLayout().isInsertDocked (k), old == 2) << c.what;
        auto* ret = dynamic_cast<engine::AuxReturnPlugin*> (model.inserts[(size_t) k - 1].track->pluginList[0]);
        ASSERT_NE (ret, nullptr);
        // The return's bus belongs to the place, not the track: it is renumbered to k - 1 after a
        // move, which is why sends must be rewritten too.
        EXPECT_EQ (ret->getBusNumber(), k - 1) << c.what;
    }

    EXPECT_EQ (model.channels.back().mixer, to (3)) << c.what;
    const std::map<int, int> outputs { { 0, -1 }, { 2, 0 }, { 4, to (5) }, { 6, to (1) } };
    EXPECT_EQ (model.channels.back().outputChannels, outputs) << c.what;
    EXPECT_EQ (model.audioChannels.back().mixer, to (4)) << c.what;
    EXPECT_EQ (model.lanes.back().mixer, to (2)) << c.what;
    EXPECT_EQ (model.lanes.back().sends[0].dest, to (5)) << c.what;
    EXPECT_EQ (model.lanes.back().sends[1].dest, 3) << "a send to a lane keeps its lane";
    EXPECT_EQ (model.lanes.back().sends[2].dest, 4) << "a send to an output keeps its output";
    auto members = std::vector<int> { to (1), to (4) };
    // With 1 and 2 moved to the end, members 1 and 4 become 4 and 2, and must be stored as { 2, 4
    // }.
    std::sort (members.begin(), members.end());
    EXPECT_EQ (model.vcas.back().members, members) << c.what << ": still ascending";
    EXPECT_EQ (model.vcas.back().busOutput, to (3)) << c.what;
    EXPECT_EQ (model.loudnessDialogue, to (2)) << c.what;

    const juce::StringArray targets { "mix:" + juce::String (to (3)) + ":vol", "mix:" + juce::String (to (1)) + ":pan",
                                      "fx:1002:77:gain", "fx:" + juce::String (to (4)) + ":12:mix", "fx:0:5:a",
                                      "mix:x:vol", "omni:3", "mix:12:vol" };
    // Counted from the back, so clips already in the model before SetUp added its own don't
    // matter.
    for (int i = 0; i < targets.size(); ++i)
        EXPECT_EQ (model.automationClips[model.automationClips.size() - (size_t) targets.size() + (size_t) i].target, targets[i]) << c.what;
    EXPECT_EQ (model.controllerLinks.back().target, "mix:" + juce::String (to (5)) + ":sx") << c.what;
    EXPECT_EQ (model.sequences.back().laneTargets[0][1000], "mix:" + juce::String (to (4)) + ":vol") << c.what;

    const std::vector<juce::int64> buses { to (5) - 1, 4000 };
    EXPECT_EQ (sendBuses(), buses) << c.what;

    // A move clears the history; one that changes nothing leaves it.
    EXPECT_EQ (s->canUndo(), unchanged) << c.what;
    EXPECT_EQ (s->isModified(), ! unchanged) << c.what;
}

INSTANTIATE_TEST_SUITE_P (Moves, MoveInsertsTest, ::testing::ValuesIn (moveCases()),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, and they must be unique: "3 to the front" becomes
                              // "3_to_the_front".
                              auto name = juce::String (info.param.what).replaceCharacters (" -", "__").retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
                              return name.toStdString();
                          });

TEST_F (InsertsTest, InsertsDoNotMoveWhileRecording)
{
    auto s = makeSession();
    const auto names = [&] { juce::StringArray n; for (auto& i : s->getModel().inserts) n.add (i.name); return n; };
    const auto before = names();
    s->getEdit().getTransport().record (false, true);
    // Without a running recording the move below would be allowed and the test would prove
    // nothing.
    ASSERT_TRUE (s->getEdit().getTransport().isRecording());
    const auto result = s->getInserts().moveInserts ({ 3, 3 }, 0);
    s->getEdit().getTransport().stop (true, true);
    // A refused move still answers with the valid numbers, duplicates removed, where they already
    // stand. Had it gone through, this would be { 1 }.
    EXPECT_EQ (result, std::vector<int> { 3 });
    EXPECT_EQ (names(), before);
}
