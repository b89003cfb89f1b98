#pragma once

// Reading back the WAV files an engine-client plug-in keeps (a take and what
// the engine made of it): whole, as two channels (a mono file fills both),
// through the readers that screen hostile headers and never JUCE's basic list
// (a file put in a kept file's place that claimed an impossible sample size hung
// JUCE's AIFF reader). Writing is SafeWav.h's.
//
// In a header: the screened readers are a library built against each bundle's
// JUCE (tolva_audio_formats_plugin in a bundle, tolva_audio_formats in the
// tests' build), which the plug-ins that keep audio link themselves.
//
// Worker thread (files), never the audio thread.

#include "platform/Mpg123AudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <memory>
#include <optional>

namespace tolva
{
struct KeptAudio
{
    juce::AudioBuffer<float> samples; // two channels (a mono file in both)
    double sampleRate = 0.0;
};

/** The file whole, at most `maxSeconds` of it at its own rate and at most
    `maxFrames`. Nothing when it does not open or holds no frames. */
inline std::optional<KeptAudio> readKeptWav (const juce::File& file, double maxSeconds,
                                             juce::int64 maxFrames = std::numeric_limits<int>::max())
{
    if (! file.existsAsFile())
        return std::nullopt;
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats); // the header screens and our own FLAC reader
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0 || reader->numChannels < 1)
        return std::nullopt;
    const double secondsLimit = reader->sampleRate * maxSeconds;
    const auto limit = secondsLimit < (double) maxFrames ? (juce::int64) secondsLimit : maxFrames;
    const int frames = (int) juce::jmin (reader->lengthInSamples, limit, (juce::int64) std::numeric_limits<int>::max());
    KeptAudio audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize (2, frames);
    audio.samples.clear();
    if (! reader->read (&audio.samples, 0, frames, 0, true, true))
        return std::nullopt;
    if (reader->numChannels == 1)
        audio.samples.copyFrom (1, 0, audio.samples, 0, 0, frames);
    return audio;
}
} // namespace tolva
