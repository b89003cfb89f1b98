#pragma once

// Sample files made by the tests: a plain PCM WAV written byte by byte, so that
// its header can say what a damaged or odd file says.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cmath>

namespace samplertest
{
struct WavHeader
{
    double sampleRate = 48000.0;
    int channels = 1;
    juce::int64 claimedFrames = -1;     // -1: the frames written
};

/** 16-bit PCM of the buffer's channels (or of `header.channels` channels, each
    taking the buffer's channel modulo its count). */
inline juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, WavHeader header = {})
{
    const int channels = header.channels;
    const int frames = audio.getNumSamples();
    const auto claimed = header.claimedFrames >= 0 ? header.claimedFrames : (juce::int64) frames;
    const auto dataBytes = (juce::uint32) (claimed * juce::jmax (1, channels) * 2);

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) header.sampleRate);
    out.writeInt ((int) header.sampleRate * juce::jmax (1, channels) * 2);
    out.writeShort ((short) (juce::jmax (1, channels) * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);

    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            const float v = audio.getSample (ch % audio.getNumChannels(), i);
            out.writeShort ((short) juce::roundToInt (juce::jlimit (-1.0f, 1.0f, v) * 32767.0f));
        }

    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

/** A sine of `hz` at `rate`, `seconds` long, amplitude 0.5, in `channels` channels
    (channel c scaled by 1 / (c + 1), so channels can be told apart). */
inline juce::AudioBuffer<float> tone (double hz, double rate, double seconds, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, (int) std::lround (rate * seconds));

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, 0.5f / (float) (ch + 1) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));

    return b;
}
} // namespace samplertest
