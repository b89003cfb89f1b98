#pragma once

// Meldrin's eight parameters. Character, quality, denoise and mode only shape
// the restore request; mix, output and compare act in the audio path; bypass
// is the host's bypass switch, applied by the dry path's cross-fade.

#include <juce_audio_processors/juce_audio_processors.h>

namespace meldrin
{
namespace ids
{
inline constexpr const char* character = "character";
inline constexpr const char* quality = "quality";
inline constexpr const char* denoise = "denoise";
inline constexpr const char* mode = "mode";
inline constexpr const char* mix = "mix";
inline constexpr const char* output = "output";
inline constexpr const char* compare = "compare";
inline constexpr const char* bypass = "bypass";
} // namespace ids

/** The parameters whose values go into a restore request (the settings key). */
inline constexpr const char* restoreSettingIds[] = { ids::character, ids::quality, ids::denoise, ids::mode };

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace meldrin
