#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The browser's "In tempo" preview of a loop: the loop stretched in time
    through the same stretcher the engine's audio items use (Rubber Band), its
    pitch kept. A plain routine of its own so that the preview can call it
    wherever it plays from. Any thread but the audio thread (it allocates and
    works through the whole loop at once). */
namespace LoopStretch
{
/** The loop (its first two channels; one stays one) stretched by `ratio`
    (loop tempo / project tempo; 1.25 makes 2 s into 2.5 s), as a new buffer of
    max (ceil (input length x ratio), 1) frames. A loop too short for the
    stretcher to work on, a ratio that is no finite positive number or a rate
    that is not positive give a copy of the input as it is. */
juce::AudioBuffer<float> stretchLoop (const juce::AudioBuffer<float>& loop, double sampleRate, double ratio);

/** The shortest loop, in frames, that stretchLoop stretches. */
constexpr int shortestLoop = 256;
} // namespace LoopStretch
