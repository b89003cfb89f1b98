/*
 * Adds, moves, removes and switches the outside plug-ins in the slots of the master, the inserts
 * and the VCAs. Callers name an effect by target and by its place among the effects, while
 * positions in the underlying plug-in list also count faders, meters and sends. Requests are
 * checked before session.applyEdit, so that a refusal found there leaves no undo step. An edit
 * that changes a list rebuilds the mixer formats last, so that they see the finished chain.
 */
#include "session/ops/SessionEffectChains.h"

#include "session/Session.h"
#include "session/ops/InsertTracks.h"
#include "session/ops/TrackRouting.h"
#include "session/ops/SessionVcas.h"
#include "session/SessionWriteAccess.h"

#include "engine/hosting/AuxPlugins.h"
#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"
#include "engine/model/Edit.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int vcaBase = SessionRecords::vcaEffectTargetBase;
}

bool SessionEffectChains::isVcaTarget (int target) const noexcept
{
    return target >= vcaBase;
}

// The result is an index among all plug-ins of the list, not among its effects. A list of aux
// return, effect, fader and meter gives 2, so the new effect lands after the old one and ahead of
// the fader; an empty list gives 0.
int SessionEffectChains::getNewEffectPosition (const engine::PluginList& list)
{
    for (int i = 0; i < list.size(); ++i)
    {
        auto* p = list[i];
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (p) != nullptr || dynamic_cast<engine::LevelMeterPlugin*> (p) != nullptr
            || dynamic_cast<engine::AuxSendPlugin*> (p) != nullptr)
            return i;
    }
    return list.size();
}

//==============================================================================
juce::String SessionEffectChains::addEffect (int target, const juce::PluginDescription& description)
{
    // An outside service is never started from here: a project from elsewhere
    // names its effects, and loading one must not run anything else.
    auto& model = session.editModel();
    const auto& mixer = session.getMixer();

    if (target >= 1 && target < vcaBase && mixer.getInsertTrack (target) == nullptr)
        return "No such mixer track";
    if (isVcaTarget (target) && ! juce::isPositiveAndBelow (target - vcaBase, (int) model.vcas.size()))
        return "No such VCA";
    if ((int) mixer.getEffects (target).size() >= maxEffects)
        return "All FX slots are in use";

    // The Edit's own limit on a list can be reached first (a track with many
    // sends): the effect would be dropped while the call said it was added.
    if (auto* list = mixer.getEffectTargetPluginList (target); list != nullptr && ! list->canInsertPlugin())
        return "All FX slots are in use";

    // Loaded before the edit begins, so that a plug-in that fails to load leaves neither an undo
    // step nor a VCA bus without effects.
    auto plugin = session.getEdit().getPluginCache().createNewPlugin (engine::ExternalPlugin::xmlTypeName, description);
    auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin.get());
    if (external == nullptr)
        return "Could not load " + description.name;
    if (external->getAudioPluginInstance() == nullptr)
    {
        auto why = external->getLoadError();
        if (why.isEmpty())
            why = "ERROR! - This plugin couldn't be loaded!";
        return "Could not load " + description.name + ": " + why;
    }

    juce::String refusal;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        if (isVcaTarget (target))
        {
            auto& vca = model.vcas[(size_t) (target - vcaBase)];
            // The first effect of a VCA needs a track to sit on: the bus is made here and sent to
            // the VCA's output before the list is asked for.
            if (vca.bus == nullptr)
            {
                vca.bus = insertsPart.addTrack ("Tolva VCA bus: " + vca.name, vca.colour);
                if (vca.bus == nullptr)
                {
                    refusal = "Could not create the VCA's bus";
                    return;
                }
                routingPart.routeTrackToInsert (*vca.bus, vca.busOutput);
            }
        }

        // Looked up here and not kept from the check above, because a VCA's list may exist only
        // since its bus was made a moment ago.
        auto* list = mixer.getEffectTargetPluginList (target);
        if (list == nullptr || list->insertPlugin (plugin, getNewEffectPosition (*list)) == nullptr)
        {
            // Checked above; only a list that filled in between refuses it.
            refusal = "All FX slots are in use";
            return;
        }

        if (isVcaTarget (target))
            routingPart.rebuildVcaBuses();
        insertsPart.rebuildMixerFormats();
    });
    return refusal;
}

