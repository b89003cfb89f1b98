/*
 * Checks how resolveMedia gives the clips of a timeline their sound files: by searching folders,
 * by converting MXF, or by copying media embedded in an AAF or OMF out to a folder. The result is
 * the number of clips with media, or -1 when the progress callback stops the work. The call
 * changes the timeline it is given, filling in clip files, warnings and extractedBytes, so a test
 * that resolves the same timeline twice also checks what the first call left behind. Expected
 * sound data is computed here or read from linked files, then compared with what was written.
 */
#include "interchange/MediaLookup.h"
#include "interchange/AafReader.h"
#include "interchange/OmfReader.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

using namespace Interchange;

namespace
{
    juce::File data (const char* path)
    {
        return juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile (path);
    }

    struct Scratch
    {
        // Supplies only an unused name; the constructor makes a folder of it.
        juce::TemporaryFile folder;
        Scratch()   { folder.getFile().createDirectory(); }
        ~Scratch()  { folder.getFile().deleteRecursively(); }
        // Creates the folders above the path but not the path itself, so a test can name an output
        // folder and still check that nothing has created it.
        juce::File operator/ (const char* path) const
        {
            auto f = folder.getFile().getChildFile (path);
            f.getParentDirectory().createDirectory();
            return f;
        }
        // The default content is plain text, not sound: the lookup tests that use it depend on
        // names and places alone.
        juce::File make (const char* path, const char* content = "audio") const
        {
            auto f = *this / path;
            f.replaceWithText (content);
            return f;
        }
    };

    // Leaves the other fields at their defaults, so the clip can be found only by these three
    // texts.
    Clip named (const juce::String& sourceFile, const juce::String& reel = {}, const juce::String& name = {})
    {
        Clip c;
        c.sourceFile = sourceFile;
        c.reel = reel;
        c.name = name;
        return c;
    }

    // Writes the low 16 bits, low byte first, as WAV stores them.
    void put16 (juce::MemoryOutputStream& out, int v)  { out.writeShort ((short) v); }

    // The bytes the test files' generators wrote, worked out here from their formulas.
    juce::MemoryBlock staircase (int frames, int channels, int bits)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
            {
                // The 16-bit value is scaled up to the wider sample by multiplying, as it can be
                // negative. The first sample is -15000, which at 24 bits becomes -15000 * 256 =
                // -3840000. Works for 16 to 32 bits; fewer would make the shift count negative.
                const int v = ((i * 7 + c * 1000) % 30000 - 15000) * (1 << (bits - 16));
                for (int k = 0; k < bits / 8; ++k)
                    out.writeByte ((char) (v >> (8 * k)));
            }
        return out.getMemoryBlock();
    }

    // The samples are built first because the header in front of them states their size: 3000
    // stereo frames of 4 bytes make 12000 bytes, and the whole file 12044.
    juce::MemoryBlock omfWave()
    {
        juce::MemoryOutputStream samples;
        for (int i = 0; i < 3000; ++i)
            for (int c = 0; c < 2; ++c)
                put16 (samples, (i * 11 + c * 500) % 30000 - 15000);
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count: 36 +
        // 12000 = 12036.
        out.writeInt (36 + (int) samples.getDataSize());
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        put16 (out, 1);
        put16 (out, 2);
        out.writeInt (48000);
        out.writeInt (48000 * 4);
        put16 (out, 4);
        put16 (out, 16);
        out.write ("data", 4);
        out.writeInt ((int) samples.getDataSize());
        out.write (samples.getData(), samples.getDataSize());
        return out.getMemoryBlock();
    }

    // The block stays empty when the file can't be read, so check the size before reading at fixed
    // offsets.
    juce::MemoryBlock load (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }
}

