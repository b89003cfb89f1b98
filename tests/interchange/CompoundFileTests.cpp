/*
 * Damages copies of a small AAF in memory and checks how Cfb opens and reads them. Each test
 * patches bytes at fixed header, directory or sector table offsets, writes them to a temporary
 * file through Patched and compares the error text, the entries or the stream data. A patch counts
 * only from the next open, which writes the bytes out again. Some tests open the undamaged file
 * first, to learn entry ids and sectors that then tell them where to patch.
 */
#include "interchange/CompoundFile.h"

#include <gtest/gtest.h>

using namespace Interchange;

namespace
{
    // The 512-byte-sector AAF written by libgsf, patched byte by byte into the
    // damaged and edge forms the reader must cope with.
    struct Patched
    {
        juce::MemoryBlock bytes;
        juce::File file = juce::File::createTempFile (".cfb");

        Patched()
        {
            juce::File (TOLVA_INTERCHANGE_TEST_DATA).getChildFile ("aaf/main_512.aaf").loadFileAsData (bytes);
        }
        ~Patched() { file.deleteFile(); }

        juce::uint8* at (size_t offset)     { return static_cast<juce::uint8*> (bytes.getData()) + offset; }
        void put16 (size_t offset, juce::uint16 v)  { at (offset)[0] = (juce::uint8) v; at (offset)[1] = (juce::uint8) (v >> 8); }
        void put32 (size_t offset, juce::uint32 v)  { for (int i = 0; i < 4; ++i) at (offset)[i] = (juce::uint8) (v >> (8 * i)); }
        juce::uint32 get32 (size_t offset)          { return juce::ByteOrder::littleEndianInt (at (offset)); }
        // The header fills the first 512 bytes, so sector n starts at (n + 1) * 512. Entries take
        // 128 bytes, four to a sector: from entry 4 on, the result holds only while the
        // directory's sectors follow each other in the file.
        size_t entryOffset (int id)                 { return ((size_t) get32 (48) + 1) * 512 + 128 * (size_t) id; }

        // Returns the error text, which is empty when the file opened.
        juce::String open (Cfb& cfb)
        {
            file.replaceWithData (bytes.getData(), bytes.getSize());
            juce::String error;
            cfb.open (file, error);
            return error;
        }
    };

    int findEntry (const Cfb& cfb, const juce::String& name)
    {
        for (size_t i = 0; i < cfb.entries.size(); ++i)
            if (cfb.entries[i].name == name)
                return (int) i;
        return -1;
    }
}

TEST (CompoundFileTest, HeaderChecks)
{
    {
        Patched p;
        // One byte short of a whole header.
        p.bytes.setSize (511);
        Cfb cfb;
        EXPECT_EQ (p.open (cfb), Cfb::notCompound);
    }
    {
        Patched p;
        // The last of the eight signature bytes.
        p.at (7)[0] = 0;
        Cfb cfb;
        EXPECT_EQ (p.open (cfb), Cfb::notCompound);
    }
    for (juce::uint16 shift : { 6, 17 })
    {
        Patched p;
        p.put16 (30, shift);
        Cfb cfb;
        EXPECT_EQ (p.open (cfb), Cfb::badHeader) << shift;
    }
    // The limits themselves pass the header check. The data is still laid out for 512-byte
    // sectors, so opening may fail later with another error, and only badHeader is ruled out.
    for (juce::uint16 shift : { 7, 16 })
    {
        Patched p;
        p.put16 (30, shift);
        Cfb cfb;
        EXPECT_NE (p.open (cfb), Cfb::badHeader) << shift;
    }
    {
        Patched p;
        // The first entry of the header's list of sector table sectors, set to the mark for an
        // unused one.
        p.put32 (76, 0xFFFFFFFF);
        Cfb cfb;
        EXPECT_EQ (p.open (cfb), Cfb::badFat);
    }
    {
        Patched p;
        // Type 2 is a stream, while entry 0 must be the root, type 5.
        p.at (p.entryOffset (0) + 66)[0] = 2;
        Cfb cfb;
        EXPECT_EQ (p.open (cfb), Cfb::badDirectory);
    }
    {
        Patched p;
        Cfb cfb;
        EXPECT_EQ (p.open (cfb), "");
        EXPECT_EQ (cfb.entries[0].type, 5);
        EXPECT_EQ (cfb.entries[0].name, "Root Entry");
    }
}

