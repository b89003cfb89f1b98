/*
 * Reads AAF files from the test data folder with readAaf and checks the Timeline that comes back:
 * clips, picture cuts, timecode, track names and warnings. One helper holds the full expected mix,
 * and several tests hold different files to it, so a change to that mix must be made in each of
 * those files. Other tests open the compound file directly to prove that a file contains what the
 * reader is said to pass over, or give it damaged files and expect an error text with no clips.
 * The last one checks the URL and identifier conversions on their own.
 */
#include "interchange/AafReader.h"
#include "interchange/CompoundFile.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Interchange;

namespace
{
    juce::File aafFile (const char* name)
    {
        return juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile ("aaf").getChildFile (name);
    }

    // Times are in seconds. The kind, channels and bits come last with defaults so that linked
    // clips can leave them out; they are compared only when embedded is true.
    struct ExpectedClip
    {
        const char* name;
        const char* reel;
        const char* sourceFile;
        int track;
        double start, end, sourceIn, fadeIn, fadeOut;
        float gainDb;
        bool embedded;
        const char* kind = "";
        int channels = 0, bits = 16;
    };

    // ASSERT macros need a function returning void, and a failed one leaves only this helper, not
    // the test that called it.
    void expectMainFile (const Timeline& t)
    {
        ASSERT_TRUE (t.error.isEmpty()) << t.error;
        EXPECT_EQ (t.format, "AAF");
        EXPECT_EQ (t.title, "Reel 1 mix");
        EXPECT_TRUE (t.fpsFromFile);
        EXPECT_EQ (t.fps, 25.0);
        EXPECT_FALSE (t.dropFrame);
        EXPECT_EQ (t.start, 3600.0);
        EXPECT_EQ (t.trackCount, 2);
        EXPECT_EQ (t.trackNames, juce::StringArray ({ "Dialog", "A2" }));

        // One sample at 48 kHz, in seconds; the edit positions below are counted in these units.
        const double u = 1.0 / 48000.0;
        // Clip times are absolute, counted from the 3600 s start. The 4800-unit transition is 0.1
        // s, so Dialog B begins at 3603.9 while Dialog A runs to 3604, and the overlap is the
        // fade-out of one and the fade-in of the other. Gains are 20 log10 of the factor: 0.5
        // gives -6.0206 dB and 0.25 gives -12.0412 dB. A clip whose mob is absent keeps its place,
        // with empty names.
        const ExpectedClip expected[] = {
            // Origin -96000 puts the dialog track's position 0 at 2 s past the start.
            { "Dialog A", "dialog_a.wav", "/media/dialog a.wav", 0, 3602, 3604, 0.1, 0.01, 0.1, 0, false },
            // After a 4800-unit transition; through a master whose slot is a two-clip sequence.
            { "Dialog B", "dialog_b.wav", "D:/media/dialog_b.wav", 0, 3603.9, 3604.9, 100000 * u + 10000 * u, 0.1, 0, -6.0206f, false },
            { "Embedded PCM", "Embedded PCM", "", 0, 3605.9, 3606.4, 0, 0, 0.05, 0, true, "pcm", 2, 16 },
            { "", "", "", 0, 3606.4, 3606.5, 0, 0, 0, 0, false },               // its mob is not in the file
            { "Room tone", "room.wav", "", 0, 3606.6, 3606.7, 0, 0, 0, 0, true, "wave", 1, 24 },
            { "Effects", "fx.aif", "", 1, 3600, 3600 + 2000 * u, 0, 0, 0, -12.0412f, true, "aifc", 2, 16 },
            { "Both", "both.wav", "/media/both.wav", 1, 3600 + 2000 * u, 3600 + 3000 * u, 0, 0, 0, 0, false },
            { "Dialog A", "dialog_a.wav", "/media/dialog a.wav", 1, 3600 + 3000 * u, 3600 + 4000 * u, 2.0, 0, 0, -100, false },
            { "Dialog A", "dialog_a.wav", "/media/dialog a.wav", 1, 3600 + 4000 * u, 3600 + 5000 * u, 2.0, 0, 0, 0, false },
        };

        // This has to stop the helper on a mismatch, as the loop indexes t.clips by the expected
        // count.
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
            // The tolerance of 1e-9 s absorbs rounding in the sums but is far below one sample
            // (about 2e-5 s), so a clip that is off by a single sample fails.
            EXPECT_NEAR (c.start, e.start, 1e-9);
            EXPECT_NEAR (c.end, e.end, 1e-9);
            EXPECT_NEAR (c.sourceIn, e.sourceIn, 1e-9);
            EXPECT_NEAR (c.fadeIn, e.fadeIn, 1e-9);
            EXPECT_NEAR (c.fadeOut, e.fadeOut, 1e-9);
            EXPECT_NEAR (c.gainDb, e.gainDb, 1e-3);
            EXPECT_FALSE (c.sourceIsTimecode);
            // A negative stream means the clip has no embedded sound; which stream it is otherwise
            // is not checked.
            EXPECT_EQ (c.embeddedStream >= 0, e.embedded);
            if (e.embedded)
            {
                EXPECT_EQ (c.embeddedKind, e.kind);
                EXPECT_EQ (c.embeddedChannels, e.channels);
                EXPECT_EQ (c.embeddedBits, e.bits);
                EXPECT_EQ (c.embeddedRate, 48000.0);
            }
        }

