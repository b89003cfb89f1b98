#pragma once

// Sarolin's parameters: ids, ranges, defaults and value texts.

#include <juce_audio_processors/juce_audio_processors.h>

namespace sarolin
{
namespace ids
{
inline constexpr const char* pitch = "pitch";
inline constexpr const char* indexRate = "index_rate";
inline constexpr const char* protect = "protect";
inline constexpr const char* mix = "mix";
inline constexpr const char* output = "output";
inline constexpr const char* compare = "compare";
inline constexpr const char* bypass = "bypass";
} // namespace ids

/** The rounded value, "+" in front from 1 up ("+3", "0", "-2"). */
juce::String pitchText (float semitones);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace sarolin
