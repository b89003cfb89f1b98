#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <unordered_map>
#include <vector>

namespace Interchange
{
/** The Bento container OMF 2.0 files come in: numbered objects with numbered
    properties whose values are byte strings scattered over the file, indexed
    by a table of contents that a 24-byte label at the very end locates.

    open() reads the label and the table of contents and indexes property
    names; values are read from the still-open file on demand, each capped by
    its caller (identifiers 12 bytes, numbers 8, text 4096, reference arrays
    their 65535 entries, names 1 KiB). Nothing here knows OMF's object model
    beyond the property that carries an object's class. One thread at a time. */
class Bento
{
public:
    struct Segment
    {
        juce::int64 offset = -1;        // -1: the bytes are the first `length` of `immediate`
        juce::uint32 length = 0;
        juce::uint8 immediate[4] {};
    };
    struct Value
    {
        juce::uint32 type = 0;
        std::vector<Segment> segments;
    };

    /** Empty on success, else the reason. */
    juce::String open (const juce::File&);

    const Value* find (juce::uint32 object, const char* propertyName) const;
    juce::MemoryBlock read (const Value&, size_t maxBytes) const;
    juce::MemoryBlock bytes (juce::uint32 object, const char* name, size_t maxBytes) const;

    // Typed readers: each gives its default when the property is absent or short.
    juce::String objClass (juce::uint32 object) const;
    juce::int64 position (juce::uint32 object, const char* name, juce::int64 fallback) const;
    juce::uint32 reference (juce::uint32 object, const char* name) const;
    juce::int64 number (juce::uint32 object, const char* name, juce::int64 fallback) const;
    double rational (juce::uint32 object, const char* name, double fallback) const;
    std::vector<juce::uint32> references (juce::uint32 object, const char* name) const;
    juce::String uid (juce::uint32 object, const char* name) const;
    juce::String text (juce::uint32 object, const char* name) const;

    size_t objectCount() const noexcept     { return objects.size(); }

    /** Byte order of the numbers inside values; the OMF header says which. */
    bool bigEndian = false;

    static constexpr const char* openFailed = "Can't open the file.";
    static constexpr const char* notOmf = "Not an OMF file.";
    static constexpr const char* noLabel = "Not an OMF file (no Bento container label at its end).";
    static constexpr const char* misplacedToc = "Damaged OMF file (its table of contents isn't where the label says).";
    static constexpr const char* unreadableToc = "Damaged OMF file (can't read its table of contents).";
    static constexpr const char* badToc = "Damaged OMF file (its table of contents can't be read).";

private:
    std::unordered_map<juce::uint32, std::unordered_map<juce::uint32, Value>> objects;
    std::map<juce::String, std::vector<juce::uint32>> names;
    bool tocLittleEndian = true;
    mutable std::unique_ptr<juce::FileInputStream> stream;

    juce::uint32 get32 (const juce::uint8*) const;
    juce::uint16 get16 (const juce::uint8*) const;
};
}
