#pragma once

// Kept audio brought to the host's sample rate: a band-limited conversion
// (libsamplerate's medium sinc), time-aligned, of length round(frames x to /
// from). Worker thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace meldrin
{
std::optional<juce::AudioBuffer<float>> resampled (const juce::AudioBuffer<float>& source, double fromRate, double toRate);
} // namespace meldrin
