#pragma once

// Kept lines recorded at another sample rate than the host's now runs at are
// converted with libsamplerate's sinc converter before they play in place, so
// they keep their speed, pitch and timeline position. Any thread but the audio thread.

#include <juce_audio_basics/juce_audio_basics.h>

namespace sarolin
{
/** The frames of `source` converted from one rate to the other into
    `destination` (same channel count, round(frames x to / from) frames).
    False when the rates are not usable or the converter fails. */
bool resampleLine (const juce::AudioBuffer<float>& source, int frames, double fromRate, double toRate,
                   juce::AudioBuffer<float>& destination);
} // namespace sarolin
