#pragma once

// What Quenra's tests share: driving the processor as a host does, noise the
// tests make themselves, the held-out speech voice, and levels.

#include "plugins/quenra/QuenraProcessor.h"
#include "dsp/SeededNoise.h"
#include <juce_dsp/juce_dsp.h>
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/TestVectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>

#include <cmath>
#include <cstdint>
#include <vector>

namespace quenratesting
{
inline void setParam (QuenraProcessor& p, const char* id, float value)
{
    auto* param = p.getTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float getParam (QuenraProcessor& p, const char* id)
{
    return p.getTree().getRawParameterValue (id)->load();
}

inline void prepare (QuenraProcessor& p, int channels, double rate, int block)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (channels));
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

/** Feeds the input through in blocks of `block` (the last may be shorter),
    marked as the audio thread; `beforeBlock`, when given, is called with each
    block's first sample on the message thread's side, before the block. */
inline juce::AudioBuffer<float> run (QuenraProcessor& p, const juce::AudioBuffer<float>& input, int block,
                                     const std::function<void (int)>& beforeBlock = {})
{
    const int channels = p.getTotalNumOutputChannels();
    juce::AudioBuffer<float> out (channels, input.getNumSamples());
    juce::AudioBuffer<float> work (channels, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        if (beforeBlock)
            beforeBlock (start);
        const int n = std::min (block, input.getNumSamples() - start);
        work.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            work.copyFrom (ch, 0, input, std::min (ch, input.getNumChannels() - 1), start, n);
        {
            audiothreadguard::AudioThreadScope audio;
            p.processBlock (work, midi);
        }
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom (ch, start, work, ch, 0, n);
    }
    return out;
}

/** A mono buffer of the samples. */
inline juce::AudioBuffer<float> bufferOf (const std::vector<float>& x)
{
    juce::AudioBuffer<float> b (1, (int) x.size());
    std::copy (x.begin(), x.end(), b.getWritePointer (0));
    return b;
}

/** White noise, or pink-ish noise, of unit-order amplitude (the shared seeded
    noise: the figures these tests print and bound are measured on it). */
inline std::vector<float> noise (std::size_t length, bool pink, std::uint32_t seed)
{
    return seededNoise (length, seed, pink);
}

inline double meanSquare (const float* x, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? sum / (double) n : 0.0;
}

inline double db (double powerRatio) { return 10.0 * std::log10 (powerRatio); }

/** `seconds` of the held-out speech, repeated, at 48 kHz. */
inline std::vector<float> speechFor (double seconds)
{
    const auto& voice = testvectors::speech();
    std::vector<float> out ((std::size_t) (seconds * 48000.0));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = voice[i % voice.size()];
    return out;
}

/** x scaled so that its mean square is `targetDb` dB (0 dB: mean square 1). */
inline std::vector<float> atLevel (std::vector<float> x, double targetDb)
{
    const double gain = std::sqrt (std::pow (10.0, targetDb / 10.0) / meanSquare (x.data(), x.size()));
    for (auto& v : x)
        v = (float) (v * gain);
    return x;
}
} // namespace quenratesting

namespace quenratesting
{
/** A synthetic room at 48 kHz: the direct sound (1 at sample 0), then after
    5 ms seeded noise whose energy falls 60 dB in `rt60` seconds, scaled so
    that the reverberation carries `reverbToDirectDb` of the direct energy. */
inline std::vector<float> exponentialRoom (double rt60, double reverbToDirectDb, std::uint32_t seed)
{
    const auto length = (std::size_t) (48000.0 * std::min (3.0, 1.5 * rt60));
    auto tail = noise (length, false, seed);
    std::vector<float> h (length, 0.0f);
    double energy = 0.0;
    for (std::size_t n = 240; n < length; ++n)
    {
        h[n] = (float) (tail[n] * std::pow (10.0, -3.0 * (double) n / (48000.0 * rt60)));
        energy += (double) h[n] * h[n];
    }
    const auto gain = (float) std::sqrt (std::pow (10.0, reverbToDirectDb / 10.0) / energy);
    for (auto& v : h)
        v *= gain;
    h[0] = 1.0f;
    return h;
}

/** x convolved with h, as long as x (by FFT). */
inline std::vector<float> convolved (const std::vector<float>& x, const std::vector<float>& h)
{
    int order = 1;
    while ((std::size_t) (1 << order) < x.size() + h.size())
        ++order;
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> a ((size_t) (2 * size), 0.0f), b ((size_t) (2 * size), 0.0f);
    std::copy (x.begin(), x.end(), a.begin());
    std::copy (h.begin(), h.end(), b.begin());
    fft.performRealOnlyForwardTransform (a.data(), true);
    fft.performRealOnlyForwardTransform (b.data(), true);
    for (int k = 0; k <= size / 2; ++k)
    {
        const std::complex<float> p (a[(size_t) (2 * k)], a[(size_t) (2 * k + 1)]), q (b[(size_t) (2 * k)], b[(size_t) (2 * k + 1)]);
        const auto r = p * q;
        a[(size_t) (2 * k)] = r.real();
        a[(size_t) (2 * k + 1)] = r.imag();
    }
    fft.performRealOnlyInverseTransform (a.data());
    return { a.begin(), a.begin() + (std::ptrdiff_t) x.size() };
}
} // namespace quenratesting
