#pragma once

// Gyrane's parameters: ids, ranges, defaults and value texts.

#include <juce_audio_processors/juce_audio_processors.h>

namespace gyrane
{
namespace ids
{
inline constexpr const char* x = "x";
inline constexpr const char* y = "y";
inline constexpr const char* divergence = "divergence";
inline constexpr const char* lfe = "lfe";
inline constexpr const char* lfeCut = "lfe_cut";
inline constexpr const char* width = "width";
inline constexpr const char* rotation = "rotation";
inline constexpr const char* source = "source";
inline constexpr const char* format = "format";
inline constexpr const char* order = "order";
inline constexpr const char* output = "output";
inline constexpr const char* bypass = "bypass";
} // namespace ids

/** At or below this the LFE send is off. */
inline constexpr float lfeOffDb = -59.9f;

/** A position's text: "0" on the centre line, else the distance in percent and
    the side, as "40 L" or "100 Front". */
juce::String positionText (float value, const char* negativeSide, const char* positiveSide);

/** The inverse of positionText: the number as percent, negative when the text
    names the negative side ("40 L" gives -0.4); a bare number keeps its sign. */
float positionFromText (const juce::String& text, const char* negativeSide);

/** The LFE send's text: "Off" at or below lfeOffDb, else one decimal. */
juce::String lfeText (float db);

/** The inverse of lfeText: "Off" (or any text without a number) is the bottom of the range. */
float lfeFromText (const juce::String& text);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace gyrane
