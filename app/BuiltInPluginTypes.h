#pragma once

// The workstation's own plug-in types (instruments, effects, MIDI processors),
// registered with the engine's plug-in manager at start-up in one fixed order.

#include "engine/hosting/PluginManager.h"

#include <functional>
#include <map>

namespace BuiltInPluginTypes
{
// The type names in registration order.
const juce::StringArray& order();

// Makes the registration object of one type (for example
// std::make_unique<engine::PluginManager::BuiltInTypeBase<TolvaSynthPlugin>>()).
using Factory = std::function<std::unique_ptr<engine::PluginManager::BuiltInType>()>;

// The types this build has, by name: one line each in BuiltInPluginTypes.cpp
// (the folder's library linked by tolva_app). Message thread.
std::map<juce::String, Factory>& available();

// Registers every available type in the order above; returns how many.
int registerAll (engine::PluginManager& manager, const std::map<juce::String, Factory>& types = available());
} // namespace BuiltInPluginTypes
