/*
 * Makes test voices whose pitch is known, sends them through the engine in blocks as a host would,
 * and measures the pitch of what comes out. Both generators add up the phase sample by sample, so
 * a moving pitch leaves no jumps, and they start from phase 0, so equal arguments give equal
 * samples. For measuring, the autocorrelation suits short stretches of a changing pitch and the
 * spectral peak suits long steady ones. The conversions between Hz, MIDI notes and semitones link
 * both to the expected notes.
 */
#include "tests/notaro/NotaroTesting.h"
#include "tests/support/Measure.h"

#include <algorithm>
#include <cmath>

namespace notarotest
{
namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
}

juce::AudioBuffer<float> tone (const PitchCurve& hz, double rate, int numSamples, bool sawtooth, float amplitude)
{
    juce::AudioBuffer<float> b (1, numSamples);
    double phase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double f = hz (i / rate);
        double v = 0.0;
        if (sawtooth)
        {
            // At 48 kHz and 220 Hz this is 19200 / 220, so 87 harmonics. At least one is kept
            // however high the pitch.
            const int count = std::max (1, (int) (rate * 0.4 / f));
            for (int k = 1; k <= count; ++k)
                v += std::sin (k * phase) / k;
            // The sum of sin(kx) / k peaks near pi / 2; this brings it to about 1 before the
            // amplitude.
            v *= 2.0 / juce::MathConstants<double>::pi;
        }
        else
        {
            v = std::sin (phase);
        }
        b.setSample (0, i, (float) (amplitude * v));
        phase = std::fmod (phase + twoPi * f / rate, twoPi);
    }
    return b;
}

juce::AudioBuffer<float> sungTone (double f0, double vibratoCents, double rate, int numSamples)
{
    juce::AudioBuffer<float> b (1, numSamples);
    double phase = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / rate;
        const double f = f0 * std::pow (2.0, vibratoCents / 1200.0 * std::sin (twoPi * 5.5 * t));
        double v = 0.0;
        for (int k = 1; k * f < std::min (5000.0, rate * 0.4); ++k)
        {
            const double h = k * f;
            const double envelope = std::exp (-std::pow ((h - 700.0) / 300.0, 2.0))
                                    + 0.6 * std::exp (-std::pow ((h - 1200.0) / 400.0, 2.0)) + 0.05;
            v += envelope * std::sin (k * phase + 0.3 * k);
        }
        const double swell = 0.8 + 0.2 * std::sin (twoPi * 0.7 * t);
        b.setSample (0, i, (float) (0.2 * swell * v));
        // Wrapping by whole turns leaves sin(k * phase) unchanged for every whole k.
        phase = std::fmod (phase + twoPi * f / rate, twoPi * 1000.0);
    }
    return b;
}

juce::AudioBuffer<float> runEngine (PitchCorrector& engine, const juce::AudioBuffer<float>& input, int block)
{
    // The engine works in place, so it gets a copy and the input stays as it was for comparison.
    juce::AudioBuffer<float> out (input);
    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        const int n = std::min (block, out.getNumSamples() - start);
        float* channels[] = { out.getWritePointer (0) + start };
        engine.process (channels, 1, n);
    }
    return out;
}

double autocorrelationPitch (const juce::AudioBuffer<float>& b, int start, int length, double rate)
{
    const float* x = b.getReadPointer (0) + start;
    const int minLag = (int) (rate / 1500.0), maxLag = (int) (rate / 60.0);
    // The sum reaches x[window - 1 + maxLag + 1], which is x[length - 2] and still inside. At 48
    // kHz the longest lag is 800, so fewer than 866 samples return 0.
    const int window = length - maxLag - 2;
    if (window < 64)
        return 0.0;
    std::vector<double> r ((size_t) maxLag + 2, 0.0);
    double best = 0.0;
    // One lag beyond maxLag, so that a peak at maxLag has a right neighbour to compare with.
    for (int lag = minLag; lag <= maxLag + 1; ++lag)
    {
        double acc = 0.0, e0 = 0.0, e1 = 0.0;
        for (int i = 0; i < window; ++i)
        {
            acc += (double) x[i] * x[i + lag];
            e0 += (double) x[i] * x[i];
            e1 += (double) x[i + lag] * x[i + lag];
        }
        r[(size_t) lag] = acc / std::sqrt (e0 * e1 + 1e-30);
        best = std::max (best, r[(size_t) lag]);
    }
    // Multiples of the period match about as well as the period itself. The first peak above 0.9
    // of the best is taken, which avoids answering an octave low.
    for (int lag = minLag + 1; lag <= maxLag; ++lag)
    {
        const double v = r[(size_t) lag];
        if (v > 0.9 * best && v >= r[(size_t) lag - 1] && v >= r[(size_t) lag + 1])
        {
            const double a = r[(size_t) lag - 1], c = r[(size_t) lag + 1];
            const double denom = a - 2.0 * v + c;
            // The top of the parabola through three points: 0.98, 1.0 and 0.99 give 0.5 * -0.01 /
            // -0.03, about 0.17 of a lag to the right.
            const double offset = std::abs (denom) > 1e-12 ? 0.5 * (a - c) / denom : 0.0;
            return rate / (lag + offset);
        }
    }
    return 0.0;
}

double fftPeak (const juce::AudioBuffer<float>& b, int start, int length, double rate)
{
    juce::AudioBuffer<float> part (1, length);
    part.copyFrom (0, 0, b, 0, start, length);
    return measure::peakFrequency (part, rate, 0);
}

double semitonesBetween (double hz, double referenceHz) { return 12.0 * std::log2 (hz / referenceHz); }
double midiOf (double hz, double referenceA4) { return 69.0 + 12.0 * std::log2 (hz / referenceA4); }
double hzOf (double midi, double referenceA4) { return referenceA4 * std::pow (2.0, (midi - 69.0) / 12.0); }

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    // Sorts its own copy. An even count gives the upper of the middle two: 1, 2, 3, 4 gives 3.
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace notarotest
