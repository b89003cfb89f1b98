#include "engine/model/ModifierList.h"
#include "engine/model/Edit.h"
#include "engine/model/Track.h"

namespace engine
{

ModifierList::ModifierList (Track& t) : track (t), list (t.edit) {}

ModifierList::~ModifierList()
{
    releaseObjects();
}

void ModifierList::initialise()
{
    releaseObjects();
    trackState = track.state;
    trackState.addListener (this);
    list.setOwner (&track, nullptr);
    follow();
}

void ModifierList::releaseObjects()
{
    if (trackState.isValid())
        trackState.removeListener (this);

    trackState = {};
    list.releaseObjects();
}

void ModifierList::follow()
{
    auto element = trackState.getChildWithName (IDs::MODIFIERS);

    if (element != list.state || ! element.isValid())
        list.initialise (element);
}

juce::Array<Modifier*> ModifierList::getModifiers() const
{
    juce::Array<Modifier*> result;

    for (auto* p : list)
        if (auto* m = dynamic_cast<Modifier*> (p))
            result.add (m);

    return result;
}

Modifier* ModifierList::findModifierForID (EditItemID id) const
{
    for (auto* m : getModifiers())
        if (m->itemID == id)
            return m;

    return nullptr;
}

Modifier::Ptr ModifierList::addModifier (const juce::String& type)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! Modifier::isModifierType (type) || ! trackState.isValid())
        return {};

    if (list.state.isValid() && ! list.canInsertPlugin())
        return {};

    auto* um = &track.edit.getUndoManager();
    auto element = trackState.getChildWithName (IDs::MODIFIERS);

    if (! element.isValid())
    {
        element = juce::ValueTree (IDs::MODIFIERS);
        trackState.appendChild (element, um);
    }

    auto v = Plugin::create (type);
    track.edit.createNewItemID().writeID (v, nullptr);
    element.appendChild (v, um);
    return dynamic_cast<Modifier*> (track.edit.getPluginCache().getPluginFor (v).get());
}

void ModifierList::removeModifier (Modifier& m)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto element = trackState.getChildWithName (IDs::MODIFIERS);

    if (! element.isValid() || m.state.getParent() != element)
        return;

    Modifier::Ptr keep (&m);
    auto* um = &track.edit.getUndoManager();

    for (auto* p : track.pluginList)
    {
        for (int i = p->state.getNumChildren(); --i >= 0;)
        {
            auto child = p->state.getChild (i);

            if (child.hasType (IDs::MODIFIERASSIGNMENT) && EditItemID::fromProperty (child, IDs::modifier) == m.itemID)
                p->state.removeChild (i, um);
        }
    }

    element.removeChild (m.state, um);

    // The last one gone: the track is saved as one that never had any.
    if (element.getNumChildren() == 0 && element.getNumProperties() == 0)
        trackState.removeChild (element, um);
}

void ModifierList::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == trackState && child.hasType (IDs::MODIFIERS))
        follow();
}

void ModifierList::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == trackState && child.hasType (IDs::MODIFIERS))
        follow();
}

} // namespace engine
