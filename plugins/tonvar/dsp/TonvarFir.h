#pragma once

// The linear-phase filter's design: one FIR with the bands' magnitude response,
// by frequency sampling and a Hann window. Allocates: never on the audio thread.

#include "plugins/tonvar/dsp/TonvarFilters.h"

namespace tonvar
{
/** The FIR length for a sample rate: 4096, 8192 above 75 kHz, 16384 above 150 kHz. */
int firLengthFor (double sampleRate);

/** The inverse-FFT factor that makes a flat unit spectrum a unit impulse. */
float measureInverseFftScale (int fftOrder);

/** The linear-phase FIR (N - 1 taps, centre at tap N / 2 - 1) with the bands'
    magnitude response, gains times the scale. */
juce::AudioBuffer<float> designFir (const Bands&, double sampleRate, double gainScale, int firLength, float inverseFftScale);
} // namespace tonvar
