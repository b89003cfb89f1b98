/*
 * Runs readOmf on stored sample files and on containers built here, then compares the returned
 * Timeline field by field. Two sample files must give one and the same mix, so both tests go
 * through expectMainFile. Files that can't be read must give an exact error text and no clips.
 * BentoWriter builds containers whose lists repeat an object, where the error or the clip count is
 * what matters. The last test skips the reader and queries a Bento directly.
 */
#include "interchange/OmfReader.h"
#include "interchange/Bento.h"

#include <gtest/gtest.h>

#include <map>

using namespace Interchange;

namespace
{
    // Builds a path without checking that it exists; the none.omf case relies on that to reach
    // Bento::openFailed.
    juce::File omfFile (const char* name)
    {
        return juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile ("omf").getChildFile (name);
    }

    /** A Bento container written value by value: each property name gets an
        object of its own (from 1000 up) that holds it, values are big-endian
        as the header's byte order says, and the table of contents lists one
        segment per value. Enough for files no exporter would write. */
    class BentoWriter
    {
    public:
        // The first use of a name allocates its id and stores its text, later uses share that id.
        // The size is taken before the name is inserted, so the first name gets 1000 and the
        // second 1001. Object ids passed in must stay below 1000, or they would collide with
        // these.
        void put (juce::uint32 object, const char* name, const juce::MemoryBlock& value)
        {
            auto id = names.find (name);
            if (id == names.end())
            {
                id = names.emplace (name, 1000 + (juce::uint32) names.size()).first;
                // The name is stored with its terminating zero, unlike the values made by text().
                putValue (id->second, 24, juce::MemoryBlock (name, strlen (name) + 1));
            }
            putValue (object, id->second, value);
        }

        static juce::MemoryBlock text (const char* s)      { return { s, strlen (s) }; }

        // A 16-bit count comes first, then 32 bits per id: { 2, 2 } becomes 00 02, 00 00 00 02, 00
        // 00 00 02. The count field limits a list to 65535 entries.
        static juce::MemoryBlock refs (const std::vector<juce::uint32>& ids)
        {
            juce::MemoryOutputStream out;
            out.writeShortBigEndian ((short) ids.size());
            for (auto id : ids)
                out.writeIntBigEndian ((int) id);
            return out.getMemoryBlock();
        }

        static juce::MemoryBlock number (juce::uint32 n)
        {
            juce::MemoryOutputStream out;
            out.writeIntBigEndian ((int) n);
            return out.getMemoryBlock();
        }

        // Lays the file out as values, table of contents, then a 24-byte ending: 8 bytes of magic,
        // 8 zero bytes, and the table's offset and size. The values must come first, because
        // putValue records their positions as offsets from the start of the file. The caller
        // deletes the returned temporary file.
        juce::File write() const
        {
            juce::MemoryOutputStream out;
            out.write (data.getData(), data.getDataSize());
            const auto tocOffset = (int) out.getPosition();
            out.write (toc.getData(), toc.getDataSize());
            static const juce::uint8 magic[] = { 0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xD7 };
            out.write (magic, 8);
            out.writeRepeatedByte (0, 8);
            // writeInt is little-endian, so the ending and the table are little-endian while the
            // values they point to are big-endian.
            out.writeInt (tocOffset);
            out.writeInt ((int) toc.getDataSize());
            auto file = juce::File::createTempFile (".omf");
            file.replaceWithData (out.getData(), out.getDataSize());
            return file;
        }

    private:
        std::map<std::string, juce::uint32> names;
        juce::MemoryOutputStream data, toc;

        // Appends one 22-byte table entry (1 + 4 + 4 + 4 + 1 + 4 + 4) and then the value itself.
        // The position has to be read before data.write moves it, or the entry would point to the
        // end of its value.
        void putValue (juce::uint32 object, juce::uint32 property, const juce::MemoryBlock& value)
        {
            toc.writeByte (1);
            toc.writeInt ((int) object);
            toc.writeInt ((int) property);
            toc.writeInt (0);
            toc.writeByte (5);
            toc.writeInt ((int) data.getPosition());
            toc.writeInt ((int) value.getSize());
            data.write (value.getData(), value.getSize());
        }
    };

