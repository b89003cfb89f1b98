#include "selftest/feature/OutsidePlugins.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"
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
    for (auto* format : manager.pluginFormatManager.getFormats())
        if (format->getName() == "VST3")
            format->findAllTypesForFile (found, path);
    if (found.isEmpty())
        return std::nullopt;

    manager.knownPluginList.addType (*found.getFirst());
    return *found.getFirst();
}

std::optional<juce::PluginDescription> findOutsideTestPlugin (engine::Engine& engine, const char* environmentVariable)
{
    return knownVst3TypeIn (engine, SelfTest::hookValue (environmentVariable));
}

juce::AudioProcessorParameter* firstOutsideParameter (engine::Plugin* plugin)
{
    auto* outside = dynamic_cast<engine::ExternalPlugin*> (plugin);
    auto* instance = outside != nullptr ? outside->getAudioPluginInstance() : nullptr;
    if (instance == nullptr || instance->getParameters().isEmpty())
        return nullptr;
    return instance->getParameters()[0];
}
} // namespace FeatureTests
