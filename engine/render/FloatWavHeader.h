#pragma once

#include <juce_core/juce_core.h>

namespace engine
{

/** JUCE's WAV writer gives a mono or stereo file of 32-bit floats the plain
    16-byte format chunk (format 3, no extension), which other tools warn about
    ("wave header missing extended part of fmt chunk"): a format other than
    plain PCM is to carry the extension. This rewrites such a header in place
    as WAVE_FORMAT_EXTENSIBLE with the IEEE float sub-format and the speakers of
    its channels. JUCE pads the plain header with a JUNK chunk exactly as long
    as the extension, so the audio does not move. Any other file (PCM, already
    extensible, RF64, not JUCE's layout) is left as it is.

    Returns false, with the reason in `error`, only when the file could not be
    read or written. Any thread but the audio thread. */
bool finishFloatWavHeader (const juce::File& wav, juce::String& error);

} // namespace engine
