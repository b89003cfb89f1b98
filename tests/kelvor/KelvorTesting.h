#pragma once

// What the pitch shifter's tests share: driving the processor as a host does,
// test signals with a known pitch, and pitch and level measurements.

#include "plugins/kelvor/KelvorProcessor.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/support/Signals.h"

#include <vector>

namespace kelvortest
{
constexpr double fs = 48000.0;

using processortest::setParam;
using processortest::prepare; // mono or stereo in and out at the rate
using processortest::run;     // in blocks; the processor's output channel count

/** A band-limited sawtooth whose pitch swings `vibratoCents` around `f0` at `rateHz`. */
juce::AudioBuffer<float> vibratoSaw (double f0, double vibratoCents, double rateHz, int numSamples, double rate = fs);

/** A harmonic series on f0 whose harmonic amplitudes follow `envelope` (Hz to gain). */
juce::AudioBuffer<float> harmonics (double f0, double (*envelope) (double), int numSamples, double rate = fs);

/** Pitch of one channel in windows of `window` samples every `step` samples,
    by normalised autocorrelation (0 where no clear period is found). */
std::vector<double> pitchTrack (const juce::AudioBuffer<float>& b, int start, int end, int window, int step,
                                double rate = fs);

/** Amplitude of the component at `hz` over [start, start + length) (Hann-windowed DFT). */
double amplitudeAt (const juce::AudioBuffer<float>& b, int channel, int start, int length, double hz, double rate = fs);

double rms (const juce::AudioBuffer<float>& b, int channel, int start, int length);

double median (std::vector<double> v);
} // namespace kelvortest
