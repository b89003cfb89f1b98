// Moving Tracks carries along what belongs to them (their blocks, their bus
// track, both ends of a send) and leaves what belongs to others (an automation
// clip on another Track); a move is one undo step and redoes. A Track added
// under another lands right under it and pushes the blocks below down. A drag
// held in a Track's header leaves the view where it was in time.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/UiDriving.h"

#include "session/Session.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSends.h"
#include "ui/timeline/TracksPanel.h"

#include <cmath>

namespace FeatureTests::actionsPhases
{
namespace
{
    using Placement = SessionRecords::Placement;

    // Names the Tracks by their place at the time of the call. After a move the names read in
    // order show the new arrangement, so "T1 T2 T0" means T0 went to the third place. The Tracks
    // must exist already.
    void nameLanes (Session& s, int count)
    {
        for (int lane = 0; lane < count; ++lane)
            s.getLanes().setLaneName (lane, "T" + juce::String (lane));
    }

    // Adds the block at the end of the list, in an edit of its own. The checks then find a block
    // by its index in that list, not by its lane, which is what changes.
    void appendPlacement (Session& s, int lane, double start)
    {
        s.applyEdit ({}, [lane, start] (SessionModel& m)
        {
            Placement p;
            p.seq = 0;
            p.lane = lane;
            p.start = start;
            p.length = 4.0;
            m.placements.push_back (p);
        });
    }

    // Gives -1 when there is no such block, a value no Track has, so a lost block fails the
    // comparison.
    int placementLane (const Session& s, size_t n)
    {
        const auto& list = s.getModel().placements;
        return n < list.size() ? list[n].lane : -1;
    }

    // Gives the track object itself, so that comparing pointers before and after a move tells
    // whether the same bus came along. Null for a lane out of range.
    engine::AudioTrack* busOf (const Session& s, int lane)
    {
        const auto& lanes = s.getModel().lanes;
        return juce::isPositiveAndBelow (lane, (int) lanes.size()) ? lanes[(size_t) lane].bus : nullptr;
    }

    // Returns a reference, so the empty list for a lane out of range is static and outlives the
    // call. Otherwise the reference points into the model and is meant to be read at once, before
    // another edit.
    const std::vector<SessionRecords::Send>& sendsOf (const Session& s, int lane)
    {
        static const std::vector<SessionRecords::Send> none;
        const auto& lanes = s.getModel().lanes;
        return juce::isPositiveAndBelow (lane, (int) lanes.size()) ? lanes[(size_t) lane].sends : none;
    }

    juce::String laneName (const Session& s, int lane)
    {
        const auto& lanes = s.getModel().lanes;
        return juce::isPositiveAndBelow (lane, (int) lanes.size()) ? lanes[(size_t) lane].name : juce::String();
    }

    // Sets up a block, a send and a bus on Tracks that move and an automation clip on one that at
    // first doesn't, then makes two moves and steps back and forth through them. The steps build
    // on each other, so their order matters.
    void moving (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        auto& lanes = s.getLanes();
        while (s.getModel().lanes.size() < 5)
            lanes.addLane();
        nameLanes (s, 5);

        // Block 0 is on T0, which moves first; block 1 is on T3, which that move leaves in place.
        appendPlacement (s, 0, 0.0);
        appendPlacement (s, 3, 8.0);
        s.applyEdit ({}, [] (SessionModel& m)
        {
            SessionRecords::AutomationClip clip;
            clip.target = "mix:1:vol";
            // The clip sits on T4 but drives a Mixer track, so it has no tie to T0.
            clip.lane = 4;
            clip.points.push_back ({ 0.0, 0.5 });
            m.automationClips.push_back (clip);
        });
        SessionRecords::Send send;
        send.kind = 0;
        send.dest = 4;
        s.getSends().addLaneSend (1, send);
        // Read before the first move, as the later checks compare against this very object.
        auto* bus0 = busOf (s, 0);
        const auto clipLane = [&s] { return s.getModel().automationClips.empty() ? -1 : s.getModel().automationClips.front().lane; };

        // The target slot is counted before the Track is taken out. T0 goes in before lane 3;
        // taking it out of lane 0 shifts the others up by one, so it ends at 2, the number
        // returned.
        auto moved = lanes.moveLanes ({ 0 }, 3);
        auto names = firstLaneNames (s);
        check (pass, "Move Track: T0 to the slot before T3", names == "T1 T2 T0 T3 T4" && moved == std::vector<int> { 2 }, names);
        check (pass, "...its block went with it, the other one stayed on T3", placementLane (s, 0) == 2 && placementLane (s, 1) == 3);
        check (pass, "...the automation clip stayed on T4", clipLane() == 4);
        // T1 moved up from lane 1 to 0, so its sends are now read there, while the destination T4
        // still has number 4.
        check (pass, "...the send T1 -> T4 still goes to T4", ! sendsOf (s, 0).empty() && sendsOf (s, 0).front().dest == 4);
        check (pass, "...its bus went with it", bus0 != nullptr && busOf (s, 2) == bus0);

        // T3 and T4 go to the front as 0 and 1. T1 is pushed from 0 to 2 and the send's
        // destination changes from 4 to 1, so both of its ends get new numbers in one move.
        moved = lanes.moveLanes ({ 3, 4 }, 0);
        names = firstLaneNames (s);
        check (pass, "...two at once, keeping their order", names == "T3 T4 T1 T2 T0" && moved == std::vector<int> { 0, 1 }, names);
        check (pass, "...the send follows both ends (T1 -> T4)", sendsOf (s, 2).size() == 1 && sendsOf (s, 2).front().dest == 1);

        // Takes back only the second move; the order must be the one the first move left.
        s.undo();
        names = firstLaneNames (s);
        check (pass, "...undo: one step back", names == "T1 T2 T0 T3 T4", names);
        s.undo();
        names = firstLaneNames (s);
        check (pass, "...undo again: as it was, block and bus back with T0",
               names == "T0 T1 T2 T3 T4" && placementLane (s, 0) == 0 && busOf (s, 0) == bus0, names);
        // Brings back the first move alone, with the bus object from before it, not a new one.
        s.redo();
        names = firstLaneNames (s);
        check (pass, "...redo", names == "T1 T2 T0 T3 T4" && busOf (s, 2) == bus0, names);
    }

