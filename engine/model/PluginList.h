#pragma once

#include "engine/hosting/Plugin.h"

namespace engine
{

class Edit;
class Track;
class Clip;

/** The plug-ins of a track, a clip or the master list, in the order of the PLUGIN
    children of its state tree: moving a PLUGIN node (ValueTree::moveChild) reorders
    the chain, removing one (also by undo) takes the plug-in out. It is its
    plug-ins' PluginOwner: they learn from it where they sit. Message thread. */
class PluginList : public PluginOwner,
                   private juce::ValueTree::Listener
{
public:
    explicit PluginList (Edit&);
    ~PluginList() override;

    /** Starts following the PLUGIN children of a tree (a TRACK, a clip or MASTERPLUGINS). */
    void initialise (const juce::ValueTree& parentState);
    void releaseObjects();

    Edit& edit;
    juce::ValueTree state;

    int size() const noexcept                               { return plugins.size(); }
    Plugin* operator[] (int index) const noexcept           { return plugins[index].get(); }
    Plugin* getPlugin (int index) const noexcept            { return plugins[index].get(); }
    const Plugin::Array& getPlugins() const noexcept        { return plugins; }
    Plugin* const* begin() const noexcept                    { return plugins.begin(); }
    Plugin* const* end() const noexcept                      { return plugins.end(); }
    int indexOf (const Plugin* p) const noexcept            { return plugins.indexOf (const_cast<Plugin*> (p)); }
    bool contains (const Plugin* p) const noexcept          { return indexOf (p) >= 0; }

    /** Inserts at an index among the plug-ins (-1 or past the end = at the end).
        Returns null when the list is full (the Edit's limits) or the plug-in is
        null. A plug-in that sits in another list is taken out of it first. */
    Plugin::Ptr insertPlugin (Plugin::Ptr, int index, SelectionManager* = nullptr);
    /** Creates a plug-in from a state (keeping its id) and inserts it. */
    Plugin::Ptr insertPlugin (const juce::ValueTree& pluginState, int index);

    /** The most this list may hold, from the Edit's limits. */
    int getMaximumNumberOfPlugins() const;
    bool canInsertPlugin() const                            { return size() < getMaximumNumberOfPlugins(); }

    bool isMasterList() const noexcept override             { return ownerTrack == nullptr && ownerClip == nullptr; }

    /** The track whose signal the list's plug-ins process: the list's own track,
        or the track of the list's clip. Null for the master list. */
    Track* getTrackOfPlugins() const;
    Clip* getClipOfPlugins() const noexcept                 { return ownerClip; }

    void setOwner (Track* t, Clip* c) noexcept              { ownerTrack = t; ownerClip = c; }

    template <typename PluginType>
    PluginType* findFirstPluginOfType() const
    {
        for (auto& p : plugins)
            if (auto* t = dynamic_cast<PluginType*> (p))
                return t;

        return nullptr;
    }

private:
    Plugin::Array plugins;
    Track* ownerTrack = nullptr;
    Clip* ownerClip = nullptr;

    void rebuild();
    int treeIndexForPluginIndex (int index) const;

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    JUCE_DECLARE_NON_COPYABLE (PluginList)
};

/** The track whose signal a plug-in processes (its list's track, or the track of
    its list's clip); null in the master list or out of any list. Message thread. */
Track* getTrackOf (const Plugin&);
/** The clip whose list a plug-in sits in, or null. Message thread. */
Clip* getClipOf (const Plugin&);

} // namespace engine
