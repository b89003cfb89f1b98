#pragma once

#include <juce_events/juce_events.h>

namespace engine
{

/** Base of objects that can be selected or watched: plug-ins, tracks, clips.
    Message thread. */
class Selectable
{
public:
    Selectable() = default;
    virtual ~Selectable() = default;

    virtual juce::String getSelectableDescription() = 0;

    /** This object changed; plug-ins tell their host. */
    virtual void changed() {}

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Selectable)
};

class SelectionManager;   // the program always passes null; kept for call compatibility

} // namespace engine
