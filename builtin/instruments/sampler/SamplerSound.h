#pragma once

// The one-sample sampler's sound: a sample file decoded into memory, and the
// decoding itself. A sound is immutable once made, so any thread may read it
// while someone holds it.

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace builtin::sampler
{

struct SamplerSound
{
    juce::AudioBuffer<float> buffer;        // 1 or 2 channels, at least 2 samples
    double sampleRate = 44100.0;            // of the samples: the file's
    double fileSampleRate = 44100.0;        // the file's, for display
    double lengthSeconds = 0.0;             // loaded samples / rate
    int fileChannels = 0;                   // before the limit of two
    int bitsPerSample = 0;
};

/** What a decoding made: a sound, or none and a sentence saying why. A note
    may come with a sound too (a file of more than two channels plays its first
    two; a file longer than ten minutes is cut there). */
struct DecodeResult
{
    std::shared_ptr<const SamplerSound> sound;
    juce::String message;
};

struct DecodeOptions
{
    bool reverse = false;       // reversed end to end
    bool normalize = false;     // peak-normalised when the peak is above 0.0001
};

/** The limits a sample file must keep to. */
struct SoundLimits
{
    static constexpr double lowestRate = 1000.0, highestRate = 768000.0;
    static constexpr int mostChannels = 64;         // more: a damaged header
    static constexpr double longestSeconds = 600.0;
};

/** Any thread but the audio thread (reads the file, allocates): decodes a
    sample file with the given formats. `shouldStop` is asked between chunks and
    ends the decoding early (no sound, no message) when it says yes.

    A missing file, a file of no format there is a reader for, one whose header
    announces more audio than the file holds (cut short), one at a sample rate
    outside 1 kHz..768 kHz, one of no channels or of more than 64, and one of
    fewer than two samples give no sound and a message that names the file. */
DecodeResult decodeSamplerSound (const juce::File&, juce::AudioFormatManager&, DecodeOptions,
                                 const std::function<bool()>& shouldStop = {});

} // namespace builtin::sampler
