#pragma once

// Corvane's parameters: ids, ranges, defaults and value texts.

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane
{
namespace ids
{
inline constexpr const char* apply = "apply";
inline constexpr const char* decay = "decay";
inline constexpr const char* predelay = "predelay";
inline constexpr const char* direct = "direct";
inline constexpr const char* early = "early";
inline constexpr const char* late = "late";
inline constexpr const char* eq = "eq";
inline constexpr const char* mix = "mix";
inline constexpr const char* output = "output";
inline constexpr const char* bypass = "bypass";
} // namespace ids

/** The six settings whose change rebuilds the impulse. */
inline constexpr const char* impulseSettingIds[] = { ids::decay, ids::predelay, ids::direct, ids::early, ids::late, ids::eq };

/** "Off" at or below -47.9 dB, else one decimal. */
juce::String levelText (float decibels);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace corvane