    // Times are in seconds. The last two members default to what a clip without embedded media
    // must have, so such rows leave them out.
    struct ExpectedClip
    {
        const char* name;
        const char* reel;
        const char* sourceFile;
        int track;
        double start, end, sourceIn, fadeIn, fadeOut;
        float gainDb;
        size_t segments = 0;
        const char* extension = "";
    };

    // Returns void because the ASSERT macros need that. A failed ASSERT leaves only this function,
    // not the calling test.
    void expectMainFile (const Timeline& t)
    {
        ASSERT_TRUE (t.error.isEmpty()) << t.error;
        EXPECT_EQ (t.format, "OMF");
        EXPECT_EQ (t.title, "OMF mix");
        EXPECT_TRUE (t.fpsFromFile);
        EXPECT_EQ (t.fps, 30000.0 / 1001.0);
        EXPECT_TRUE (t.dropFrame);
        // A drop-frame hour has 108000 - 54 * 2 = 107892 frames, so this start is 3599.9964 s and
        // not 3600.
        const double s = 107892.0 * 1001.0 / 30000.0;      // 01:00:00;00
        EXPECT_NEAR (t.start, s, 1e-9);
        EXPECT_EQ (t.trackCount, 2);
        EXPECT_EQ (t.trackNames, juce::StringArray ({ "Dialog", "A2" }));

        // One sample at 48 kHz; 1500 of them are 0.03125 s.
        const double u = 1.0 / 48000.0;
        // Rows are grouped by track and run by start time within a track, the order the reader
        // must return. Dialog A ends at s + 2 and Dialog B starts at s + 1.95, so they overlap by
        // 0.05 s, which is also the fade-out of the one and the fade-in of the other. The gains
        // are linear 0.5 (-6.0206 dB) and 0.25 (-12.0412 dB).
        const ExpectedClip expected[] = {
            // Origin -48000: the dialog track's position 0 lies 1 s past the start.
            { "Dialog A", "dialog_a.wav", "C:/Media/a b.wav", 0, s + 1, s + 2, 0.1, 0, 0.05, 0 },
            { "Dialog B", "embedded_b", "", 0, s + 1.95, s + 2.45, 0, 0.05, 0, -6.0206f, 2, ".wav" },
            // Through a nested scope's reference to its other slot.
            { "Dialog A", "dialog_a.wav", "C:/Media/a b.wav", 0, s + 3.05, s + 3.15, 2.0, 0, 0, 0 },
            // Through a selector, a master's two-clip sequence and a file mob's origin.
            { "Take", "take_1", "Take 1", 0, s + 3.15, s + 3.25, 0.95, 0, 0, 0 },
            { "fx.aif", "fx.aif", "", 1, s, s + 1500 * u, 0, 0, 0, -12.0412f, 1, ".aif" },
            { "Dialog A", "dialog_a.wav", "C:/Media/a b.wav", 1, s + 1500 * u, s + 2500 * u, 0, 0, 0, 0 },
            { "Dialog A", "dialog_a.wav", "C:/Media/a b.wav", 1, s + 2500 * u, s + 3500 * u, 0, 0, 0, 0 },
            // A clip of the nested composition, followed to its media.
            { "Dialog A", "dialog_a.wav", "C:/Media/a b.wav", 1, s + 3500 * u, s + 1 + 3500 * u, 0, 0, 0, 0 },
        };

        // Stops here on a wrong count, since the loop indexes both lists and the end of the
        // function uses clip 1.
        ASSERT_EQ (t.clips.size(), std::size (expected));
        for (size_t i = 0; i < std::size (expected); ++i)
        {
            SCOPED_TRACE ("clip " + std::to_string (i));
            const auto& c = t.clips[i];
            const auto& e = expected[i];
            EXPECT_EQ (c.name, e.name);
            EXPECT_EQ (c.reel, e.reel);
            EXPECT_EQ (c.sourceFile, e.sourceFile);
            EXPECT_EQ (c.track, e.track);
            EXPECT_NEAR (c.start, e.start, 1e-9);
            EXPECT_NEAR (c.end, e.end, 1e-9);
            EXPECT_NEAR (c.sourceIn, e.sourceIn, 1e-9);
            EXPECT_NEAR (c.fadeIn, e.fadeIn, 1e-9);
            EXPECT_NEAR (c.fadeOut, e.fadeOut, 1e-9);
            // Wider tolerance than for the times, as the expected gains are rounded to four
            // decimals.
            EXPECT_NEAR (c.gainDb, e.gainDb, 1e-3);
            EXPECT_FALSE (c.sourceIsTimecode);
            EXPECT_EQ (c.embeddedSegments.size(), e.segments);
            EXPECT_EQ (c.embeddedExtension, e.extension);
            EXPECT_EQ (c.embeddedStream, -1);
        }

        ASSERT_EQ (t.cuts.size(), 4u);
        const std::pair<double, const char*> cuts[] = { { 0, "Black" }, { 1, "Shot X" }, { 3, "Black" }, { 4, "Shot Y file" } };
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR (t.cuts[i].time, s + cuts[i].first, 1e-9);
            EXPECT_EQ (t.cuts[i].name, cuts[i].second);
        }
        EXPECT_EQ (t.warnings, juce::StringArray ("Volume automation in the OMF isn't imported (constant clip gain is)."));

