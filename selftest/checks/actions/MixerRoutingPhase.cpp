// A new project's Master level and empty undo history; the Route to Mixer
// switch (every Track its own free Mixer track, kept off and on, three undo
// steps back to a hand-routed Track); and the Mixer's on/off lights under
// solos: a solo keeps on what is connected to the soloed track either way.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/MixerProbes.h"
#include "selftest/feature/ModelProbes.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionSolo.h"

#include <cmath>
#include <set>

namespace FeatureTests::actionsPhases
{
namespace
{
    // Sets up a known routing, changes it through the sends, inserts and solo operations, and
    // compares the result with expected track numbers or on/off patterns. Undo is part of what is
    // checked, so the number and order of the changes matter: an extra undoable call in between
    // would shift where the undos land. This helper gives -1 for a lane that doesn't exist, which
    // stays distinct from 0, a Track with no Mixer track of its own.
    int mixerOf (const Session& s, int lane)
    {
        const auto& lanes = s.getModel().lanes;
        return juce::isPositiveAndBelow (lane, (int) lanes.size()) ? lanes[(size_t) lane].mixer : -1;
    }

    void newProject (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        auto* master = s.getEdit().getMasterVolumePlugin();
        const auto level = master != nullptr ? master->getVolumeDb() : 0.0f;
        check (pass, "New project: Master at 0 dB", master != nullptr && std::abs (level) < 0.01f,
               master != nullptr ? juce::String (level, 2) : juce::String ("none"));
        // Building the Session must not leave steps of its own in the history.
        check (pass, "...and nothing to undo", ! s.canUndo());
    }

    void routeSwitch (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        auto& sends = s.getSends();
        const auto& model = s.getModel();
        const int lanes = (int) model.lanes.size();

        // The starting point that the three undos at the end must reach: switch off, Track 2 on
        // Mixer track 9 and the others on 0.
        sends.setRouteToMixerFlag (false);
        for (int lane = 0; lane < lanes; ++lane)
            sends.setLaneInsert (lane, 0);
        sends.setLaneInsert (2, 9);

        // Collected before the switch goes on, as "free" means not used by a channel at that
        // moment.
        std::set<int> used;
        for (const auto& channel : model.channels)
            used.insert (channel.mixer);

        sends.setRouteToMixer (true);
        std::set<int> distinct;
        bool ownFree = true;
        for (int lane = 0; lane < lanes; ++lane)
        {
            const int m = mixerOf (s, lane);
            distinct.insert (m);
            // Lane 2 is let off the free test because it was routed by hand and must keep 9,
            // whether or not a channel uses it. That no two lanes share a track is shown by the
            // size of the set.
            ownFree = ownFree && m >= 1 && (lane == 2 || used.count (m) == 0);
        }
        check (pass, "Route to Mixer switch on: every Track gets its own free Mixer track",
               model.routeToMixer && ownFree && (int) distinct.size() == lanes,
               juce::String ((int) distinct.size()) + " of " + juce::String (lanes));
        check (pass, "...one that had one keeps it", mixerOf (s, 2) == 9);
        // Lane 2 is left out, since its 9 was not handed out by the switch.
        check (pass, "...in order, top to bottom", mixerOf (s, 0) < mixerOf (s, 1) && mixerOf (s, 1) < mixerOf (s, 3));

        const int keep = mixerOf (s, 0);
        sends.setRouteToMixer (false);
        check (pass, "...off keeps them", ! model.routeToMixer && mixerOf (s, 0) == keep);
        sends.setRouteToMixer (true);
        check (pass, "...on again: the same Mixer tracks", mixerOf (s, 0) == keep);

        // The switch was set on, off and on, so three undos take these back in turn. The texts in
        // between are only for the report.
        s.undo();
        const auto d1 = laneMixerText (s);
        s.undo();
        const auto d2 = laneMixerText (s);
        s.undo();
        bool unrouted = ! model.routeToMixer;
        for (int lane = 0; lane < lanes; ++lane)
            unrouted = unrouted && mixerOf (s, lane) == (lane == 2 ? 9 : 0);
        check (pass, "...undo: the switch off and the Tracks unrouted again", unrouted,
               d1 + " | " + d2 + " | " + laneMixerText (s));
    }

    void lightsAndSolos (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        auto& inserts = s.getInserts();
        auto& sends = s.getSends();
        auto& solo = s.getSolo();

        while (s.getModel().inserts.size() < 6)
            inserts.addInsert();
        // Clears the other outputs first, so that the links made below are the ones the solos
        // follow: 1 and 2 into 6, and a send from 4 to 5.
        for (int i = 1; i <= (int) s.getModel().inserts.size(); ++i)
            sends.setInsertOutput (i, 0);
        sends.setInsertOutput (1, 6);
        sends.setInsertOutput (2, 6);
        sends.addInsertSend (4, 5);

        // In the pattern, the character at position n, counted from 0, is Mixer track n; position
        // 0 stays on in all the patterns expected here.
        const auto lightsAre = [&] (const juce::String& label, const juce::String& expected, bool also = true)
        {
            const auto lights = insertOnPattern (s);
            check (pass, label, lights == expected && also, lights);
        };

        lightsAre ("light: all on to start", "1111111");

        inserts.setInsertOn (3, false);
        auto* strip3 = insertStrip (s, 3);
        lightsAre ("click: strip 3 off", "1110111", strip3 != nullptr && (bool) strip3->state.getProperty ("stripOff", false));

        inserts.setInsertOn (3, true);
        solo.soloInsert (6);
        lightsAre ("right-click bus 6: solo, its sources (1, 2) stay on", "1110001", solo.isInsertSoloed (6));

        solo.soloInsert (6);
        lightsAre ("...right-click again: all back on", "1111111");

        // Links are followed from the soloed track only: 6 stays on as the output of 1, but 2 goes
        // off although it feeds 6 too.
        solo.soloInsert (1);
        lightsAre ("solo 1: it and where it goes (bus 6)", "1100001");

        // A new solo replaces the one before, so 1 and 6 go off. It has to be a single undo step
        // for the undo below to bring back the solo of 1.
        solo.soloInsert (4);
        lightsAre ("solo 4 (from another solo): 4 and its send's destination 5", "1000110");

        s.undo();
        lightsAre ("...undo: back to the solo of 1", "1100001");
    }
}

void mixerRouting (bool& pass, engine::Engine& engine)
{
    newProject (pass, engine);
    routeSwitch (pass, engine);
    lightsAndSolos (pass, engine);
}
} // namespace FeatureTests::actionsPhases
