/*
 * Turns a Bento container into a two-level index, object number to property number to value, and
 * reads the values on demand. open() must come first: it checks the label at the end of the file,
 * runs the table of contents as a small byte-code program that fills the index, then collects
 * property names so that callers can ask by name. Every typed reader goes through bytes(), which
 * joins find() and read(), and then decodes the raw bytes. The table's byte order is worked out
 * from the label, while numbers inside values follow the public bigEndian flag, so that flag must
 * be right before a numeric reader is called.
 */
#include "interchange/Bento.h"

namespace Interchange
{
namespace
{
    // Decides in text() between UTF-8 and one byte per character, so it has to be strict: a loose
    // check would garble names in an older encoding. Zero bytes count as well formed, and b is
    // then never touched.
    bool isWellFormedUtf8 (const juce::uint8* b, size_t n)
    {
        for (size_t i = 0; i < n;)
        {
            const auto c = b[i];
            if (c < 0x80)
            {
                ++i;
                continue;
            }
            size_t extra = 0;
            juce::uint32 cp = 0;
            // The lead byte gives the number of continuation bytes and the top bits of the code
            // point. C0, C1 and anything above F4 can't start a valid sequence. C3 A9 gives cp =
            // 3, then (3 << 6) | 0x29 = 0xE9.
            if (c >= 0xC2 && c <= 0xDF)      { extra = 1; cp = c & 0x1F; }
            else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
            else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
            else return false;
            // A sequence cut off by the end of the text is rejected before its missing bytes are
            // read.
            if (i + extra >= n)
                return false;
            for (size_t k = 1; k <= extra; ++k)
            {
                if ((b[i + k] & 0xC0) != 0x80)
                    return false;
                cp = (cp << 6) | (b[i + k] & 0x3F);
            }
            // Rejects code points written longer than needed, those above 10FFFF, and surrogates:
            // E0 80 80 decodes to 0 and ED A0 80 to D800, and both fail here.
            if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
                return false;
            i += extra + 1;
        }
        return true;
    }

