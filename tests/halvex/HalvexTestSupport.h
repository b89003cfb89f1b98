#pragma once

// What the processor-level tests share: setting and reading plain parameter
// values, test signals and a block-by-block run of the processor.

#include "plugins/halvex/HalvexProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace halvextest
{
inline constexpr double rate = 48000.0;
inline constexpr int block = 128;

inline void setParam (HalvexProcessor& p, const char* id, float plain)
{
    auto* param = p.getTree().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (p.getTree().getParameterRange (id).convertTo0to1 (plain));
}

inline float value (HalvexProcessor& p, const char* id) { return p.getTree().getRawParameterValue (id)->load(); }

inline juce::AudioBuffer<float> noise (int channels, int samples, float level, unsigned seed)
{
    juce::AudioBuffer<float> b (channels, samples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-level, level);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, u (rng));
    return b;
}

inline juce::AudioBuffer<float> sine (int channels, int samples, double hz, float level)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    return b;
}

/** Runs the processor over `io` in place, in host blocks of `size` samples. */
inline void run (HalvexProcessor& p, juce::AudioBuffer<float>& io, int size = block)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < io.getNumSamples(); start += size)
    {
        const int n = std::min (size, io.getNumSamples() - start);
        juce::AudioBuffer<float> view (io.getArrayOfWritePointers(), io.getNumChannels(), start, n);
        p.processBlock (view, midi);
    }
}
} // namespace halvextest
