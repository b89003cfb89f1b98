// Lane edits: what lies on a lane and what sends to it stays with it through
// moves and deletes (a table of renumberings, checked in the model and in the
// Edit's routing), and the small edits with their undo steps.

#include "tests/session/ops/ArrangeTesting.h"
#include "tests/session/ops/KeptLaneRoute.h"

#include "engine/model/Track.h"
#include "session/ops/FreeInsert.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTransport.h"

namespace
{
    using Send = SessionRecords::Send;

    // Shorthand for the tables in SetUp. For kind 0 the dest is a lane's index counted from 0; for
    // the other kinds the tests treat it as a plain number that lane edits must leave alone.
    Send send (int kind, int dest)
    {
        Send s;
        s.kind = kind;
        s.dest = dest;
        return s;
    }

    // Gives the lanes' order as one string, "L0 L1 L2", to compare with a table entry. A name with
    // a space in it, such as "Track 6", would blur the joints, so tests that add lanes look at
    // names one by one.
    juce::String laneNames (const Session& s)
    {
        juce::StringArray names;
        for (const auto& l : s.getModel().lanes)
            names.add (l.name);
        return names.joinIntoString (" ");
    }
}

// Holds a session with five known lanes, L0 to L4. The table tests call SetUp and TearDown
// themselves to give each case a fresh session, so both have to bear being run several times
// within one test.
class Lanes : public ArrangeTest
{
protected:
    void SetUp() override
    {
        ArrangeTest::SetUp();
        s = newArrangeSession();
        auto& model = s->editModel();
        // The lane records hold the pointers to their bus tracks, so the tracks are deleted from
        // the Edit first. Once the records are cleared, nothing here could reach those tracks and
        // they would stay behind as strays.
        for (auto& lane : model.lanes)
            if (lane.bus != nullptr)
                s->getEdit().deleteTrack (lane.bus);
        model.lanes.clear();
        for (int i = 0; i < 5; ++i)
        {
            SessionRecords::Lane lane;
            lane.name = "L" + juce::String (i);
            // Inserts are numbered from 1 and 0 stands for none, so lane index 0 plays into insert
            // 1 and L4 into insert 5.
            lane.mixer = i + 1;
            model.lanes.push_back (lane);
        }
        // At least one insert beyond the five the lanes use, so that a new lane can find a free
        // one.
        while (model.inserts.size() < 6)
            s->getInserts().addInsert();
        model.routeToMixer = true;
        // No channel may hold an insert at the start; otherwise insert 6 might count as taken and
        // the tests of new lanes would get other numbers.
        for (auto& c : model.channels)
            c.mixer = 0;

        // On every lane a placement, an audio item and an automation clip,
        // each telling in its name or time which lane it was put on.
        const auto file = writeClick ("click", 1.0, 0.5);
        for (int i = 0; i < 5; ++i)
        {
            SessionRecords::Placement p;
            p.lane = i;
            p.start = i * 4.0;
            p.length = 4.0;
            model.placements.push_back (p);

            addItem (*s, file, i, i * 2.0, [] (Item& item) { item.length = 0.5; });

            SessionRecords::AutomationClip clip;
            clip.lane = i;
            clip.name = "on L" + juce::String (i);
            // Names the insert of the same lane: the clip on L2 targets "mix:3:vol". Lane edits
            // renumber lanes and not inserts, so this text has to read the same after a move.
            clip.target = "mix:" + juce::String (i + 1) + ":vol";
            model.automationClips.push_back (clip);
        }
        // L0's sends of kind 1 and 2 carry numbers that must not be renumbered with the lanes. L2
        // and L4 both send to L1, so deleting L1 has to remove sends from two lanes. Destination 9
        // is no lane, and it must stay 9 without being routed anywhere.
        model.lanes[0].sends = { send (0, 3), send (1, 2), send (2, 0) };
        model.lanes[2].sends = { send (0, 1) };
        model.lanes[4].sends = { send (0, 1), send (0, 0), send (0, 9) };

        SessionRecords::ControllerLink link;
        // Insert 3 is the one L2 plays into. The link belongs to the insert, so it is expected to
        // outlive L2 when that lane is deleted.
        link.target = "mix:3:vol";
        link.number = 7;
        model.controllerLinks.push_back (link);

        // The records above were written straight into the model, so the Edit's tracks must now be
        // built from them. The history and the modified flag are cleared last, because the tests
        // count undo steps from 0 and expect an unmodified session.
        s->getRouting().rebuildRouting();
        s->getItems().rebuildAllAudioItems();
        s->clearUndoHistory();
        s->setModified (false);
    }

