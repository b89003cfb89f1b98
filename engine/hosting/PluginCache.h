#pragma once

#include "engine/hosting/Plugin.h"
#include <unordered_map>

namespace juce { class PluginDescription; }

namespace engine
{

/** Every live plug-in of a host (an Edit) by id and by state, and the way to make
    new ones. Message thread. */
class PluginCache
{
public:
    explicit PluginCache (PluginHost&);
    ~PluginCache();

    /** A new plug-in of a type name: a built-in or engine type (with an empty
        description) or "vst" with the description of the outside plug-in to load.
        Null when the type is unknown. */
    Plugin::Ptr createNewPlugin (const juce::String& type, const juce::PluginDescription&);

    /** A new plug-in from a PLUGIN state; the state's id is kept when it is free. */
    Plugin::Ptr createNewPlugin (const juce::ValueTree&);

    /** The live plug-in using this very state tree, or a new one made from it. */
    Plugin::Ptr getOrCreatePluginFor (const juce::ValueTree&);

    Plugin::Ptr getPluginFor (EditItemID) const;
    Plugin::Ptr getPluginFor (const juce::ValueTree&) const;

    /** Every live plug-in (including ones held outside the Edit's lists). */
    juce::Array<Plugin*> getAllLivePlugins() const          { return live; }

private:
    friend class Plugin;
    PluginHost& host;
    juce::Array<Plugin*> live;
    std::unordered_map<std::uint64_t, Plugin*> byID;

    void registerPlugin (Plugin&);
    void unregisterPlugin (Plugin&);
    Plugin::Ptr createPluginFromState (juce::ValueTree, bool isNew);

    JUCE_DECLARE_NON_COPYABLE (PluginCache)
};

} // namespace engine
