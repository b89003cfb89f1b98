#pragma once

// Ostrel's parameters: ids, ranges, defaults and value texts.

#include <juce_audio_processors/juce_audio_processors.h>

namespace ostrel
{
namespace ids
{
inline constexpr const char* gain = "gain";
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* mode = "mode";
inline constexpr const char* release = "release";
inline constexpr const char* truePeak = "truepeak";
inline constexpr const char* target = "target";
inline constexpr const char* bypass = "bypass";
} // namespace ids

/** "Transparent", "Punchy", "Aggressive". */
const juce::StringArray& modeNames();

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace ostrel
