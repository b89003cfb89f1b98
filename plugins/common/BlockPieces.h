#pragma once

// A host may hand over a block longer than the one it announced in
// prepareToPlay. The family processes such a block as consecutive pieces of the
// announced length, each a view of the host's own channels, so that nothing
// sized for the announced block is ever resized on the audio thread, and the
// sound is the one the announced blocks would have given.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace tolva
{
/** Audio thread: calls `process (piece)` for each piece of at most `largest`
    samples, in order (once with the buffer itself when it is short enough). A
    view of up to 32 channels allocates nothing. */
template <typename Process>
void processInPieces (juce::AudioBuffer<float>& buffer, int largest, Process&& process)
{
    const int total = buffer.getNumSamples();
    if (largest <= 0 || total <= largest)
    {
        process (buffer);
        return;
    }
    for (int start = 0; start < total; start += largest)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (largest, total - start));
        process (piece);
    }
}
} // namespace tolva
