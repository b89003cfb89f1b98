// The WAV and AIFF header screens, on their own and through the format
// manager: a WAV whose extensible header names more channels than are read
// (the audio fuzzer's input: JUCE's reader named channel kinds it does not
// have), metadata chunks claiming gigabytes the file does not hold (JUCE's
// reader allocated the claim), sampler and cue chunks counting thousands of
// entries past the end (JUCE's reader walked each one), AIFF comment and
// marker chunks counting more entries than their bytes hold (JUCE's reader
// walked every one, past the end) and AIFF category chunks ending in the start
// of a tag (JUCE's reader looked past its copy for the rest) are refused,
// while honest files of the same shape read as before, and the stream is left
// where it was.

#include "platform/AudioHeaderScreens.h"
#include "platform/Mpg123AudioFormat.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::MemoryBlock& bytes)
{
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);
    return std::unique_ptr<juce::AudioFormatReader> (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, true)));
}

juce::MemoryBlock corpusFile (const char* name)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (juce::File (TOLVA_FUZZ_AUDIO_CORPUS).getChildFile (name).loadFileAsData (bytes)) << name;
    return bytes;
}

void writeChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& body, juce::uint32 statedSize)
{
    out.write (id, 4);
    out.writeIntBigEndian ((int) statedSize);
    out.write (body.getData(), body.getSize());
    if ((body.getSize() & 1) != 0)
        out.writeByte (0);
}

/** A mono 16-bit AIFF at 44.1 kHz of `frames` frames, with one more chunk
    (`id`, `body`, claiming `count` entries) before the sound data. */
