// MP3 through libmpg123 behind JUCE's format manager: files made by LAME
// (tests/platform/fixtures, made with `lame -b 64 -m m` and `lame -b 128 -m s
// --id3v2-only` from half a second of 440 Hz, and 880 Hz on the right)
// decode to their tones at their level and exact length, a leading ID3v2 tag
// is skipped, seeking reads what reading through reads, and damaged or
// hostile bytes are refused or read as finite samples.

#include "platform/Mpg123AudioFormat.h"
#include "tests/support/Measure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
const juce::File fixtures (TOLVA_PLATFORM_FIXTURES);

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& bytes)
{
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);
    return std::unique_ptr<juce::AudioFormatReader> (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, true)));
}

juce::MemoryBlock bytesOf (const char* name)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (fixtures.getChildFile (name).loadFileAsData (bytes)) << name;
    return bytes;
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> b ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}
} // namespace

TEST (Mpg123AudioFormat, TheManagerReadsMp3WithLibmpg123AndNeverWithJucesDecoder)
{
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);
    // One MP3 format, and it is ours: JUCE's own decoder (never registered)
    // reads these files without dropping the encoder's delay, so the exact
    // lengths the next test finds prove which decoder reads them.
    int mp3 = 0;
    for (auto* f : formats)
    {
       #if JUCE_USE_MP3AUDIOFORMAT
        EXPECT_EQ (dynamic_cast<juce::MP3AudioFormat*> (f), nullptr);
       #endif
        mp3 += f->getFormatName() == "MP3 file" ? 1 : 0;
    }
    EXPECT_EQ (mp3, 1);
    EXPECT_NE (formats.findFormatForFileExtension ("mp3"), nullptr);
    EXPECT_NE (formats.findFormatForFileExtension ("wav"), nullptr);
    EXPECT_NE (formats.findFormatForFileExtension ("flac"), nullptr);
    EXPECT_NE (formats.findFormatForFileExtension ("ogg"), nullptr);
    EXPECT_NE (formats.findFormatForFileExtension ("aiff"), nullptr);
}

TEST (Mpg123AudioFormat, FilesDecodeToTheirTonesAtTheirLevelAndLength)
{
    struct Case { const char* file; double rate; int channels; int frames; double tones[2]; };
    const Case cases[] = { { "sine440-mono-44k.mp3", 44100.0, 1, 22050, { 440.0, 0.0 } },
                           { "sine440-880-stereo-48k-id3v2.mp3", 48000.0, 2, 24000, { 440.0, 880.0 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto reader = readerFor (bytesOf (c.file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "MP3 file");
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // Gapless: the encoder's delay and padding are dropped.
        EXPECT_EQ (reader->lengthInSamples, c.frames);

        const auto audio = readAll (*reader);
        EXPECT_FALSE (measure::hasNonFinite (audio));
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // The written tone had a peak of 16000 / 32768: an RMS of -9.25 dBFS.
            juce::AudioBuffer<float> middle (1, c.frames / 2);
            middle.copyFrom (0, 0, audio, ch, c.frames / 4, c.frames / 2);
            EXPECT_NEAR (measure::toDecibels (measure::rms (middle)), -9.25, 0.5);
            EXPECT_NEAR (measure::peakFrequency (audio, c.rate, ch), c.tones[ch], 10.0);
        }
    }
}

TEST (Mpg123AudioFormat, ASeekReadsWhatReadingThroughReads)
{
    auto reader = readerFor (bytesOf ("sine440-880-stereo-48k-id3v2.mp3"));
    ASSERT_NE (reader, nullptr);
    const auto whole = readAll (*reader);
    for (int start : { 12345, 0, 20000, 1152 * 3 })
    {
        juce::AudioBuffer<float> part (2, 3000);
        reader->read (&part, 0, part.getNumSamples(), start, true, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < part.getNumSamples(); ++i)
                ASSERT_NEAR (part.getSample (ch, i), whole.getSample (ch, start + i), 1.0e-4) << start << " " << i;
    }
    // Past the end: silence, not a failure.
    juce::AudioBuffer<float> after (2, 1000);
    after.applyGain (0.0f);
    EXPECT_TRUE (reader->read (&after, 0, 1000, reader->lengthInSamples - 10, true, true));
    EXPECT_EQ (after.getMagnitude (10, 990), 0.0f);
}

TEST (Mpg123AudioFormat, StreamsJoinedEndToEndReadAsTheirFirstPartOnly)
{
    // Mono 44.1 kHz frames, then stereo 48 kHz ones (the second file without
    // its ID3v2 tag). Decoding on into frames of another kind made libmpg123
    // write past the end of its output buffer (the audio fuzzer's two inputs
    // below; valgrind shows the write): the stream ends where they begin.
    const auto first = bytesOf ("sine440-mono-44k.mp3");
    const auto second = bytesOf ("sine440-880-stereo-48k-id3v2.mp3");
    auto* tag = static_cast<const juce::uint8*> (second.getData());
    ASSERT_EQ (std::memcmp (tag, "ID3", 3), 0);
    const auto tagBytes = (size_t) (10 + ((tag[6] << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9]));
    juce::MemoryBlock joined (first);
    joined.append (tag + tagBytes, second.getSize() - tagBytes);

    auto reader = readerFor (joined);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, readerFor (first)->lengthInSamples);
    const auto audio = readAll (*reader);
    EXPECT_FALSE (measure::hasNonFinite (audio));
    EXPECT_NEAR (measure::peakFrequency (audio, 44100.0, 0), 440.0, 10.0);

    const juce::File corpus (TOLVA_FUZZ_AUDIO_CORPUS);
    for (const auto* name : { "mp3-joined-frames-a.mp3", "mp3-joined-frames-b.mp3" })
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (corpus.getChildFile (name).loadFileAsData (bytes)) << name;
        if (auto damaged = readerFor (bytes))
        {
            ASSERT_LE (damaged->lengthInSamples, (juce::int64) (bytes.getSize() / 24 + 1) * 1152) << name;
            EXPECT_FALSE (measure::hasNonFinite (readAll (*damaged))) << name;
        }
    }
}

