// Rendered files as other programs read them: every format and depth the render
// window offers, read back by our reader sample for sample (the lossless ones),
// by sox's soxi and FFmpeg's ffprobe without a warning, with the tags they
// carry (title, project, date). A 32-bit float WAV carries the format chunk's
// extension size and the "fact" chunk that a format other than PCM is to have.

#include "tests/render/RenderTesting.h"

namespace
{
/** The output of a program run on a file; empty when it is not installed. */
juce::String run (const juce::StringArray& arguments, bool& ran)
{
    ran = false;
    juce::ChildProcess child;
    if (! juce::File ("/usr/bin/" + arguments[0]).existsAsFile() || ! child.start (arguments))
        return {};
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (20000);
    ran = true;
    return text;
}

struct Chunk { juce::String id; juce::MemoryBlock data; };

/** The chunks of a RIFF (little-endian) or AIFF (big-endian) file, in order. */
std::vector<Chunk> chunksOf (const juce::File& file, bool bigEndian)
{
    juce::MemoryBlock all;
    file.loadFileAsData (all);
    std::vector<Chunk> chunks;
    const auto* b = static_cast<const juce::uint8*> (all.getData());
    for (size_t at = 12; at + 8 <= all.getSize();)
    {
        const auto size = bigEndian ? juce::ByteOrder::bigEndianInt (b + at + 4) : juce::ByteOrder::littleEndianInt (b + at + 4);
        if (at + 8 + size > all.getSize())
            break;
        chunks.push_back ({ juce::String (reinterpret_cast<const char*> (b + at), 4), juce::MemoryBlock (b + at + 8, size) });
        at += 8 + size + (size & 1);
    }
    return chunks;
}

/** The Vorbis comments of a FLAC file's comment block. */
juce::StringArray flacComments (const juce::File& file)
{
    juce::MemoryBlock all;
    file.loadFileAsData (all);
    const auto* b = static_cast<const juce::uint8*> (all.getData());
    juce::StringArray comments;
    if (all.getSize() < 4 || std::memcmp (b, "fLaC", 4) != 0)
        return comments;
    for (size_t at = 4; at + 4 <= all.getSize();)
    {
        const bool last = (b[at] & 0x80) != 0;
        const int type = b[at] & 0x7f;
        const size_t length = ((size_t) b[at + 1] << 16) | ((size_t) b[at + 2] << 8) | b[at + 3];
        if (type == 4 && at + 4 + length <= all.getSize())
        {
            const auto* c = b + at + 4;
            auto p = (size_t) 4 + juce::ByteOrder::littleEndianInt (c);
            const auto count = juce::ByteOrder::littleEndianInt (c + p);
            p += 4;
            for (juce::uint32 i = 0; i < count && p + 4 <= length; ++i)
            {
                const auto n = juce::ByteOrder::littleEndianInt (c + p);
                comments.add (juce::String::fromUTF8 (reinterpret_cast<const char*> (c + p + 4), (int) n));
                p += 4 + n;
            }
        }
        at += 4 + length;
        if (last)
            break;
    }
    return comments;
}

class RenderFormatTest : public RenderTest {};
}

