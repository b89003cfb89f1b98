#pragma once

// Ambiro's parameters in host order, and the texts they show and read back.
// Any thread.

#include <juce_audio_processors/juce_audio_processors.h>

namespace ambiro
{
/** Below 1000: the nearest integer and " Hz"; from 1000: kHz with one decimal. */
juce::String hzToText (double hz);

/** A typed frequency: -1 for text beginning with "off", else its leading
    number, times 1000 when it holds a "k". */
double textToHz (const juce::String& text);

/** A typed decay time in seconds: -1 for text with no digit; "," reads as ".";
    divided by 1000 when it holds "ms". */
double textToDecaySeconds (const juce::String& text);

/** "Natural", or "Shorter n %" / "Longer n %" for the band's decay factor. */
juce::String dampingText (double value);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace ambiro
