/*
 * Multiplies the power responses of the bands' biquad stages at every FFT bin, takes the square
 * root as magnitude and transforms that back into one symmetric impulse response. The inverse
 * scale handed to designFir has to be measured for the FFT order of the same length N, since it
 * corrects whatever factor the inverse transform applies.
 */
#include "plugins/tonvar/dsp/TonvarFir.h"

#include <juce_dsp/juce_dsp.h>

namespace tonvar
{
int firLengthFor (double sr)
{
    return sr > 150000.0 ? 4096 * 4 : (sr > 75000.0 ? 4096 * 2 : 4096);
}

float measureInverseFftScale (int fftOrder)
{
    juce::dsp::FFT fft (fftOrder);
    const auto N = fft.getSize();
    std::vector<float> data ((size_t) (2 * N), 0.0f);
    for (int k = 0; k <= N / 2; ++k)
        data[(size_t) (2 * k)] = 1.0f;
    fft.performRealOnlyInverseTransform (data.data());
    return data[0] != 0.0f ? 1.0f / data[0] : 1.0f;
}

juce::AudioBuffer<float> designFir (const Bands& bandList, double sr, double gainScale, int N, float invScale)
{
    const auto order = juce::roundToInt (std::log2 (N));
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) (2 * N), 0.0f);

    const auto stages = bandBiquads (bandList, sr, gainScale);
    const auto half = N / 2;
    for (int k = 0; k <= half; ++k)
    {
        // Only bin 0 meets the 0.5 Hz floor: at 48 kHz and N = 4096, bin 1 already lies at 11.7
        // Hz.
        const auto f = juce::jmax ((double) k * sr / N, 0.5);
        const auto w = 2.0 * juce::MathConstants<double>::pi * f / sr;
        double p = 1.0;
        for (const auto& s : stages)
            p *= powerResponse (s, w);
        data[(size_t) (2 * k)] = (float) std::sqrt (p); // zero phase: real bins only
    }
    fft.performRealOnlyInverseTransform (data.data());

    // Rotate the zero-phase impulse to tap N / 2 - 1 and window it there: the
    // Hann window is symmetric about that tap, so the filter stays linear-phase.
    juce::AudioBuffer<float> ir (1, N - 1);
    auto* taps = ir.getWritePointer (0);
    for (int n = 0; n < N - 1; ++n)
    {
        const auto window = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) (n + 1) / (float) N);
        // For N = 4096, tap 2047 reads index (2048 + 2048) % 4096 = 0, the impulse's peak, where
        // the window is 1.
        taps[n] = data[(size_t) ((n + 1 + half) % N)] * invScale * window;
    }
    return ir;
}
} // namespace tonvar
