/*
 * Fills new buffers with sines, seeded noise, impulses and sweeps for tests to measure. Apart from
 * the noise, which is drawn channel by channel, each value is worked out once per sample index and
 * written to every channel. Nothing is kept between calls, so equal arguments give equal buffers.
 */
#include "tests/support/Signals.h"

#include <cmath>

namespace testsignals
{
juce::AudioBuffer<float> sine (double frequencyHz, double sampleRate, int numSamples,
                               float amplitude, int numChannels, double phaseRadians)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    const double step = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        // Computed from the index, not accumulated, so long signals keep their phase exact.
        const auto value = (float) (amplitude * std::sin (phaseRadians + step * (double) i));
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, i, value);
    }
    return buffer;
}

juce::AudioBuffer<float> whiteNoise (int numSamples, float amplitude, int numChannels, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // One generator serves the channels in turn, so channel 1 carries on where channel 0 stopped;
    // for a given seed, channel 0 is the same however many channels are asked for.
    juce::Random random (seed);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

juce::AudioBuffer<float> impulse (int numSamples, int position, float value, int numChannels)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // A newly sized AudioBuffer holds uninitialised samples; a position outside it then leaves
    // plain silence.
    buffer.clear();
    if (position >= 0 && position < numSamples)
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, position, value);
    return buffer;
}

juce::AudioBuffer<float> logSweep (double f0, double f1, double sampleRate, int numSamples,
                                   float amplitude, int numChannels)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    const double duration = numSamples / sampleRate;
    const double k = std::log (f1 / f0);
    // The phase is the integral of f0 * (f1 / f0)^(t / duration), which divides by k, so f0 and f1
    // must be positive and differ.
    const double scale = juce::MathConstants<double>::twoPi * f0 * duration / k;

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const auto value = (float) (amplitude * std::sin (scale * (std::exp (t * k / duration) - 1.0)));
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.setSample (ch, i, value);
    }
    return buffer;
}
} // namespace testsignals
