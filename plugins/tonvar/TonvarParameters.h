#pragma once

// Tonvar's parameters: ids, ranges, defaults and value texts. Each band's
// parameters are "b<band>_<what>", band 1 to 5: on, type, freq, gain, q, slope.

#include <juce_audio_processors/juce_audio_processors.h>

namespace tonvar
{
namespace ids
{
inline constexpr const char* output = "output";
inline constexpr const char* autogain = "autogain";
inline constexpr const char* phase = "phase";
inline constexpr const char* scale = "scale";
inline constexpr const char* analyser = "analyser";
inline constexpr const char* bypass = "bypass";
} // namespace ids

/** A band's parameter id: band 1 to 5, `what` one of "on", "type", "freq",
    "gain", "q", "slope". */
juce::String bandId (int band, const char* what);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace tonvar
