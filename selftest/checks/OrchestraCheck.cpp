/*
 * Runs the orchestra checks in order, from the sample library through a bare plugin to a project
 * channel, a render and the window. A library without its five sections, or a plugin that can't be
 * made, ends the run early with a verdict, as everything later needs both. The session made here
 * also serves the channel and window checks, while the render check gets only the engine.
 */
#include "selftest/checks/OrchestraCheck.h"

#include "selftest/checks/OrchestraCheckParts.h"

#include "builtin/instruments/library/PackLibraries.h"
#include "engine/hosting/PluginCache.h"
#include "engine/model/Edit.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/feature/FeatureChecks.h"
#include "session/Session.h"

namespace FeatureTests
{
bool orchestra (engine::Engine& engine)
{
    using namespace orchestraCheck;
    bool pass = true;
    const auto library = builtin::instruments::OrchestraLibrary::getShared();
    const auto& infos = library->getInfos();
    check (pass, "orchestra: the library is found (" + library->getFolder().getFullPathName() + ")", infos.size() == 5,
           library->getError());
    // Also guards the fixed indices below, which read sections 0 and 3.
    if (infos.size() != 5)
    {
        SelfTest::printLine ("FAIL");
        return false;
    }
    juce::StringArray names;
    for (const auto& info : infos)
        names.add (info.name);
    // Our library records four string articulations and two percussion ones
    // (timpani and mallets).
    check (pass, "...its sections and articulations",
           names == juce::StringArray { "Strings", "Brass", "Woodwinds", "Percussion", "Harp" }
               && infos[0].articulationNames.size() == 4 && infos[3].articulationNames.size() == 2,
           infos[0].articulationNames.joinIntoString (", ") + "; " + infos[3].articulationNames.joinIntoString (", "));

    Session session (engine);
    // Keeps the plugin alive while the plain pointer below and the rig use it.
    auto made = session.getEdit().getPluginCache().createNewPlugin (TolvaOrchestraPlugin::xmlTypeName, {});
    auto* plugin = dynamic_cast<TolvaOrchestraPlugin*> (made.get());
    check (pass, "orchestra: made", plugin != nullptr);
    if (plugin == nullptr)
    {
        SelfTest::printLine ("FAIL");
        return false;
    }

    auto rig = makeRig (*plugin);
    soundChecks (pass, *plugin, rig);

    channelChecks (pass, engine, session);
    renderCheck (pass, engine);
    windowChecks (pass, session);

    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
