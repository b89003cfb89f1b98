#include "interchange/OmfReader.h"
#include "interchange/Bento.h"

#include <gtest/gtest.h>

using namespace Interchange;

namespace
{
    juce::File omfFile (const char* name)
    {
        return juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile ("omf").getChildFile (name);
    }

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

    void expectMainFile (const Timeline& t)
    {
        ASSERT_TRUE (t.error.isEmpty()) << t.error;
        EXPECT_EQ (t.format, "OMF");
        EXPECT_EQ (t.title, "OMF mix");
        EXPECT_TRUE (t.fpsFromFile);
        EXPECT_EQ (t.fps, 30000.0 / 1001.0);
        EXPECT_TRUE (t.dropFrame);
        const double s = 107892.0 * 1001.0 / 30000.0;      // 01:00:00;00
        EXPECT_NEAR (t.start, s, 1e-9);
        EXPECT_EQ (t.trackCount, 2);
        EXPECT_EQ (t.trackNames, juce::StringArray ({ "Dialog", "A2" }));

        const double u = 1.0 / 48000.0;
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
        const auto& ranges = t.clips[1].embeddedSegments;
        juce::MemoryBlock joined;
        for (const auto& r : ranges)
        {
            ASSERT_LE (r.offset + r.length, (juce::int64) file.getSize());
            joined.append (static_cast<const char*> (file.getData()) + r.offset, (size_t) r.length);
        }
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (joined.getData()), 4), "RIFF");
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
        EXPECT_TRUE (t.clips.empty()) << c.file;
    }

    const auto tiny = juce::File::createTempFile (".omf");
    tiny.replaceWithText ("23 bytes, no label here");
    EXPECT_EQ (readOmf (tiny).error, Bento::notOmf);
    tiny.replaceWithText ("RIFF....WAVEfmt a wave file is no OMF file at all");
    EXPECT_EQ (readOmf (tiny).error, Bento::noLabel);
    tiny.deleteFile();
}

TEST (OmfReaderTest, BentoValuesAndTexts)
{
    Bento b;
    ASSERT_EQ (b.open (omfFile ("main.omf")), "");
    b.bigEndian = true;
    EXPECT_EQ (b.objClass (1), "HEAD");
    EXPECT_EQ (b.objClass (999999), "");
    EXPECT_EQ (b.number (1, "OMFI:HEAD:ByteOrder", -1), 0x4D4D);
    EXPECT_EQ (b.rational (1, "OMFI:HEAD:ByteOrder", 7.5), 7.5);     // too short for a rational
    EXPECT_EQ (b.position (1, "OMFI:NoSuchProperty", 42), 42);
    EXPECT_FALSE (b.references (1, "OMFI:HEAD:Mobs").empty());
}
