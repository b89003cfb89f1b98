#pragma once

// Driving the panner in tests: a processor on a chosen pair of layouts, run
// the way a host runs it, and the gain each output channel gives a steady
// input, read off the rendered output.

#include "plugins/gyrane/GyraneParameters.h"
#include "plugins/gyrane/GyraneProcessor.h"
#include "tests/support/KitEditorTesting.h"

#include <gtest/gtest.h>

namespace gyranetest
{
using kittest::setParam;
using kittest::value;
namespace ids = gyrane::ids;

inline constexpr double rate = 48000.0;
inline constexpr int block = 256;

/** The processor's buffer: as many channels as the larger bus, the input in
    the first ones. */
inline juce::AudioBuffer<float> hostBuffer (const GyraneProcessor& p, const juce::AudioBuffer<float>& input)
{
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> b (channels, input.getNumSamples());
    b.clear();
    for (int c = 0; c < std::min (input.getNumChannels(), p.getTotalNumInputChannels()); ++c)
        b.copyFrom (c, 0, input, c, 0, input.getNumSamples());
    return b;
}

/** Runs the input through in blocks of `blockSize`; the output in place. */
inline juce::AudioBuffer<float> run (GyraneProcessor& p, const juce::AudioBuffer<float>& input, int blockSize = block)
{
    auto b = hostBuffer (p, input);
    juce::MidiBuffer midi;
    for (int start = 0; start < b.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, b.getNumSamples() - start);
        juce::AudioBuffer<float> part (b.getArrayOfWritePointers(), b.getNumChannels(), start, n);
        p.processBlock (part, midi);
    }
    return b;
}

/** A steady 1.0 on the chosen input channels (all when -1), `length` samples. */
inline juce::AudioBuffer<float> steady (int channels, int length, int only = -1)
{
    juce::AudioBuffer<float> b (channels, length);
    b.clear();
    for (int c = 0; c < channels; ++c)
        if (only < 0 || only == c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, length);
    return b;
}

/** A processor whose main buses have the given sets, prepared. */
inline std::unique_ptr<GyraneProcessor> makeProcessor (const juce::AudioChannelSet& out,
                                                       const juce::AudioChannelSet& in = juce::AudioChannelSet::stereo(),
                                                       int blockSize = block)
{
    auto p = std::make_unique<GyraneProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    EXPECT_TRUE (p->setBusesLayout (layout)) << in.size() << " -> " << out.size();
    p->prepareToPlay (rate, blockSize);
    return p;
}

/** The gain of every output channel for a steady input on every input
    channel, once the first block's ramp from silence has passed. */
inline std::vector<float> channelGains (GyraneProcessor& p, int onlyInput = -1)
{
    const auto out = run (p, steady (p.getTotalNumInputChannels(), 3 * block, onlyInput));
    std::vector<float> g;
    for (int c = 0; c < p.getTotalNumOutputChannels(); ++c)
        g.push_back (out.getSample (c, out.getNumSamples() - 1));
    return g;
}
} // namespace gyranetest