TEST_F (RenderFormatTest, EveryFormatReadsBackWholeAndWithoutAWarningWithItsTags)
{
    // A stereo project (folded down for one channel), a 5.1 and a 7.1 one
    // (their source through an insert of their layout, speaker for speaker).
    std::map<int, std::unique_ptr<Session>> sessions;
    std::map<int, juce::AudioBuffer<float>> sources;
    for (const int layout : { 2, 6, 8 })
    {
        const bool surround = layout > 2;
        auto s = makeSession (1, surround ? 1 : 0);
        if (surround)
        {
            s->getInserts().setInsertFormat (0, layout);
            s->getInserts().setInsertFormat (1, layout);
        }
        EXPECT_EQ (s->getModel().getInsertFormat (0), layout);
        s->setProjectFile (scratch.getFile().getChildFile ("Paranoid.tlv"));
        sources[layout] = noise (layout, 0.5, 0.3f, 7 + layout);
        addItem (*s, writeWav ("a" + juce::String (layout), sources[layout]), 0, 0.0, surround ? 1 : 0);
        sessions[layout] = std::move (s);
    }
    const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    const juce::String artist = juce::String::fromUTF8 ("Black Sabbath & Ozzy \xc3\x96sbourne");

    struct Case { const char* extension; int bits; int channels; bool lossless; };
    const Case cases[] = {
        { ".wav", 16, 2, true }, { ".wav", 24, 2, true }, { ".wav", 32, 2, true }, { ".wav", 32, 1, true },
        { ".wav", 16, 1, true }, { ".wav", 24, 1, true },
        { ".wav", 16, 6, true }, { ".wav", 24, 6, true }, { ".wav", 32, 6, true }, { ".wav", 24, 8, true }, { ".wav", 32, 8, true },
        { ".aiff", 24, 2, true }, { ".aiff", 16, 1, true }, { ".aiff", 24, 6, true }, { ".aiff", 16, 8, true },
        { ".aiff", 32, 2, true }, { ".aiff", 32, 8, true },
        { ".flac", 16, 2, true }, { ".flac", 24, 1, true }, { ".flac", 24, 6, true }, { ".flac", 16, 8, true },
        { ".ogg", 16, 2, false }, { ".ogg", 16, 1, false }, { ".ogg", 16, 6, false },
    };
    for (const auto& k : cases)
    {
        const juce::String what = juce::String (k.extension) + " " + juce::String (k.bits) + "-bit, "
                                  + juce::String (k.channels) + " ch";
        auto& s = sessions[k.channels == 1 ? 2 : k.channels];
        const auto& source = sources[k.channels == 1 ? 2 : k.channels];
        auto opts = options (*s, 0.0, 0.5, k.extension, k.bits);
        opts.foldDownToMono = k.channels == 1;
        opts.artist = artist;
        juce::String error;
        const auto files = RenderJob::renderAudio (*s, -1, out().getChildFile ("Master" + what.replace (" ", "_").replace (",", "") + k.extension),
                                                   opts, error);
        ASSERT_EQ (files.size(), 1) << what << ": " << error;
        const auto& file = files[0];

        // Ours reads it whole, and the lossless ones to their depth.
        int bits = 0;
        const auto back = read (file, nullptr, &bits);
        ASSERT_EQ (back.getNumChannels(), k.channels) << what;
        ASSERT_EQ (back.getNumSamples(), source.getNumSamples()) << what;
        if (k.lossless)
        {
            const float step = k.bits == 32 ? 1.0e-7f : 1.5f / (float) (1 << (k.bits - 1));
            for (int i = 0; i < back.getNumSamples(); i += 7)
            {
                const float expected = k.channels == 1 ? 0.5f * (source.getSample (0, i) + source.getSample (1, i)) : source.getSample (0, i);
                ASSERT_NEAR (back.getSample (0, i), expected, step) << what << " at " << i;
                // (A 7.1 FLAC, WAV or AIFF keeps the side pair last, after the rear pair.)
                const int last = back.getNumChannels() - 1;
                const bool rearFirst = juce::String (k.extension) != ".ogg" && k.channels == 8;
                const int lastSpeaker = rearFirst ? 5 : last;
                if (last > 0)
                    ASSERT_NEAR (back.getSample (last, i), source.getSample (lastSpeaker, i), step) << what << ", its last channel at " << i;
            }
        }

        // A float WAV says so in the extensible format chunk; PCM keeps the plain one.
        if (juce::String (k.extension) == ".wav")
        {
            const auto chunks = chunksOf (file, false);
            const auto fmt = std::find_if (chunks.begin(), chunks.end(), [] (const Chunk& c) { return c.id == "fmt "; });
            ASSERT_NE (fmt, chunks.end()) << what;
            const auto* f = static_cast<const juce::uint8*> (fmt->data.getData());
            const int tag = juce::ByteOrder::littleEndianShort (f);
            const auto fact = std::find_if (chunks.begin(), chunks.end(), [] (const Chunk& c) { return c.id == "fact"; });
            if (k.channels > 2)
            {
                // 5.1 and 7.1 stay extensible, with the speakers' mask and the
                // sub-format (PCM or IEEE float); a float one also says how
                // long it is and that nothing follows the extension.
                ASSERT_EQ (fmt->data.getSize(), k.bits == 32 ? 42u : 40u) << what;
                EXPECT_EQ (tag, 0xfffe) << what;
                EXPECT_EQ ((int) juce::ByteOrder::littleEndianShort (f + 16), 22) << what;
                EXPECT_EQ ((int) juce::ByteOrder::littleEndianShort (f + 18), k.bits) << what << ": valid bits";
                const auto mask = juce::ByteOrder::littleEndianInt (f + 20);
                if (k.channels == 6)
                    EXPECT_EQ (mask, 0x3fu) << what << ": front L R C, LFE, the surround pair";
                else
                    EXPECT_EQ (mask, 0x63fu) << what << ": front L R C, LFE, the back pair, the side pair: "
                                             << juce::String::toHexString ((int) mask);
                EXPECT_EQ ((int) juce::ByteOrder::littleEndianShort (f + 24), k.bits == 32 ? 3 : 1) << what << ": sub-format";
                if (k.bits == 32)
                {
                    EXPECT_EQ ((int) juce::ByteOrder::littleEndianShort (f + 40), 0) << what;
                    ASSERT_NE (fact, chunks.end()) << what;
                    EXPECT_EQ (juce::ByteOrder::littleEndianInt (fact->data.getData()), (juce::uint32) source.getNumSamples()) << what;
                }
            }
            else if (k.bits == 32)
            {
                // IEEE float with the (empty) extension's size, and its length in frames.
                ASSERT_EQ (fmt->data.getSize(), 18u) << what;
                EXPECT_EQ (tag, 3) << what;
                EXPECT_EQ ((int) juce::ByteOrder::littleEndianShort (f + 16), 0) << what;
                ASSERT_NE (fact, chunks.end()) << what;
                EXPECT_EQ (juce::ByteOrder::littleEndianInt (fact->data.getData()), (juce::uint32) source.getNumSamples()) << what;
            }
            else
            {
                EXPECT_EQ (tag, 1) << what;
            }
        }

        // The tags, as each format holds them.
        const juce::String title = "Master";
        const auto ext = juce::String (k.extension);
        if (ext == ".flac")
        {
            const auto comments = flacComments (file);
            for (const auto& c : { "TITLE=" + title, "ARTIST=" + artist, juce::String ("ALBUM=Paranoid"), "DATE=" + today })
                EXPECT_TRUE (comments.contains (c)) << what << ": " << comments.joinIntoString (" | ");
        }
        else if (ext == ".aiff")
        {
            juce::StringArray ids;
            juce::String name, author;
            for (const auto& c : chunksOf (file, true))
            {
                ids.add (c.id);
                if (c.id == "NAME")
                    name = c.data.toString();
                if (c.id == "AUTH")
                    author = juce::String::fromUTF8 (static_cast<const char*> (c.data.getData()), (int) c.data.getSize());
            }
            EXPECT_EQ (name, title) << what << ": " << ids.joinIntoString (" ");
            EXPECT_EQ (author, artist) << what << ": " << ids.joinIntoString (" ");
            EXPECT_TRUE (ids.contains ("ANNO")) << what;

            // Floats are AIFF-C: its form, version and the sample type "fl32"
            // in the format chunk; integers plain AIFF.
            juce::MemoryBlock head;
            file.loadFileAsData (head);
            EXPECT_EQ (juce::String (static_cast<const char*> (head.getData()) + 8, 4), k.bits == 32 ? "AIFC" : "AIFF") << what;
            EXPECT_EQ (ids.contains ("FVER"), k.bits == 32) << what;
            for (const auto& c : chunksOf (file, true))
                if (c.id == "COMM")
                {
                    const auto* comm = static_cast<const juce::uint8*> (c.data.getData());
                    EXPECT_EQ ((int) juce::ByteOrder::bigEndianShort (comm + 6), k.bits) << what;
                    if (k.bits == 32)
                    {
                        ASSERT_GE (c.data.getSize(), 22u) << what;
                        EXPECT_EQ (juce::String (reinterpret_cast<const char*> (comm + 18), 4), "fl32") << what;
                    }
                }

            // A surround one names its speakers by the WAV mask's bits (Apple's
            // channel bitmap): 5.1 as the WAV does, 7.1 the back pair then
            // the side pair.
            const auto chunks = chunksOf (file, true);
            const auto chan = std::find_if (chunks.begin(), chunks.end(), [] (const Chunk& c) { return c.id == "CHAN"; });
            if (k.channels == 6 || k.channels == 8)
            {
                ASSERT_NE (chan, chunks.end()) << what << ": " << ids.joinIntoString (" ");
                ASSERT_EQ (chan->data.getSize(), 12u) << what;
                const auto* c = static_cast<const juce::uint8*> (chan->data.getData());
                EXPECT_EQ (juce::ByteOrder::bigEndianInt (c), 0x10000u) << what << ": the layout is the bitmap";
                EXPECT_EQ (juce::ByteOrder::bigEndianInt (c + 4), k.channels == 6 ? 0x3fu : 0x63fu) << what;
                EXPECT_EQ (juce::ByteOrder::bigEndianInt (c + 8), 0u) << what;
            }
            else
            {
                EXPECT_EQ (chan, chunks.end()) << what << ": mono and stereo need no layout";
            }
        }
        else
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr);
            const auto& m = reader->metadataValues;
            if (ext == ".wav")
            {
                EXPECT_EQ (m[juce::WavAudioFormat::riffInfoTitle], title) << what;
                EXPECT_EQ (m[juce::WavAudioFormat::riffInfoArtist], artist) << what;
                EXPECT_EQ (m[juce::WavAudioFormat::riffInfoProductName], "Paranoid") << what;
                EXPECT_EQ (m[juce::WavAudioFormat::riffInfoDateCreated], today) << what;
            }
            else
            {
                EXPECT_EQ (m[juce::OggVorbisAudioFormat::id3title], title) << what;
                // (JUCE's reader takes the comments' bytes one by one: the
                // artist, not ASCII, is read by soxi and ffprobe below.)
                EXPECT_EQ (m[juce::OggVorbisAudioFormat::id3album], "Paranoid") << what;
                EXPECT_EQ (m[juce::OggVorbisAudioFormat::id3date], today) << what;
            }
        }

        // Other programs read it without a word of complaint, and see its title.
        bool ran = false;
        const auto soxi = run ({ "soxi", file.getFullPathName() }, ran);
        if (ran)
        {
            EXPECT_FALSE (soxi.containsIgnoreCase ("WARN") || soxi.containsIgnoreCase ("FAIL")) << what << ":\n" << soxi;
            EXPECT_TRUE (soxi.contains ("Channels       : " + juce::String (k.channels))) << what << ":\n" << soxi;
        }
        // sox shows the Vorbis comments of a FLAC and an Ogg as they are.
        if (ext == ".flac" || ext == ".ogg")
        {
            const auto comments = run ({ "soxi", "-a", file.getFullPathName() }, ran);
            if (ran)
                for (const auto& c : { "TITLE=" + title, "ARTIST=" + artist, juce::String ("ALBUM=Paranoid"), "DATE=" + today })
                    EXPECT_TRUE (comments.contains (c)) << what << ": " << c << " in\n" << comments;
        }
        // (An Ogg keeps its comments in its stream, the others in the file;
        // ffmpeg calls an AIFF's author chunk its author.)
        const juce::String artistKey = ext == ".aiff" ? "author" : "artist";
        const auto probe = run ({ "ffprobe", "-v", "warning", "-show_entries",
                                  (ext == ".ogg" ? "stream_tags=title," : "format_tags=title,") + artistKey,
                                  "-of", "default=nw=1", file.getFullPathName() }, ran);
        if (ran)
        {
            juce::StringArray lines;
            lines.addLines (probe.trim());
            // Only the tags' lines (their keys in the format's own letter case): no warning.
            ASSERT_EQ (lines.size(), 2) << what << ":\n" << probe;
            std::map<juce::String, juce::String> tags;
            for (const auto& line : lines)
                tags[line.upToFirstOccurrenceOf ("=", false, false).toLowerCase()] = line.fromFirstOccurrenceOf ("=", false, false);
            EXPECT_EQ (tags["tag:title"], title) << what << ":\n" << probe;
            EXPECT_EQ (tags["tag:" + artistKey], artist) << what << ":\n" << probe;
        }
    }
}