        ASSERT_EQ (t.cuts.size(), 4u);
        // A cut has only a start time and lasts until the next one: Shot X runs from 3601 to 3603,
        // where Black returns.
        const std::pair<double, const char*> cuts[] = { { 3600, "Black" }, { 3601, "Shot X" }, { 3603, "Black" }, { 3604, "Shot Y source" } };
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR (t.cuts[i].time, cuts[i].first, 1e-9);
            EXPECT_EQ (t.cuts[i].name, cuts[i].second);
        }
        // The whole list is compared, so an additional warning fails the test too.
        EXPECT_EQ (t.warnings, juce::StringArray ("Volume automation in the AAF isn't imported (constant clip gain is)."));
    }
}

TEST (AafReaderTest, ReadsTheMix)
{
    expectMainFile (readAaf (aafFile ("main.aaf")));
}

TEST (AafReaderTest, SmallSectorsAndAHeaderFoundByName)
{
    // 512-byte sectors (version 3) and a root that names no header reference.
    expectMainFile (readAaf (aafFile ("main_512.aaf")));
}

TEST (AafReaderTest, TheMetaDictionaryBesideTheHeaderIsLeftUnread)
{
    // Files as editors write them define their own object model in a meta
    // dictionary beside the header: class and type definitions by the dozen,
    // in storages whose class ids and property ids are none of the ones the
    // reader walks. The files carry one, and reading them gives the timeline
    // the objects alone give.
    struct Case { const char* file; int minClasses, minTypes; };
    // The counts are lower limits. Two of the files lie outside the aaf folder, so the paths here
    // are relative to the test data folder and aafFile is not used.
    const Case cases[] = { { "aaf/main.aaf", 30, 30 }, { "aaf/main_512.aaf", 30, 30 }, { "aaf/choice.aaf", 15, 15 },
                           { "linked.aaf", 30, 30 }, { "embedded_aif.aaf", 20, 20 } };
    // The key is in stored byte order, as it is searched for in raw stream bytes: its first group,
    // 0d010101, becomes 01 01 01 0d.
    const auto sourceClip = auidFromText ("0d010101-0101-1100-060e-2b3402060101");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile (c.file);
        Cfb cfb;
        juce::String error;
        ASSERT_TRUE (cfb.open (file, error)) << error;
        // Entry 0 is the root storage, and findChild gives a negative number when there is no such
        // child.
        const auto meta = cfb.findChild (0, "MetaDictionary-1");
        ASSERT_GE (meta, 0);
        EXPECT_GE (cfb.findChild (0, "Header-2"), 0);

        auto count = [&] (const char* index)
        {
            // The index stream begins with its entry count as a little-endian 32-bit number. A
            // missing stream or one under four bytes gives -1, which fails the minimum instead of
            // reading past the data.
            const auto member = cfb.findChild (meta, index);
            const auto bytes = member < 0 ? juce::MemoryBlock() : cfb.readWhole (member);
            return bytes.getSize() < 4 ? -1 : (int) juce::ByteOrder::littleEndianInt (bytes.getData());
        };
        EXPECT_GE (count ("ClassDefinitions-3 index"), c.minClasses);
        EXPECT_GE (count ("TypeDefinitions-4 index"), c.minTypes);

        // Among the class definitions, SourceClip's, keyed by its class id.
        auto holds = [] (const juce::MemoryBlock& bytes, const juce::MemoryBlock& key)
        {
            const auto* b = static_cast<const char*> (bytes.getData());
            const auto* k = static_cast<const char*> (key.getData());
            return std::search (b, b + bytes.getSize(), k, k + key.getSize()) != b + bytes.getSize();
        };
        bool sourceClipDefined = false;
        // The opening brace in the prefix picks the storages of single definitions and leaves out
        // the index stream, whose name starts the same way. Once the class is found, the || keeps
        // further streams from being read.
        for (auto child : cfb.children (meta))
            if (cfb.entries[(size_t) child].name.startsWith ("ClassDefinitions-3{"))
                sourceClipDefined = sourceClipDefined || holds (cfb.readWhole (cfb.findChild (child, "properties")), sourceClip);
        EXPECT_TRUE (sourceClipDefined);

        const auto t = readAaf (file);
        EXPECT_TRUE (t.error.isEmpty()) << t.error;
        EXPECT_FALSE (t.clips.empty());
    }
    expectMainFile (readAaf (aafFile ("main.aaf")));
}

