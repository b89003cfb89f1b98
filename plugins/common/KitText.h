#pragma once

// Text forms of parameter values shared by the family.

#include <juce_core/juce_core.h>

namespace tolva
{
/** "440 Hz", "1.50 kHz", "12.0 kHz". */
juce::String frequencyToText (float hz, int maximumLength = 0);

/** The inverse of frequencyToText: the leading number, times 1000 when the
    text contains "k" ("1.5k" and "1.5 kHz" give 1500). */
float textToFrequency (const juce::String& text);

/** The number at the start of an outside text (a preset, a value typed into
    a host), 0 when there is none or it is not a number; one too large for a
    double is the largest of its sign, one too small 0. Unlike JUCE's reader
    it takes no "nan", overflows nothing on a long run of exponent digits and
    ignores the host's locale. */
double leadingNumber (const juce::String& text);

/** "+2.5 st", "0.0 st", "-3.0 st". */
juce::String semitonesToText (float semitones, int maximumLength = 0);
} // namespace tolva
