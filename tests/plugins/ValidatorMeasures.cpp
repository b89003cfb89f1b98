/*
 * Builds a test input and reduces rendered audio to a few figures: how far two renders differ and
 * where they part, how sharply a waveform bends, and how high it peaks between samples. The
 * functions don't depend on one another and leave the buffers they measure unchanged. The two
 * comparisons cover only the channels and samples both buffers have, so a difference in size goes
 * unreported.
 */
#include "tests/plugins/ValidatorMeasures.h"

#include "tests/support/Measure.h"
#include "tests/support/Signals.h"

#include <array>
#include <cmath>
#include <vector>

namespace validation
{
juce::AudioBuffer<float> onsetSignal (double rate, int toneLength, int channels)
{
    // The silence is 8704 samples, longer than the largest default block of 8192, so at that size
    // the onset falls inside the second block.
    const int silent = 8192 + 512, length = silent + toneLength;
    auto signal = testsignals::whiteNoise (length, 0.05f, channels, 41);
    const auto tone = testsignals::sine (220.0, rate, length, 0.25f, 1);
    for (int ch = 0; ch < channels; ++ch)
    {
        signal.clear (ch, 0, silent);
        // The tone is read from its own sample 0, so its phase at the onset is the same however
        // long the silence is.
        signal.addFrom (ch, silent, tone, 0, 0, length - silent);
    }
    return signal;
}

double differenceDb (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& reference, int from)
{
    // The floor on the peak keeps a near-silent reference from inflating the ratio: a difference
    // of 0.00001 against silence gives -40 dB.
    float largest = 0.0f, peak = 1.0e-3f;
    const int channels = std::min (got.getNumChannels(), reference.getNumChannels());
    const int n = std::min (got.getNumSamples(), reference.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
        for (int i = from; i < n; ++i)
        {
            largest = std::max (largest, std::abs (got.getSample (ch, i) - reference.getSample (ch, i)));
            peak = std::max (peak, std::abs (reference.getSample (ch, i)));
        }
    return largest > 0.0f ? 20.0 * std::log10 (largest / peak) : -300.0;
}

juce::String firstDifference (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& reference)
{
    const int channels = std::min (got.getNumChannels(), reference.getNumChannels());
    const int n = std::min (got.getNumSamples(), reference.getNumSamples());
    // Samples form the outer loop, so the earliest difference in any channel is the one reported.
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
            if (std::abs (got.getSample (ch, i) - reference.getSample (ch, i)) > 1.0e-5f * std::max (1.0e-3f, measure::peak (reference)))
                return " (from sample " + juce::String (i) + "; peaks " + juce::String (measure::peak (got), 4) + " and "
                       + juce::String (measure::peak (reference), 4) + ")";
    return {};
}

float largestSecondDifference (const juce::AudioBuffer<float>& out, int from)
{
    float largest = 0.0f;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        const float* x = out.getReadPointer (ch);
        // Both neighbours must exist, hence the bounds. A straight ramp gives 0, while the step 0,
        // 0, 1, 1 gives 1.
        for (int i = std::max (1, from); i + 1 < out.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (x[i + 1] - 2.0f * x[i] + x[i - 1]));
    }
    return largest;
}

double reconstructedPeak (const juce::AudioBuffer<float>& out, int from)
{
    constexpr int factor = 32, half = 64;
    static const auto kernel = [] {
        std::vector<std::array<double, 2 * half>> k ((size_t) factor);
        // Row 0 stays zero and unused: the sample itself is read there, and the sinc would divide
        // 0 by 0 at j = 63.
        for (int p = 1; p < factor; ++p)
            for (int j = 0; j < 2 * half; ++j)
            {
                // The point p / factor after sample n, from samples n - half + 1 + j.
                const double x = (double) p / factor + half - 1 - j;
                const double w = x / (half + 1);
                const double window = std::abs (w) < 1.0 ? 0.42 + 0.5 * std::cos (juce::MathConstants<double>::pi * w)
                                                                 + 0.08 * std::cos (2.0 * juce::MathConstants<double>::pi * w)
                                                           : 0.0;
                const double sinc = std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x);
                k[(size_t) p][(size_t) j] = sinc * window;
            }
        return k;
    }();
    double peak = 0.0;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        const float* x = out.getReadPointer (ch);
        // Each point needs 63 samples before n and 64 after it, so a buffer under 128 samples
        // yields 0.
        for (int n = std::max (from, half - 1); n + half < out.getNumSamples(); ++n)
        {
            peak = std::max (peak, (double) std::abs (x[n]));
            for (int p = 1; p < factor; ++p)
            {
                double y = 0.0;
                const auto& k = kernel[(size_t) p];
                for (int j = 0; j < 2 * half; ++j)
                    y += k[(size_t) j] * x[n - half + 1 + j];
                peak = std::max (peak, std::abs (y));
            }
        }
    }
    return peak;
}
} // namespace validation
