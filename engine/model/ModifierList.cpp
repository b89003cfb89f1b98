/*
 * Keeps a plug-in list bound to the MODIFIERS child of a track's state and hands out the entries
 * that are modifiers. initialise() listens to the track's tree and calls follow(), which binds the
 * inner list again when that child is added or removed.
 */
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

    // With the element gone, getChildWithName() gives an invalid tree, and initialising the list
    // with it empties the list. A valid element that is already bound is skipped, so its plug-ins
    // are not let go and fetched again.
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