        // The embedded WAVE lies in two separate ranges of the file that together are one RIFF file.
        juce::MemoryBlock file;
        t.file.loadFileAsData (file);
        // Clip 1 is Dialog B, the row that expects two segments.
        const auto& ranges = t.clips[1].embeddedSegments;
        juce::MemoryBlock joined;
        for (const auto& r : ranges)
        {
            // Checked before the copy, because append would otherwise read beyond the loaded
            // block.
            ASSERT_LE (r.offset + r.length, (juce::int64) file.getSize());
            joined.append (static_cast<const char*> (file.getData()) + r.offset, (size_t) r.length);
        }
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (joined.getData()), 4), "RIFF");
        // A RIFF size field leaves out the first eight bytes: a file of 1044 bytes stores 1036.
        // Equality shows that the joined ranges hold neither too little nor too much.
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (joined.getData()) + 4) + 8, joined.getSize());
    }
}

TEST (OmfReaderTest, ReadsTheMix)
{
    expectMainFile (readOmf (omfFile ("main.omf")));
}

TEST (OmfReaderTest, LittleEndianValuesUnderABigEndianLabel)
{
    expectMainFile (readOmf (omfFile ("main_le.omfi")));
}

TEST (OmfReaderTest, RefusalsAndDamagedFiles)
{
    struct Case { const char* file; juce::String error; };
    const Case cases[] = {
        { "omf1.omf", "This is OMF 1.0, which isn't supported: export OMF 2.0 or AAF." },
        { "no_header.omf", "This OMF has no header object." },
        { "no_composition.omf", "This OMF has no composition (sequence) in it." },
        { "damaged_truncated.omf", Bento::noLabel },
        { "damaged_toc_short.omf", Bento::misplacedToc },
        { "damaged_opcode16.omf", Bento::badToc },
        { "damaged_loop.omf", omfTooTangled },
        { "none.omf", Bento::openFailed },
    };
    for (const auto& c : cases)
    {
        const auto t = readOmf (omfFile (c.file));
        EXPECT_EQ (t.error, c.error) << c.file;
        // A refused file must not hand over clips read before the error was found.
        EXPECT_TRUE (t.clips.empty()) << c.file;
    }

    // This text is one byte shorter than the 24-byte ending that BentoWriter::write produces and
    // expects another error than the longer text below, which has room for an ending but no label.
    const auto tiny = juce::File::createTempFile (".omf");
    tiny.replaceWithText ("23 bytes, no label here");
    EXPECT_EQ (readOmf (tiny).error, Bento::notOmf);
    tiny.replaceWithText ("RIFF....WAVEfmt a wave file is no OMF file at all");
    EXPECT_EQ (readOmf (tiny).error, Bento::noLabel);
    tiny.deleteFile();
}

