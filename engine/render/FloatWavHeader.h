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
    are written WAVE_FORMAT_EXTENSIBLE by JUCE already; any other file (PCM,
    extensible, RF64, not JUCE's layout) is left as it is.

    Returns false, with the reason in `error`, only when the file could not be
    read or written. Any thread but the audio thread. */
bool finishFloatWavHeader (const juce::File& wav, juce::String& error);

} // namespace engine
