// Audio items and their effects.

#include "session/Session.h"

engine::Plugin* Session::getItemEffectPlugin (const juce::String& key)
{
    if (auto found = itemEffectPlugins.find (key); found != itemEffectPlugins.end() && found->second != nullptr)
        return found->second.get();

    if (auto inEdit = edit->findPluginForID (engine::EditItemID::fromString (key)))
        if (inEdit->itemID.toString() == key)
            return inEdit.get();

    // An effect that was saved but not made in this run is made from its state
    // the first time it is needed, and kept.
    if (auto stored = itemEffectStates.find (key); stored != itemEffectStates.end())
    {
        if (auto made = edit->getPluginCache().createNewPlugin (stored->second.createCopy()))
        {
            itemEffectPlugins[key] = made;
            return made.get();
        }
    }
    return nullptr;
}

juce::ValueTree Session::getLiveItemEffectState (const juce::String& key)
{
    auto found = itemEffectPlugins.find (key);
    if (found == itemEffectPlugins.end() || found->second == nullptr)
        return {};
    found->second->flushPluginStateToValueTree();
    return found->second->state;
}
