#include "platform/AudioHeaderScreens.h"

namespace platform
{
namespace
{
/** Enough chunks for any real file; a stream of more tiny ones is walked no further. */
constexpr int mostChunks = 4096;

/** JUCE's readers allocate the whole claimed size of a metadata chunk they
    read into a block (a WAV's bext, smpl, inst and cue chunks, an AIFF's INST)
    before reading it, and then walk every entry the block can hold (a cue
    chunk claiming 16 MB is 700,000 cue points, seconds of work). A real one
    is a few kilobytes at most; one claiming more than this and more than the
    stream holds is damage, not metadata. */
constexpr juce::int64 mostClaimedMetadataBytes = 1024 * 1024;

bool claimIsHeld (juce::InputStream& in, juce::uint32 size)
{
    const auto total = in.getTotalLength();
    return (juce::int64) size <= mostClaimedMetadataBytes || total < 0
           || (juce::int64) size <= total - in.getPosition();
}

/** JUCE's reader walks every entry a sampler or cue chunk counts, as far as
    the chunk's claimed size reaches, and reads zeros for whatever of the claim
    the stream does not hold: 1,441 bytes claiming a 640 KB sampler chunk of
    131,073 loops made 26,000 loops of metadata (seconds of work). A file cut
    short may lose the last few entries; this many counted past the end of the
    stream is damage. */
constexpr juce::int64 mostEntriesPastTheEnd = 1024;

/** Whether the entries (of `entryBytes` each from `firstAt` in the chunk)
    that the count at `countAt` names, within the claimed `size`, lie in the
    stream, but for a few. The stream is at the chunk's first byte. */
bool countedEntriesAreHeld (juce::InputStream& in, juce::uint32 size, int countAt, int firstAt, int entryBytes)
{
    const auto start = in.getPosition();
    juce::uint32 count = 0;
    if ((juce::int64) size < countAt + 4 || ! in.setPosition (start + countAt)
        || in.read (&count, 4) != 4)
        return true; // no count: JUCE's reader walks nothing
    count = juce::ByteOrder::swapIfBigEndian (count);
    const auto walked = juce::jmin ((juce::int64) count, ((juce::int64) size - firstAt) / entryBytes);
    const auto total = in.getTotalLength();
    if (walked <= 0 || total < 0)
        return true;
    const auto held = juce::jmax ((juce::int64) 0, (total - start - firstAt) / entryBytes);
    return walked - held <= mostEntriesPastTheEnd;
}

/** JUCE's reader of an AIFF's Apple Loops category chunk copies the chunk
    (after four bytes, as far as it claims or the stream goes) into a block and
    tests the places it stops at for a tag (a capital, then two small letters)
    without minding where the block ends: bytes that end in a capital, or in a
    capital and a small letter, have it read one or two bytes past the block.
    A real chunk ends in the zeros that pad its last tag. The stream is at the
    chunk's first byte. */
bool categoryEndIsSafe (juce::InputStream& in, juce::uint32 size)
{
    const auto start = in.getPosition();
    const auto total = in.getTotalLength();
    if (total < 0)
        return true;
    const auto streamHolds = juce::jmax ((juce::int64) 0, total - start - 4);
    // A claim under four bytes has JUCE's reader take the rest of the stream.
    const auto copied = size >= 4 ? juce::jmin ((juce::int64) size - 4, streamHolds) : streamHolds;
    if (copied <= 0)
        return true;
    const int tailBytes = (int) juce::jmin (copied, (juce::int64) 2);
    char tail[2] = {};
    if (! in.setPosition (start + 4 + copied - tailBytes) || in.read (tail, tailBytes) != tailBytes)
        return true;
    const auto isCapital = [] (char c) { return c >= 'A' && c <= 'Z'; };
    const auto isSmall = [] (char c) { return c >= 'a' && c <= 'z'; };
    if (isCapital (tail[tailBytes - 1]))
        return false;
    return ! (tailBytes == 2 && isCapital (tail[0]) && isSmall (tail[1]));
}

/** Puts the stream back where it was when it goes out of scope. */
struct KeepPosition
{
    explicit KeepPosition (juce::InputStream& s) : stream (s), start (s.getPosition()) {}
    ~KeepPosition() { stream.setPosition (start); }
    juce::InputStream& stream;
    const juce::int64 start;
};

bool readExactly (juce::InputStream& in, void* into, int bytes)
{
    return in.read (into, bytes) == bytes;
}

/** Where the AIFF chunk after one of `size` bytes from `start` begins: at an
    even place, as JUCE's reader walks them. */
juce::int64 chunkAfter (juce::int64 start, juce::uint32 size)
{
    const auto end = start + (juce::int64) size;
    return end + (end & 1);
}
} // namespace

bool wavHeaderIsReadable (juce::InputStream& in, int maxChannels)
{
    const KeepPosition keep (in);
    char riff[12];
    if (! readExactly (in, riff, 12)
        || (std::memcmp (riff, "RIFF", 4) != 0 && std::memcmp (riff, "RF64", 4) != 0)
        || std::memcmp (riff + 8, "WAVE", 4) != 0)
        return true;

    for (int i = 0; i < mostChunks; ++i)
    {
        char id[4];
        juce::uint32 size = 0;
        if (! readExactly (in, id, 4) || ! readExactly (in, &size, 4))
            return true;
        size = juce::ByteOrder::swapIfBigEndian (size);
        const auto next = in.getPosition() + (juce::int64) size + (size & 1); // as JUCE's reader walks them
        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            // Every format chunk: JUCE's reader takes each one it meets.
            juce::uint16 tagAndChannels[2] = {};
            if (! readExactly (in, tagAndChannels, 4))
                return true;
            const int channels = juce::ByteOrder::swapIfBigEndian (tagAndChannels[1]);
            if (channels < 1 || channels > maxChannels)
                return false;
        }
        else if ((std::memcmp (id, "bext", 4) == 0 || std::memcmp (id, "smpl", 4) == 0 || std::memcmp (id, "inst", 4) == 0
                  || std::memcmp (id, "INST", 4) == 0 || std::memcmp (id, "cue ", 4) == 0)
                 && ! claimIsHeld (in, size))
            return false;
        else if (std::memcmp (id, "smpl", 4) == 0 && ! countedEntriesAreHeld (in, size, 28, 36, 24))
            return false;
        else if (std::memcmp (id, "cue ", 4) == 0 && ! countedEntriesAreHeld (in, size, 0, 4, 24))
            return false;
        if (! in.setPosition (next) || in.getPosition() != next)
            return true;
    }
    return true;
}

