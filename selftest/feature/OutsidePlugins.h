#pragma once

// The outside test plug-ins the environment names (TOLVA_TEST_EFFECT,
// TOLVA_TEST_LATENCY, TOLVA_TEST_BRUKEL), or the program's own when it names
// none: the first type the VST3 format finds in the file, added to the engine's list of known plug-ins so that a project
// can make it. Message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace engine { class Engine; class Plugin; }

namespace FeatureTests
{
/** The first type the VST3 format finds in the file, now known to the engine
    (a project can make it); none when the file gives no VST3 type. */
std::optional<juce::PluginDescription> knownVst3TypeIn (engine::Engine&, const juce::String& path);

/** The type in the file the variable names, now known to the engine. When
    the variable is not set, the program's own copy: Brukel from its Plugins
    folder, the test effects from the folder a build puts beside the program.
    None when neither gives a VST3 type. */
std::optional<juce::PluginDescription> findOutsideTestPlugin (engine::Engine&, const char* environmentVariable);

/** Why findOutsideTestPlugin found nothing, for the line of the checks it leaves out. */
juce::String missingOutsideTestPlugin (const char* environmentVariable);

/** An outside plug-in's own first parameter (host side), or null. */
juce::AudioProcessorParameter* firstOutsideParameter (engine::Plugin*);
} // namespace FeatureTests
