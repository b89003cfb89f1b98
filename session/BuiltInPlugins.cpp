#include "session/BuiltInPlugins.h"

namespace
{
    // The tree position that comes before plug-in number `index` of the list.
    int treeIndexFor (const engine::PluginList& list, int index)
    {
        int seen = 0;
        for (int i = 0; i < list.state.getNumChildren(); ++i)
        {
            if (! list.state.getChild (i).hasType (engine::IDs::PLUGIN))
                continue;
            if (seen++ == index)
                return i;
        }
        return -1;
    }
}

juce::ValueTree BuiltInPlugins::makeState (engine::Edit& edit, const juce::String& type)
{
    auto state = engine::Plugin::create (type);
    edit.createNewItemID().writeID (state, nullptr);
    return state;
}

engine::Plugin* BuiltInPlugins::insert (engine::PluginList& list, juce::ValueTree state, int index)
{
    // The index counts every PLUGIN element, made or not: a plug-in put first
    // goes before an element this build could not make (an instrument it
    // lacks), not between it and the plug-ins that follow.
    const auto treeIndex = treeIndexFor (list, index);

    if (auto plugin = list.edit.getPluginCache().createNewPlugin (state))
    {
        auto* inserted = list.insertPlugin (plugin, index).get();
        if (inserted != nullptr && treeIndex >= 0)
            if (const auto from = list.state.indexOf (inserted->state); from > treeIndex)
                list.state.moveChild (from, treeIndex, nullptr);
        return inserted;
    }

    list.state.addChild (state, treeIndex, nullptr);
    return nullptr;
}

bool BuiltInPlugins::holds (const engine::PluginList& list, const juce::String& type)
{
    return findState (list, type).isValid();
}

juce::ValueTree BuiltInPlugins::findState (const engine::PluginList& list, const juce::String& type)
{
    for (const auto& child : list.state)
        if (child.hasType (engine::IDs::PLUGIN) && child.getProperty (engine::IDs::type).toString() == type)
            return child;
    return {};
}
