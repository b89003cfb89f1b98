#pragma once

#include <juce_events/juce_events.h>

namespace engine
{

class Selectable;

/** Told when a selectable object changes or is about to be deleted (so that holders
    of raw pointers can drop it). Called on the message thread. */
class SelectableListener
{
public:
    virtual ~SelectableListener() = default;
    virtual void selectableObjectChanged (Selectable*) {}
    virtual void selectableObjectAboutToBeDeleted (Selectable*) {}
};

/** Base of objects that can be selected or watched: plug-ins, tracks, clips. */
class Selectable
{
public:
    Selectable() = default;
    virtual ~Selectable();

    virtual juce::String getSelectableDescription() = 0;

    void addSelectableListener (SelectableListener*);
    void removeSelectableListener (SelectableListener*);

    /** Tells listeners that this object changed (synchronously). */
    virtual void changed();

    /** Tells listeners that this object is going; derived destructors call it first. */
    void notifyListenersOfDeletion();

private:
    juce::ListenerList<SelectableListener> selectableListeners;
    bool deletionNotified = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Selectable)
};

class SelectionManager;   // the program always passes null; kept for call compatibility

} // namespace engine