TEST (MediaLookupTest, FindsFilesInTheTimelinesFolderThenTheChosenOnes)
{
    Scratch s;
    const auto own = s.make ("edit/take.wav");
    const auto chosen = s.make ("chosen/deep/take.wav");
    const auto other = s.make ("chosen/Take3.WAV");
    const auto absolute = s.make ("elsewhere/take.wav");
    const auto timelineFile = s.make ("edit/cut.edl", "TITLE: x");

    Timeline t;
    t.file = timelineFile;
    t.clips = {
        named ("take.wav"),                                 // the timeline's folder wins
        named ("C:\\Media\\take3.wav"),                     // by name, any case, after the last separator
        named ("", "", "take3.mp3"),                        // by the name without extension
        named (absolute.getFullPathName()),                 // an absolute path that exists
        named ("nothing.wav", "no reel", "no name"),
    };
    // Four of the five clips are found; the last one matches nothing by file, reel or name, and
    // its file stays empty.
    EXPECT_EQ (resolveMedia (t, { s / "chosen" }, s / "extracted", true, {}), 4);
    EXPECT_EQ (t.clips[0].file, own);
    EXPECT_EQ (t.clips[1].file, other);
    EXPECT_EQ (t.clips[2].file, other);
    // A take.wav also lies in the timeline's own folder, so this shows that an existing absolute
    // path goes before a match by name.
    EXPECT_EQ (t.clips[3].file, absolute);
    EXPECT_EQ (t.clips[4].file, juce::File());

    // Without the timeline's own copy the chosen folder's is found, in its subfolders.
    own.deleteFile();
    // Clip 0 still holds the path of the deleted file from the first call; it must be looked up
    // afresh.
    EXPECT_EQ (resolveMedia (t, { s / "chosen" }, s / "extracted", true, {}), 4);
    EXPECT_EQ (t.clips[0].file, chosen);
}

TEST (MediaLookupTest, MxfMediaIsConvertedOnceAndNeedsAConverter)
{
    Scratch s;
    s.make ("media/take.mxf");
    Timeline t;
    // One clip leads to the MXF by its source file's name and the other by its reel. Both share
    // one conversion, named after the MXF with the extension changed.
    t.clips = { named ("take.wav"), named ("", "take") };

    int conversions = 0;
    const MxfConverter convert = [&conversions] (const juce::File& mxf, const juce::File& wav)
    {
        ++conversions;
        return mxf.existsAsFile() && wav.replaceWithText ("converted");
    };
    EXPECT_EQ (resolveMedia (t, { s / "media" }, s / "out", true, {}, convert), 2);
    EXPECT_EQ (conversions, 1);
    EXPECT_EQ (t.clips[0].file, s / "out/take.wav");
    EXPECT_EQ (t.clips[1].file, s / "out/take.wav");

    // With the converted WAV deleted and another output folder named, only the MXF itself is left
    // to find. Without a converter none of the three clips gets media, and the warning appears
    // once, not once a clip.
    t.clips.push_back (named ("take.mxf"));
    (s / "out/take.wav").deleteFile();
    EXPECT_EQ (resolveMedia (t, { s / "media" }, s / "out2", true, {}), 0);
    EXPECT_EQ (t.warnings, juce::StringArray (mxfWithoutConverter));
}