    // Safe to run again after a loop has already called it: resetting an empty pointer does
    // nothing. The session goes before the base class takes down what it set up ahead of it.
    void TearDown() override
    {
        s.reset();
        ArrangeTest::TearDown();
    }

    /** Every record that names a lane, with the name of the lane it names, in
        an order that does not depend on the lanes' order. */
    juce::String whatLiesWhere() const
    {
        const auto& model = s->getModel();
        // Turns an index into a name, which is what makes texts from before and after a
        // renumbering comparable. An index outside the lanes comes out as "?9" in place of reading
        // past the end.
        auto nameOf = [&] (int lane) { return juce::isPositiveAndBelow (lane, (int) model.lanes.size()) ? model.lanes[(size_t) lane].name : "?" + juce::String (lane); };
        juce::StringArray lines;
        for (const auto& p : model.placements)
            lines.add ("placement at " + juce::String (p.start) + " on " + nameOf (p.lane));
        for (const auto& item : model.audioItems)
            lines.add ("item at " + juce::String (item.start) + " on " + nameOf (item.lane));
        for (const auto& clip : model.automationClips)
            lines.add ("clip " + clip.name + " on " + nameOf (clip.lane) + " for " + clip.target);
        for (const auto& lane : model.lanes)
        {
            lines.add (lane.name + " plays into insert " + juce::String (lane.mixer));
            for (const auto& x : lane.sends)
                lines.add (lane.name + " sends (" + juce::String (x.kind) + ") to "
                           + (x.kind == 0 ? nameOf (x.dest) : juce::String (x.dest)));
        }
        for (const auto& link : model.controllerLinks)
            lines.add ("controller " + juce::String (link.number) + " moves " + link.target);
        // The lanes' own lines were added in lane order, so without sorting a mere move would
        // change the text.
        lines.sort (false);
        return lines.joinIntoString ("\n");
    }

    /** The Edit's side: each bus named after its lane's number, each lane
        send's route track playing into the bus of the lane the send names,
        each lane's bus into its insert, and the link's parameter on that
        insert's track. */
    void expectRoutingFollowsTheLanes()
    {
        // Every lane must have an insert when this is called, since mixer - 1 is used as an index
        // and mixer 0 would fall outside the inserts. A failed ASSERT leaves this function only;
        // the calling test goes on.
        auto& model = s->editModel();
        for (size_t k = 0; k < model.lanes.size(); ++k)
        {
            const auto& lane = model.lanes[k];
            SCOPED_TRACE (lane.name.toStdString());
            ASSERT_NE (lane.bus, nullptr);
            // The number in the bus name is the lane's place counted from 1, so a move has to
            // rename buses too: L0 at index 2 gives "Tolva bus 3: L0".
            EXPECT_EQ (lane.bus->getName(), "Tolva bus " + juce::String ((int) k + 1) + ": " + lane.name);
            EXPECT_EQ (lane.bus->getOutput().getDestinationTrack(), model.inserts[(size_t) lane.mixer - 1].track);

            const auto route = keptLaneRoute (lane);
            // Route tracks are matched to sends by index, so the counts must agree for all kinds,
            // even though only kind 0 is followed further below.
            ASSERT_EQ (route.routeTracks.size(), lane.sends.size());
            for (size_t i = 0; i < lane.sends.size(); ++i)
            {
                if (lane.sends[i].kind != 0)
                    continue;
                // The cast gives null both when no track has this ID and when the track is of
                // another type.
                auto* track = dynamic_cast<engine::AudioTrack*> (s->getEdit().findTrackForID (route.routeTracks[i]));
                ASSERT_NE (track, nullptr);
                const auto dest = lane.sends[i].dest;
                // A send to a lane that does not exist, like L4's to 9, keeps its route track, but
                // that track must play into nothing.
                if (juce::isPositiveAndBelow (dest, (int) model.lanes.size()))
                    EXPECT_EQ (track->getOutput().getDestinationTrack(), model.lanes[(size_t) dest].bus) << "send " << i;
                else
                    EXPECT_TRUE (track->getOutput().outputsToNone()) << "send " << i;
            }
        }
    }