    // True only for a percent sign followed by two hex digits: "a%20b" qualifies, "100%" and "50%
    // mix" don't.
    bool hasPercentEscape (const juce::String& s)
    {
        for (int i = 0; i + 2 < s.length(); ++i)
            if (s[i] == '%' && juce::CharacterFunctions::getHexDigitValue (s[i + 1]) >= 0
                            && juce::CharacterFunctions::getHexDigitValue (s[i + 2]) >= 0)
                return true;
        return false;
    }
}

juce::uint32 Bento::get32 (const juce::uint8* p) const
{
    return bigEndian ? juce::ByteOrder::bigEndianInt (p) : juce::ByteOrder::littleEndianInt (p);
}

juce::uint16 Bento::get16 (const juce::uint8* p) const
{
    return bigEndian ? juce::ByteOrder::bigEndianShort (p) : juce::ByteOrder::littleEndianShort (p);
}

juce::String Bento::open (const juce::File& file)
{
    // Cleared before anything can fail, so a failed open never leaves values of the previous file
    // to be found.
    objects.clear();
    names.clear();
    stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
    {
        stream.reset();
        return openFailed;
    }

    const auto length = stream->getTotalLength();
    if (length < 24 || ! stream->setPosition (length - 24))
        return notOmf;

    juce::uint8 label[24];
    static const juce::uint8 magic[] = { 0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xD7 };
    if (stream->read (label, 24) != 24 || memcmp (label, magic, 8) != 0)
        return noLabel;

    juce::uint32 tocOffset = juce::ByteOrder::littleEndianInt (label + 16);
    juce::uint32 tocSize = juce::ByteOrder::littleEndianInt (label + 20);
    juce::uint32 bufferUnits = juce::ByteOrder::littleEndianShort (label + 10);
    // The table must end exactly where the label begins, and that tells the byte order: in a file
    // of 1000 bytes, offset 900 and size 76 give 976 = 1000 - 24. The sum is taken in 64 bits so
    // that two large 32-bit fields can't wrap round to a match.
    tocLittleEndian = (juce::int64) tocOffset + tocSize == length - 24;
    if (! tocLittleEndian)
    {
        tocOffset = juce::ByteOrder::bigEndianInt (label + 16);
        tocSize = juce::ByteOrder::bigEndianInt (label + 20);
        bufferUnits = juce::ByteOrder::bigEndianShort (label + 10);
        if ((juce::int64) tocOffset + tocSize != length - 24)
            return misplacedToc;
    }
    const size_t bufferSize = (size_t) bufferUnits * 1024;

    // The table lies inside the file (checked above), so its size is bounded by it.
    juce::HeapBlock<juce::uint8> toc (tocSize + 8, true);
    if (! stream->setPosition (tocOffset) || stream->read (toc.get(), (int) tocSize) != (int) tocSize)
        return unreadableToc;

    auto tocInt = [this] (const juce::uint8* p)
    {
        return tocLittleEndian ? juce::ByteOrder::littleEndianInt (p) : juce::ByteOrder::bigEndianInt (p);
    };
    auto tocInt64 = [this] (const juce::uint8* p)
    {
        return (juce::int64) (tocLittleEndian ? juce::ByteOrder::littleEndianInt64 (p) : juce::ByteOrder::bigEndianInt64 (p));
    };

    // These three carry over from one opcode to the next: opcode 1 sets all of them, 2 keeps the
    // object, 3 keeps object and property.
    juce::uint32 object = 0, property = 0, type = 0;
    Value* open = nullptr;
    bool failed = false;
    size_t at = 0;

    // Adds a piece to the value under construction. The first piece starts the value afresh, so a
    // later definition of the same object and property replaces the earlier one; a closing piece
    // makes the next one start anew.
    auto segment = [&] (const Segment& s, bool closes)
    {
        if (open == nullptr)
        {
            open = &objects[object][property];
            open->type = type;
            open->segments.clear();
        }
        open->segments.push_back (s);
        if (closes)
            open = nullptr;
    };

    while (at < tocSize && ! failed)
    {
        const auto op = toc[at++];
        // Checks that the operands lie inside the table; if they don't, it sets failed, which ends
        // the loop after the case breaks out.
        auto need = [&] (size_t n) { if (at + n > tocSize) { failed = true; return false; } return true; };
        switch (op)
        {
            case 0: case 255:
                break;
            case 1:
                if (! need (12)) break;
                object = tocInt (toc + at); property = tocInt (toc + at + 4); type = tocInt (toc + at + 8);
                at += 12; open = nullptr;
                break;
            case 2:
                if (! need (8)) break;
                property = tocInt (toc + at); type = tocInt (toc + at + 4);
                at += 8; open = nullptr;
                break;
            case 3:
                if (! need (4)) break;
                type = tocInt (toc + at);
                at += 4; open = nullptr;
                break;
            // The operand is skipped and open stays as it is, so a value in several pieces
            // continues across these opcodes.
            case 4: case 15:
                if (! need (4)) break;
                at += 4;
                break;
            case 5: case 6:
            {
                if (! need (8)) break;
                Segment s;
                s.offset = tocInt (toc + at);
                s.length = tocInt (toc + at + 4);
                at += 8;
                segment (s, op == 5);
                break;
            }
            case 7: case 8:
            {
                if (! need (12)) break;
                Segment s;
                s.offset = tocInt64 (toc + at);
                s.length = tocInt (toc + at + 8);
                at += 12;
                if (s.offset < 0)
                    s.offset = length;      // past the file: reads nothing
                segment (s, op == 7);
                break;
            }
            case 9:
                // A value of no bytes: find() still returns it, unlike an absent property.
                segment ({}, true);
                break;
            case 10: case 11: case 12: case 13: case 14:
            {
                if (! need (4)) break;
                Segment s;
                // Opcodes 10 to 13 hold 1 to 4 bytes and complete the value; 14 holds 4 and lets
                // it continue. The operand takes four bytes in the table in each case.
                s.length = op == 14 ? 4u : (juce::uint32) (op - 9);
                memcpy (s.immediate, toc + at, 4);
                at += 4;
                segment (s, op != 14);
                break;
            }
            case 24:
                // The rest of this buffer is padding, so reading resumes at the next multiple of
                // bufferSize: with 1024, position 1000 moves to 1024, and 1024 stays put. A size
                // of zero gives no next buffer and would divide by zero, so the table ends here.
                if (bufferSize == 0)
                    at = tocSize;
                else
                    at = (at + bufferSize - 1) / bufferSize * bufferSize;
                break;
            default:
                failed = true;
                break;
        }
    }

    // A table that breaks off after ten or more objects is still used, with what was read up to
    // there. On this return names is still empty, so find() gives null for everything.
    if (failed && objects.size() < 10)
        return badToc;

    for (const auto& [id, properties] : objects)
    {
        // An object with property 24 defines a name, and its own number is the property number
        // used elsewhere. Several objects may define the same name, hence a list of numbers for
        // each.
        auto p = properties.find (24);
        if (p == properties.end())
            continue;
        // A name is a few dozen bytes; a value of many segments over the
        // whole file must not be read in full once per object.
        const auto data = read (p->second, 1024);
        const auto* c = static_cast<const char*> (data.getData());
        const auto n = strnlen (c == nullptr ? "" : c, data.getSize());
        names[juce::String::fromUTF8 (c, (int) n)].push_back (id);
    }
    return {};
}

// Tries each number registered under the name and returns the first that the object has. The
// pointer leads into the index, so the next open() invalidates it.
const Bento::Value* Bento::find (juce::uint32 object, const char* propertyName) const
{
    auto o = objects.find (object);
    if (o == objects.end())
        return nullptr;
    auto n = names.find (propertyName);
    if (n == names.end())
        return nullptr;
    for (auto id : n->second)
        if (auto p = o->second.find (id); p != o->second.end())
            return &p->second;
    return nullptr;
}

// Joins the segments in order. The cap is tested before each segment and also limits each one, so
// the result can exceed it: with a cap of 8, segments of 6 and 8 bytes give 14. Callers that need
// an exact size must trim.
juce::MemoryBlock Bento::read (const Value& value, size_t maxBytes) const
{
    juce::MemoryOutputStream out;
    for (const auto& s : value.segments)
    {
        if (out.getDataSize() >= maxBytes)
            break;
        if (s.offset < 0)
            out.write (s.immediate, std::min<size_t> (s.length, 4));
        else if (s.length > 0 && stream != nullptr && stream->setPosition (s.offset))
        {
            const auto want = std::min<size_t> (maxBytes, s.length);
            // Reading in chunks of at most 64 KiB keeps a false length in a damaged table from
            // causing a huge allocation; a short read ends the segment.
            juce::HeapBlock<char> buffer (std::min<size_t> (want, 65536));
            size_t done = 0;
            while (done < want)
            {
                const auto chunk = (int) std::min<size_t> (want - done, 65536);
                const auto got = stream->read (buffer.get(), chunk);
                if (got <= 0)
                    break;
                out.write (buffer.get(), (size_t) got);
                done += (size_t) got;
                if (got < chunk)
                    break;
            }
        }
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock Bento::bytes (juce::uint32 object, const char* name, size_t maxBytes) const
{
    auto* v = find (object, name);
    return v == nullptr ? juce::MemoryBlock() : read (*v, maxBytes);
}

// Built byte by byte, so it doesn't depend on bigEndian and can be asked before that is set.
juce::String Bento::objClass (juce::uint32 object) const
{
    const auto b = bytes (object, "OMFI:OOBJ:ObjClass", 4);
    if (b.getSize() < 4)
        return {};
    juce::String s;
    for (int i = 0; i < 4; ++i)
        s += (juce::juce_wchar) static_cast<const juce::uint8*> (b.getData())[i];
    return s;
}

// The first four bytes are taken as signed, so FFFFFFFF gives -1, where number() gives 4294967295.
juce::int64 Bento::position (juce::uint32 object, const char* name, juce::int64 fallback) const
{
    const auto b = bytes (object, name, 8);
    return b.getSize() < 4 ? fallback : (juce::int64) (juce::int32) get32 (static_cast<const juce::uint8*> (b.getData()));
}

// Zero stands for no reference, so an absent property and a stored zero look the same to the
// caller.
juce::uint32 Bento::reference (juce::uint32 object, const char* name) const
{
    const auto b = bytes (object, name, 4);
    return b.getSize() < 4 ? 0 : get32 (static_cast<const juce::uint8*> (b.getData()));
}

// Unsigned, and accepts 16-bit values too: four or more bytes are read as 32 bits, two or three as
// 16, fewer give the fallback.
juce::int64 Bento::number (juce::uint32 object, const char* name, juce::int64 fallback) const
{
    const auto b = bytes (object, name, 8);
    const auto* p = static_cast<const juce::uint8*> (b.getData());
    if (b.getSize() >= 4)
        return get32 (p);
    if (b.getSize() >= 2)
        return get16 (p);
    return fallback;
}

double Bento::rational (juce::uint32 object, const char* name, double fallback) const
{
    const auto b = bytes (object, name, 8);
    if (b.getSize() < 8)
        return fallback;
    const auto* p = static_cast<const juce::uint8*> (b.getData());
    const auto n = (juce::int32) get32 (p);
    const auto d = (juce::int32) get32 (p + 4);
    // Both parts are signed; a zero denominator gives the fallback instead of an infinite rate.
    return d == 0 ? fallback : (double) n / (double) d;
}

std::vector<juce::uint32> Bento::references (juce::uint32 object, const char* name) const
{
    std::vector<juce::uint32> ids;
    // The count is 16 bits: nothing past its last entry is ever needed.
    const auto b = bytes (object, name, 2 + 4 * 65535);
    if (b.getSize() < 2)
        return ids;
    const auto* p = static_cast<const juce::uint8*> (b.getData());
    const size_t count = get16 (p);
    // The stored count isn't trusted beyond the bytes present: a count of 3 in a 10-byte value
    // yields two ids, since the third would need 14 bytes.
    for (size_t i = 0; i < count && 2 + 4 * i + 4 <= b.getSize(); ++i)
        ids.push_back (get32 (p + 2 + 4 * i));
    return ids;
}

juce::String Bento::uid (juce::uint32 object, const char* name) const
{
    const auto b = bytes (object, name, 12);
    // The bytes stay in stored order whatever bigEndian says; twelve of them give 24 digits. An
    // absent property gives an empty text.
    return juce::String::toHexString (b.getData(), (int) std::min<size_t> (b.getSize(), 12), 0).toLowerCase();
}

juce::String Bento::text (juce::uint32 object, const char* name) const
{
    auto b = bytes (object, name, 4096);
    const auto* p = static_cast<const juce::uint8*> (b.getData());
    size_t n = std::min<size_t> (b.getSize(), 4096);
    for (size_t i = 0; i < n; ++i)
        if (p[i] == 0)
        {
            n = i;
            break;
        }

    // Text that isn't UTF-8 is taken byte for code point, so a lone E9 becomes U+00E9 and no input
    // is refused.
    juce::String s;
    if (isWellFormedUtf8 (p, n))
        s = juce::String::fromUTF8 (reinterpret_cast<const char*> (p), (int) n);
    else
        for (size_t i = 0; i < n; ++i)
            s += (juce::juce_wchar) p[i];

    // JUCE's unescaping also turns "+" into a space, so text without an escape must bypass it or a
    // name such as "Kick+Snare" would change.
    return hasPercentEscape (s) ? juce::URL::removeEscapeChars (s) : s;
}
}
