#pragma once

// A track's modifiers the way the workstation gets them: as PLUGIN elements of
// the track's MODIFIERS element, and their assignments as MODIFIERASSIGNMENT
// children of the plug-ins they move (a stored Edit's own, or what an undo
// brings back), which the Edit follows. Nothing of the workstation makes or
// assigns a modifier through a call of the engine's own.

#include "engine/hosting/Modifier.h"
#include "engine/hosting/PluginIdentifiers.h"
#include "engine/model/Edit.h"
#include "engine/model/Track.h"

namespace testsupport
{
/** A new modifier of a type with a fresh id at the end of the track's MODIFIERS
    element (made when the track has none), through the Edit's undo manager; the
    modifier the track made of it, or null. */
inline engine::Modifier* appendModifier (engine::Track& track, const juce::String& type)
{
    auto* um = &track.edit.getUndoManager();
    auto element = track.state.getChildWithName (engine::IDs::MODIFIERS);

    if (! element.isValid())
    {
        element = juce::ValueTree (engine::IDs::MODIFIERS);
        track.state.appendChild (element, um);
    }

    auto v = engine::Plugin::create (type);
    const auto id = track.edit.createNewItemID();
    id.writeID (v, nullptr);
    element.appendChild (v, um);
    return track.modifierList.findModifierForID (id);
}

/** A MODIFIERASSIGNMENT of the parameter's plug-in (the amount as stored: the
    Edit limits it when it reads it), through the Edit's undo manager. */
inline void appendModifierAssignment (engine::AutomatableParameter& param, const engine::Modifier& modifier, float amount)
{
    auto* plugin = param.getPlugin();

    if (plugin == nullptr)
        return;

    juce::ValueTree a (engine::IDs::MODIFIERASSIGNMENT);
    a.setProperty (engine::IDs::paramID, param.paramID, nullptr);
    a.setProperty (engine::IDs::modifier, modifier.itemID.toVar(), nullptr);
    a.setProperty (engine::IDs::amount, amount, nullptr);
    plugin->state.appendChild (a, plugin->getUndoManager());
}

/** A step modifier's "values" attribute: its steps as numbers separated by spaces. */
inline void writeStepValues (engine::StepModifier& step, const std::vector<float>& values)
{
    juce::StringArray text;

    for (auto v : values)
        text.add (juce::String (v));

    step.state.setProperty (engine::IDs::values, text.joinIntoString (" "), step.getUndoManager());
}
} // namespace testsupport