juce::MemoryBlock aiffWith (const char* id, int count, const juce::MemoryBlock& entries, int frames = 64)
{
    juce::MemoryOutputStream comm;
    comm.writeShortBigEndian (1);
    comm.writeIntBigEndian (frames);
    comm.writeShortBigEndian (16);
    const unsigned char rate44k1[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    comm.write (rate44k1, 10);

    juce::MemoryOutputStream extra;
    extra.writeShortBigEndian ((short) count);
    extra.write (entries.getData(), entries.getSize());

    juce::MemoryOutputStream ssnd;
    ssnd.writeIntBigEndian (0);
    ssnd.writeIntBigEndian (0);
    for (int i = 0; i < frames; ++i)
        ssnd.writeShortBigEndian ((short) (i * 300));

    juce::MemoryOutputStream chunks;
    chunks.write ("AIFF", 4);
    writeChunk (chunks, "COMM", comm.getMemoryBlock(), (juce::uint32) comm.getDataSize());
    writeChunk (chunks, id, extra.getMemoryBlock(), (juce::uint32) extra.getDataSize());
    writeChunk (chunks, "SSND", ssnd.getMemoryBlock(), (juce::uint32) ssnd.getDataSize());

    juce::MemoryOutputStream file;
    file.write ("FORM", 4);
    file.writeIntBigEndian ((int) chunks.getDataSize());
    file.write (chunks.getData(), chunks.getDataSize());
    return file.getMemoryBlock();
}

/** One AIFF comment: time, marker, and its text. */
juce::MemoryBlock commentEntry (const char* text)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian (1000);
    out.writeShortBigEndian (0);
    const auto length = (int) std::strlen (text);
    out.writeShortBigEndian ((short) length);
    out.write (text, (size_t) length);
    if ((length & 1) != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

/** One AIFF marker: id, position and its name as a padded Pascal string. */
juce::MemoryBlock markerEntry (const char* name)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian (1);
    out.writeIntBigEndian (10);
    const auto length = (int) std::strlen (name);
    out.writeByte ((char) length);
    out.write (name, (size_t) length);
    if ((length & 1) == 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

/** A 16-bit extensible WAV header of `channels` channels with four frames. */
juce::MemoryBlock extensibleWav (int channels)
{
    juce::MemoryOutputStream out;
    const int frameBytes = 2 * channels;
    out.write ("RIFF", 4);
    out.writeInt (4 + 8 + 40 + 8 + 4 * frameBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (40);
    out.writeShort ((short) 0xfffe);
    out.writeShort ((short) channels);
    out.writeInt (48000);
    out.writeInt (48000 * frameBytes);
    out.writeShort ((short) frameBytes);
    out.writeShort (16);
    out.writeShort (22);
    out.writeShort (16);
    out.writeInt (0); // no speaker positions: every channel is a discrete one
    const unsigned char pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    out.write (pcm, 16);
    out.write ("data", 4);
    out.writeInt (4 * frameBytes);
    for (int i = 0; i < 4 * channels; ++i)
        out.writeShort ((short) (i * 100));
    return out.getMemoryBlock();
}
/** A mono 16-bit WAV of four frames with a `id` chunk before its data
    holding `held` bytes and claiming `claimed`; a claim beyond the bytes is
    the end of the file (the data chunk then never comes). */
juce::MemoryBlock wavWithChunk (const char* id, juce::uint32 claimed, int held)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (0);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (48000);
    out.writeInt (96000);
    out.writeShort (2);
    out.writeShort (16);
    out.write (id, 4);
    out.writeInt ((int) claimed);
    for (int i = 0; i < held; ++i)
        out.writeByte (0);
    if (claimed == (juce::uint32) held)
    {
        out.write ("data", 4);
        out.writeInt (8);
        for (int i = 0; i < 4; ++i)
            out.writeShort ((short) (1000 * (i + 1)));
    }
    auto bytes = out.getMemoryBlock();
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.getSize() - 8);
    bytes.copyFrom (&riffSize, 4, 4);
    return bytes;
}
} // namespace

TEST (AudioHeaderScreens, MetadataChunksClaimingWhatTheStreamDoesNotHoldAreRefused)
{
    // The fuzzer's 71 bytes: JUCE's reader allocated the 4 GB its sampler
    // chunk claims before reading it.
    EXPECT_EQ (readerFor (corpusFile ("wav-metadata-claims-gigabytes.wav")), nullptr);
    // And 439 bytes whose cue chunk claims 16 MB: JUCE's reader walked the
    // 700,000 cue points such a block holds.
    EXPECT_EQ (readerFor (corpusFile ("wav-cue-claims-megabytes.wav")), nullptr);
    for (const auto* id : { "smpl", "bext", "cue ", "inst" })
    {
        const auto claimed = wavWithChunk (id, 0xff00107du, 60);
        juce::MemoryInputStream in (claimed, false);
        EXPECT_FALSE (platform::wavHeaderIsReadable (in, platform::maxChannels)) << id;

        // An honest chunk reads on; so does a small one the end of the file cut.
        auto honest = readerFor (wavWithChunk (id, 60, 60));
        ASSERT_NE (honest, nullptr) << id;
        EXPECT_EQ (honest->lengthInSamples, 4);
        juce::MemoryInputStream cut (wavWithChunk (id, 4000, 60), false);
        EXPECT_TRUE (platform::wavHeaderIsReadable (cut, platform::maxChannels)) << id;
    }
}

TEST (AudioHeaderScreens, SamplerAndCueChunksCountingThousandsOfEntriesPastTheEndAreRefused)
{
    // The fuzzer's 56 bytes: a sampler chunk claiming 640 KB and counting
    // 131,073 loops, of which JUCE's reader made 26,000 loops of metadata.
    {
        const auto found = corpusFile ("wav-sampler-loops-past-the-end.wav");
        juce::MemoryInputStream in (found, false);
        EXPECT_FALSE (platform::wavHeaderIsReadable (in, platform::maxChannels));
    }

    struct Case { const char* id; juce::uint32 claimed; int held; juce::uint32 count; bool readable; };
    const Case cases[] = {
        { "smpl", 0x9d710, 60, 131073, false },
        { "cue ", 600000, 60, 100000, false },
        { "smpl", 0x9d710, 60, 2, true },                         // few loops, the rest of the claim unread
        { "smpl", 36 + 24 * 2000, 36 + 24 * 1500, 2000, true },   // the last 500 loops cut off
        { "cue ", 4 + 24 * 1500, 4 + 24 * 1000, 1500, true },
        { "cue ", 4 + 24 * 3000, 4 + 24 * 1000, 3000, false },    // 2000 past the end
        { "smpl", 36 + 24 * 3, 36 + 24 * 3, 3, true },            // honest, with the sound after it
        { "cue ", 4 + 24 * 3, 4 + 24 * 3, 3, true },
    };
    for (const auto& c : cases)
    {
        auto bytes = wavWithChunk (c.id, c.claimed, c.held);
        const auto count = juce::ByteOrder::swapIfBigEndian (c.count);
        bytes.copyFrom (&count, 44 + (std::strcmp (c.id, "smpl") == 0 ? 28 : 0), 4);
        juce::MemoryInputStream in (bytes, false);
        EXPECT_EQ (platform::wavHeaderIsReadable (in, platform::maxChannels), c.readable) << c.id << c.count;
        EXPECT_EQ (in.getPosition(), 0) << "the stream is left where it was";
        if (c.claimed == (juce::uint32) c.held)
        {
            auto honest = readerFor (bytes);
            ASSERT_NE (honest, nullptr) << c.id;
            EXPECT_EQ (honest->lengthInSamples, 4);
            EXPECT_EQ (honest->metadataValues.getValue (std::strcmp (c.id, "smpl") == 0 ? "NumSampleLoops" : "NumCuePoints", ""), "3");
        }
    }
}

TEST (AudioHeaderScreens, AnExtensibleWavOfMoreChannelsThanAreReadIsRefusedBeforeJuceReadsIt)
{
    EXPECT_EQ (readerFor (corpusFile ("wav-extensible-many-channels.wav")), nullptr);
    for (const int channels : { 65, 200, 65535 })
    {
        const auto bytes = extensibleWav (channels);
        juce::MemoryInputStream in (bytes, false);
        EXPECT_FALSE (platform::wavHeaderIsReadable (in, platform::maxChannels)) << channels;
        EXPECT_EQ (in.getPosition(), 0) << "the stream is left where it was";
        EXPECT_EQ (readerFor (bytes), nullptr) << channels;
    }
    // As many as are read, and the ordinary stereo file, read on.
    for (const int channels : { 2, 64 })
    {
        auto reader = readerFor (extensibleWav (channels));
        ASSERT_NE (reader, nullptr) << channels;
        EXPECT_EQ (reader->numChannels, (unsigned int) channels);
        EXPECT_EQ (reader->lengthInSamples, 4);
    }
}

TEST (AudioHeaderScreens, AiffCommentsAndMarkersBeyondTheirBytesAreRefused)
{
    // The fuzzer's 47 bytes: 65,535 comments claimed in a chunk of a few.
    EXPECT_EQ (readerFor (corpusFile ("aiff-comments-beyond-bytes.aiff")), nullptr);

    // Otherwise sound files, whose one entry is counted as thousands: JUCE's
    // reader walked them all, through the sound data and past the end.
    for (const auto* id : { "COMT", "MARK" })
    {
        const auto entry = std::strcmp (id, "COMT") == 0 ? commentEntry ("take two") : markerEntry ("verse");
        const auto claimed = aiffWith (id, 0xffff, entry);
        juce::MemoryInputStream in (claimed, false);
        EXPECT_FALSE (platform::aiffHeaderIsReadable (in, platform::maxChannels)) << id;
        EXPECT_EQ (in.getPosition(), 0);
        EXPECT_EQ (readerFor (claimed), nullptr) << id;

        // The same file counting its one entry honestly reads as it is, and
        // so does one whose second entry takes the smallest room there is (8 bytes).
        auto two = entry;
        const auto smallest = std::strcmp (id, "COMT") == 0 ? commentEntry ("") : markerEntry ("");
        ASSERT_EQ (smallest.getSize(), 8u);
        two.append (smallest.getData(), smallest.getSize());
        for (const auto& honest : { aiffWith (id, 1, entry), aiffWith (id, 2, two) })
        {
            auto reader = readerFor (honest);
            ASSERT_NE (reader, nullptr) << id;
            EXPECT_EQ (reader->lengthInSamples, 64);
            juce::AudioBuffer<float> b (1, 64);
            reader->read (&b, 0, 64, 0, true, true);
            EXPECT_NEAR (b.getSample (0, 10), 3000.0f / 32768.0f, 1e-6f) << id;
        }
    }
}

TEST (AudioHeaderScreens, AiffCategoryChunksEndingInTheStartOfATagAreRefused)
{
    // The fuzzer's input, cut to 75 bytes: JUCE's reader read past its copy
    // of the category chunk, whose last byte is a capital.
    {
        const auto found = corpusFile ("aiff-category-ends-in-a-capital.aiff");
        juce::MemoryInputStream in (found, false);
        EXPECT_FALSE (platform::aiffHeaderIsReadable (in, platform::maxChannels));
    }

    // Sound files whose category chunk holds one tag in its 50-byte field and
    // then `end`: JUCE's reader looks for a tag again 50 bytes on.
    struct Case { const char* end; bool readable; };
    const Case cases[] = { { "C", false }, { "Ca", false }, { "xC", false }, { "Cab", true }, { "c", true }, { "", true } };
    for (const auto& c : cases)
    {
        juce::MemoryOutputStream entries;
        entries.writeRepeatedByte (0, 2); // the rest of the four bytes JUCE's reader skips
        entries.write ("Abc", 3);
        entries.writeRepeatedByte (0, 47);
        entries.write (c.end, std::strlen (c.end));
        const auto bytes = aiffWith ("cate", 0, entries.getMemoryBlock());
        juce::MemoryInputStream in (bytes, false);
        EXPECT_EQ (platform::aiffHeaderIsReadable (in, platform::maxChannels), c.readable) << c.end;
        EXPECT_EQ (in.getPosition(), 0);
        auto reader = readerFor (bytes);
        EXPECT_EQ (reader != nullptr, c.readable) << c.end;
        if (reader != nullptr)
        {
            EXPECT_EQ (reader->lengthInSamples, 64);
            EXPECT_TRUE (reader->metadataValues.getValue (juce::AiffAudioFormat::appleTag, "").startsWith ("Abc")) << c.end;
        }
    }
}

TEST (AudioHeaderScreens, StreamsOfOtherKindsAndShortHeadersPass)
{
    // Not a WAV or an AIFF, or a header that ends early: the screens leave
    // the judgement to the reader.
    const auto bytes = [] (const char* text, size_t size) { return std::string (text, size - 1); };
    for (const auto& text : { std::string(), bytes ("RIFF", sizeof ("RIFF")),
                              bytes ("RIFF\x10\0\0\0WAVE", sizeof ("RIFF\x10\0\0\0WAVE")),
                              bytes ("RIFF\x10\0\0\0WAVEfmt \x10\0", sizeof ("RIFF\x10\0\0\0WAVEfmt \x10\0")),
                              bytes ("FORM\0\0\0\x04" "AIFF", sizeof ("FORM\0\0\0\x04" "AIFF")),
                              bytes ("FORM\0\0\0\x04" "AIFFCOMT\0\0", sizeof ("FORM\0\0\0\x04" "AIFFCOMT\0\0")),
                              bytes ("fLaC and more", sizeof ("fLaC and more")) })
    {
        juce::MemoryInputStream in (text.data(), text.size(), false);
        EXPECT_TRUE (platform::wavHeaderIsReadable (in, platform::maxChannels)) << text;
        EXPECT_TRUE (platform::aiffHeaderIsReadable (in, platform::maxChannels)) << text;
        EXPECT_EQ (in.getPosition(), 0);
    }
}
