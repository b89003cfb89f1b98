#pragma once

// The reader of numbers written as text in whatever comes from outside the
// running program: the values of XML attributes and JSON strings (presets,
// ffprobe's report), the tokens of stored settings.
//
// JUCE's readers trust their input: getDoubleValue keeps the exponent in an
// int that overflows on "1e4294967297" (undefined behaviour, and at -O2 any
// value at all), getIntValue negates the largest negative int, and both read
// "nan" or a number too large for a double without saying so. This one reads
// with std::from_chars over the bytes of a plain decimal number and gives
// nothing for anything else:
//
//  - the form: blanks, an optional sign, digits with at most one '.', an
//    optional exponent ('e' or 'E', a sign, digits), blanks. No "inf", "nan",
//    hexadecimal, thousands separators or locale: the point is always '.'.
//  - the value is finite: a number too large for a double is none; one too
//    small for the smallest double is 0 of its sign.
//  - integers fit 64 bits, and the int form fits an int.
//  - at most maxCharacters characters: a longer text is no number of ours.
//
// Any thread; no state.

#include <juce_core/juce_core.h>

#include <optional>

namespace platform::NumberText
{
constexpr int maxCharacters = 4096;

/** The finite number the whole text is, or nothing. */
std::optional<double> toDouble (const juce::String&);
/** The whole number the whole text is (digits only after the sign), or nothing. */
std::optional<juce::int64> toInt64 (const juce::String&);

/** The text's number, or `fallback` when it is none. */
double toDouble (const juce::String&, double fallback);
/** The text's whole number when it fits an int, or `fallback`. */
int toInt (const juce::String&, int fallback);
/** A var's number as a value tree read from a file or JSON holds it: a number
    as it is (when finite), a text through toDouble, anything else nothing. */
std::optional<double> toDouble (const juce::var&);
} // namespace platform::NumberText
