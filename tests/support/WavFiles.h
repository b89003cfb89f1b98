#pragma once

// Reading back the WAV files a test made or had made: a reader, or every
// sample at once (empty when the file is not a WAV file that reads).

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace wavfiles
{
inline std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
}

inline juce::AudioBuffer<float> readAll (const juce::File& f)
{
    auto r = openWav (f);
    if (r == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) r->numChannels, (int) r->lengthInSamples);
    r->read (&b, 0, (int) r->lengthInSamples, 0, true, true);
    return b;
}
} // namespace wavfiles
