#pragma once

// What a project would open of outside plug-ins, for the modes that check the
// plug-in redirection and measure render cost. Message thread.

#include "engine/hosting/Plugin.h"

#include <juce_data_structures/juce_data_structures.h>

class Session;
namespace engine { class Engine; }

namespace SelfTest
{
/** Builds a temporary Edit from the project's EDIT tree (a copy; the project
    is untouched) with the engine, and returns the plug-in file (the
    description's file or identifier) of the last outside (hosted VST3)
    plug-in in it; empty when there is none. The Edit is gone on return. */
juce::String describePluginFile (engine::Engine&, const juce::ValueTree& projectTree);

/** Every switched-on outside (hosted VST3) plug-in of the Session's Edit, in the Edit's order. */
engine::Plugin::Array collectExternalPlugins (Session&);
} // namespace SelfTest
