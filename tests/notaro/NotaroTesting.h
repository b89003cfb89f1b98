#pragma once

// What the pitch corrector's tests share: voices of a known pitch (sines,
// band-limited sawtooths, a sung-like tone with vibrato), running the engine or
// the processor as a host does, and pitch measured on the output.

#include "plugins/notaro/NotaroProcessor.h"
#include "tests/support/ProcessorDriving.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace notarotest
{
/** The pitch in Hz at time t (seconds). */
using PitchCurve = std::function<double (double)>;

/** A tone following the pitch curve: 1 harmonic (a sine) or a band-limited
    sawtooth of as many harmonics as fit below 0.4 of the rate. */
juce::AudioBuffer<float> tone (const PitchCurve& hz, double rate, int numSamples, bool sawtooth, float amplitude = 0.5f);

/** A sung-like vowel: harmonics under two formant humps (700 Hz and 1200 Hz),
    a 5.5 Hz vibrato of +-`vibratoCents` around `f0` and a slow swell. */
juce::AudioBuffer<float> sungTone (double f0, double vibratoCents, double rate, int numSamples);

/** Runs the engine over a mono signal in blocks; returns the output. */
juce::AudioBuffer<float> runEngine (PitchCorrector& engine, const juce::AudioBuffer<float>& input, int block = 256);

using processortest::setParam;
using processortest::prepare; // mono or stereo in and out at the rate
using processortest::run;     // in blocks; the processor's output channel count

/** Pitch in Hz of channel 0 over [start, start + length) by normalised
    autocorrelation with parabolic refinement (0 when there is no clear period). */
double autocorrelationPitch (const juce::AudioBuffer<float>& b, int start, int length, double rate);

/** Frequency of the strongest spectral peak over [start, start + length). */
double fftPeak (const juce::AudioBuffer<float>& b, int start, int length, double rate);

double semitonesBetween (double hz, double referenceHz);
double midiOf (double hz, double referenceA4 = 440.0);
double hzOf (double midi, double referenceA4 = 440.0);
double median (std::vector<double> v);
} // namespace notarotest
