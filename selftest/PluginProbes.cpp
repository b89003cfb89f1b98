/*
 * Finds hosted plug-ins by casting each plug-in of an Edit to ExternalPlugin, once in a throwaway
 * Edit built from a project tree and once in the Session's own Edit.
 */
#include "selftest/PluginProbes.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "session/Session.h"

namespace SelfTest
{
juce::String describePluginFile (engine::Engine& engine, const juce::ValueTree& projectTree)
{
    // Takes the EDIT tree itself or a parent holding it as a direct child; one nested deeper is
    // not found and the result is empty.
    auto editTree = projectTree.hasType ("EDIT") ? projectTree : projectTree.getChildWithName ("EDIT");
    if (! editTree.isValid())
        return {};

    engine::Edit::Options options { engine, editTree.createCopy(), engine::ProjectItemID::createNewID (0),
                                    engine::Edit::EditRole::forExamining };
    auto edit = engine::Edit::createEdit (options);
    if (edit == nullptr)
        return {};

    juce::String file;
    // Without a break, each match overwrites the one before it.
    for (auto* plugin : engine::getAllPlugins (*edit, false))
        if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (plugin))
            file = outside->getPluginDescription().fileOrIdentifier;
    return file;
}

engine::Plugin::Array collectExternalPlugins (Session& session)
{
    engine::Plugin::Array found;
    for (auto* plugin : engine::getAllPlugins (session.getEdit(), true))
        if (dynamic_cast<engine::ExternalPlugin*> (plugin) != nullptr && plugin->isEnabled())
            found.add (plugin);
    return found;
}
} // namespace SelfTest