TEST (MediaLookupTest, CopiesEmbeddedAafMediaOutByteExact)
{
    Scratch s;
    auto t = readAaf (data ("aaf/main.aaf"));
    ASSERT_TRUE (t.error.isEmpty());
    const auto out = s / "Imported Media";

    // The quick lookup writes nothing and counts embedded media as found.
    auto quick = t;
    // The fourth argument decides whether files may be written. With false, clips with embedded
    // media are counted but their file stays empty.
    const auto quickCount = resolveMedia (quick, {}, out, false, {});
    EXPECT_EQ (quickCount, 3);
    EXPECT_FALSE (out.exists());
    for (const auto& c : quick.clips)
        EXPECT_TRUE (! c.hasEmbeddedMedia() || c.file == juce::File());

    juce::int64 lastDone = 0, lastTotal = 0;
    // Progress may stand still between calls but not go back, and it ends at the total. Returning
    // true lets the copy go on.
    const auto count = resolveMedia (t, {}, out, true, [&] (juce::int64 done, juce::int64 all, const juce::String&)
    {
        EXPECT_GE (done, lastDone);
        lastDone = done;
        lastTotal = all;
        return true;
    });
    EXPECT_EQ (count, 3);
    EXPECT_EQ (lastDone, lastTotal);
    EXPECT_EQ (t.extractedBytes, lastTotal);

    // Raw 16-bit stereo of 1001 bytes: a WAV header and the 1000 bytes of whole frames.
    const auto pcm = load (t.clips[2].file);
    EXPECT_EQ (t.clips[2].file.getParentDirectory(), out);
    EXPECT_TRUE (t.clips[2].file.getFileName().startsWith ("Embedded PCM_"));
    EXPECT_TRUE (t.clips[2].file.hasFileExtension ("wav"));
    // A stereo 16-bit frame takes 4 bytes, so 1001 bytes hold 250 whole frames and the odd last
    // byte is dropped. The header's sizes must count the 1000 bytes written, not the 1001 in the
    // stream.
    ASSERT_EQ (pcm.getSize(), 44u + 1000u);
    const auto* h = static_cast<const char*> (pcm.getData());
    EXPECT_EQ (juce::String::fromUTF8 (h, 4), "RIFF");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (h + 4), 36u + 1000u);
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (h + 22), 2);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (h + 24), 48000u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (h + 28), 48000u * 4);
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (h + 32), 4);
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (h + 34), 16);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (h + 40), 1000u);
    EXPECT_EQ (juce::MemoryBlock (h + 44, 1000), staircase (250, 2, 16));

    // A WAVE container is copied as it is; it reads back as 24-bit mono.
    const auto wave = load (t.clips[4].file);
    // 4800 mono frames of 3 bytes, 14400 in all, behind a 44-byte header.
    ASSERT_EQ (wave.getSize(), 44u + 4800u * 3u);
    EXPECT_EQ (juce::MemoryBlock (static_cast<const char*> (wave.getData()) + 44, 4800 * 3), staircase (4800, 1, 24));

    // A FORM container keeps its bytes and gets ".aif".
    EXPECT_TRUE (t.clips[5].file.hasFileExtension ("aif"));
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (load (t.clips[5].file).getData()), 4), "FORM");

    // Run again: the files are there at their sizes, nothing is written.
    const auto modified = t.clips[2].file.getLastModificationTime();
    EXPECT_EQ (resolveMedia (t, {}, out, true, {}), 3);
    // Counts the bytes of the latest call only, so a run that finds its files in place reports 0
    // rather than the earlier sum.
    EXPECT_EQ (t.extractedBytes, 0);
    EXPECT_EQ (t.clips[2].file.getLastModificationTime(), modified);
}

TEST (MediaLookupTest, EmbeddedAafMediaThatCannotBeWritten)
{
    Scratch s;
    auto t = readAaf (data ("aaf/main.aaf"));
    // The clip's description is changed, not the file, so the stream itself still reads well and
    // only the sample size stands in the way.
    t.clips[2].embeddedBits = 4;
    t.clips[2].name = "Four bits";
    t.clips[4].embeddedStream = t.clips[2].embeddedStream;      // raw data described as AIFC
    t.clips[4].embeddedKind = "aifc";
    // Of the three clips with embedded media only clip 5 is left to succeed.
    EXPECT_EQ (resolveMedia (t, {}, s / "out", true, {}), 1);
    EXPECT_TRUE (t.warnings.contains ("Couldn't extract Four bits: embedded media with 4-bit samples"));
    EXPECT_EQ (t.clips[4].file, juce::File());      // the same stream as clip 2: handled once
}

TEST (MediaLookupTest, CopiesEmbeddedOmfMediaOutOfItsRanges)
{
    Scratch s;
    auto t = readOmf (data ("omf/main.omf"));
    ASSERT_TRUE (t.error.isEmpty());
    const auto out = s / "Imported Media";

    // Stopped during the copy: -1, nothing left behind, no warning.
    EXPECT_EQ (resolveMedia (t, {}, out, true, [] (juce::int64 done, juce::int64, const juce::String&) { return done == 0; }), -1);
    EXPECT_TRUE (t.warnings.isEmpty() || ! t.warnings[0].startsWith ("Couldn't copy"));
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 0);

    // Read afresh, so nothing from the stopped run carries over.
    t = readOmf (data ("omf/main.omf"));
    resolveMedia (t, {}, out, true, {});
    const auto& wave = t.clips[1];
    // The offset of the first range is part of the name, which keeps clips of the same name but
    // different media from sharing a file.
    EXPECT_EQ (wave.file.getFileName(), "Dialog B_" + juce::String (wave.embeddedSegments.front().offset) + ".wav");
    EXPECT_EQ (load (wave.file), omfWave());
    EXPECT_TRUE (t.clips[4].file.hasFileExtension ("aif"));

    // A range that runs past the end of the OMF file copies nothing.
    auto broken = readOmf (data ("omf/main.omf"));
    // Makes the last range 2^40 bytes long, far past the end of the file. The cast comes first
    // because the shift would overflow an int.
    broken.clips[1].embeddedSegments.back().length = (juce::int64) 1 << 40;
    broken.clips[1].embeddedSegments.front().offset += 1;
    resolveMedia (broken, {}, s / "other", true, {});
    EXPECT_EQ (broken.clips[1].file, juce::File());
    EXPECT_TRUE (broken.warnings.contains ("Couldn't copy the embedded media of Dialog B out of the OMF"));
}

