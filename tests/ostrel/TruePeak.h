#pragma once

// True-peak measurements for the tests, independent of the limiter's own
// detector: 4-times oversampling by a Kaiser-windowed sinc. The signal is taken to carry
// on past the buffer's ends, so the first and last 32 samples count as samples only.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>

namespace truepeak
{
/** Kaiser-windowed sinc phases for `factor`-times oversampling: phase p,
    tap m weighs the sample (m - (half - 1)) steps from the left neighbour of
    the point p / factor after it. */
template <int factor, int half>
std::array<std::array<double, 2 * half>, factor> kaiserSincPhases (double beta)
{
    std::array<std::array<double, 2 * half>, factor> k {};
    const auto i0 = [] (double x) {
        double sum = 1.0, term = 1.0;
        for (int n = 1; n < 80; ++n)
        {
            term *= (x / (2.0 * n)) * (x / (2.0 * n));
            sum += term;
        }
        return sum;
    };
    for (int p = 1; p < factor; ++p)
        for (int m = 0; m < 2 * half; ++m)
        {
            const double t = (double) (m - (half - 1)) - (double) p / factor;
            const double sinc = std::abs (t) < 1e-12 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
            const double r = t / (half + 0.5);
            const double w = std::abs (r) < 1.0 ? i0 (beta * std::sqrt (1.0 - r * r)) / i0 (beta) : 0.0;
            k[(size_t) p][(size_t) m] = sinc * w;
        }
    return k;
}

template <int half>
float oversampledPeak (const juce::AudioBuffer<float>& buffer, double beta)
{
    constexpr int factor = 4;
    const auto kernels = kaiserSincPhases<factor, half> (beta);

    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        const int n = buffer.getNumSamples();
        for (int i = 0; i < n; ++i)
        {
            peak = std::max (peak, std::abs (x[i]));
            // Only points whose whole kernel lies inside the buffer: the buffer's own
            // ends are not part of the signal and would ring like a cut.
            if (i < half - 1 || i + half >= n)
                continue;
            for (int p = 1; p < factor; ++p)
            {
                // the point i + p/4
                double sum = 0.0;
                for (int m = 0; m < 2 * half; ++m)
                {
                    sum += kernels[(size_t) p][(size_t) m] * x[i + (m - (half - 1))];
                }
                peak = std::max (peak, (float) std::abs (sum));
            }
        }
    }
    return peak;
}

/** A true-peak meter as BS.1770 builds one: 4 times oversampling by a 48-tap
    interpolator (12 taps per phase). This is what "dBTP" on a meter means. */
inline float estimate4x (const juce::AudioBuffer<float>& buffer) { return oversampledPeak<6> (buffer, 5.0); }

/** A much sharper interpolator (64 taps per phase), close to the band-limited
    waveform itself even near the top of the band. */
inline float estimateSharp (const juce::AudioBuffer<float>& buffer) { return oversampledPeak<32> (buffer, 8.0); }
} // namespace truepeak
