#pragma once

// Measurements for audio tests: sound is checked by measuring it.

#include <juce_audio_basics/juce_audio_basics.h>

namespace measure
{
/** Largest absolute sample value over all channels (or one channel). */
float peak (const juce::AudioBuffer<float>& buffer, int channel = -1);

/** RMS level over all samples of one channel, or of all channels together. */
double rms (const juce::AudioBuffer<float>& buffer, int channel = -1);

double toDecibels (double gain);

/** Frequency of the strongest spectral peak of a channel, refined between FFT
    bins by parabolic interpolation of the log magnitude (Hann window). */
double peakFrequency (const juce::AudioBuffer<float>& buffer, double sampleRate, int channel = 0);

/** The pitch of a tone from its rising zero crossings over samples [from, to)
    of a channel, each crossing placed between its two samples: crossings a
    second between the first and the last. 0 with fewer than two. */
double pitchByZeroCrossings (const juce::AudioBuffer<float>& buffer, int channel, int from, int to, double sampleRate);

/** Energy of a channel between two frequencies, as a fraction of the whole
    spectrum's energy (0..1). */
double bandEnergyFraction (const juce::AudioBuffer<float>& buffer, double sampleRate,
                           double lowHz, double highHz, int channel = 0);

/** Magnitude spectrum of a channel (Hann window, power-of-two FFT covering the
    first samples), bin k at k * sampleRate / fftSize. */
std::vector<float> magnitudeSpectrum (const juce::AudioBuffer<float>& buffer, int channel, int& fftSize);

/** The delay, in samples, of `output` against `reference` (both one channel),
    found as the lag of the largest cross-correlation in [0, maxLag]. */
int latencyByCrossCorrelation (const float* reference, const float* output, int numSamples, int maxLag);

/** Difference between two signals as dB below the reference's RMS: the result
    of a null test (-60 means the residue is 60 dB down). Identical signals give
    -300 dB. `offsetInOutput` skips that many output samples (a latency). */
double nullTestDb (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& reference,
                   int offsetInOutput = 0);

/** Whether two buffers hold the same channels and samples, bit for bit. */
bool sameToTheBit (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** True if any sample is NaN or infinite. */
bool hasNonFinite (const juce::AudioBuffer<float>& buffer);

/** Number of subnormal (denormal) samples. */
int countSubnormals (const juce::AudioBuffer<float>& buffer);
} // namespace measure