namespace
{
/** The level of a tone over the middle half of a channel (Goertzel). */
double toneLevel (const juce::AudioBuffer<float>& audio, int channel, float frequency, double rate)
{
    const int first = audio.getNumSamples() / 4, end = 3 * audio.getNumSamples() / 4;
    const double w = juce::MathConstants<double>::twoPi * frequency / rate, c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = first; i < end; ++i)
    {
        const double s0 = audio.getSample (channel, i) + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return 2.0 * std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / (double) std::max (1, end - first);
}

/** Whether a channel carries the one tone of `tones` it is to (30 dB above each other); why not in `why`. */
bool carriesOnly (const juce::AudioBuffer<float>& audio, int channel, const float* tones, int count, int wanted, double rate,
                  juce::String& why)
{
    std::vector<double> levels;
    for (int t = 0; t < count; ++t)
        levels.push_back (toneLevel (audio, channel, tones[t], rate));
    const auto loudest = (int) (std::max_element (levels.begin(), levels.end()) - levels.begin());
    why = "it plays the tone of the project's channel " + juce::String (loudest) + " (" + juce::String (tones[loudest])
          + " Hz, level " + juce::String (levels[(size_t) loudest], 5) + "), not of its channel " + juce::String (wanted)
          + " (level " + juce::String (levels[(size_t) wanted], 5) + ")";
    if (loudest != wanted || levels[(size_t) wanted] < 0.1)
        return false;
    for (int t = 0; t < count; ++t)
        if (t != wanted && levels[(size_t) t] > 0.03 * levels[(size_t) wanted])
            return false;
    return true;
}
}

