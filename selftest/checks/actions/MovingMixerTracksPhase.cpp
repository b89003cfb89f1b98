// Moving a Mixer track renumbers it, and everything that names Mixer tracks
// by number follows: the channel playing into it, its output, a send into
// it, its bus, VCA members, the dialogue meter's track and automation targets.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/model/Track.h"
#include "engine/model/TrackOutput.h"
#include "session/MixerQueries.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionLoudness.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionVcas.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    // Goes through the whole plugin list without stopping, so the last aux return found gives the
    // bus. A null track or one without an aux return gives -1, which can't be taken for bus 0, the
    // number expected below.
    juce::int64 lastAuxReturnBus (engine::AudioTrack* track)
    {
        juce::int64 bus = -1;
        if (track != nullptr)
            for (auto* plugin : track->pluginList)
                if (auto* aux = dynamic_cast<engine::AuxReturnPlugin*> (plugin))
                    bus = aux->getBusNumber();
        return bus;
    }
}

void movingMixerTracks (bool& pass, engine::Engine& engine)
{
    auto session = newDrumStarterProject (engine);
    auto& s = *session;
    auto& inserts = s.getInserts();
    const auto& model = s.getModel();

    // Tracks 2, 3 and 5 are named below by number and have to exist first.
    while (model.inserts.size() < 6)
        inserts.addInsert();
    inserts.setInsertName (2, "Bass");
    // Every reference to track 2 is made before the move. The partners 3 and 5 lie behind both its
    // old and its new place, so their own numbers must stay.
    s.getSends().setChannelInsert (0, 2);
    s.getSends().setInsertOutput (2, 5);
    s.getSends().addInsertSend (3, 2);
    s.getVcas().addVca ("VCA", { 2, 3 });
    s.getLoudness().setLoudnessMeterInsert (2);
    s.applyEdit ({}, [] (SessionModel& m)
    {
        SessionRecords::AutomationClip clip;
        // The Mixer number sits inside the target's text, so following the move means rewriting
        // the string.
        clip.target = "mix:2:vol";
        clip.lane = 0;
        clip.points.push_back ({ 0.0, 0.5 });
        m.automationClips.push_back (clip);
    });

    // The pointer is taken under the old number; finding the same object under 1 later shows that
    // the track itself moved, not just its name.
    auto* bass = s.getMixer().getInsertTrack (2);
    // Slot 0 is the front: old 2 becomes 1, old 1 becomes 2, and 3 onwards keep their numbers.
    const auto moved = inserts.moveInserts ({ 2 }, 0);

    // Mixer numbers start at 1 and the list at 0, so number 1 reads element 0.
    const auto nameOf = [&model] (int insert) { return juce::isPositiveAndNotGreaterThan (insert, (int) model.inserts.size())
                                                          ? model.inserts[(size_t) insert - 1].name : juce::String(); };
    check (pass, "Move Mixer track: Bass is now 1",
           nameOf (1) == "Bass" && s.getMixer().getInsertTrack (1) == bass && moved == std::vector<int> { 1 }, nameOf (1));

    auto* kickTrack = model.channels.empty() ? nullptr : model.channels.front().track;
    check (pass, "...the channel still plays into it",
           ! model.channels.empty() && model.channels.front().mixer == 1 && kickTrack != nullptr && bass != nullptr
               && kickTrack->getOutput().outputsToDestTrack (*bass));

    check (pass, "...its output still goes to Mixer 5", s.getMixer().getInsertDestination (1) == 5);

    const auto sends = s.getMixer().getInsertSends (3);
    check (pass, "...the send into it follows (old 3, still 3 -> now 1)",
           std::any_of (sends.begin(), sends.end(), [] (const auto& send) { return send.first == 1; }));

    const auto bus = lastAuxReturnBus (bass);
    check (pass, "...its bus is renumbered (0)", bus == 0, juce::String (bus));

    // Only the moved member changes: { 2, 3 } becomes { 1, 3 }.
    check (pass, "...VCA members follow", ! model.vcas.empty() && model.vcas.back().members == std::vector<int> { 1, 3 });
    check (pass, "...the dialogue track follows", model.loudnessDialogue == 1);

    const auto target = model.automationClips.empty() ? juce::String() : model.automationClips.back().target;
    check (pass, "...automation targets follow", target == "mix:1:vol", target);
}
} // namespace FeatureTests::actionsPhases
