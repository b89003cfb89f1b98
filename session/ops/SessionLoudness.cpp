/*
 * Stores the loudness panel's delivery target and dialogue insert in the project, and keeps the
 * inserts' plugin lists in step with the second. Both setters write inside Session::applyEdit. The
 * dialogue setter then runs followDialogueChoice, which takes no argument and reads the wanted
 * state from the model, so it can also be run by itself. It first strips surplus meters from the
 * inserts, then adds the missing one.
 */
#include "session/ops/SessionLoudness.h"

#include "session/BuiltInPlugins.h"
#include "session/Session.h"
#include "session/SessionWriteAccess.h"

#include "builtin/effects/loudness/TolvaLoudnessPlugin.h"
#include "engine/hosting/LevelMeterPlugin.h"
#include "engine/model/Track.h"

#include <utility>

void SessionLoudness::setLoudnessPreset (int index)
{
    session.applyEdit ({}, [&] (SessionModel&)
    {
        session.editModel().loudnessPreset = juce::jlimit (0, SessionModel::loudnessPresetCount - 1, index);
    });
}

void SessionLoudness::setLoudnessMeterInsert (int insert)
{
    session.applyEdit ({}, [&] (SessionModel&)
    {

        auto& model = session.editModel();
        // Inserts count from 1, so 0 becomes -1 here and fails the range test; with 8 inserts, 1
        // to 8 pass it.
        const bool named = juce::isPositiveAndBelow (insert - 1, (int) model.inserts.size())
                           && session.getMixer().getInsertTrack (insert) != nullptr;
        model.loudnessDialogue = named ? insert : 0;
        followDialogueChoice();
    });
}

void SessionLoudness::followDialogueChoice()
{
    auto& model = session.editModel();
    const auto& mixer = session.getMixer();
    const int count = (int) model.inserts.size();
    // Tested again because the stored number may have come back through an undo and not through
    // the setter.
    const int chosen = juce::isPositiveAndBelow (model.loudnessDialogue - 1, count) ? model.loudnessDialogue : 0;

    auto isMeter = [] (const juce::ValueTree& child)
    {
        return child.hasType (engine::IDs::PLUGIN)
               && child.getProperty (engine::IDs::type).toString() == TolvaLoudnessPlugin::xmlTypeName;
    };

    // The other inserts lose theirs, made or not (a build without the type
    // still keeps the element in the project); the chosen one keeps its first.
    for (int n = 1; n <= count; ++n)
        if (auto* track = mixer.getInsertTrack (n))
        {
            bool keepOne = n == chosen;
            for (int i = 0; i < track->pluginList.state.getNumChildren();)
            {
                const auto child = track->pluginList.state.getChild (i);
                // The exchange spares the chosen insert's first meter and clears the flag, so a
                // second one goes. A removal shifts the next child into slot i, which is why i
                // then stays put.
                if (isMeter (child) && ! std::exchange (keepOne, false))
                    track->pluginList.state.removeChild (i, nullptr);
                else
                    ++i;
            }
        }

    auto* track = chosen > 0 ? mixer.getInsertTrack (chosen) : nullptr;
    if (track == nullptr)
        return;

    // Just after the insert's last level meter, counted among its PLUGIN
    // elements; at the end when it has none.
    int position = -1, index = 0;
    for (const auto& child : track->pluginList.state)
    {
        if (! child.hasType (engine::IDs::PLUGIN))
            continue;
        if (isMeter (child))
            return;
        // With level meter, equaliser, level meter in the list, position ends as 3.
        if (child.getProperty (engine::IDs::type).toString() == engine::LevelMeterPlugin::xmlTypeName)
            position = index + 1;
        ++index;
    }
    BuiltInPlugins::insert (track->pluginList, BuiltInPlugins::makeState (session.getEdit(), TolvaLoudnessPlugin::xmlTypeName), position);
}
