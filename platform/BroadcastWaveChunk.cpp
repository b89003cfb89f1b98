/*
 * Walks the chunks of a RIFF or RF64 stream to the first bext chunk and copies a bounded part of
 * it into memory. The text fields and the time reference are then cut from that copy by fixed
 * offsets, so no later step goes back to the stream. Each text goes through textFromBytes, which
 * picks UTF-8 or Latin-1 after isUtf8 has judged the bytes. wholeText sends strings that already
 * exist down the same path.
 */
#include "platform/BroadcastWaveChunk.h"

#include <cstring>
#include <vector>

namespace platform
{
namespace
{
// The chunk's layout: the fixed fields and their widths, then the coding
// history to the chunk's end.
constexpr int descriptionAt = 0, descriptionBytes = 256;
// The fields lie end to end: 256 + 32 = 288, + 32 = 320, + 10 = 330, + 8 = 338. The time reference
// takes eight bytes, to 346, and what lies between there and 602 is not read.
constexpr int originatorAt = 256, originatorBytes = 32;
constexpr int referenceAt = 288, referenceBytes = 32;
constexpr int dateAt = 320, dateBytes = 10;
constexpr int timeAt = 330, timeBytes = 8;
constexpr int timeReferenceAt = 338;
constexpr int codingHistoryAt = 602;

// Bounds the walk: an empty chunk moves it on by only its 8 header bytes, so a long stream could
// otherwise hold it for millions of steps.
constexpr int mostChunks = 4096;

/** Whether the bytes are UTF-8 as RFC 3629 has it: each sequence whole,
    none longer than needed, no surrogate, nothing past U+10FFFF. */
bool isUtf8 (const unsigned char* b, std::size_t n)
{
    std::size_t i = 0;
    while (i < n)
    {
        const auto c = b[i];
        int extra = 0;
        juce::uint32 lowest = 0, code = 0;
        if (c < 0x80)          { ++i; continue; }
        if ((c & 0xe0) == 0xc0)      { extra = 1; lowest = 0x80;    code = c & 0x1fu; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; lowest = 0x800;   code = c & 0x0fu; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; lowest = 0x10000; code = c & 0x07u; }
        else return false;
        // A sequence needs extra + 1 bytes. The loop keeps i below n, so the unsigned subtraction
        // cannot wrap.
        if (n - i <= (std::size_t) extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            if ((b[i + (std::size_t) k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (b[i + (std::size_t) k] & 0x3fu);
        }
        // C0 80 decodes to 0, below the 0x80 a two-byte form must reach, and ED A0 80 decodes to
        // 0xD800, a surrogate; both are refused.
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += (std::size_t) extra + 1;
    }
    return true;
}

bool readExactly (juce::InputStream& in, void* into, int bytes)
{
    return in.read (into, bytes) == bytes;
}

// The chunk may be shorter than the layout. With 270 bytes the originator gets the 14 from 256 on,
// and the fields after it come back empty.
juce::String field (const std::vector<char>& chunk, int at, int width)
{
    if ((int) chunk.size() <= at)
        return {};
    return textFromBytes (chunk.data() + at, (std::size_t) juce::jmin (width, (int) chunk.size() - at));
}
} // namespace

juce::String textFromBytes (const char* bytes, std::size_t size)
{
    const auto* b = reinterpret_cast<const unsigned char*> (bytes);
    std::size_t n = 0;
    while (n < size && b[n] != 0)
        ++n;
    if (n == 0)
        return {};
    if (isUtf8 (b, n))
        return juce::String::fromUTF8 (bytes, (int) n);

    // The first 256 Unicode characters are Latin-1's, so each byte is its own code point: 0xE9
    // becomes U+00E9. The extra zero element is the terminator the UTF-32 pointer is read up to.
    std::vector<juce::juce_wchar> characters (n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        characters[i] = (juce::juce_wchar) b[i];
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

juce::String wholeText (const juce::String& text)
{
    // The bytes as far as the terminator every juce::String ends in; nothing
    // past it is read.
    const char* bytes = text.toRawUTF8();
    return textFromBytes (bytes, std::strlen (bytes));
}

std::optional<BroadcastWaveChunk> readBroadcastWaveChunk (juce::InputStream& in)
{
    const auto start = in.getPosition();
    // The search is a lambda so that each of its early returns still passes the line that puts the
    // stream back.
    const auto result = [&in, start]() -> std::optional<BroadcastWaveChunk>
    {
        char riff[12];
        if (! readExactly (in, riff, 12)
            || (std::memcmp (riff, "RIFF", 4) != 0 && std::memcmp (riff, "RF64", 4) != 0)
            || std::memcmp (riff + 8, "WAVE", 4) != 0)
            return std::nullopt;

        for (int i = 0; i < mostChunks; ++i)
        {
            char id[4];
            juce::uint32 size = 0;
            if (! readExactly (in, id, 4) || ! readExactly (in, &size, 4))
                return std::nullopt;
            size = juce::ByteOrder::swapIfBigEndian (size);
            // Chunks are padded to an even length: 5 bytes of data starting at 20 put the next
            // header at 26. The sum is 64-bit, so a claim near 4 GB cannot wrap back to an earlier
            // place.
            const auto next = in.getPosition() + (juce::int64) size + (size & 1);
            if (std::memcmp (id, "bext", 4) == 0)
            {
                // As much of the claim as the stream holds, and of the coding
                // history no more than is ever shown.
                const auto wanted = juce::jmin ((juce::int64) size, (juce::int64) codingHistoryAt + maxCodingHistoryBytes);
                std::vector<char> chunk ((std::size_t) wanted);
                // wanted is at most 602 + 65,536 = 66,138, so it fits an int. A short read shrinks
                // the vector to what came, and a failed one leaves it empty; the size checks below
                // rely on that.
                const auto got = wanted > 0 ? in.read (chunk.data(), (int) wanted) : 0;
                chunk.resize ((std::size_t) juce::jmax (0, got));

                BroadcastWaveChunk bext;
                bext.description = field (chunk, descriptionAt, descriptionBytes);
                bext.originator = field (chunk, originatorAt, originatorBytes);
                bext.originatorReference = field (chunk, referenceAt, referenceBytes);
                bext.originationDate = field (chunk, dateAt, dateBytes);
                bext.originationTime = field (chunk, timeAt, timeBytes);
                if ((int) chunk.size() >= timeReferenceAt + 8)
                {
                    const auto* p = reinterpret_cast<const unsigned char*> (chunk.data() + timeReferenceAt);
                    juce::uint64 value = 0;
                    // The value is little-endian, so it is built from the highest byte down: 80 BB
                    // followed by six zeros gives 0xBB80, 48,000 samples.
                    for (int k = 7; k >= 0; --k)
                        value = (value << 8) | p[k];
                    bext.timeReference = value;
                }
                if ((int) chunk.size() > codingHistoryAt)
                    bext.codingHistory = field (chunk, codingHistoryAt, (int) chunk.size() - codingHistoryAt);
                return bext;
            }
            // A stream may stop at its end and still report success, so the place reached is
            // compared as well.
            if (! in.setPosition (next) || in.getPosition() != next)
                return std::nullopt;
        }
        return std::nullopt;
    }();
    in.setPosition (start);
    return result;
}
} // namespace platform
