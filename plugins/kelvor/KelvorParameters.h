#pragma once

// Kelvor's parameters: ids, ranges, defaults and value texts. The ids are
// those saved states carry.

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelvor
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace kelvor
