#pragma once

// Test-signal generators. Every generator is deterministic: noise takes a seed,
// so a failing test can be replayed exactly.

#include <juce_audio_basics/juce_audio_basics.h>

namespace testsignals
{
/** A sine of the given frequency and peak amplitude, in every channel. */
juce::AudioBuffer<float> sine (double frequencyHz, double sampleRate, int numSamples,
                               float amplitude = 1.0f, int numChannels = 1, double phaseRadians = 0.0);

/** Uniform white noise in [-amplitude, amplitude]; channels get independent noise. */
juce::AudioBuffer<float> whiteNoise (int numSamples, float amplitude = 1.0f, int numChannels = 1,
                                     juce::int64 seed = 1);

/** Silence with one sample of the given value at `position`. */
juce::AudioBuffer<float> impulse (int numSamples, int position = 0, float value = 1.0f,
                                  int numChannels = 1);

/** An exponential (logarithmic) sine sweep from f0 to f1 over the whole buffer. */
juce::AudioBuffer<float> logSweep (double f0, double f1, double sampleRate, int numSamples,
                                   float amplitude = 1.0f, int numChannels = 1);
} // namespace testsignals
