#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace engine
{

/** A 16- or 24-bit integer WAV file read for an offline render: its samples
    converted in one tight loop a channel rather than by JUCE's sample-by-sample
    converter, which is a render's largest cost in reading its files. The samples
    are the ones JUCE's reader gives (the same whole numbers, so the same floats):
    made only when the two agree on the file's first and last frames, else the
    JUCE reader is kept as it is. The reader reads the file through the JUCE
    reader's own stream, so the two must not be used at once. */
std::unique_ptr<juce::AudioFormatReader> fasterWavReaderFor (std::unique_ptr<juce::AudioFormatReader> juceWavReader);

/** Whether a reader is one that fasterWavReaderFor made (it took the file on). */
bool isFasterWavReader (const juce::AudioFormatReader&) noexcept;

/** Frames [startSample, startSample + numSamples) of a reader that fasterWavReaderFor
    made into dest from destOffset, a channel of dest for each of the file's: the
    floats JUCE's read into a float buffer gives, to the bit, converted in one pass
    from the file's bytes. False (and nothing read) for any other reader, another
    number of channels or frames outside the file. */
bool readFasterWavFloats (juce::AudioFormatReader&, juce::AudioBuffer<float>& dest, int destOffset,
                          juce::int64 startSample, int numSamples);

} // namespace engine
