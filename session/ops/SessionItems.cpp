// Audio items and their effects.

#include "session/ops/SessionItems.h"
#include "session/Session.h"

#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Edit.h"

engine::Plugin* SessionItems::getItemEffectPlugin (const juce::String& key)
{
    if (auto found = itemEffectPlugins.find (key); found != itemEffectPlugins.end() && found->second != nullptr)
        return found->second.get();

    auto& edit = session.getEdit();
    if (auto inEdit = edit.findPluginForID (engine::EditItemID::fromString (key)))
        if (inEdit->itemID.toString() == key && inEdit.get() != edit.getMasterVolumePlugin())
        {
            itemEffectPlugins[key] = inEdit;
            return inEdit.get();
        }

    // An effect that was saved but not made in this run is made from its state
    // the first time it is needed, and kept.
    const auto& stored = session.getModel().itemEffectStates;
    if (auto found = stored.find (key); found != stored.end())
    {
        if (auto made = edit.getPluginCache().createNewPlugin (found->second.createCopy()))
        {
            itemEffectPlugins[key] = made;
            return made.get();
        }
    }
    return nullptr;
}

juce::ValueTree SessionItems::getLiveItemEffectState (const juce::String& key)
{
    auto found = itemEffectPlugins.find (key);
    if (found == itemEffectPlugins.end() || found->second == nullptr)
        return {};
    found->second->flushPluginStateToValueTree();
    return found->second->state;
}
