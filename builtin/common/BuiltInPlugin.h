#pragma once

#include "builtin/common/NoteQueue.h"
#include "builtin/common/ParameterTable.h"
#include "builtin/common/StateValue.h"
#include "engine/hosting/Plugin.h"

#include <vector>

namespace builtin
{

/** Base of the workstation's own plug-in types. A type is an engine::Plugin made
    by type name (`static const char* xmlTypeName`, registered with the engine's
    plug-in manager); its automatable parameters come from one table and live as
    cached values on the plug-in's state, and its plain settings as StateValues
    whose audio-thread copies this base refreshes after every change of the state.

    Created, edited, restored and deleted on the message thread; applyToBuffer on
    audio threads. */
class BuiltInPlugin : public engine::Plugin
{
public:
    explicit BuiltInPlugin (const engine::PluginCreationInfo&);
    ~BuiltInPlugin() override;

    /** Any thread: parameter number index (table row index), automation included;
        0 for an index that is no row. */
    float getParameterValue (int index) const noexcept     { return parameters.getValue (index); }

    /** Message thread: one user change of parameter number index, as one gesture.
        An index that is no row changes nothing. */
    void setParameter (int index, float value)              { parameters.setByUser (index, value); }

    int getNumTableParameters() const noexcept              { return parameters.size(); }

    /** Applies a saved state: the table rows (ParameterSet::restore) and then
        restoreExtras for the type's own properties. */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    void deinitialise() override {}

protected:
    /** The type's properties beyond the table, read back from a saved state. */
    virtual void restoreExtras (const juce::ValueTree&) {}

    /** Message thread, in the constructor: binds a plain setting to the state, with
        the Edit's undo manager unless withUndo is false. */
    template <typename T>
    void addStateValue (StateValue<T>& value, const juce::Identifier& id, T defaultValue, bool withUndo = true)
    {
        value.referTo (state, id, withUndo ? getUndoManager() : nullptr, defaultValue);
        stateValues.push_back (&value);
    }

    /** Copies a saved tree's property into a state value: the tree's value when it
        has one, else the default. */
    template <typename T>
    static void restoreOrDefault (StateValue<T>& value, const juce::ValueTree& tree)
    {
        const auto* stored = tree.getPropertyPointer (value.getPropertyID());
        T v = stored != nullptr ? static_cast<T> (*stored) : value.getDefault();

        if constexpr (std::is_same_v<T, float>)
            if (! std::isfinite (v))
                v = value.getDefault();

        value.set (v);
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    ParameterSet parameters { *this };

private:
    std::vector<StateValueBase*> stateValues;

    JUCE_DECLARE_NON_COPYABLE (BuiltInPlugin)
};

} // namespace builtin
