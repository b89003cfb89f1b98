// Where the VST3 wrapper of every bundle of ours gets its processor. The bundle
// build compiles JUCE's wrapper with createPluginFilter renamed to the function
// below (tolva_add_plugin), so whatever the plug-in, the bundle's own parts
// start the first time the wrapper makes one: JUCE is up by then, and the
// wrapper's message thread runs.

#include "plugins/common/IdleMessageLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

/** The wrapper's thread (the host's). */
juce::AudioProcessor* JUCE_CALLTYPE tolvaBundleCreatePluginFilter();

juce::AudioProcessor* JUCE_CALLTYPE tolvaBundleCreatePluginFilter()
{
    tolva::IdleMessageLoop::startForThisBundle();
    return createPluginFilter();
}
