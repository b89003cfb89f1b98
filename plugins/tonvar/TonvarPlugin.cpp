// The plug-in's entry point for JUCE's VST3 wrapper.

#include "plugins/tonvar/TonvarProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TonvarProcessor();
}
