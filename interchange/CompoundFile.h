#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <unordered_map>
#include <vector>

namespace Interchange
{
/** Read-only access to a compound file (structured storage), the container
    AAF files come in: a small file system of storages and streams addressed in
    fixed-size sectors through an allocation table.

    open() loads the header, the allocation tables, the directory and the whole
    mini stream; streams are then read on demand by directory index. Every
    sector number, chain and count comes from the file and is checked against
    it: a chain ends at the first sector it has already passed (so a loop in an
    allocation table ends it), and nothing is allocated from a stated size, only
    from bytes actually read.

    Used by the AAF reader and by media lookup, which opens one of its own to
    copy embedded streams out. One thread at a time. */
class Cfb
{
public:
    struct Entry
    {
        juce::String name;
        int type = 0;                   // 0 empty, 1 storage, 2 stream, 5 root storage
        juce::uint32 left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
        juce::uint8 clsid[16] {};
        juce::uint32 start = 0;
        juce::uint64 size = 0;
    };

    std::vector<Entry> entries;

    /** Opens and loads the file; false with the reason in `error`. May be called again. */
    bool open (const juce::File&, juce::String& error);

    /** The members of storage `index`, in a pre-order walk of its sibling tree
        (right subtrees before left); each member once however the tree loops. */
    std::vector<int> children (int index) const;
    /** The member of `parent` named `name` exactly, else ignoring case; -1. */
    int findChild (int parent, const juce::String& name) const;

    /** Writes at most `maxBytes` (all for the largest value) of stream `index`
        to `out`; true when every byte asked for was written. `progress` hears
        the bytes of each run written to a regular stream and stops the copy by
        answering false. */
    bool readStream (int index, juce::OutputStream& out, juce::uint64 maxBytes = ~(juce::uint64) 0,
                     const std::function<bool (juce::int64)>& progress = {}) const;
    /** The whole stream in memory: whatever could be read. */
    juce::MemoryBlock readWhole (int index) const;

    juce::int64 getFileLength() const noexcept      { return fileLength; }

    static constexpr const char* openFailed = "Can't open the file.";
    static constexpr const char* notCompound = "Not an AAF file (no compound file header).";
    static constexpr const char* badHeader = "Damaged compound file header.";
    static constexpr const char* badFat = "Damaged file allocation table.";
    static constexpr const char* badDirectory = "Damaged compound file directory.";

private:
    std::unique_ptr<juce::FileInputStream> input;
    juce::int64 fileLength = 0;
    juce::uint32 sectorShift = 9, miniSectorShift = 6, sectorSize = 512, miniSectorSize = 64;
    juce::uint32 miniStreamCutoff = 4096, majorVersion = 3;
    std::vector<juce::uint32> fat, miniFat;
    juce::MemoryBlock miniStream;

    struct NameHash
    {
        size_t operator() (const juce::String& s) const noexcept    { return (size_t) s.hashCode64(); }
    };
    struct NameIndex
    {
        std::unordered_map<juce::String, int, NameHash> exact, folded;
    };
    mutable std::unordered_map<int, NameIndex> nameIndexes;
    // Marks of the sibling walk, one per entry: a walk marks with a number of
    // its own, so no walk clears what the last one marked (an AAF file has as
    // many storages as entries, and each is walked once).
    mutable std::vector<juce::uint32> walkMarks;
    mutable juce::uint32 walkNumber = 0;

    /** The sectors of a chain from `start` through `table`: it ends at an end
        mark, a value that is no index of the table, a sector already passed, or
        `maxCount` sectors. */
    static std::vector<juce::uint32> chain (juce::uint32 start, const std::vector<juce::uint32>& table, size_t maxCount);
    bool readSector (juce::uint32 sector, void* into) const;
    bool readSectors (juce::uint32 first, size_t count, void* into, size_t bytes) const;
    const NameIndex& nameIndexOf (int parent) const;
};
}