TEST (AafReaderTest, ChoosesTheCompositionThatIsTheEdit)
{
    const auto t = readAaf (aafFile ("choice.aaf"));
    ASSERT_TRUE (t.error.isEmpty()) << t.error;
    EXPECT_EQ (t.title, "Top");                 // the nested one has more tracks but is used by it
    EXPECT_EQ (t.fps, 30000.0 / 1001.0);        // FPS 30 on an edit rate of 48000
    EXPECT_TRUE (t.dropFrame);
    // 108000 frames are one hour at 30 frames a second, but 3603.6 s at 30000/1001, so the start
    // must be worked out with the exact rate.
    EXPECT_NEAR (t.start, 108000.0 / (30000.0 / 1001.0), 1e-9);
    EXPECT_EQ (t.trackNames, juce::StringArray ("A1"));
    ASSERT_EQ (t.clips.size(), 1u);
    EXPECT_EQ (t.clips[0].name, "Music");
    EXPECT_EQ (t.clips[0].sourceFile, "music.wav");
    EXPECT_NEAR (t.clips[0].start, t.start, 1e-9);

    const auto preferred = readAaf (aafFile ("choice_usage.aaf"));
    EXPECT_EQ (preferred.title, "Preferred");
    EXPECT_EQ (preferred.fps, 25.0);            // no timecode track: the defaults
    EXPECT_EQ (preferred.start, 0.0);
}

TEST (AafReaderTest, DamagedFilesGiveAnErrorText)
{
    struct Case { const char* file; const char* error; };
    const Case cases[] = {
        { "damaged_truncated.aaf", "Damaged file allocation table." },
        { "damaged_sector_loop.aaf", "This AAF has no content storage." },
        { "damaged_huge_count.aaf", "Damaged file allocation table." },
        { "no_such_file.aaf", "Can't open the file." },
    };
    for (const auto& c : cases)
    {
        const auto t = readAaf (aafFile (c.file));
        EXPECT_TRUE (t.error.isNotEmpty()) << c.file;
        // A null text would ask only for some error; each case listed here names its exact text.
        if (c.error != nullptr)
        {
            EXPECT_EQ (t.error, c.error) << c.file;
        }
        // A file that fails must not leave part of a timeline behind.
        EXPECT_TRUE (t.clips.empty()) << c.file;
    }

    const auto tmp = juce::File::createTempFile (".aaf");
    tmp.replaceWithText ("RIFF....WAVEfmt  not a compound file at all, but long enough to have a header ... ");
    // EXPECT rather than ASSERT, so that the temporary file is deleted even when the text differs.
    EXPECT_EQ (readAaf (tmp).error, "Not an AAF file (no compound file header).");
    tmp.deleteFile();
}

TEST (AafReaderTest, UrlsAndIdentifiers)
{
    // A drive path loses the slash before its letter, localhost counts as no host, and another
    // host becomes a //server path. The scheme is matched in either case, and both %20 and +
    // become spaces. Text that is no URL is only trimmed.
    EXPECT_EQ (urlToPath ("file:///C:/Media/a%20b.wav"), "C:/Media/a b.wav");
    EXPECT_EQ (urlToPath ("file://localhost/D:/x.wav"), "D:/x.wav");
    EXPECT_EQ (urlToPath ("file://server/share/x.wav"), "//server/share/x.wav");
    EXPECT_EQ (urlToPath ("FILE:///media/a+b.wav"), "/media/a b.wav");
    EXPECT_EQ (urlToPath ("  take 1.wav "), "take 1.wav");

    const auto id = auidFromText ("01030202-0200-0000-060e-2b3404010101");
    // The first three groups are stored little-endian and the other eight bytes as written:
    // 01030202 becomes 02 02 03 01, and 0200 becomes 00 02.
    const juce::uint8 stored[] = { 0x02, 0x02, 0x03, 0x01, 0x00, 0x02, 0x00, 0x00, 0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01 };
    EXPECT_EQ (id, juce::MemoryBlock (stored, sizeof (stored)));
}