TEST (MediaLookupTest, NamesFromTheFileStayInsideTheFolder)
{
    // A "~" at the start makes JUCE take the name for a home folder.
    for (auto* hostile : { "../../escape", "/etc/passwd", "..", ".hidden", "a\\..\\b", "", "   ", "C:\\Windows\\x",
                           "~root", "~/x", " ~.~ ~", "~" })
    {
        // Empty and blank names are in the list too: they must come back as something usable.
        const auto name = safeFileName (hostile, "Embedded");
        EXPECT_FALSE (name.containsAnyOf ("/\\")) << hostile;
        EXPECT_FALSE (name.startsWith (".") || name.startsWith ("~")) << hostile;
        EXPECT_TRUE (name.isNotEmpty()) << hostile;
        const auto folder = juce::File ("/tmp/extract");
        // getChildFile follows "..", absolute paths and a leading "~", so a name that kept one of
        // these could give a file with another parent. Only the path is worked out here; the
        // folder need not exist.
        EXPECT_EQ (folder.getChildFile (name + "_1.wav").getParentDirectory(), folder) << hostile;
    }

    Scratch s;
    auto t = readOmf (data ("omf/main.omf"));
    // The same rule through the whole path: a clip name taken from the file ends up in the name of
    // the written media.
    t.clips[1].name = "../../../outside";
    resolveMedia (t, {}, s / "out", true, {});
    EXPECT_EQ (t.clips[1].file.getParentDirectory(), s / "out");
    EXPECT_FALSE ((s / "outside_0.wav").exists());
}

TEST (MediaLookupTest, AnEditorsReelLinkedAndEmbeddedGivesTheSameMedia)
{
    // One reel exported twice: its sound linked to WAV files by URLs of the
    // editor's machine, found again by name beside the AAF, and embedded as
    // raw PCM that is written out as WAV. The written files must be the
    // linked files byte for byte, and the clips must be the same clips.
    auto linked = readAaf (data ("linked.aaf"));
    auto embedded = readAaf (data ("embedded.aaf"));
    ASSERT_TRUE (linked.error.isEmpty()) << linked.error;
    ASSERT_TRUE (embedded.error.isEmpty()) << embedded.error;
    ASSERT_EQ (linked.clips.size(), 3u);
    ASSERT_EQ (embedded.clips.size(), 3u);

    // Paths with a volume and with a drive letter; the part after the last slash is what names the
    // file beside the AAF.
    const char* const paths[] = { "/Volumes/Sound Roll 3/DX take 1.wav", "D:/Sound/Roll3/DX take 2.wav",
                                  "/Volumes/Effects/FX door.wav" };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE ("clip " + std::to_string (i));
        const auto& l = linked.clips[i];
        const auto& e = embedded.clips[i];
        EXPECT_EQ (l.sourceFile, paths[i]);
        // A negative stream number means the clip has no embedded stream.
        EXPECT_LT (l.embeddedStream, 0);
        EXPECT_TRUE (e.sourceFile.isEmpty());
        EXPECT_GE (e.embeddedStream, 0);
        EXPECT_EQ (e.embeddedKind, "pcm");
        EXPECT_EQ (e.embeddedChannels, 1);
        EXPECT_EQ (e.embeddedBits, 16);
        EXPECT_EQ (l.name, e.name);
        EXPECT_EQ (l.reel, e.reel);
        EXPECT_EQ (l.track, e.track);
        const std::pair<double, double> times[] { { l.start, e.start }, { l.end, e.end }, { l.sourceIn, e.sourceIn },
                                                  { l.fadeIn, e.fadeIn }, { l.fadeOut, e.fadeOut }, { l.gainDb, e.gainDb } };
        // Compared without tolerance: both files describe the same edit, so the reader must arrive
        // at identical values.
        for (const auto& [a, b] : times)
            EXPECT_EQ (a, b);
    }

    // With no search folders given, the folder of the AAF itself is the only place left to look.
    EXPECT_EQ (resolveMedia (linked, {}, {}, true, {}), 3);
    Scratch s;
    EXPECT_EQ (resolveMedia (embedded, {}, s / "Embedded media", true, {}), 3);
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE ("clip " + std::to_string (i));
        EXPECT_EQ (linked.clips[i].file.getParentDirectory(), juce::File (TOLVA_INTERCHANGE_TEST_DATA));
        EXPECT_EQ (linked.clips[i].file.getFileName(), juce::String (paths[i]).fromLastOccurrenceOf ("/", false, false));
        EXPECT_EQ (embedded.clips[i].file.getParentDirectory(), s / "Embedded media");
        // Equal down to the header, so this also needs the linked WAV files to have the plain
        // 44-byte header that the extraction writes. A test file with further chunks would fail
        // here though its samples matched.
        EXPECT_TRUE (load (embedded.clips[i].file) == load (linked.clips[i].file));
    }
}