    std::unique_ptr<Session> s;
};

TEST_F (Lanes, MovesKeepEverythingOnItsLaneAndReturnTheNewPlaces)
{
    struct Case
    {
        std::vector<int> moved;
        // Counted in the order before the move, as the lane to land in front of. With L0 and L2
        // going to 4, they land before the old index 4, which is L4: L1 L3 L0 L2 L4.
        int position;
        const char* order;
        std::vector<int> result;
        bool changes;
    };
    // Moved lanes keep their order among themselves, so { 2, 0 } acts like { 0, 2 }. Duplicates
    // and indices outside the lanes drop out, and positions are limited to the ends: -3 means the
    // front, 99 the end. Lane 3 to position 3 or 4 stays where it is and must leave no undo step.
    const std::vector<Case> cases {
        { { 0, 2 }, 4, "L1 L3 L0 L2 L4", { 2, 3 }, true },
        { { 2, 0 }, 0, "L0 L2 L1 L3 L4", { 0, 1 }, true },
        { { 3 }, 3, "L0 L1 L2 L3 L4", { 3 }, false },
        { { 3 }, 4, "L0 L1 L2 L3 L4", { 3 }, false },
        { { 4, 4, 9, -1 }, -3, "L4 L0 L1 L2 L3", { 0 }, true },
        { { 0 }, 99, "L1 L2 L3 L4 L0", { 4 }, true },
        { { 1, 2, 3 }, 5, "L0 L4 L1 L2 L3", { 2, 3, 4 }, true },
        { { 7, -2 }, 0, "L0 L1 L2 L3 L4", {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("to " + std::string (c.order));
        SetUp();
        const auto before = whatLiesWhere();

        EXPECT_EQ (s->getLanes().moveLanes (c.moved, c.position), c.result);
        EXPECT_EQ (laneNames (*s), c.order);
        // Equal text means each record was renumbered along with its lane; a record left with its
        // old index would now name a different lane.
        EXPECT_EQ (whatLiesWhere(), before);
        EXPECT_EQ (undoSteps (*s), c.changes ? 1 : 0);
        EXPECT_EQ (s->isModified(), c.changes);
        expectRoutingFollowsTheLanes();

        if (c.changes)
        {
            // A single undo has to bring back the order, the records and the routing together.
            ASSERT_TRUE (s->undo());
            EXPECT_EQ (laneNames (*s), "L0 L1 L2 L3 L4");
            EXPECT_EQ (whatLiesWhere(), before);
            expectRoutingFollowsTheLanes();
        }
        TearDown();
    }
}

TEST_F (Lanes, DeletesTakeWhatLayOnTheLaneAndTheSendsToItAndRenumberTheRest)
{
    struct Case
    {
        std::vector<int> deleted;
        const char* left;
    };
    // Asking for all five lanes leaves L0, since a session keeps at least one lane. Repeated and
    // nonexistent indices are passed over, and each call makes one undo step however many lanes it
    // takes.
    const std::vector<Case> cases {
        { { 1 }, "L0 L2 L3 L4" },
        { { 4 }, "L0 L1 L2 L3" },
        { { 0, 2, 2, 7, -1 }, "L1 L3 L4" },
        { { 0, 1, 2, 3, 4 }, "L0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.left);
        SetUp();
        const auto full = whatLiesWhere();
        // IDs and not pointers are kept, because the buses of deleted lanes are gone by the time
        // they are looked up.
        std::map<juce::String, engine::EditItemID> busesBefore;
        for (const auto& lane : s->getModel().lanes)
            busesBefore[lane.name] = lane.bus->itemID;

        s->getLanes().deleteLanes (c.deleted);
        EXPECT_EQ (laneNames (*s), c.left);
        EXPECT_EQ (undoSteps (*s), 1);

        // What is left is what lay on (and sent to) the lanes that are left.
        const juce::StringArray left = juce::StringArray::fromTokens (c.left, " ", "");
        juce::StringArray expected;
        for (const auto& line : juce::StringArray::fromLines (full))
        {
            const auto lastWord = line.fromLastOccurrenceOf (" ", false, false);
            // For "clip on L1 on L1 for mix:2:vol" the first " on " belongs to the clip's own
            // name, but it is followed by the same lane, so the result is still L1.
            const auto onLane = line.contains (" on L") ? line.fromFirstOccurrenceOf (" on ", false, false).upToFirstOccurrenceOf (" ", false, false) : juce::String();
            // For lines about a lane itself, such as "L0 plays into insert 1", the first word is
            // the lane. Other lines begin with a lower-case word and pass the test below.
            const auto owner = line.upToFirstOccurrenceOf (" ", false, false);
            if (onLane.isNotEmpty() && ! left.contains (onLane))
                continue;
            if (owner.startsWith ("L") && ! left.contains (owner))
                continue;
            // A lane that stays still loses its sends to deleted lanes. The send to "?9" does not
            // match and is expected to remain, its number unchanged.
            if (line.contains ("sends (0) to L") && ! left.contains (lastWord))
                continue;
            expected.add (line);
        }
        // The full text was sorted and lines were only left out of it, so the expected text is in
        // sorted order already.
        EXPECT_EQ (whatLiesWhere(), expected.joinIntoString ("\n"));
        expectRoutingFollowsTheLanes();

        // Their bus tracks went with them.
        for (const auto& [name, id] : busesBefore)
            EXPECT_EQ (s->getEdit().findTrackForID (id) != nullptr, left.contains (name)) << name;

        ASSERT_TRUE (s->undo());
        EXPECT_EQ (laneNames (*s), "L0 L1 L2 L3 L4");
        EXPECT_EQ (whatLiesWhere(), full);
        expectRoutingFollowsTheLanes();
        TearDown();
    }
}

TEST_F (Lanes, DeletingTheOnlyLaneOrNoLaneChangesNothing)
{
    // Leaves L4 alone at index 0. This deletion is an undo step of its own, so the history is
    // cleared before the refused calls are counted.
    s->getLanes().deleteLanes ({ 0, 1, 2, 3 });
    s->clearUndoHistory();
    EXPECT_FALSE (s->getLanes().deleteLane (0));
    EXPECT_FALSE (s->getLanes().deleteLane (-1));
    // With one lane left, neither index exists, so this call and the empty one below must pass
    // without making an undo step.
    s->getLanes().deleteLanes ({ 3, 8 });
    s->getLanes().deleteLanes ({});
    EXPECT_EQ (laneNames (*s), "L4");
    EXPECT_EQ (undoSteps (*s), 0);
}

TEST_F (Lanes, AMoveWhileRecordingIsRefused)
{
    s->getEdit().getTransport().record (false, true);
    // Without a running recording the move would go through, and the check below would fail for
    // the wrong reason.
    ASSERT_TRUE (s->getEdit().getTransport().isRecording());
    // A refused move still returns where the named lanes are, sorted: { 0, 2 } for the request {
    // 2, 0 }.
    EXPECT_EQ (s->getLanes().moveLanes ({ 2, 0 }, 5), (std::vector<int> { 0, 2 }));
    s->getEdit().getTransport().stop (false, true);
    EXPECT_EQ (laneNames (*s), "L0 L1 L2 L3 L4");
    EXPECT_EQ (undoSteps (*s), 0);
}

TEST_F (Lanes, NewLanesTakeTheirNameHueAndAFreeInsertAndGoWhereAsked)
{
    auto& model = s->editModel();
    auto& lanes = s->getLanes();

    // Lanes 1..5 play into inserts 1..5: each new lane takes the lowest insert
    // no lane plays into, and when every one is taken a new insert.
    const auto count = (int) model.inserts.size();
    ASSERT_GE (count, 6);
    // The names count the lanes: the first one added is the sixth, so it has index 5, the name
    // "Track 6" and insert 6.
    for (int expected = 6; expected <= count; ++expected)
    {
        const auto k = lanes.addLane();
        EXPECT_EQ (k, expected - 1);
        EXPECT_EQ (model.lanes[(size_t) k].name, "Track " + juce::String (expected));
        EXPECT_EQ (model.lanes[(size_t) k].mixer, expected);
    }
    // One step per added lane, in all as many as there were inserts beyond the first five.
    EXPECT_EQ (undoSteps (*s), count - 5);
    // All inserts are now taken by lanes, so this lane brings a new insert, which becomes the
    // last.
    const auto k = lanes.addLane();
    EXPECT_EQ (model.lanes[(size_t) k].mixer, count + 1);
    EXPECT_EQ ((int) model.inserts.size(), count + 1);
    expectRoutingFollowsTheLanes();

    // Inserted lanes go right after the lane named, or at the end.
    model.routeToMixer = false;
    // Each insertion below adds a lane, so n + 1 to n + 4 are the new lane's index or number as
    // the list grows. Insertion after 0 pushes L1 from index 1 to 2.
    auto n = (int) model.lanes.size();
    EXPECT_EQ (lanes.insertLaneAt (0), 1);
    EXPECT_EQ (model.lanes[1].name, "Track " + juce::String (n + 1));
    EXPECT_EQ (model.lanes[2].name, "L1");
    EXPECT_EQ (lanes.insertLaneAt (-1), n + 1);
    EXPECT_EQ (lanes.insertLaneAt (n + 1), n + 2) << "after the last: at the end";
    EXPECT_EQ (lanes.insertLaneAt (99), n + 3);
    const auto undoBefore = undoSteps (*s);
    // By now L0, a new lane, L1 and L2 come first. Inserting after index 2 puts the new lane at 3,
    // where L2 was, and one undo must return L2 to that place.
    EXPECT_EQ (lanes.insertLaneAt (2), 3);
    EXPECT_EQ (model.lanes[3].name, "Track " + juce::String (n + 5));
    EXPECT_EQ (undoSteps (*s), undoBefore + 1) << "one step for the add and the move";
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (model.lanes[3].name, "L2");
    EXPECT_EQ ((int) model.lanes.size(), n + 4);

    // The hues run through the table of eight and begin again.
    for (auto& lane : model.lanes)
        if (lane.bus != nullptr)
            s->getEdit().deleteTrack (lane.bus);
    model.lanes.clear();
    for (int i = 0; i < 9; ++i)
        lanes.addLane();
    // In degrees, while getHue gives 0 to 1, hence the factor 360. The half degree of tolerance
    // allows for the rounding of a colour stored in 8-bit channels. The ninth lane must match the
    // first.
    const float hues[] { 40, 18, 150, 200, 280, 320, 95, 240, 40 };
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_NEAR (model.lanes[(size_t) i].colour.getHue() * 360.0f, hues[i], 0.5f) << i;
        // Routing to the mixer was switched off above, so these lanes get no insert.
        EXPECT_EQ (model.lanes[(size_t) i].mixer, 0);
    }
    EXPECT_EQ (model.lanes[8].colour, model.lanes[0].colour);
}

TEST_F (Lanes, ANewLaneSkipsEveryInsertSomethingPlaysInto)
{
    // Lanes play into every insert but the last. Each case has something else
    // play into the last one, so a lane needing an insert gets a new one
    // instead; the same rule holds for a lane added with the lanes routed to
    // the mixer and for one given an insert when the routing is switched on.
    struct Case
    {
        const char* what;
        // The number passed in is that of the last insert, counted from 1.
        std::function<void (Session&, int)> use;    // null: the last insert stays free
        bool used;
    };
    const Case cases[] {
        { "nothing", nullptr, false },
        { "an audio channel", [] (Session& s, int n) { ASSERT_GE (s.getItems().getAudio().addAudioChannel ("Dialogue", n, true), 0); }, true },
        { "a Sequencer channel", [] (Session& s, int n)
          {
              s.editModel().channels.push_back ({});
              s.editModel().channels.back().mixer = n;
          }, true },
        { "a Sequencer channel's instrument output", [] (Session& s, int n)
          {
              s.editModel().channels.push_back ({});
              s.editModel().channels.back().outputChannels[1] = n;
          }, true },
        { "a lane", [] (Session& s, int n)
          {
              SessionRecords::Lane lane;
              lane.name = "On the last";
              lane.mixer = n;
              s.editModel().lanes.push_back (lane);
          }, true },
        { "another insert's output", [] (Session& s, int n) { ASSERT_TRUE (s.getSends().setInsertOutput (2, n).wasDone()); }, true },
        { "an insert's send", [] (Session& s, int n) { ASSERT_TRUE (s.getSends().addInsertSend (3, n).wasDone()); }, true },
    };

    for (const auto& c : cases)
    {
        for (const bool switchedOn : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (switchedOn ? ", routing switched on" : ", lane added"));
            // The test already starts with a session from SetUp, so here the old one is taken down
            // first, and the last one is left for the framework's own TearDown.
            TearDown();
            SetUp();
            auto& model = s->editModel();
            const auto last = (int) model.inserts.size();
            ASSERT_GE (last, 6);
            // Fills inserts 6 up to the one before the last, as L0 to L4 hold the first five. With
            // just six inserts there is nothing to fill.
            for (int n = 6; n < last; ++n)
            {
                SessionRecords::Lane lane;
                lane.name = "L" + juce::String (n - 1);
                lane.mixer = n;
                model.lanes.push_back (lane);
            }
            model.routeToMixer = ! switchedOn;
            if (c.use != nullptr)
                c.use (*s, last);

            const auto k = s->getLanes().addLane();
            if (switchedOn)
            {
                // With routing off the lane must start without an insert; otherwise the check
                // below would not show that switching it on chose one.
                ASSERT_EQ (model.lanes[(size_t) k].mixer, 0);
                s->getSends().setRouteToMixer (true);
            }
            // With six inserts, a free last one gives the lane insert 6 and the count stays 6; a
            // used one gives it insert 7 and the count becomes 7.
            EXPECT_EQ (model.lanes[(size_t) k].mixer, c.used ? last + 1 : last);
            EXPECT_EQ ((int) model.inserts.size(), c.used ? last + 1 : last);
            model.channels.clear();
        }
    }
}

TEST_F (Lanes, AFullMixerGivesNoInsertRatherThanOneInUse)
{
    auto& model = s->editModel();
    while ((int) model.inserts.size() < SessionInserts::maxAddedInserts)
        s->getInserts().addInsert();
    // The lanes hold inserts 1 to 5, so the channels start at i = 5 with insert 6 and go on to the
    // last, leaving none free.
    for (int i = 5; i < SessionInserts::maxAddedInserts; ++i)
        model.channels.push_back ({}), model.channels.back().mixer = i + 1;

    // 0 means no insert, and the mixer must not have grown past its limit to find one.
    EXPECT_EQ (takeFreeInsert (*s, s->getInserts()), 0);
    EXPECT_EQ ((int) model.inserts.size(), SessionInserts::maxAddedInserts);
    model.channels.clear();
}

TEST_F (Lanes, SmallEditsTableWithTheirUndoSteps)
{
    struct Case
    {
        const char* what;
        std::function<void (SessionLanes&)> edit;
        std::function<juce::String (Session&)> read;
        const char* before;     // null: whatever it is
        const char* after;      // null: as before
        int steps;
    };
    // Reads the three places a lane's name is shown, so a rename that misses the bus or the insert
    // fails.
    auto name = [] (Session& x) { return x.getModel().lanes[1].name + " / " + x.getModel().lanes[1].bus->getName() + " / " + x.getModel().inserts[1].name; };
    auto colour = [] (Session& x) { return x.getModel().lanes[1].colour.toDisplayString (false) + " " + x.getModel().inserts[1].colour.toDisplayString (false); };
    auto height = [] (Session& x) { return juce::String (x.getModel().lanes[1].height); };
    auto flags = [] (Session& x)
    {
        juce::String t;
        for (const auto& l : x.getModel().lanes)
            t << (l.mute ? "M" : "-") << (l.solo ? "S" : "-") << " ";
        return t.trim();
    };
    auto monitor = [] (Session& x) { return juce::String (x.getModel().lanes[1].monitor); };

    // Heights are held between 34 and 300 and monitoring between 0 and 2 at most; these changes
    // make no undo step. Setting several colours is one step with index 12 passed over, while two
    // solo calls make two. Texts that equal the present name after trimming, or trim to nothing,
    // change nothing.
    const std::vector<Case> cases {
        { "a name, trimmed, on the bus and the insert", [] (SessionLanes& l) { l.setLaneName (1, "  Bass "); }, name,
          nullptr, "Bass / Tolva bus 2: Bass / Bass", 1 },
        { "a blank name", [] (SessionLanes& l) { l.setLaneName (1, " \t"); }, name, nullptr, nullptr, 0 },
        { "the name it has", [] (SessionLanes& l) { l.setLaneName (1, "L1 "); }, name, nullptr, nullptr, 0 },
        { "a colour, on the insert too", [] (SessionLanes& l) { l.setLaneColour (1, juce::Colour (0xff112233)); }, colour,
          nullptr, "112233 112233", 1 },
        { "a colour for several", [] (SessionLanes& l) { l.setLanesColour ({ 3, 1, 12 }, juce::Colour (0xff445566)); }, colour,
          nullptr, "445566 445566", 1 },
        { "a height too small", [] (SessionLanes& l) { l.setLaneHeight (1, 10); }, height, "54", "34", 0 },
        { "a height too large", [] (SessionLanes& l) { l.setLaneHeight (1, 1000); }, height, "54", "300", 0 },
        { "mute", [] (SessionLanes& l) { l.setLaneMute (1, true); }, flags, "-- -- -- -- --", "-- M- -- -- --", 1 },
        { "solo of two", [] (SessionLanes& l) { l.setLaneSolo (1, true); l.setLaneSolo (3, true); }, flags,
          "-- -- -- -- --", "-- -S -- -S --", 2 },
        { "unmute with nothing muted", [] (SessionLanes& l) { l.unmuteAllLanes(); }, flags, "-- -- -- -- --", "-- -- -- -- --", 0 },
        { "mute that is there", [] (SessionLanes& l) { l.setLaneMute (1, false); }, flags, "-- -- -- -- --", "-- -- -- -- --", 0 },
        { "monitoring, limited", [] (SessionLanes& l) { l.setLaneMonitor (1, 7); l.setLaneMonitor (1, -3); }, monitor, "2", "0", 0 },
        { "lanes that do not exist", [] (SessionLanes& l)
          { l.setLaneName (5, "x"); l.setLaneColour (-1, juce::Colours::red); l.setLaneHeight (9, 40);
            // With five lanes, 5 is the first index past the end. A group made up wholly of such
            // indices must not leave an empty undo step.
            l.setLaneMute (5, true); l.setLaneSolo (-1, true); l.setLaneMonitor (5, 0); l.setLanesColour ({ 7, -2 }, juce::Colours::red); },
          flags, "-- -- -- -- --", "-- -- -- -- --", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        const auto before = c.read (*s);
        if (c.before != nullptr)
        {
            EXPECT_EQ (before, c.before);
        }
        c.edit (s->getLanes());
        EXPECT_EQ (c.read (*s), c.after != nullptr ? juce::String (c.after) : before);
        EXPECT_EQ (undoSteps (*s), c.steps);
        // The flag follows the value and not the undo steps: a changed height marks the session as
        // modified although there is nothing to undo.
        EXPECT_EQ (s->isModified(), before != c.read (*s));
        for (int i = 0; i < c.steps; ++i)
            ASSERT_TRUE (s->undo());
        if (c.steps > 0)
        {
            EXPECT_EQ (c.read (*s), before);
        }
        TearDown();
    }

    SetUp();
    s->getLanes().setLaneMute (0, true);
    s->getLanes().setLaneMute (2, true);
    // Both lanes are unmuted in a single step, which with the two mutes makes three.
    s->getLanes().unmuteAllLanes();
    EXPECT_EQ (flags (*s), "-- -- -- -- --");
    EXPECT_EQ (undoSteps (*s), 3);
}

TEST_F (Lanes, AMutedLaneIsSilentAndItsUnmutingBringsItBack)
{
    // The items of lanes 0..4 sound at 2 s intervals (their clicks 0.5 s in).
    auto peakNear = [] (const juce::AudioBuffer<float>& b, double seconds)
    {
        float peak = 0.0f;
        const auto centre = (int) std::llround (seconds * rate);
        for (int i = centre - 200; i < centre + 200; ++i)
            peak = std::max (peak, std::abs (b.getSample (0, i)));
        return peak;
    };
    s->getLanes().setLaneMute (2, true);
    auto out = render (*s, 9.0);
    EXPECT_GT (peakNear (out, 2.5), 0.1f);
    // L2's item starts at 4 s with its click at 4.5 s. Exactly zero is expected, as a muted lane
    // adds nothing and no other lane has a click there.
    EXPECT_EQ (peakNear (out, 4.5), 0.0f);
    EXPECT_GT (peakNear (out, 6.5), 0.1f);

    ASSERT_TRUE (s->undo());
    // Rendered anew, because the undo has to reach the playback and not just the lane's mute flag.
    out = render (*s, 9.0);
    EXPECT_GT (peakNear (out, 4.5), 0.1f);
}

TEST_F (Lanes, PlacementsOfASequenceAreCounted)
{
    auto& model = s->editModel();
    // The other three placements keep sequence 0, so the five divide into three and two, and
    // sequence 1 has none.
    model.placements[1].seq = 2;
    model.placements[3].seq = 2;
    EXPECT_EQ (s->getLanes().countPlacementsOf (0), 3);
    EXPECT_EQ (s->getLanes().countPlacementsOf (2), 2);
    EXPECT_EQ (s->getLanes().countPlacementsOf (1), 0);
    EXPECT_EQ (SessionLanes::getLaneChannelCounts(), (std::vector<int> { 1, 2, 4, 6, 8, 10, 12, 16, 24, 32, 64 }));
}