TEST (Mpg123AudioFormat, DamagedAndHostileBytesAreRefusedOrReadAsFiniteSamples)
{
    const auto good = bytesOf ("sine440-mono-44k.mp3");
    std::vector<juce::MemoryBlock> inputs;
    for (size_t cut : { (size_t) 0, (size_t) 1, (size_t) 4, (size_t) 14, (size_t) 200, good.getSize() / 2 })
        inputs.emplace_back (good.getData(), cut);
    std::mt19937 random (7);
    for (int n = 0; n < 40; ++n)
    {
        auto damaged = good;
        auto* bytes = static_cast<unsigned char*> (damaged.getData());
        for (int k = 0; k < 30; ++k)
            bytes[random() % damaged.getSize()] = (unsigned char) random();
        inputs.push_back (damaged);
    }
    // An ID3v2 tag that claims more bytes than the file holds, then a frame.
    const unsigned char tag[] = { 'I', 'D', '3', 3, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f, 0xff, 0xfb, 0x90, 0x64 };
    inputs.emplace_back (tag, sizeof (tag));
    // Frame headers and nothing else, and plain noise.
    juce::MemoryBlock headers;
    for (int i = 0; i < 200; ++i)
        headers.append ("\xff\xfb\x90\x64", 4);
    inputs.push_back (headers);
    juce::MemoryBlock noise (8192);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random();
    inputs.push_back (noise);

    platform::Mpg123AudioFormat mp3;
    int opened = 0;
    for (const auto& bytes : inputs)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            mp3.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        if (reader == nullptr)
            continue;
        ++opened;
        // The length is that of the frames present: never more than the
        // bytes can hold (a frame of 1152 frames takes at least 24 bytes).
        ASSERT_LE (reader->lengthInSamples, (juce::int64) (bytes.getSize() / 24 + 1) * 1152);
        const auto audio = readAll (*reader);
        EXPECT_FALSE (measure::hasNonFinite (audio));
    }
    EXPECT_GT (opened, 0) << "some damaged copies still hold frames that decode";
    EXPECT_EQ (readerFor (juce::MemoryBlock (good.getData(), 14)), nullptr);
}

namespace
{
/** A 16-bit WAV header and `frames` frames of data, the header stating the
    channels, bits and data size given (not necessarily the truth). */
juce::MemoryBlock wavOf (int channels, int bits, juce::uint32 statedDataBytes, int frames)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = (juce::uint32) (frames * 4);
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (48000);
    out.writeInt (48000 * channels * bits / 8);
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) statedDataBytes);
    for (int i = 0; i < frames; ++i)
        out.writeInt (0x10001000);
    return out.getMemoryBlock();
}
} // namespace

TEST (AudioReadFormats, HeadersThatClaimWhatNoAudioHasAreRefusedOrCutToTheirBytes)
{
    // An AIFF of 115 bytes whose header claims 9,232 bits a sample: JUCE's
    // reader copied no frame a pass and never ended (found by the audio fuzzer).
    juce::MemoryBlock aiff;
    ASSERT_TRUE (juce::File (TOLVA_FUZZ_AUDIO_CORPUS).getChildFile ("aiff-huge-sample-size.aiff").loadFileAsData (aiff));
    EXPECT_EQ (readerFor (aiff), nullptr);

    // Thousands of channels: every read walked them all.
    EXPECT_EQ (readerFor (wavOf (4000, 16, 64 * 8000, 64)), nullptr);

    // A data chunk that claims a gigabyte and holds 64 frames reads as no more
    // than its bytes can hold.
    auto reader = readerFor (wavOf (2, 16, 1u << 30, 64));
    ASSERT_NE (reader, nullptr);
    EXPECT_LE (reader->lengthInSamples, (juce::int64) wavOf (2, 16, 1u << 30, 64).getSize() / 2);

    // The truth reads as it is.
    auto honest = readerFor (wavOf (2, 16, 64 * 4, 64));
    ASSERT_NE (honest, nullptr);
    EXPECT_EQ (honest->lengthInSamples, 64);
    EXPECT_EQ (honest->numChannels, 2u);
}