// Lists that repeat one object thousands of times: each entry costs the
// reader's walk a step, so such a file is refused as tangled at once instead of
// being read again for every repetition (which took hours). The same objects
// listed a few times are a composition like any other.
TEST (OmfReaderTest, RepeatedReferencesAreRefusedAsTangled)
{
    // mobs, slots and components say how often one and the same object is listed, not how many
    // objects there are.
    struct Case { const char* what; size_t mobs, slots, components; juce::String error; size_t clips; };
    // The second row would mean 4000 * 4000 * 4000, or 64 billion, clip visits. In the last row
    // the six clips are two slot entries times three components; listing the same composition
    // again in the header adds none.
    const Case cases[] = {
        { "one composition listed by the header 8000 times, with 8000 slots", 8000, 8000, 1, omfTooTangled, 0 },
        { "4000 times each: mobs, slots and clips", 4000, 4000, 4000, omfTooTangled, 0 },
        { "a composition of one track of three clips", 1, 1, 3, "", 3 },
        { "the composition listed twice, its slot twice", 2, 2, 3, "", 6 },
    };
    for (const auto& c : cases)
    {
        // Each case starts with a new writer. The objects form a chain: header 1 lists composition
        // 2, which lists slot 3, whose segment is sequence 4, which lists clip 6; object 5 is the
        // sequence's data kind.
        BentoWriter w;
        w.put (1, "OMFI:OOBJ:ObjClass", BentoWriter::text ("HEAD"));
        w.put (1, "OMFI:HEAD:ByteOrder", BentoWriter::text ("MM"));
        // The length is given because the second byte is zero, which would end a C string.
        w.put (1, "OMFI:HEAD:Version", juce::MemoryBlock ("\x02\x00", 2));
        w.put (1, "OMFI:HEAD:Mobs", BentoWriter::refs (std::vector<juce::uint32> (c.mobs, 2)));
        w.put (2, "OMFI:OOBJ:ObjClass", BentoWriter::text ("CMOB"));
        w.put (2, "OMFI:MOBJ:MobID", BentoWriter::text ("composition1"));
        w.put (2, "OMFI:MOBJ:Slots", BentoWriter::refs (std::vector<juce::uint32> (c.slots, 3)));
        w.put (3, "OMFI:OOBJ:ObjClass", BentoWriter::text ("MSLT"));
        w.put (3, "OMFI:MSLT:Segment", BentoWriter::number (4));
        w.put (4, "OMFI:OOBJ:ObjClass", BentoWriter::text ("SEQU"));
        w.put (4, "OMFI:CPNT:DataKind", BentoWriter::number (5));
        w.put (4, "OMFI:SEQU:Components", BentoWriter::refs (std::vector<juce::uint32> (c.components, 6)));
        w.put (5, "OMFI:OOBJ:ObjClass", BentoWriter::text ("DDEF"));
        w.put (5, "OMFI:DDEF:DataKindID", BentoWriter::text ("omfi:data:Sound"));
        w.put (6, "OMFI:OOBJ:ObjClass", BentoWriter::text ("SCLP"));
        w.put (6, "OMFI:CPNT:Length", BentoWriter::number (100));
        // No mob in this container has this id, and the clips must be counted all the same.
        w.put (6, "OMFI:SCLP:SourceID", BentoWriter::text ("sourcemob001"));

        const auto file = w.write();
        const auto t = readOmf (file);
        EXPECT_EQ (t.error, c.error) << c.what;
        EXPECT_EQ (t.clips.size(), c.clips) << c.what;
        // The checks above are EXPECTs, which don't return, so the file is deleted even after a
        // mismatch.
        file.deleteFile();
    }
}

TEST (OmfReaderTest, BentoValuesAndTexts)
{
    Bento b;
    // open returns an empty text on success.
    ASSERT_EQ (b.open (omfFile ("main.omf")), "");
    // Using Bento directly, the caller sets the byte order before reading numbers.
    b.bigEndian = true;
    EXPECT_EQ (b.objClass (1), "HEAD");
    EXPECT_EQ (b.objClass (999999), "");
    // The value is the text "MM", two bytes of 0x4D, which read the same in either byte order.
    EXPECT_EQ (b.number (1, "OMFI:HEAD:ByteOrder", -1), 0x4D4D);
    EXPECT_EQ (b.rational (1, "OMFI:HEAD:ByteOrder", 7.5), 7.5);     // too short for a rational
    // An absent property gives the caller's fallback, like the value above that is too short.
    EXPECT_EQ (b.position (1, "OMFI:NoSuchProperty", 42), 42);
    EXPECT_FALSE (b.references (1, "OMFI:HEAD:Mobs").empty());
}
