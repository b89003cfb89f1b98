#pragma once

// Rivlet's parameters: ids, ranges, defaults, value texts and the note values.

#include <juce_audio_processors/juce_audio_processors.h>

namespace rivlet
{
namespace ids
{
inline constexpr const char* time = "time";
inline constexpr const char* division = "division";
inline constexpr const char* sync = "sync";
inline constexpr const char* feedback = "feedback";
inline constexpr const char* mix = "mix";
inline constexpr const char* duck = "duck";
inline constexpr const char* duckRelease = "duckrel";
inline constexpr const char* output = "output";
inline constexpr const char* pingPong = "pingpong";
inline constexpr const char* lowCut = "lowcut";
inline constexpr const char* highCut = "highcut";
inline constexpr const char* width = "width";
inline constexpr const char* bypass = "bypass";
} // namespace ids

inline constexpr int numDivisions = 14;

/** "1/32" .. "1/1", with "T" for triplets and "D" for dotted values. */
const juce::StringArray& divisionNames();

/** The length of a note value in quarter-note beats; the index is clamped to
    the list. */
double divisionBeats (int index) noexcept;

/** The delay of a synced note value at a tempo, in ms, at most 6 s. */
double syncedDelayMs (int index, double bpm) noexcept;

/** The low and high cut switch off at the ends of their ranges. */
inline bool lowCutActive (float hz) noexcept { return hz > 21.0f; }
inline bool highCutActive (float hz) noexcept { return hz < 19900.0f; }

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace rivlet