    // Leaves its Session with Tracks in it, which the header drag then uses.
    void addingUnder (bool& pass, Session& s)
    {
        auto& lanes = s.getLanes();
        // Deletes from the bottom, so the Tracks that remain keep their numbers.
        while (s.getModel().lanes.size() > 4)
            lanes.deleteLane ((int) s.getModel().lanes.size() - 1);
        nameLanes (s, 4);
        appendPlacement (s, 2, 0.0);
        const auto count = [&s] { return (int) s.getModel().lanes.size(); };

        // The argument is the Track to go under, the result the new one's place: under 1 gives 2,
        // and T2 with its block goes from 2 to 3.
        const int at = lanes.insertLaneAt (1);
        auto names = laneNames (s);
        check (pass, "Add a Track under T1: it's right under it",
               at == 2 && count() == 5 && laneName (s, 3) == "T2" && laneName (s, 1) == "T1", names);
        check (pass, "...the block on T2 moved down with it", placementLane (s, 0) == 3);

        s.undo();
        names = laneNames (s);
        check (pass, "...one undo step", names == "T0 T1 T2 T3" && placementLane (s, 0) == 2, names);
        // The redone Track must have a bus again, not only its row in the model.
        s.redo();
        names = laneNames (s);
        check (pass, "...redo: back under T1",
               count() == 5 && laneName (s, 3) == "T2" && placementLane (s, 0) == 3 && busOf (s, 2) != nullptr, names);

        // Back to four Tracks, 0 to 3. With -1 for no Track the new one goes to the end, at 4;
        // under that one the next lands at 5.
        s.undo();
        const int bottom = lanes.insertLaneAt (-1);
        const int last = lanes.insertLaneAt (bottom);
        check (pass, "...none selected: at the bottom", bottom == 4 && last == 5,
               juce::String (bottom) + " " + juce::String (last));
    }

    // Presses in a Track's header, drags straight down and holds the button for a while, with the
    // view scrolled to beat 64 so that a shift either way would show.
    void headerDrag (bool& pass, Session& s)
    {
        TracksPanel view (s);
        view.setSize (1400, 600);
        view.setPixelsPerBeat (16.0);
        view.setScrollBeats (64.0);
        const auto area = view.getLanesArea();
        const float y = (float) area.getY() + 10.0f;
        // Both points have the same x, so the mouse gives no sideways movement that could explain
        // a scroll.
        const juce::Point<float> down (11.0f, y), to (11.0f, y + 120.0f);

        // JUCE keeps the current buttons in this static as well. It is set for the time of the
        // drag, so that code asking it while the messages run finds the left button held.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        mouseAction (view, down, leftButton, 0, down);
        mouseAction (view, to, leftButton, 1, down);
        // Long enough for any scrolling the view does while a button is held.
        pump (300);
        // Read while the button is still down, before the release can change the view.
        const double start = view.getView().scrollBeats;
        mouseAction (view, to, 0, 2, down);
        // The static outlives this check, so it is cleared, or later phases would start with a
        // button held.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();

        check (pass, "Dragging a Track by its header: the view stays where it was in time",
               std::abs (start - 64.0) < 1e-6, juce::String (start, 2));
    }
}

// The moves get a Session of their own, since they count on the lanes and undo steps they made.
// The other two parts share the second one, in this order.
void movingTracks (bool& pass, engine::Engine& engine)
{
    moving (pass, engine);

    Session s (engine);
    addingUnder (pass, s);
    headerDrag (pass, s);
}
} // namespace FeatureTests::actionsPhases