TEST (MediaLookupTest, AnEditorsOmfLinkedAndConsolidatedPlaysTheSameSamples)
{
    // The same reel exported as OMF three times: its sound linked to the WAV
    // files beside it by paths of the editor's machine, and consolidated into
    // the file (of each take only what the cut uses and a handle either side)
    // as whole WAV files and as whole AIFC files (big-endian samples). The
    // clips must be the same, and each clip must play the same samples from
    // the written-out file as from the linked take.
    struct Consolidated { const char* file; const char* extension; };
    const Consolidated kinds[] { { "embedded.omf", ".wav" }, { "embedded_aifc.omf", ".aif" } };
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.file);
        auto linked = readOmf (data ("linked.omf"));
        auto embedded = readOmf (data (kind.file));
        // Title, rate, start, tracks and cuts don't depend on how the sound is stored, so one set
        // of expectations serves both timelines.
        for (const auto* t : { &linked, &embedded })
        {
            ASSERT_TRUE (t->error.isEmpty()) << t->error;
            EXPECT_EQ (t->title, "Reel 1");
            EXPECT_EQ (t->fps, 25.0);
            EXPECT_EQ (t->start, 3600.0);
            EXPECT_EQ (t->trackNames, juce::StringArray ({ "DX", "FX" }));
            ASSERT_EQ (t->cuts.size(), 5u);
            const std::pair<double, const char*> cuts[] { { 3600, "Shot A" }, { 3602, "Shot B" }, { 3603, "Shot C" },
                                                          { 3605, "Black" }, { 3606, "Shot D" } };
            for (size_t i = 0; i < 5; ++i)
            {
                EXPECT_NEAR (t->cuts[i].time, cuts[i].first, 1e-9);
                EXPECT_EQ (t->cuts[i].name, cuts[i].second);
            }
        }
        ASSERT_EQ (linked.clips.size(), 3u);
        ASSERT_EQ (embedded.clips.size(), 3u);

        struct Expected
        {
            const char* name;
            const char* path;
            int track;
            double start, end, sourceIn, fadeIn, fadeOut;
            float gainDb;
        };
        // The first two clips overlap from 3604.52 to 3605: those 0.48 seconds, 12 frames at 25
        // fps, are the fade out of one and the fade in of the other.
        const Expected expected[] {
            { "DX take 1", "DX take 1.wav", 0, 3602, 3605, 1.0, 0, 0.48, 0 },
            { "DX take 2", "D:\\Sound\\Roll3\\DX take 2.wav", 0, 3604.52, 3606, 5.0, 0.48, 0, 0 },
            { "FX door", "/Volumes/Effects/FX door.wav", 1, 3601, 3603, 0.0, 0, 0, -6.0f },
        };
        // In seconds: 5 frames at 25 fps, or 9600 samples at 48 kHz.
        constexpr double handle = 0.2;
        for (size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE ("clip " + std::to_string (i));
            const auto& e = expected[i];
            for (const auto* c : { &linked.clips[i], &embedded.clips[i] })
            {
                EXPECT_EQ (c->name, e.name);
                EXPECT_EQ (c->reel, juce::String (e.name) + ".wav");
                EXPECT_EQ (c->track, e.track);
                EXPECT_NEAR (c->start, e.start, 1e-9);
                EXPECT_NEAR (c->end, e.end, 1e-9);
                EXPECT_NEAR (c->fadeIn, e.fadeIn, 1e-9);
                EXPECT_NEAR (c->fadeOut, e.fadeOut, 1e-9);
                EXPECT_NEAR (c->gainDb, e.gainDb, 0.01);
            }
            EXPECT_EQ (linked.clips[i].sourceFile, e.path);
            EXPECT_TRUE (linked.clips[i].embeddedSegments.empty());
            EXPECT_NEAR (linked.clips[i].sourceIn, e.sourceIn, 1e-9);
            // Consolidated: the take starts one handle before the clip, or at its own start.
            EXPECT_TRUE (embedded.clips[i].sourceFile.isEmpty());
            EXPECT_EQ (embedded.clips[i].embeddedSegments.size(), 1u);
            EXPECT_EQ (embedded.clips[i].embeddedExtension, kind.extension);
            // DX take 1 starts 1.0 into its take and so 0.2 into the consolidated part; FX door
            // starts at 0 and has no sound before it to keep.
            EXPECT_NEAR (embedded.clips[i].sourceIn, std::min (e.sourceIn, handle), 1e-9);
        }

        Scratch s;
        EXPECT_EQ (resolveMedia (linked, {}, {}, true, {}), 3);
        EXPECT_EQ (resolveMedia (embedded, {}, s / "OMF media", true, {}), 3);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        for (size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE ("clip " + std::to_string (i));
            const auto& l = linked.clips[i];
            const auto& c = embedded.clips[i];
            EXPECT_EQ (l.file, juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile (juce::String (expected[i].name) + ".wav"));
            EXPECT_EQ (c.file.getParentDirectory(), s / "OMF media");
            EXPECT_EQ (c.file.getFileExtension(), kind.extension);
            std::unique_ptr<juce::AudioFormatReader> take (formats.createReaderFor (l.file));
            std::unique_ptr<juce::AudioFormatReader> part (formats.createReaderFor (c.file));
            // createReaderFor gives null when no registered format can read the file, so stop
            // before using either reader.
            ASSERT_NE (take, nullptr);
            ASSERT_NE (part, nullptr);
            EXPECT_EQ (part->getFormatName(), kind.extension == juce::String (".aif") ? "AIFF file" : "WAV file");
            EXPECT_EQ (part->sampleRate, 48000.0);
            EXPECT_EQ (part->numChannels, 1u);
            EXPECT_EQ (part->bitsPerSample, 16u);
            // A handle after the clip too (the takes all reach that far).
            EXPECT_EQ (part->lengthInSamples, juce::roundToInt ((c.sourceIn + c.end - c.start + handle) * 48000));

            const int n = juce::roundToInt ((l.end - l.start) * 48000);
            juce::AudioBuffer<float> a (1, n), b (1, n);
            // The same stretch of sound sits at different places: DX take 1 is read from sample
            // 48000 of the take and from sample 9600 of the part.
            take->read (&a, 0, n, juce::roundToInt (l.sourceIn * 48000), true, false);
            part->read (&b, 0, n, juce::roundToInt (c.sourceIn * 48000), true, false);
            // Without this, two silent buffers would pass the comparison below.
            EXPECT_GT (a.getMagnitude (0, 0, n), 0.3f);
            // Subtracts the take from the part. Both hold 16-bit samples that turn into the same
            // floats whatever their byte order, so the difference must be exactly zero.
            b.addFrom (0, 0, a, 0, 0, n, -1.0f);
            EXPECT_EQ (b.getMagnitude (0, 0, n), 0.0f);
        }
    }
}
