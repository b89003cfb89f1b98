/*
 * Finds the VST3 plug-ins that tests host, and explains in words why one is missing.
 * findOutsideTestPlugin takes the path from the hook value first and otherwise from
 * besideTheProgram, then has knownVst3TypeIn scan it. missingOutsideTestPlugin follows the same
 * choice of path, so its text fits the search that failed.
 */
#include "selftest/feature/OutsidePlugins.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/catalog/TolvaPlugins.h"
#include "engine/model/Engine.h"
#include "selftest/SelfTestOptions.h"

namespace FeatureTests
{
std::optional<juce::PluginDescription> knownVst3TypeIn (engine::Engine& engine, const juce::String& path)
{
    if (path.isEmpty())
        return std::nullopt;

    auto& manager = engine.getPluginManager();
    juce::OwnedArray<juce::PluginDescription> found;
    // Other formats are skipped, so a path that only they can read counts as nothing found.
    for (auto* format : manager.pluginFormatManager.getFormats())
        if (format->getName() == "VST3")
            format->findAllTypesForFile (found, path);
    if (found.isEmpty())
        return std::nullopt;

    // Changes the engine: the type stays in its known list after the call. When a file holds
    // several types, only the first is added and returned.
    manager.knownPluginList.addType (*found.getFirst());
    return *found.getFirst();
}

namespace
{
    // What the program has of each test plug-in when the environment names
    // none: the maker's own bundles in its Plugins folder, and the test
    // effects that a build leaves beside the program (build/test-plugins next
    // to build/bin). An installed program has only the former.
    juce::File besideTheProgram (const char* environmentVariable)
    {
        const juce::String variable (environmentVariable);
        // These paths are returned whether or not they exist; the caller tests that. An unknown
        // variable gives an empty File.
        if (variable == "TOLVA_TEST_BRUKEL")
            return TolvaPlugins::bundledFolder().getChildFile ("Brukel.vst3");

        const auto testPlugins = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                     .getParentDirectory().getSiblingFile ("test-plugins");
        if (variable == "TOLVA_TEST_EFFECT")
            return testPlugins.getChildFile ("Tolva Test Effect.vst3");
        if (variable == "TOLVA_TEST_LATENCY")
            return testPlugins.getChildFile ("Tolva Test Latency.vst3");
        return {};
    }
}

std::optional<juce::PluginDescription> findOutsideTestPlugin (engine::Engine& engine, const char* environmentVariable)
{
    const auto named = SelfTest::hookValue (environmentVariable);
    // A set variable decides alone: if its path gives no plug-in, the program's own copy is not
    // tried, so a mistyped path shows up.
    if (named.isNotEmpty())
        return knownVst3TypeIn (engine, named);
    const auto own = besideTheProgram (environmentVariable);
    return own.exists() ? knownVst3TypeIn (engine, own.getFullPathName()) : std::nullopt;
}

// Does no scan itself; call it only after findOutsideTestPlugin came back empty.
juce::String missingOutsideTestPlugin (const char* environmentVariable)
{
    const auto named = SelfTest::hookValue (environmentVariable);
    if (named.isNotEmpty())
        return juce::String (environmentVariable) + " names " + named + ", which gives no VST3 plug-in";
    const auto own = besideTheProgram (environmentVariable);
    return juce::String ("set ") + environmentVariable + ": "
         + (own == juce::File() ? juce::String ("the program has no such plug-in of its own")
                                : own.getFileName() + " is not in " + own.getParentDirectory().getFullPathName());
}

// Accepts null, since the cast passes it on. The parameter belongs to the plug-in instance and
// must not be used after it.
juce::AudioProcessorParameter* firstOutsideParameter (engine::Plugin* plugin)
{
    auto* outside = dynamic_cast<engine::ExternalPlugin*> (plugin);
    auto* instance = outside != nullptr ? outside->getAudioPluginInstance() : nullptr;
    if (instance == nullptr || instance->getParameters().isEmpty())
        return nullptr;
    return instance->getParameters()[0];
}
} // namespace FeatureTests
