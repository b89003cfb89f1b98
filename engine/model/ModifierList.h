#pragma once

#include "engine/hosting/Modifier.h"
#include "engine/model/PluginList.h"

namespace engine
{

class Track;

/** A track's modifiers: the PLUGIN children of its MODIFIERS element, which exists
    only while the track has modifiers (so a track without any is saved as it
    always was). They come from a stored Edit, and the list follows the element
    however it changes (undo included). Message thread. */
class ModifierList : private juce::ValueTree::Listener
{
public:
    explicit ModifierList (Track&);
    ~ModifierList() override;

    /** Starts following the track's state. */
    void initialise();
    void releaseObjects();

    int size() const noexcept                               { return list.size(); }
    /** The modifiers in element order (anything in the element that is not a
        modifier is left out). */
    juce::Array<Modifier*> getModifiers() const;
    Modifier* findModifierForID (EditItemID) const;

private:
    Track& track;
    PluginList list;
    juce::ValueTree trackState;

    void follow();
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;

    JUCE_DECLARE_NON_COPYABLE (ModifierList)
};

} // namespace engine
