#include "selftest/feature/OutsidePlugins.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/PluginManager.h"
#include "engine/model/Engine.h"
#include "selftest/SelfTestOptions.h"

namespace FeatureTests
{
std::optional<juce::PluginDescription> findOutsideTestPlugin (engine::Engine& engine, const char* environmentVariable)
{
    const auto path = SelfTest::hookValue (environmentVariable);
    if (path.isEmpty())
        return std::nullopt;

    auto& manager = engine.getPluginManager();
    juce::OwnedArray<juce::PluginDescription> found;
    for (int i = 0; i < manager.pluginFormatManager.getNumFormats(); ++i)
        if (auto* format = manager.pluginFormatManager.getFormat (i); format->getName() == "VST3")
            format->findAllTypesForFile (found, path);
    if (found.isEmpty())
        return std::nullopt;

    manager.knownPluginList.addType (*found.getFirst());
    return *found.getFirst();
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
