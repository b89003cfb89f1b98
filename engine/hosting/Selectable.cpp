/*
 * Passes changes and the coming deletion of an object on to its listeners, telling them of the
 * deletion once at most.
 */
#include "engine/hosting/Selectable.h"

namespace engine
{

Selectable::~Selectable()
{
    notifyListenersOfDeletion();
}

void Selectable::addSelectableListener (SelectableListener* l)      { selectableListeners.add (l); }
void Selectable::removeSelectableListener (SelectableListener* l)   { selectableListeners.remove (l); }

void Selectable::changed()
{
    selectableListeners.call ([this] (SelectableListener& l) { l.selectableObjectChanged (this); });
}

void Selectable::notifyListenersOfDeletion()
{
    if (deletionNotified)
        return;

    // Set before the listeners are called, so a listener that leads back here does not start a
    // second round.
    deletionNotified = true;
    selectableListeners.call ([this] (SelectableListener& l) { l.selectableObjectAboutToBeDeleted (this); });
}

} // namespace engine
