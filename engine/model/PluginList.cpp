/*
 * Holds plug-in objects that mirror the PLUGIN children of a state tree. Edits go to the tree:
 * insertPlugin() adds or moves a child, and the listener callbacks bring the object array into
 * line, so a change made elsewhere takes the same path. The objects come from the Edit's plug-in
 * cache, and ownerList on a plug-in points back here, which is how getTrackOf() and getClipOf()
 * find where it sits. Nothing can be inserted before initialise() has supplied a valid tree.
 */
#include "engine/model/PluginList.h"
#include "engine/model/Edit.h"

namespace engine
{

PluginList::PluginList (Edit& e) : edit (e) {}

PluginList::~PluginList()
{
    releaseObjects();
}

void PluginList::initialise (const juce::ValueTree& parentState)
{
    releaseObjects();
    state = parentState;
    // The listener is added after the rebuild, so tree changes made while plug-ins are created do
    // not call back into a half-filled array.
    rebuild();
    state.addListener (this);
}

void PluginList::releaseObjects()
{
    if (state.isValid())
        state.removeListener (this);

    // Another list may have claimed a plug-in since (rebuild() and valueTreeChildAdded() overwrite
    // ownerList), so only a pointer that still names this list is cleared.
    for (auto* p : plugins)
        if (p->ownerList == this)
            p->ownerList = nullptr;

    plugins.clear();
}

void PluginList::rebuild()
{
    auto& cache = edit.getPluginCache();

    for (auto child : state)
    {
        if (! child.hasType (IDs::PLUGIN))
            continue;

        if (auto p = cache.getOrCreatePluginFor (child))
        {
            p->ownerList = this;
            plugins.add (p);
        }
    }
}

Track* PluginList::getTrackOfPlugins() const
{
    if (ownerTrack != nullptr)
        return ownerTrack;

    return ownerClip != nullptr ? (Track*) ownerClip->getClipTrack() : nullptr;
}

Track* getTrackOf (const Plugin& p)
{
    auto* list = dynamic_cast<const PluginList*> (p.getOwnerList());
    return list != nullptr ? list->getTrackOfPlugins() : nullptr;
}

Clip* getClipOf (const Plugin& p)
{
    auto* list = dynamic_cast<const PluginList*> (p.getOwnerList());
    return list != nullptr ? list->getClipOfPlugins() : nullptr;
}

int PluginList::getMaximumNumberOfPlugins() const
{
    auto limits = edit.getEditLimits();

    if (ownerClip != nullptr)   return limits.maxPluginsOnClip;
    if (ownerTrack != nullptr)  return limits.maxPluginsOnTrack;
    return limits.maxNumMasterPlugins;
}

// Translates a place among the plug-ins into a place among all children. With children A, x, B, y,
// where A and B are plug-ins, index 1 gives 2, and index 2 or -1 gives 3. An empty list gives -1,
// which addChild() takes as the end.
int PluginList::treeIndexForPluginIndex (int index) const
{
    if (index >= 0 && index < plugins.size())
        return state.indexOf (plugins.getObjectPointerUnchecked (index)->state);

    // At the end: just after the last plug-in, so other children keep their places.
    if (! plugins.isEmpty())
        return state.indexOf (plugins.getLast()->state) + 1;

    return -1;
}

Plugin::Ptr PluginList::insertPlugin (Plugin::Ptr p, int index, SelectionManager*)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (p == nullptr || ! state.isValid() || &p->host != &static_cast<PluginHost&> (edit))
        return {};

    if (p->state.getParent() == state)
    {
        // Already here: a move within the list.
        auto from = state.indexOf (p->state);
        auto to = treeIndexForPluginIndex (index);

        if (to < 0 || to > state.getNumChildren())
            to = state.getNumChildren();

        // moveChild() counts places with the child already lifted out, so a target behind it drops
        // by one. Moving A to index 2 in A, B, C: from is 0, to goes from 2 to 1, and the result
        // is B, A, C.
        if (to > from)
            --to;

        if (to != from)
            state.moveChild (from, to, nullptr);

        return p;
    }

    // The limit concerns newcomers only; a move within the list has returned above, even when the
    // list is full.
    if (! canInsertPlugin())
        return {};

    if (p->state.getParent().isValid())
        p->removeFromParent();

    state.addChild (p->state, treeIndexForPluginIndex (index), nullptr);
    // addChild() calls valueTreeChildAdded() before it returns, and that puts the object in the
    // array; contains() tells whether it did.
    return contains (p.get()) ? p : Plugin::Ptr();
}

Plugin::Ptr PluginList::insertPlugin (const juce::ValueTree& pluginState, int index)
{
    if (! canInsertPlugin())
        return {};

    auto existing = edit.getPluginCache().getPluginFor (pluginState);

    if (existing == nullptr && ! pluginState.getParent().isValid())
    {
        // ValueTree copies share one node, so whatever is written through v also shows in
        // pluginState.
        auto v = pluginState;
        edit.ensureUniqueIDs (v);
    }

    if (auto p = existing != nullptr ? existing : edit.getPluginCache().getOrCreatePluginFor (pluginState))
        return insertPlugin (p, index);

    return {};
}

//==============================================================================
void PluginList::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != state || ! child.hasType (IDs::PLUGIN))
        return;

    for (auto* p : plugins)
        if (p->state == child)
            return;

    if (auto p = edit.getPluginCache().getOrCreatePluginFor (child))
    {
        // Keep object order equal to the order of the PLUGIN children.
        auto treeIndex = state.indexOf (child);
        int insertAt = 0;

        while (insertAt < plugins.size() && state.indexOf (plugins.getObjectPointerUnchecked (insertAt)->state) < treeIndex)
            ++insertAt;

        if (auto* previous = dynamic_cast<PluginList*> (p->ownerList); previous != nullptr && previous != this)
            previous->plugins.removeObject (p.get());

        p->ownerList = this;
        plugins.insert (insertAt, p);
    }
}

void PluginList::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent != state || ! child.hasType (IDs::PLUGIN))
        return;

    for (int i = 0; i < plugins.size(); ++i)
    {
        auto* p = plugins.getObjectPointerUnchecked (i);

        if (p->state == child)
        {
            // The array may hold the last reference; keepAlive puts off deletion until the removal
            // is finished.
            Plugin::Ptr keepAlive (p);

            if (p->ownerList == this)
                p->ownerList = nullptr;

            plugins.remove (i);
            return;
        }
    }
}

void PluginList::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (parent != state)
        return;

    std::stable_sort (plugins.begin(), plugins.end(), [this] (Plugin* a, Plugin* b)
                      { return state.indexOf (a->state) < state.indexOf (b->state); });
}

} // namespace engine
