#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace engine
{

/** A juce::AudioBuffer that refers to channels kept elsewhere, for code on the
    audio thread that must hand such a buffer on (a level meter, a plug-in).

    JUCE's buffers that refer to other memory keep their list of channel pointers
    in a fixed array below 32 channels and allocate it from 32 up, every time one
    is made or pointed elsewhere. This one is given its room at prepare, for as
    many channels and samples as it will be asked to refer to; from then on
    pointing it at other channels never allocates. The room is that of a buffer of
    that size (JUCE sizes its storage by samples too), though only the list of
    pointers is used.

    prepare() on the thread that prepares the owner (the message thread); refer()
    on the audio thread. */
class ChannelView
{
public:
    /** Message thread: room for up to this many channels and samples. */
    void prepare (int maxNumChannels, int maxNumSamples)
    {
        maxChannels = std::max (0, maxNumChannels);
        maxSamples = std::max (0, maxNumSamples);
        buffer.setSize (maxChannels, maxSamples, false, false, false);
    }

    int getMaxSamples() const noexcept      { return maxSamples; }

    /** Audio thread: a buffer whose channels are `channels[i] + startSample`, of
        `numSamples` samples. Asked for more than it was prepared for, it refers to
        as many channels and samples as it has room for. */
    juce::AudioBuffer<float>& refer (float* const* channels, int numChannels, int startSample, int numSamples) noexcept
    {
        numChannels = juce::jlimit (0, maxChannels, numChannels);
        numSamples = juce::jlimit (0, maxSamples, numSamples);
        jassert (channels != nullptr || numChannels == 0);

        // Within its room setSize only lays out its own storage again; the
        // pointers are then replaced with the ones referred to.
        buffer.setSize (numChannels, numSamples, false, false, true);
        auto* pointers = const_cast<float**> (buffer.getArrayOfWritePointers());

        for (int ch = 0; ch < numChannels; ++ch)
            pointers[ch] = channels[ch] != nullptr ? channels[ch] + startSample : nullptr;

        buffer.setNotClear();
        return buffer;
    }

    /** Audio thread: the first numSamples of another buffer's channels. */
    juce::AudioBuffer<float>& refer (juce::AudioBuffer<float>& other, int numSamples) noexcept
    {
        return refer (other.getArrayOfWritePointers(), other.getNumChannels(), 0, std::min (numSamples, other.getNumSamples()));
    }

private:
    juce::AudioBuffer<float> buffer;
    int maxChannels = 0, maxSamples = 0;
};

} // namespace engine
