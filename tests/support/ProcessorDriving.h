#pragma once

// Driving a plug-in's processor as a host does, for the plug-ins' tests: a bus
// layout and rate, a parameter set in its own units, and a signal fed through
// in blocks of the host's size. Header only, so that it builds against the
// plug-ins' own JUCE as well as the workstation's.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace processortest
{
/** Sets the parameter with this id to `value` in its own units, as a host's automation would. */
inline void setParam (juce::AudioProcessor& p, const char* id, float value)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID == id)
        {
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
            return;
        }
    jassertfalse; // no parameter has that id
}

/** Prepares for `inputs` channels in and `outputs` out (the canonical sets) at the rate. */
inline void prepare (juce::AudioProcessor& p, int inputs, int outputs, double rate = 48000.0, int block = 512)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

/** Feeds the input through in blocks of `block` (the last may be shorter); an input channel the
    processor has beyond the signal's repeats its last channel. The result has the processor's
    output channel count. */
inline juce::AudioBuffer<float> run (juce::AudioProcessor& p, const juce::AudioBuffer<float>& input, int block = 512)
{
    const int inputs = p.getTotalNumInputChannels();
    const int outputs = p.getTotalNumOutputChannels();
    const int channels = std::max (inputs, outputs);
    juce::AudioBuffer<float> out (outputs, input.getNumSamples());
    juce::AudioBuffer<float> work (channels, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += block)
    {
        const int n = std::min (block, input.getNumSamples() - start);
        work.setSize (channels, n, false, false, true);
        work.clear();
        for (int ch = 0; ch < inputs; ++ch)
            work.copyFrom (ch, 0, input, std::min (ch, input.getNumChannels() - 1), start, n);
        p.processBlock (work, midi);
        for (int ch = 0; ch < outputs; ++ch)
            out.copyFrom (ch, start, work, ch, 0, n);
    }
    return out;
}
} // namespace processortest
