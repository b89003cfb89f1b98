#pragma once

// Running a signal through a processor the way a host does: in blocks of a
// given size, in place, one after the other.

#include <juce_audio_processors/juce_audio_processors.h>

namespace blocks
{
/** The processor's output for the input, fed in blocks of `blockSize` samples
    (the last one shorter). The input's channel count is the block's. */
inline juce::AudioBuffer<float> process (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, out.getNumSamples() - start);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        p.processBlock (block, midi);
    }
    return out;
}
} // namespace blocks