bool aiffHeaderIsReadable (juce::InputStream& in, int maxChannels)
{
    const KeepPosition keep (in);
    char form[12];
    if (! readExactly (in, form, 12) || std::memcmp (form, "FORM", 4) != 0
        || (std::memcmp (form + 8, "AIFF", 4) != 0 && std::memcmp (form + 8, "AIFC", 4) != 0))
        return true;

    const auto total = in.getTotalLength();
    for (int i = 0; i < mostChunks; ++i)
    {
        char id[4];
        if (! readExactly (in, id, 4))
            return true;
        const auto size = (juce::uint32) in.readIntBigEndian();
        if (in.isExhausted())
            return true;
        const auto start = in.getPosition();
        const auto next = chunkAfter (start, size);

        if (std::memcmp (id, "INST", 4) == 0 && ! claimIsHeld (in, size))
            return false;
        if (std::memcmp (id, "cate", 4) == 0 && ! categoryEndIsSafe (in, size))
            return false;
        if (std::memcmp (id, "COMM", 4) == 0)
        {
            const int channels = (juce::uint16) in.readShortBigEndian();
            if (channels < 1 || channels > maxChannels)
                return false;
        }
        else if (std::memcmp (id, "COMT", 4) == 0 || std::memcmp (id, "MARK", 4) == 0)
        {
            // Every comment (time, marker, length, text) and every marker
            // (id, position, name) takes at least 8 bytes after the count.
            const juce::int64 count = (juce::uint16) in.readShortBigEndian();
            auto room = (juce::int64) size - 2;
            if (total >= 0)
                room = juce::jmin (room, total - start - 2);
            if (count * 8 > juce::jmax ((juce::int64) 0, room))
                return false;
        }
        if (! in.setPosition (next) || in.getPosition() != next)
            return true;
    }
    return true;
}

} // namespace platform
