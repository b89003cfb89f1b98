/*
 * Turns audio buffers into figures a test can compare: level, spectrum, pitch, delay, residue, and
 * counts or checks of odd samples. The functions share no state and only read their buffers. The
 * strongest-peak and band-energy measurements both go through magnitudeSpectrum, which hands back
 * its FFT size too, since a bin number means nothing in hertz without it. Sums of squares and
 * products run in double so that long float buffers lose little precision, and divisors that
 * silence would make zero are checked first.
 */
#include "tests/support/Measure.h"

#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <cstring>

namespace measure
{
float peak (const juce::AudioBuffer<float>& buffer, int channel)
{
    float result = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (channel < 0 || ch == channel)
            result = std::max (result, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    return result;
}

double rms (const juce::AudioBuffer<float>& buffer, int channel)
{
    double sum = 0.0;
    juce::int64 count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (channel >= 0 && ch != channel)
            continue;
        const float* data = buffer.getReadPointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) data[i] * data[i];
        // Counts samples per channel included, so the mean spans them all: one channel steady at
        // 1.0 beside a silent one gives sqrt (0.5), about 0.707.
        count += buffer.getNumSamples();
    }
    return count > 0 ? std::sqrt (sum / (double) count) : 0.0;
}

double toDecibels (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -300.0;
}

std::vector<float> magnitudeSpectrum (const juce::AudioBuffer<float>& buffer, int channel, int& fftSize)
{
    const int n = buffer.getNumSamples();
    int order = 1;
    // Picks the largest power of two that fits, capped at order 20: 48000 samples give order 15,
    // so 32768 are analysed and the rest ignored. The buffer needs at least two samples, because
    // the order starts at 1.
    while ((1 << (order + 1)) <= n && order < 20)
        ++order;
    fftSize = 1 << order;

    // Twice the FFT size, because JUCE's frequency-only transform uses the array as complex
    // workspace.
    std::vector<float> data ((size_t) fftSize * 2, 0.0f);
    const float* src = buffer.getReadPointer (channel);
    for (int i = 0; i < fftSize; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (fftSize - 1));
        data[(size_t) i] = (float) (src[i] * w);
    }

    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    data.resize ((size_t) fftSize / 2 + 1);
    return data;
}

double peakFrequency (const juce::AudioBuffer<float>& buffer, double sampleRate, int channel)
{
    int fftSize = 0;
    const auto mags = magnitudeSpectrum (buffer, channel, fftSize);

    // Starts above bin 0 so that a DC offset can't win, and stops before the last bin so that the
    // winner has a neighbour on both sides.
    size_t best = 1;
    for (size_t k = 1; k + 1 < mags.size(); ++k)
        if (mags[k] > mags[best])
            best = k;

    double offset = 0.0;
    if (best > 0 && best + 1 < mags.size())
    {
        // The tiny addend keeps the logarithm finite for empty bins. With logs 0, 2 and 1 the
        // offset is 0.5 * (0 - 1) / -3, about +0.17 bins towards the stronger neighbour.
        const double a = std::log (mags[best - 1] + 1e-20);
        const double b = std::log (mags[best] + 1e-20);
        const double c = std::log (mags[best + 1] + 1e-20);
        const double denom = a - 2.0 * b + c;
        if (std::abs (denom) > 1e-12)
            offset = 0.5 * (a - c) / denom;
    }
    return ((double) best + offset) * sampleRate / fftSize;
}

double bandEnergyFraction (const juce::AudioBuffer<float>& buffer, double sampleRate,
                           double lowHz, double highHz, int channel)
{
    int fftSize = 0;
    const auto mags = magnitudeSpectrum (buffer, channel, fftSize);
    double inBand = 0.0, total = 0.0;
    for (size_t k = 0; k < mags.size(); ++k)
    {
        const double f = (double) k * sampleRate / fftSize;
        const double e = (double) mags[k] * mags[k];
        total += e;
        if (f >= lowHz && f <= highHz)
            inBand += e;
    }
    return total > 0.0 ? inBand / total : 0.0;
}

int latencyByCrossCorrelation (const float* reference, const float* output, int numSamples, int maxLag)
{
    int bestLag = 0;
    double bestValue = -1.0;
    for (int lag = 0; lag <= maxLag && lag < numSamples; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < numSamples; ++i)
            sum += (double) reference[i] * output[i + lag];
        // The absolute value also finds a polarity-inverted output. Strictly greater keeps the
        // shortest lag on a tie, so silence gives 0.
        if (std::abs (sum) > bestValue)
        {
            bestValue = std::abs (sum);
            bestLag = lag;
        }
    }
    return bestLag;
}

double nullTestDb (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& reference,
                   int offsetInOutput)
{
    const int channels = std::min (output.getNumChannels(), reference.getNumChannels());
    const int n = std::min (output.getNumSamples() - offsetInOutput, reference.getNumSamples());
    double diff = 0.0, ref = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* o = output.getReadPointer (ch) + offsetInOutput;
        const float* r = reference.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const double d = (double) o[i] - r[i];
            diff += d * d;
            ref += (double) r[i] * r[i];
        }
    }
    // Tested before the reference, so two silent signals count as a perfect null and not as +300.
    // An offset that leaves no overlap also ends here.
    if (diff <= 0.0)
        return -300.0;
    if (ref <= 0.0)
        return 300.0;
    return std::max (-300.0, 10.0 * std::log10 (diff / ref));
}

bool sameToTheBit (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match, unlike ==.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

bool hasNonFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (data[i]))
                return true;
    }
    return false;
}

int countSubnormals (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::fpclassify (data[i]) == FP_SUBNORMAL)
                ++count;
    }
    return count;
}
double pitchByZeroCrossings (const juce::AudioBuffer<float>& b, int channel, int from, int to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = std::max (1, from); i < std::min (to, b.getNumSamples()); ++i)
    {
        const auto a = b.getSample (channel, i - 1), c = b.getSample (channel, i);
        // A sample of exactly zero ends one crossing and cannot begin the next.
        if (a < 0.0f && c >= 0.0f)
        {
            // With a = -0.25 and c = 0.75 the crossing lies 0.25 samples after i - 1.
            const double at = (i - 1) + (double) a / (double) (a - c);
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    // The first crossing only opens the span, so this counts whole periods: crossings at 10, 110
    // and 210 make 2 periods in 200 samples, 480 Hz at 48000.
    return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
}

} // namespace measure
