#include "builtin/common/BuiltInPlugin.h"

namespace builtin
{

BuiltInPlugin::BuiltInPlugin (const engine::PluginCreationInfo& info) : engine::Plugin (info) {}

BuiltInPlugin::~BuiltInPlugin()
{
    // The type's own settings are already gone with the derived object: nothing
    // may refresh them now.
    stateValues.clear();

    // The parameters let go of the cached values before those go.
    parameters.detachAll();
}

void BuiltInPlugin::restorePluginStateFromValueTree (const juce::ValueTree& tree)
{
    parameters.restore (tree);
    restoreExtras (tree);

    for (auto* v : stateValues)
        v->refresh();
}

void BuiltInPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    engine::Plugin::valueTreePropertyChanged (tree, id);

    if (tree != state)
        return;

    for (auto* v : stateValues)
        if (v->getPropertyID() == id)
            v->refresh();
}

} // namespace builtin
