// Route to Mixer for Tracks: a new Track gets a free Mixer track while it is
// on and none while it is off; while it is on a Track's colour and name go to
// its Mixer track as well, one undo step for both; off, the Mixer track keeps
// what it had.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"

#include "session/Session.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionSends.h"

#include <set>

namespace FeatureTests::actionsPhases
{
namespace
{
    const juce::Colour red (0xffc0392b), blue (0xff2b6cc0);

    // Gives -1 for a lane index out of range. A lane without a Mixer track reads 0, so a caller
    // can tell the two apart.
    int mixerOf (const Session& s, int lane)
    {
        const auto& lanes = s.getModel().lanes;
        return juce::isPositiveAndBelow (lane, (int) lanes.size()) ? lanes[(size_t) lane].mixer : -1;
    }

    // Insert numbers count from 1 while the vector counts from 0: number 3 is inserts[2]. The
    // pointer looks straight into the model, so use it at once and don't keep it across an edit.
    const SessionRecords::Insert* insertOf (const Session& s, int number)
    {
        const auto& inserts = s.getModel().inserts;
        return juce::isPositiveAndNotGreaterThan (number, (int) inserts.size()) ? &inserts[(size_t) number - 1] : nullptr;
    }

    juce::Colour colourOf (const Session& s, int insert)    { auto* i = insertOf (s, insert); return i != nullptr ? i->colour : juce::Colour(); }
    juce::String nameOf (const Session& s, int insert)      { auto* i = insertOf (s, insert); return i != nullptr ? i->name : juce::String(); }

    void newTracks (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        s.getSends().setRouteToMixerFlag (true);
        // Takes every existing Track off its Mixer track, so that the numbers collected below come
        // from the channels alone.
        for (int lane = 0; lane < (int) s.getModel().lanes.size(); ++lane)
            s.getSends().setLaneInsert (lane, 0);
        // Collected before any Track is added; a number the new Tracks pick would otherwise
        // already count as used.
        std::set<int> used;
        for (const auto& channel : s.getModel().channels)
            used.insert (channel.mixer);

        const int firstLane = s.getLanes().addLane();
        const int first = mixerOf (s, firstLane);
        const int nextLane = s.getLanes().addLane();
        const int next = mixerOf (s, nextLane);
        // Above 0 rules out both "no Mixer track" (0) and "no such lane" (-1).
        check (pass, "Route to Mixer: a new Track gets a free Mixer track", first > 0 && used.count (first) == 0, juce::String (first));
        check (pass, "...the next one the next free one", next > first && used.count (next) == 0, juce::String (next));

        s.getSends().setRouteToMixerFlag (false);
        const int lastLane = s.getLanes().addLane();
        // Exactly 0: the Track exists but has no Mixer track. A -1 would mean the lane itself
        // wasn't found.
        check (pass, "...off: no Mixer track picked", mixerOf (s, lastLane) == 0);
    }

    void colours (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        s.getSends().setRouteToMixer (true);
        const int m0 = mixerOf (s, 0), m1 = mixerOf (s, 1);
        // Noted before the edit, as the reference for the Mixer track that must stay as it is.
        const auto other = colourOf (s, m1);
        // Reads the model afresh at each call, so the same lambda serves after the edit, after the
        // undo and after the second edit.
        const auto laneColour = [&s] { return s.getModel().lanes.front().colour; };

        s.getLanes().setLaneColour (0, red);
        check (pass, "Track colour: its Mixer track takes it (Route to Mixer on)", m0 > 0 && colourOf (s, m0) == red && laneColour() == red);
        check (pass, "...other Mixer tracks don't change", colourOf (s, m1) == other);
        s.undo();
        // Were the two colours separate undo steps, one of them would still be red here.
        check (pass, "...one undo step for both", laneColour() != red && colourOf (s, m0) != red);

        s.getSends().setRouteToMixer (false);
        const auto kept = colourOf (s, m0);
        s.getLanes().setLaneColour (0, blue);
        // Blue on the Track proves that the edit took place; without that, an edit that did
        // nothing would also leave the Mixer track's colour alone.
        check (pass, "...Route to Mixer off: the Mixer track keeps its colour", colourOf (s, m0) == kept && laneColour() == blue);
    }

    void names (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        s.getSends().setRouteToMixer (true);
        const int m = mixerOf (s, 0);

        s.getLanes().setLaneName (0, "Dialogue");
        check (pass, "Track rename: its Mixer track takes the name (Route to Mixer on)", nameOf (s, m) == "Dialogue", nameOf (s, m));
        s.undo();
        // Asks only that "Dialogue" is gone from both places, so the check doesn't depend on the
        // names a new Session starts with.
        check (pass, "...one undo step for both", s.getModel().lanes.front().name != "Dialogue" && nameOf (s, m) != "Dialogue", nameOf (s, m));

        s.getSends().setRouteToMixer (false);
        const auto kept = nameOf (s, m);
        s.getLanes().setLaneName (0, "Music");
        check (pass, "...Route to Mixer off: the Mixer track keeps its name", nameOf (s, m) == kept);
    }
}

void routeToMixer (bool& pass, engine::Engine& engine)
{
    // Each part builds a Session of its own, so no Track, route or undo step carries over from one
    // to the next.
    newTracks (pass, engine);
    colours (pass, engine);
    names (pass, engine);
}
} // namespace FeatureTests::actionsPhases
