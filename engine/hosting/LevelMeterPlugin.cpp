#include "engine/hosting/LevelMeterPlugin.h"

namespace engine
{

const char* LevelMeterPlugin::xmlTypeName = "level";

juce::ValueTree LevelMeterPlugin::create()
{
    return Plugin::create (xmlTypeName);
}

LevelMeterPlugin::LevelMeterPlugin (const PluginCreationInfo& info) : Plugin (info) {}

LevelMeterPlugin::~LevelMeterPlugin()
{
    notifyListenersOfDeletion();
}

void LevelMeterPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer != nullptr)
        measurer.processBuffer (*rc.destBuffer, rc.bufferStartSample, rc.getNumSamples());
}

} // namespace engine