TEST (CompoundFileTest, NamesSizesAndSiblings)
{
    Patched p;
    Cfb plain;
    ASSERT_EQ (p.open (plain), "");
    const int header = findEntry (plain, "Header-2");
    ASSERT_GT (header, 0);
    const auto headerProperties = plain.findChild (header, "properties");
    ASSERT_GT (headerProperties, 0);
    EXPECT_EQ (plain.findChild (header, "PROPERTIES"), headerProperties);
    EXPECT_EQ (plain.findChild (header, "nothing"), -1);

    // Name lengths 0, 1 and 64 (31 characters and no terminator read).
    p.put16 (p.entryOffset (header) + 64, 0);
    p.put16 (p.entryOffset (headerProperties) + 64, 64);
    // Fills all 32 characters of the name field, so no zero is left to end the name; the stated
    // length of 64 bytes counts the last one as terminator, which leaves 31.
    for (int i = 0; i < 32; ++i)
        p.put16 (p.entryOffset (headerProperties) + 2 * (size_t) i, (juce::uint16) ('a' + (i % 26)));
    // A version 3 file ignores the high half of a stream size.
    p.put32 (p.entryOffset (headerProperties) + 124, 0x12345678);
    // Siblings that loop back to the storage's first member.
    const auto first = plain.entries[(size_t) header].child;
    // Offsets 68 and 72 hold the left and right sibling. With both pointing back at the entry
    // itself, children must list it once and end.
    p.put32 (p.entryOffset ((int) first) + 68, first);
    p.put32 (p.entryOffset ((int) first) + 72, first);

    Cfb cfb;
    ASSERT_EQ (p.open (cfb), "");
    EXPECT_EQ (cfb.entries[(size_t) header].name, "");
    EXPECT_EQ (cfb.entries[(size_t) headerProperties].name.length(), 31);
    EXPECT_EQ (cfb.entries[(size_t) headerProperties].size, plain.entries[(size_t) headerProperties].size);
    const auto members = cfb.children (header);
    EXPECT_EQ (members, std::vector<int> { (int) first });
}

TEST (CompoundFileTest, ReadsStreamsInPartAndStopsWhenAsked)
{
    Patched p;
    Cfb cfb;
    ASSERT_EQ (p.open (cfb), "");

    // The biggest stream lives in regular sectors (an embedded WAVE file).
    int big = -1;
    for (size_t i = 1; i < cfb.entries.size(); ++i)
        if (cfb.entries[i].type == 2 && (big < 0 || cfb.entries[i].size > cfb.entries[(size_t) big].size))
            big = (int) i;
    ASSERT_GT (big, 0);
    // Streams under 4096 bytes are kept in the mini stream, where the sector table patch below
    // would not touch them.
    ASSERT_GE (cfb.entries[(size_t) big].size, 4096u);

    const auto whole = cfb.readWhole (big);
    EXPECT_EQ (whole.getSize(), cfb.entries[(size_t) big].size);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (whole.getData()), 4), "RIFF");

    juce::MemoryOutputStream part;
    // 1000 bytes end inside the second 512-byte sector, and a read cut short by its own limit
    // still succeeds.
    EXPECT_TRUE (cfb.readStream (big, part, 1000));
    EXPECT_EQ (part.getDataSize(), 1000u);
    EXPECT_EQ (memcmp (part.getData(), whole.getData(), 1000), 0);

    juce::MemoryOutputStream stopped;
    int calls = 0;
    EXPECT_FALSE (cfb.readStream (big, stopped, ~(juce::uint64) 0, [&calls] (juce::int64) { ++calls; return false; }));
    EXPECT_EQ (calls, 1);       // the stream is one run of sectors: stopped after it

    juce::MemoryOutputStream nothing;
    EXPECT_FALSE (cfb.readStream (-1, nothing));
    EXPECT_FALSE (cfb.readStream ((int) cfb.entries.size(), nothing));

    // A stream's chain that loops back on itself ends: the read fails short
    // instead of running on.
    const auto start = cfb.entries[(size_t) big].start;
    const auto fatSector = p.get32 (76);
    // Sends the second sector back to the first, so the chain holds two sectors, 1024 bytes at
    // most. The patch needs the stream's first two sectors to be neighbours and their entries to
    // lie in the first table sector.
    p.put32 ((fatSector + 1) * 512 + 4 * (size_t) (start + 1), start);
    Cfb looped;
    ASSERT_EQ (p.open (looped), "");
    juce::MemoryOutputStream shortRead;
    EXPECT_FALSE (looped.readStream (big, shortRead));
    EXPECT_LE (shortRead.getDataSize(), 2u * 512u);
}
