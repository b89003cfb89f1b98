/*
 * Loads a compound file's tables into memory and reads its streams through them. open() works in a
 * fixed order, because each table is found through an earlier one: the header gives the FAT
 * sectors, the FAT gives the chains of the directory and the mini FAT, and the root entry gives
 * the chain of the mini stream. Lookups then go from a directory index through children() and the
 * cached name indexes to readStream(), which turns an entry's start sector into a chain and copies
 * the bytes. The const methods share one input stream and fill caches, so a lookup changes state,
 * and open() has to clear what belongs to the file before.
 */
#include "interchange/CompoundFile.h"

#include <algorithm>
#include <set>

namespace Interchange
{
namespace
{
    // Values from here up end a chain walk. Lower reserved marks are stopped by the table size
    // instead, since they are no index of any table that could be loaded.
    constexpr juce::uint32 endOfChain = 0xFFFFFFFE;     // and 0xFFFFFFFF, free

    juce::uint32 u32 (const juce::uint8* p)     { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint16 u16 (const juce::uint8* p)     { return juce::ByteOrder::littleEndianShort (p); }
}

// Follows the table as a linked list, where table[s] is the sector after s. With table { 1, 2,
// endOfChain } and start 0 the result is 0, 1, 2; with { 1, 0 } it is 0, 1, because 0 comes round
// again. A start that is no index of the table gives an empty chain, not an error, so callers
// notice a broken chain by getting too few sectors.
std::vector<juce::uint32> Cfb::chain (juce::uint32 start, const std::vector<juce::uint32>& table, size_t maxCount)
{
    std::vector<juce::uint32> sectors;
    // Short chains (every properties stream of an AAF object) test for a loop
    // by looking back; long ones keep a mark per sector of the table.
    const bool small = maxCount <= 256;
    std::vector<bool> passed (small ? 0 : table.size(), false);
    for (auto s = start; s < endOfChain && s < table.size() && sectors.size() < maxCount; s = table[s])
    {
        // A sector met again is a loop in the table: the chain ends there.
        if (small ? std::find (sectors.begin(), sectors.end(), s) != sectors.end() : (bool) passed[s])
            break;
        if (! small)
            passed[s] = true;
        sectors.push_back (s);
    }
    return sectors;
}

bool Cfb::readSectors (juce::uint32 first, size_t count, void* into, size_t bytes) const
{
    // The header takes the place of one sector, hence the + 1: with 512-byte sectors, sector 3
    // starts at byte 2048. `bytes` may be less than `count` sectors hold, which lets the last
    // sector of a stream be read in part.
    const auto offset = ((juce::int64) first + 1) << sectorShift;
    if (input == nullptr || offset < 0 || offset + (juce::int64) bytes > fileLength || bytes > count * (size_t) sectorSize)
        return false;
    if (! input->setPosition (offset))
        return false;
    return input->read (into, (int) bytes) == (int) bytes;
}

bool Cfb::readSector (juce::uint32 sector, void* into) const
{
    return readSectors (sector, 1, into, sectorSize);
}

bool Cfb::open (const juce::File& file, juce::String& error)
{
    // Cleared before anything can fail, so a failed open keeps no entries of the previous file.
    // The name indexes hold directory indexes and would point into the wrong directory if they
    // stayed.
    entries.clear();
    walkMarks.clear();
    fat.clear();
    miniFat.clear();
    miniStream.reset();
    nameIndexes.clear();

    input = std::make_unique<juce::FileInputStream> (file);
    if (! input->openedOk())
    {
        input.reset();
        error = openFailed;
        return false;
    }
    fileLength = input->getTotalLength();

    juce::uint8 header[512];
    static const juce::uint8 signature[] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    if (input->read (header, 512) != 512 || memcmp (header, signature, 8) != 0)
    {
        error = notCompound;
        return false;
    }

    majorVersion = u16 (header + 26);
    sectorShift = u16 (header + 30);
    miniSectorShift = u16 (header + 32);
    // Allows sectors of 128 bytes to 64 KB. The lower bound leaves room for one 128-byte directory
    // entry in a sector, and the upper one keeps the shifts below within 32 bits.
    if (sectorShift < 7 || sectorShift > 16)
    {
        error = badHeader;
        return false;
    }
    sectorSize = 1u << sectorShift;
    // Any mini sector shift is read; one that makes no sense gives mini streams nothing to read.
    miniSectorSize = miniSectorShift < 16 ? 1u << miniSectorShift : 0;
    miniStreamCutoff = u32 (header + 56);

    // No table can list more sectors than the file has.
    const auto sectorsInFile = (size_t) (fileLength >> sectorShift) + 1;
    const auto fatSectorCount = std::min<size_t> (u32 (header + 44), sectorsInFile);
    const auto firstDirectory = u32 (header + 48);
    const auto firstMiniFat = u32 (header + 60);
    const auto miniFatCount = std::min<size_t> (u32 (header + 64), sectorsInFile);
    const auto firstDifat = u32 (header + 68);
    const auto difatCount = std::min<size_t> (u32 (header + 72), sectorsInFile);

    std::vector<juce::uint32> fatSectors;
    // The header lists the first 109 FAT sectors itself, from byte 76 to its end (76 + 4 * 109 =
    // 512). Further ones come from the DIFAT sectors below.
    for (int i = 0; i < 109 && fatSectors.size() < fatSectorCount; ++i)
        fatSectors.push_back (u32 (header + 76 + 4 * i));

    {
        std::vector<juce::uint8> sector (sectorSize);
        std::set<juce::uint32> passed;
        auto s = firstDifat;
        for (size_t n = 0; n < difatCount && s < endOfChain && fatSectors.size() < fatSectorCount; ++n)
        {
            if (! passed.insert (s).second)
                break;      // the DIFAT chain loops
            if (! readSector (s, sector.data()))
                break;
            // The last four bytes of a DIFAT sector link to the next one, so a 512-byte sector
            // lists 127 FAT sectors, not 128.
            for (size_t i = 0; i + 1 < sectorSize / 4 && fatSectors.size() < fatSectorCount; ++i)
                fatSectors.push_back (u32 (sector.data() + 4 * i));
            s = u32 (sector.data() + sectorSize - 4);
        }
    }

    fat.reserve (fatSectors.size() * (sectorSize / 4));
    {
        std::vector<juce::uint8> sector (sectorSize);
        for (auto s : fatSectors)
        {
            // A position in `fat` is a sector number, so leaving out one unreadable FAT sector
            // would shift every entry after it. That is why this fails the open, while the loops
            // below stop and keep what they have.
            if (s >= endOfChain || ! readSector (s, sector.data()))
            {
                error = badFat;
                return false;
            }
            for (size_t i = 0; i < sectorSize / 4; ++i)
                fat.push_back (u32 (sector.data() + 4 * i));
        }
    }

    {
        std::vector<juce::uint8> sector (sectorSize);
        for (auto s : chain (firstDirectory, fat, fat.size()))
        {
            if (! readSector (s, sector.data()))
                break;
            // Empty entries are kept too: left, right and child refer to entries by position, so
            // skipping one would misdirect the links behind it.
            for (size_t at = 0; at + 128 <= sectorSize; at += 128)
            {
                const auto* e = sector.data() + at;
                Entry entry;
                // The stored length counts bytes including the closing null, and the loop leaves
                // that null out: a length of 4 gives one character, and a length of 0 an empty
                // name.
                const int length = std::min<int> (u16 (e + 64), 64);
                juce::String name;
                for (int i = 1; i < length - 1; i += 2)
                {
                    // Units one by one, as stored; a surrogate (half a pair) is no character.
                    const juce::juce_wchar unit = u16 (e + i - 1);
                    name += (unit >= 0xD800 && unit < 0xE000) ? (juce::juce_wchar) 0xFFFD : unit;
                }
                entry.name = name;
                entry.type = e[66];
                entry.left = u32 (e + 68);
                entry.right = u32 (e + 72);
                entry.child = u32 (e + 76);
                memcpy (entry.clsid, e + 80, 16);
                entry.start = u32 (e + 116);
                // Version 3 files count only the low 32 bits of the size; the upper half is
                // ignored.
                entry.size = majorVersion == 3 ? (juce::uint64) u32 (e + 120)
                                               : (juce::uint64) juce::ByteOrder::littleEndianInt64 (e + 120);
                entries.push_back (std::move (entry));
            }
        }
    }
    // The first entry has to be the root storage, because its start sector is taken below as the
    // start of the mini stream.
    if (entries.empty() || entries[0].type != 5)
    {
        error = badDirectory;
        return false;
    }

    {
        std::vector<juce::uint8> sector (sectorSize);
        const size_t perSector = sectorSize / 4;
        // One sector more than the header states is accepted if the chain goes on, so a stated
        // count of 0 can still load one.
        for (auto s : chain (firstMiniFat, fat, miniFatCount + 1))
        {
            if (! readSector (s, sector.data()))
                break;
            for (size_t i = 0; i < perSector; ++i)
                miniFat.push_back (u32 (sector.data() + 4 * i));
            if (miniFat.size() / perSector > miniFatCount)
                break;
        }
    }

    {
        // The inner scope matters: `mini` trims miniStream to the bytes written when it is
        // destroyed, and readStream() checks mini sectors against that size. A sector that can't
        // be read ends the copy, since a gap would move everything after it.
        juce::MemoryOutputStream mini (miniStream, false);
        std::vector<juce::uint8> sector (sectorSize);
        for (auto s : chain (entries[0].start, fat, fat.size()))
        {
            if (! readSector (s, sector.data()))
                break;
            mini.write (sector.data(), sectorSize);
        }
    }

    return true;
}

std::vector<int> Cfb::children (int index) const
{
    std::vector<int> result;
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return result;

    // 0 stands for "not visited", so when the counter wraps round to 0 the marks are wiped and
    // counting restarts at 1. The size differs after open() has cleared the marks, which leads to
    // the same reset.
    if (walkMarks.size() != entries.size() || ++walkNumber == 0)
    {
        walkMarks.assign (entries.size(), 0);
        walkNumber = 1;
    }
    std::vector<juce::uint32> stack { entries[(size_t) index].child };
    while (! stack.empty())
    {
        const auto id = stack.back();
        stack.pop_back();
        // The "no sibling" value 0xFFFFFFFF is beyond the entries and is dropped here as well.
        if (id >= entries.size() || walkMarks[id] == walkNumber)
            continue;
        walkMarks[id] = walkNumber;
        result.push_back ((int) id);
        stack.push_back (entries[id].left);
        stack.push_back (entries[id].right);
    }
    return result;
}

const Cfb::NameIndex& Cfb::nameIndexOf (int parent) const
{
    // Storages of an AAF file hold up to one member per mob of the file, looked
    // up by name for every element: the names are indexed once per storage.
    auto found = nameIndexes.find (parent);
    if (found != nameIndexes.end())
        return found->second;

    NameIndex index;
    for (auto id : children (parent))
    {
        const auto& name = entries[(size_t) id].name;
        // emplace keeps the first entry under a key, so of two members with one name the one met
        // first in the walk is found.
        index.exact.emplace (name, id);
        index.folded.emplace (name.toLowerCase(), id);
    }
    return nameIndexes.emplace (parent, std::move (index)).first->second;
}

int Cfb::findChild (int parent, const juce::String& name) const
{
    if (! juce::isPositiveAndBelow (parent, (int) entries.size()))
        return -1;
    const auto& index = nameIndexOf (parent);
    if (auto e = index.exact.find (name); e != index.exact.end())
        return e->second;
    if (auto f = index.folded.find (name.toLowerCase()); f != index.folded.end())
        return f->second;
    return -1;
}

bool Cfb::readStream (int index, juce::OutputStream& out, juce::uint64 maxBytes,
                      const std::function<bool (juce::int64)>& progress) const
{
    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return false;
    const auto& entry = entries[(size_t) index];
    auto n = std::min (maxBytes, entry.size);

    // Small streams lie in the mini stream and are chained by the mini FAT. The root is excluded
    // whatever its size, because its own data is the mini stream, kept in regular sectors.
    if (entry.size < miniStreamCutoff && index != 0)
    {
        if (miniSectorSize == 0)
            return n == 0;
        const auto* data = static_cast<const char*> (miniStream.getData());
        // Rounded up to whole mini sectors: 100 bytes in sectors of 64 want two, and the loop
        // takes 64 and then 36.
        const auto wanted = (size_t) std::min<juce::uint64> ((n + miniSectorSize - 1) / miniSectorSize, miniFat.size());
        for (auto s : chain (entry.start, miniFat, wanted))
        {
            if (n == 0)
                break;
            if (((juce::uint64) s + 1) * miniSectorSize > miniStream.getSize())
                return false;
            const auto take = std::min<juce::uint64> (n, miniSectorSize);
            out.write (data + (size_t) s * miniSectorSize, (size_t) take);
            n -= take;
        }
        return n == 0;
    }

    const auto sectorsWanted = (size_t) std::min<juce::uint64> ((n + sectorSize - 1) / sectorSize, fat.size());
    const auto sectors = chain (entry.start, fat, sectorsWanted);
    // Up to 1 MB is read in steps of 64 sectors, more in steps of 8 MB, which is 16384 sectors of
    // 512 bytes.
    const size_t buffer = n <= 1048576 ? (size_t) 64 * sectorSize : (size_t) 8388608;
    const size_t perRead = std::max<size_t> (1, buffer / sectorSize);
    // No bigger than the stream: an AAF object's properties are a few hundred
    // bytes, and a file of 64 KB sectors read every one into megabytes.
    juce::HeapBlock<char> block ((size_t) std::min<juce::uint64> (std::min<size_t> (buffer, perRead * sectorSize), n));

    for (size_t i = 0; i < sectors.size() && n > 0;)
    {
        size_t run = 1;
        // Neighbouring sectors are read in one go: a chain 5, 6, 7, 9 becomes a run of three and a
        // run of one.
        while (i + run < sectors.size() && run < perRead && sectors[i + run] == sectors[i + run - 1] + 1)
            ++run;
        const auto bytes = (size_t) std::min<juce::uint64> (n, (juce::uint64) run * sectorSize);
        if (! readSectors (sectors[i], run, block.get(), bytes))
            return false;
        if (! out.write (block.get(), bytes))
            return false;
        n -= bytes;
        if (progress && ! progress ((juce::int64) bytes))
            return false;
        i += run;
    }
    // Bytes are left over when the chain ended before the stated size; what was read has been
    // written to `out` all the same.
    return n == 0;
}

juce::MemoryBlock Cfb::readWhole (int index) const
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // The result is dropped on purpose of the contract: a stream that breaks off still yields its
    // readable part.
    readStream (index, out);
    out.flush();
    block.setSize (out.getDataSize());
    return block;
}
}
