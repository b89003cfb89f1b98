/*
 * Builds mono test tones of known pitch and measures pitch and level in what a processor returns.
 * The measuring functions read the caller's range without checking it against the buffer, so the
 * range must lie inside. A window with no usable period is stored as 0 and keeps its place in the
 * track, so two tracks can be compared index by index before a median is taken.
 */
#include "tests/kelvor/KelvorTesting.h"

#include <algorithm>
#include <cmath>

namespace kelvortest
{
juce::AudioBuffer<float> vibratoSaw (double f0, double vibratoCents, double rateHz, int numSamples, double rate)
{
    juce::AudioBuffer<float> b (1, numSamples);
    double theta = 0.0;
    // At 48 kHz and 220 Hz this gives 43 harmonics up to 9460 Hz, so an octave up still stays
    // below Nyquist.
    const int harmonicsCount = (int) (rate * 0.2 / f0);
    for (int i = 0; i < numSamples; ++i)
    {
        const double f = f0 * std::pow (2.0, vibratoCents / 1200.0 * std::sin (2.0 * juce::MathConstants<double>::pi * rateHz * i / rate));
        // The phase is accumulated because f changes with each sample; multiplying f by the
        // elapsed time would make it jump.
        theta += 2.0 * juce::MathConstants<double>::pi * f / rate;
        double v = 0.0;
        for (int k = 1; k <= harmonicsCount; ++k)
            v += std::sin (k * theta) / k;
        b.setSample (0, i, (float) (0.3 * v));
    }
    return b;
}

juce::AudioBuffer<float> harmonics (double f0, double (*envelope) (double), int numSamples, double rate)
{
    juce::AudioBuffer<float> b (1, numSamples);
    b.clear();
    for (int k = 1; k * f0 < rate * 0.4; ++k)
    {
        const double a = 0.05 * envelope (k * f0);
        const double w = 2.0 * juce::MathConstants<double>::pi * k * f0 / rate;
        // The quadratic phase offset keeps the harmonics from all peaking together, without
        // touching their amplitudes.
        for (int i = 0; i < numSamples; ++i)
            b.addSample (0, i, (float) (a * std::sin (w * i + 0.7 * k * k)));
    }
    return b;
}

std::vector<double> pitchTrack (const juce::AudioBuffer<float>& b, int start, int end, int window, int step, double rate)
{
    std::vector<double> track;
    const float* x = b.getReadPointer (0);
    const int minLag = (int) (rate / 1500.0), maxLag = (int) (rate / 50.0);
    // One entry past maxLag, so that the longest lag also has a right neighbour to compare with.
    std::vector<double> r ((size_t) maxLag + 2);
    for (int t = start; t + window + maxLag + 1 < end; t += step)
    {
        double e0 = 0.0;
        for (int i = 0; i < window; ++i)
            e0 += (double) x[t + i] * x[t + i];
        double best = 0.0;
        for (int lag = minLag; lag <= maxLag + 1; ++lag)
        {
            double acc = 0.0, e1 = 0.0;
            for (int i = 0; i < window; ++i)
            {
                acc += (double) x[t + i] * x[t + i + lag];
                e1 += (double) x[t + i + lag] * x[t + i + lag];
            }
            r[(size_t) lag] = acc / std::sqrt (e0 * e1 + 1e-20);
            best = std::max (best, r[(size_t) lag]);
        }
        double pitch = 0.0;
        // The first local maximum close to the best one is the period (not a multiple of it).
        for (int lag = minLag + 1; lag <= maxLag; ++lag)
        {
            const double v = r[(size_t) lag];
            if (v > 0.9 * best && v >= r[(size_t) lag - 1] && v >= r[(size_t) lag + 1])
            {
                const double a = r[(size_t) lag - 1], c = r[(size_t) lag + 1];
                const double denom = a - 2.0 * v + c;
                // A parabola through the three points places the peak between lags: a = 0.90, v =
                // 0.98, c = 0.94 gives offset 0.17, so lag 218 reads as 220.0 Hz rather than
                // 220.2.
                const double offset = std::abs (denom) > 1e-12 ? 0.5 * (a - c) / denom : 0.0;
                pitch = rate / (lag + offset);
                break;
            }
        }
        track.push_back (pitch);
    }
    return track;
}

double amplitudeAt (const juce::AudioBuffer<float>& b, int channel, int start, int length, double hz, double rate)
{
    const float* x = b.getReadPointer (channel);
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / length);
        const double ph = 2.0 * juce::MathConstants<double>::pi * hz * i / rate;
        re += w * x[start + i] * std::cos (ph);
        im -= w * x[start + i] * std::sin (ph);
        wsum += w;
    }
    // Dividing by the window's sum and doubling gives a sine's peak amplitude, so 0.5 reads as
    // 0.5.
    return 2.0 * std::hypot (re, im) / wsum;
}

double rms (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    double acc = 0.0;
    for (int i = 0; i < length; ++i)
        acc += (double) b.getSample (channel, start + i) * b.getSample (channel, start + i);
    return std::sqrt (acc / length);
}

// Sorts its own copy; an even count gives the upper middle value, so { 1, 2, 3, 4 } gives 3.
double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
} // namespace kelvortest
