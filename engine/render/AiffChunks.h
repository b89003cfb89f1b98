#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

/** What a rendered AIFF carries beyond JUCE's writer, whose file holds only
    its format and its samples: chunks appended after the sound, and the FORM
    size mended (the audio stays where it is; a reader finds the chunks
    wherever they lie).

    Any thread but the audio thread. */
namespace AiffChunks
{
    /** The CHAN chunk of a 5.1 or 7.1 file (Apple's channel layout, by the
        same speaker bitmap a WAV's mask is): the front three, the LFE and the
        surround pair for 5.1; for 7.1 the back pair then the side pair, in
        which order the renderer writes them (platform/FileSpeakerOrder.h).
        Without it a player has only the channel count to go by. Empty for
        other channel counts. */
    juce::MemoryBlock speakerChunk (int channels);

    /** Appends whole chunks (id, big-endian size, data, a pad byte to an even
        size) to a closed AIFF file and mends its FORM size. False, with the
        reason in `error` (what the chunks were for: `what`), when the file
        is no FORM, not whole or could not be written. */
    bool append (const juce::File& aiff, const juce::MemoryBlock& chunks, const juce::String& what, juce::String& error);

    /** Writes one chunk into `out`. */
    void writeChunk (juce::MemoryOutputStream& out, const char* id, const void* data, size_t size);
}

} // namespace engine
