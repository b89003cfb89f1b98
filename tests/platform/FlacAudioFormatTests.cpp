// FLAC read on libFLAC behind the format manager: what JUCE's writer wrote
// reads back sample for sample, from the start and after a seek; a stream
// without a total is counted; frames of fewer channels than the stream header
// declares (a mono stream's frames behind a stereo header) read as their own
// channel and silence, also after a seek, where JUCE's reader followed
// channel pointers libFLAC never set; and the damaged streams the audio
// fuzzer found read as finite samples or are refused.

#include "platform/FlacAudioFormat.h"
#include "platform/Mpg123AudioFormat.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;

/** A test signal that tells samples apart: each channel its own tone, at
    levels that 16 bits hold exactly. */
juce::AudioBuffer<float> toneOf (int channels, int frames)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (float) std::round (12000.0 * std::sin (0.031 * (c + 1) * i)) / 32768.0f);
    return b;
}

juce::MemoryBlock flacOf (const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock bytes;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate,
                              (unsigned int) audio.getNumChannels(), 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();
    return bytes;
}

/** Where a FLAC stream's first frame starts: after "fLaC" and every metadata block. */
size_t firstFrameOf (const juce::MemoryBlock& flac)
{
    auto* b = static_cast<const juce::uint8*> (flac.getData());
    size_t at = 4;
    for (;;)
    {
        const bool last = (b[at] & 0x80) != 0;
        at += 4 + (size_t) ((b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]);
        if (last)
            return at;
    }
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& bytes)
{
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);
    return std::unique_ptr<juce::AudioFormatReader> (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, true)));
}

juce::AudioBuffer<float> readRange (juce::AudioFormatReader& reader, juce::int64 start, int frames)
{
    juce::AudioBuffer<float> b ((int) reader.numChannels, frames);
    b.clear();
    reader.read (&b, 0, frames, start, true, true);
    return b;
}

float largestDifference (const juce::AudioBuffer<float>& a, int channelA, int startA,
                         const juce::AudioBuffer<float>& b, int channelB, int frames)
{
    float worst = 0.0f;
    for (int i = 0; i < frames; ++i)
        worst = std::max (worst, std::abs (a.getSample (channelA, startA + i) - b.getSample (channelB, i)));
    return worst;
}
} // namespace

TEST (FlacAudioFormat, WhatTheWriterWroteReadsBackExactlyThroughAndAfterASeek)
{
    const auto audio = toneOf (2, 20000);
    auto reader = readerFor (flacOf (audio));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "FLAC file");
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, rate);
    EXPECT_EQ (reader->lengthInSamples, 20000);

    const auto all = readRange (*reader, 0, 20000);
    EXPECT_EQ (largestDifference (audio, 0, 0, all, 0, 20000), 0.0f);
    EXPECT_EQ (largestDifference (audio, 1, 0, all, 1, 20000), 0.0f);

    // Back to the middle of a frame, then on across the next frames, then past the end.
    for (const juce::int64 start : { (juce::int64) 12345, (juce::int64) 777, (juce::int64) 19000 })
    {
        const auto part = readRange (*reader, start, 900);
        const int inFile = (int) juce::jmin ((juce::int64) 900, 20000 - start);
        EXPECT_EQ (largestDifference (audio, 1, (int) start, part, 1, inFile), 0.0f) << start;
        for (int i = inFile; i < 900; ++i)
            ASSERT_EQ (part.getSample (0, i), 0.0f) << "past the end is silent";
    }
}

TEST (FlacAudioFormat, AStreamWithoutATotalIsCounted)
{
    const auto audio = toneOf (1, 9000);
    auto bytes = flacOf (audio);
    // STREAMINFO's 36-bit total sits at bytes 21.5 to 25 of the stream.
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    b[21] &= 0xf0;
    b[22] = b[23] = b[24] = b[25] = 0;
    auto reader = readerFor (bytes);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 9000);
    EXPECT_EQ (largestDifference (audio, 0, 0, readRange (*reader, 0, 9000), 0, 9000), 0.0f);
}

TEST (FlacAudioFormat, AStreamCutShortIsAsLongAsTheFramesItHolds)
{
    // The header's total is a claim: a stream cut short (a copy that stopped,
    // a crafted one) reads as the frames it holds, each exactly, not as
    // silence up to the claimed length.
    const auto audio = toneOf (1, 100000);
    const auto whole = flacOf (audio);
    const auto frames = firstFrameOf (whole);
    const juce::MemoryBlock cut (whole.getData(), frames + (whole.getSize() - frames) / 3);
    auto reader = readerFor (cut);
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (reader->lengthInSamples, 10000);
    EXPECT_LT (reader->lengthInSamples, 50000);
    const int held = (int) reader->lengthInSamples;
    EXPECT_EQ (largestDifference (audio, 0, 0, readRange (*reader, 0, held), 0, held), 0.0f);

    // Whole, it keeps the header's total.
    EXPECT_EQ (readerFor (whole)->lengthInSamples, 100000);
}

TEST (FlacAudioFormat, FramesOfFewerChannelsThanTheHeaderReadAsTheirChannelAndSilence)
{
    // A stereo stream's header, then a mono stream's frames (each with its
    // own valid checksums): every frame holds one channel of the two declared.
    const auto mono = toneOf (1, 20000);
    const auto stereoBytes = flacOf (toneOf (2, 20000));
    const auto monoBytes = flacOf (mono);
    juce::MemoryBlock spliced (stereoBytes.getData(), firstFrameOf (stereoBytes));
    const auto monoFrames = firstFrameOf (monoBytes);
    spliced.append (static_cast<const char*> (monoBytes.getData()) + monoFrames, monoBytes.getSize() - monoFrames);

    auto reader = readerFor (spliced);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    // From the start, and from the middle of a frame (a seek: where JUCE's
    // reader took the missing channel from a pointer libFLAC never set).
    for (const juce::int64 start : { (juce::int64) 0, (juce::int64) 10001, (juce::int64) 3 })
    {
        const auto part = readRange (*reader, start, 5000);
        EXPECT_EQ (largestDifference (mono, 0, (int) start, part, 0, 5000), 0.0f) << start;
        EXPECT_EQ (measure::peak (part, 1), 0.0f) << start;
    }
}

TEST (FlacAudioFormat, DamagedStreamsTheFuzzerFoundReadAsFiniteSamplesOrAreRefused)
{
    const juce::File corpus (TOLVA_FUZZ_AUDIO_CORPUS);
    for (const auto* name : { "flac-frame-fewer-channels.flac", "claims-ten-seconds.flac", "flac-header-then-mp3.flac" })
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (corpus.getChildFile (name).loadFileAsData (bytes)) << name;
        if (auto reader = readerFor (bytes))
        {
            const auto frames = (int) juce::jmin<juce::int64> (reader->lengthInSamples, 1 << 16);
            EXPECT_FALSE (measure::hasNonFinite (readRange (*reader, 0, frames))) << name;
            EXPECT_FALSE (measure::hasNonFinite (readRange (*reader, reader->lengthInSamples / 2, 4096))) << name;
        }
    }
}

TEST (FlacAudioFormat, OtherBytesAreNotTakenForFlac)
{
    platform::FlacAudioFormat flac;
    const char notFlac[] = "RIFF\x24\0\0\0WAVEfmt fLaC and more bytes after it";
    auto* in = new juce::MemoryInputStream (notFlac, sizeof (notFlac), false);
    EXPECT_EQ (flac.createReaderFor (in, true), nullptr);
    EXPECT_EQ (flac.createReaderFor (new juce::MemoryInputStream ("fLa", 3, false), true), nullptr);
}
