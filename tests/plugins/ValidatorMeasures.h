#pragma once

// The measures the validator's checks judge a plug-in's output by: an onset
// signal the host's blocks may split anywhere, how far two outputs differ and
// where they first part, the sharpest bend of a waveform (a click), and its
// peak between the samples.

#include <juce_audio_basics/juce_audio_basics.h>

namespace validation
{
/** Silence longer than any block, then a tone with noise: the silence
    lets a plug-in come to rest (and skip work), the onset must come out
    the same wherever the host's blocks put it. */
juce::AudioBuffer<float> onsetSignal (double rate, int toneLength, int channels);

/** The largest difference between two outputs, in dB below the larger of
    the reference's peak and -60 dBFS (-300 when they are identical). */
double differenceDb (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& reference, int from = 0);

/** Where two outputs first part, and their peaks: a fault shows where it begins. */
juce::String firstDifference (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& reference);

/** The largest second difference of the output from `from` on: a sine's
    is small and smooth, a step or a kink in it stands out. */
float largestSecondDifference (const juce::AudioBuffer<float>& out, int from);

/** The largest magnitude of the band-limited waveform through the samples
    of every channel from `from` on: the samples and 31 points between each
    two, by a windowed sinc 64 samples either side. */
double reconstructedPeak (const juce::AudioBuffer<float>& out, int from);
} // namespace validation