bool SessionEffectChains::moveEffect (int from, int index, int to, int toIndex)
{
    const auto& mixer = session.getMixer();
    const auto effects = mixer.getEffects (from);
    if (! juce::isPositiveAndBelow (index, (int) effects.size()))
        return false;

    auto* plugin = effects[(size_t) index];
    auto* fromList = mixer.getEffectTargetPluginList (from);
    // Every number from 0 down is the master, so a move from 0 to -1 is a reorder within one list.
    const bool sameTarget = from == to || (from <= 0 && to <= 0);

    if (sameTarget)
    {
        // The moved effect ends in slot k itself. With effects A, B and C, moving index 0 to 2
        // gives B, C, A; a toIndex of 9 is cut to 2 and gives the same.
        const int k = toIndex < 0 ? 0 : std::min (toIndex, (int) effects.size() - 1);
        if (k == index)
            return false;

        session.applyEdit ({}, [&] (SessionModel&)
        {
            auto parent = fromList->state;
            parent.moveChild (parent.indexOf (plugin->state), parent.indexOf (effects[(size_t) k]->state), nullptr);
            insertsPart.rebuildMixerFormats();
        });
        return true;
    }

    // A VCA's bus is made by addEffect and taken away by removeEffect; this path does neither, so
    // it stays off VCAs. Reordering within one VCA has already returned above.
    if (isVcaTarget (from) || isVcaTarget (to))
        return false;
    if (to >= 1 && mixer.getInsertTrack (to) == nullptr)
        return false;

    auto* toList = mixer.getEffectTargetPluginList (to);
    const auto toEffects = mixer.getEffects (to);
    if (toList == nullptr || (int) toEffects.size() >= maxEffects || ! toList->canInsertPlugin())
        return false;

    // Translates an effect slot into a place in the whole list. With aux return, effect A, effect
    // B and fader, toIndex 1 gives B's place 2, while -1 or 5 gives the fader's place 3.
    const int position = juce::isPositiveAndBelow (toIndex, (int) toEffects.size()) ? toList->indexOf (toEffects[(size_t) toIndex])
                                                                                    : getNewEffectPosition (*toList);

    session.applyEdit ({}, [&] (SessionModel&)
    {
        // The same object goes over: its instance, state and parameters travel with it.
        engine::Plugin::Ptr keep (plugin);
        plugin->closeWindowExplicitly();
        toList->insertPlugin (keep, position);
        insertsPart.rebuildMixerFormats();
    });
    return true;
}

void SessionEffectChains::removeEffect (int target, int index)
{
    const auto effects = session.getMixer().getEffects (target);
    if (! juce::isPositiveAndBelow (index, (int) effects.size()))
        return;

    engine::Plugin::Ptr plugin (effects[(size_t) index]);
    plugin->closeWindowExplicitly();
    session.applyEdit ({}, [&] (SessionModel&)
    {
        session.storePluginState (*plugin);
        plugin->deleteFromParent();

        // Asks for the effects again, as the list taken at the top still counts the deleted one.
        // An empty answer means the last effect went, and the bus goes with it.
        if (isVcaTarget (target) && session.getMixer().getEffects (target).empty())
            vcasPart.removeVcaBus (target - vcaBase);

        insertsPart.rebuildMixerFormats();
    });
}

void SessionEffectChains::setEffectBypassed (int target, int index, bool bypassed)
{
    const auto effects = session.getMixer().getEffects (target);
    if (! juce::isPositiveAndBelow (index, (int) effects.size()))
        return;

    auto* plugin = effects[(size_t) index];
    if (plugin->isEnabled() == ! bypassed)
        return;

    session.applyEdit ({}, [&] (SessionModel&)
    {
        plugin->setEnabled (! bypassed);
    });
}

void SessionEffectChains::setPluginBypassed (engine::Plugin& plugin, bool bypassed)
{
    const auto target = getEffectTargetForPlugin (&plugin);
    if (target >= 0)
    {
        const auto list = session.getMixer().getEffects (target);
        const auto it = std::find (list.begin(), list.end(), &plugin);
        if (it != list.end())
        {
            setEffectBypassed (target, (int) std::distance (list.begin(), it), bypassed);
            return;
        }
    }
    if (plugin.isEnabled() == ! bypassed)
        return;
    plugin.setEnabled (! bypassed);
    session.applyChange (Session::UndoRule::noStep);
}

void SessionEffectChains::setPluginMix (engine::Plugin* plugin, float mix)
{
    auto* external = dynamic_cast<engine::ExternalPlugin*> (plugin);
    // The cast also gives null for a null plug-in. NaN has to go here, since clamping compares and
    // would let it through.
    if (external == nullptr || std::isnan (mix))
        return;

    mix = juce::jlimit (0.0f, 1.0f, mix);
    // A mix of 0.25 sets wet 0.25 and dry 0.75. The parameters are used only when both exist; with
    // either missing, both gains go through the plain setters, so the pair never comes from two
    // routes.
    if (external->wetGainParam != nullptr && external->dryGainParam != nullptr)
    {
        external->wetGainParam->setParameter (mix, juce::sendNotification);
        external->dryGainParam->setParameter (1.0f - mix, juce::sendNotification);
    }
    else
    {
        external->setWetGain (mix);
        external->setDryGain (1.0f - mix);
    }
}

int SessionEffectChains::getEffectTargetForPlugin (const engine::Plugin* plugin) const
{
    if (plugin == nullptr)
        return -1;

    const auto& mixer = session.getMixer();
    auto holds = [&] (int target)
    {
        const auto effects = mixer.getEffects (target);
        return std::find (effects.begin(), effects.end(), plugin) != effects.end();
    };

    // Runs up to and including the insert count because target 0 is the master: with 3 inserts it
    // asks 0, 1, 2 and 3.
    for (int t = 0; t <= (int) session.editModel().inserts.size(); ++t)
        if (holds (t))
            return t;
    for (int v = 0; v < (int) session.editModel().vcas.size(); ++v)
        if (holds (vcaBase + v))
            return vcaBase + v;
    return -1;
}
