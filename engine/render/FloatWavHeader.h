#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

/** JUCE's WAV writer gives a mono or stereo file of 32-bit floats the plain
    16-byte format chunk (format 3 without the size of an extension) and no
    "fact" chunk, which other tools warn about ("wave header missing extended
    part of fmt chunk"): a format other than plain PCM is to give both. This
    rewrites such a header in place with the 18-byte format chunk and the fact
    chunk. JUCE pads the plain header with a JUNK chunk as long as the room of
    a ds64 chunk and the extension, so the audio does not move. Wider layouts
    (5.1, 7.1) are written WAVE_FORMAT_EXTENSIBLE by JUCE, with their
    speakers; a float one of those gets the fact chunk too, and the two bytes
    after the extension that some readers take as the size of a further one
    (sox warns "missing extended part" without them), in the same room. Any
    other file (PCM, RF64, not JUCE's layout) is left as it is.

    Returns false, with the reason in `error`, only when the file could not be
    read or written. Any thread but the audio thread. */
bool finishFloatWavHeader (const juce::File& wav, juce::String& error);

} // namespace engine