TEST_F (RenderFormatTest, EachSurroundSpeakerPlaysWhereTheFormatKeepsIt)
{
    // Each speaker of a 5.1 and a 7.1 project carries a tone of its own (the
    // LFE the lowest); FFmpeg, a reader of its own, names the speakers of the
    // rendered file and decodes each by its name. FFmpeg also writes each
    // format from tones on its named speakers: our reader hands each to the
    // project's channel of that speaker.
    bool ran = false;
    run ({ "ffmpeg", "-version" }, ran);
    if (! ran)
        GTEST_SKIP() << "no ffmpeg";

    const float tones[] = { 330.0f, 470.0f, 610.0f, 90.0f, 750.0f, 890.0f, 1030.0f, 1170.0f };
    std::map<int, std::unique_ptr<Session>> sessions;
    for (const int layout : { 6, 8 })
    {
        auto s = makeSession (1, 1);
        s->getInserts().setInsertFormat (0, layout);
        s->getInserts().setInsertFormat (1, layout);
        s->setProjectFile (scratch.getFile().getChildFile ("Speakers.tlv"));
        juce::AudioBuffer<float> source (layout, (int) rate);
        for (int ch = 0; ch < layout; ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (ch, i, 0.25f * std::sin (juce::MathConstants<float>::twoPi * tones[ch] * (float) i / (float) rate));
        addItem (*s, writeWav ("tones" + juce::String (layout), source), 0, 0.0, 1);
        sessions[layout] = std::move (s);
    }

    // The speaker, in FFmpeg's names, each of the project's channels
    // (L R C LFE Ls Rs, then the rear pair) is to reach, and the order
    // FFmpeg's layout of the file lists its speakers in.
    struct Case { const char* extension; int channels; const char* layout; juce::StringArray speakers, ffmpegOrder; const char* codec; };
    const Case cases[] = {
        { ".ogg", 6, "5.1", { "FL", "FR", "FC", "LFE", "BL", "BR" }, { "FL", "FR", "FC", "LFE", "BL", "BR" }, "libvorbis" },
        { ".ogg", 8, "7.1", { "FL", "FR", "FC", "LFE", "SL", "SR", "BL", "BR" },
          { "FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR" }, "libvorbis" },
        { ".flac", 6, "5.1(side)", { "FL", "FR", "FC", "LFE", "SL", "SR" }, { "FL", "FR", "FC", "LFE", "SL", "SR" }, "flac" },
        { ".flac", 8, "7.1", { "FL", "FR", "FC", "LFE", "SL", "SR", "BL", "BR" },
          { "FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR" }, "flac" },
        { ".wav", 6, "5.1", { "FL", "FR", "FC", "LFE", "BL", "BR" }, { "FL", "FR", "FC", "LFE", "BL", "BR" }, "pcm_s16le" },
        { ".wav", 8, "7.1", { "FL", "FR", "FC", "LFE", "SL", "SR", "BL", "BR" },
          { "FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR" }, "pcm_s16le" },
        // An AIFF names its speakers in a CHAN chunk, in the WAV's order.
        { ".aiff", 6, "5.1", { "FL", "FR", "FC", "LFE", "BL", "BR" }, { "FL", "FR", "FC", "LFE", "BL", "BR" }, "pcm_s16be" },
        { ".aiff", 8, "7.1", { "FL", "FR", "FC", "LFE", "SL", "SR", "BL", "BR" },
          { "FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR" }, "pcm_s16be" },
    };
    for (const auto& k : cases)
    {
        const juce::String what = juce::String (k.extension) + " " + juce::String (k.channels) + " ch";
        const auto name = "Speakers" + juce::String (k.channels) + juce::String (k.extension).substring (1);
        auto& s = *sessions[k.channels];
        juce::String error, why;
        const auto files = RenderJob::renderAudio (s, -1, out().getChildFile (name + k.extension),
                                                   options (s, 0.0, 1.0, k.extension, 16), error);
        ASSERT_EQ (files.size(), 1) << what << ": " << error;
        const auto file = files[0];

        const auto layout = run ({ "ffprobe", "-v", "error", "-show_entries", "stream=channel_layout", "-of", "csv=p=0",
                                   file.getFullPathName() }, ran).trim();
        EXPECT_EQ (layout, juce::String (k.layout)) << what;

        for (int ch = 0; ch < k.channels; ++ch)
        {
            const auto speaker = k.speakers[ch];
            const auto decoded = out().getChildFile (name + "." + speaker + ".wav");
            decoded.deleteFile();
            juce::StringArray decode { "ffmpeg", "-v", "error", "-nostdin", "-y", "-i" };
            decode.addArray ({ file.getFullPathName(), "-af", "pan=mono|c0=" + speaker, "-c:a", "pcm_f32le", decoded.getFullPathName() });
            const auto said = run (decode, ran);
            ASSERT_TRUE (decoded.existsAsFile()) << what << ", " << speaker << ": " << said;
            const auto audio = read (decoded);
            ASSERT_GT (audio.getNumSamples(), (int) (0.5 * rate)) << what << ", " << speaker;
            EXPECT_TRUE (carriesOnly (audio, 0, tones, k.channels, ch, rate, why)) << what << ": " << speaker << ": " << why;
        }

        // FFmpeg's file of the tones on their speakers, and our render, read
        // by the program's reader: each speaker in the project's channel of it.
        juce::StringArray exprs;
        for (const auto& speaker : k.ffmpegOrder)
            exprs.add ("0.25*sin(2*PI*" + juce::String (tones[k.speakers.indexOf (speaker)]) + "*t)");
        const auto outside = out().getChildFile (name + ".ffmpeg" + k.extension);
        outside.deleteFile();
        juce::StringArray encode { "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i" };
        encode.addArray ({ "aevalsrc=exprs=" + exprs.joinIntoString ("|") + ":channel_layout=" + k.layout + ":sample_rate=48000:duration=1",
                           "-c:a", k.codec, outside.getFullPathName() });
        const auto said = run (encode, ran);
        ASSERT_TRUE (outside.existsAsFile()) << what << ": " << said;
        for (const auto& f : { outside, file })
        {
            auto reader = getRenderEngine().getAudioFileFormatManager().createReaderFor (f);
            ASSERT_NE (reader, nullptr) << f.getFileName();
            ASSERT_EQ ((int) reader->numChannels, k.channels) << f.getFileName();
            juce::AudioBuffer<float> audio (k.channels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            for (int ch = 0; ch < k.channels; ++ch)
                EXPECT_TRUE (carriesOnly (audio, ch, tones, k.channels, ch, rate, why)) << f.getFileName() << ", channel " << ch << ": " << why;
        }
    }

    // A 7.1 WAV as this program wrote them before (JUCE's writer given only
    // the channel count names the last pair front left- and right-of-centre;
    // the channels in the project's order) still reads in the project's order.
    {
        juce::AudioBuffer<float> source (8, (int) rate / 2);
        for (int ch = 0; ch < 8; ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (ch, i, 0.25f * std::sin (juce::MathConstants<float>::twoPi * tones[ch] * (float) i / (float) rate));
        const auto old = out().getChildFile ("Speakers8.before.wav");
        old.deleteFile();
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (old.createOutputStream().release(), rate,
                                                                                  8u, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
        }
        auto reader = getRenderEngine().getAudioFileFormatManager().createReaderFor (old);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> audio (8, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        juce::String why;
        for (int ch = 0; ch < 8; ++ch)
            EXPECT_TRUE (carriesOnly (audio, ch, tones, 8, ch, rate, why)) << "a 7.1 WAV of before, channel " << ch << ": " << why;
    }
}
