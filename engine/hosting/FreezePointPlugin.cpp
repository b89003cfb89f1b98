/*
 * Supplies the type name, a new state tree made from it, and a constructor that only forwards its
 * info.
 */
#include "engine/hosting/FreezePointPlugin.h"

namespace engine
{

const char* FreezePointPlugin::xmlTypeName = "freezePoint";

juce::ValueTree FreezePointPlugin::create()
{
    return Plugin::create (xmlTypeName);
}

FreezePointPlugin::FreezePointPlugin (const PluginCreationInfo& info) : Plugin (info) {}

FreezePointPlugin::~FreezePointPlugin()
{
}

} // namespace engine
