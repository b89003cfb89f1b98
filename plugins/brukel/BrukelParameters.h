#pragma once

// Brukel's parameters: ids, ranges, defaults and value texts.

#include <juce_audio_processors/juce_audio_processors.h>

namespace brukel
{
namespace ids
{
inline constexpr const char* character = "character";
inline constexpr const char* threshold = "threshold";
inline constexpr const char* ratio = "ratio";
inline constexpr const char* attack = "attack";
inline constexpr const char* release = "release";
inline constexpr const char* knee = "knee";
inline constexpr const char* makeup = "makeup";
inline constexpr const char* automakeup = "automakeup";
inline constexpr const char* mix = "mix";
inline constexpr const char* detect = "detect";
inline constexpr const char* scSource = "sc_source";
inline constexpr const char* scHpf = "sc_hpf";
inline constexpr const char* scListen = "sc_listen";
inline constexpr const char* bypass = "bypass";
} // namespace ids

/** "Clean", "Opto", "FET", "Vari-mu": the characters in parameter order. */
const juce::StringArray& characterNames();

juce::String ratioToText (float ratio);
juce::String timeToText (float milliseconds);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace brukel
