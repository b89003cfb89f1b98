#include "engine/render/FloatWavHeader.h"
#include "engine/devices/CheckedFileStream.h"

namespace engine
{
namespace
{
    // JUCE's plain header: RIFF, WAVE, a JUNK chunk of 52 bytes (the room of
    // a ds64 chunk and the extension), then the 16-byte format chunk.
    constexpr int plainJunkSize = 52, plainFmtAt = 72, headerEnd = 96;
    // The mended one in the same 96 bytes: a JUNK of 38, the "fact" chunk
    // (the length in frames, which a format other than PCM is to give) and the
    // 18-byte format chunk whose last field says it has no further extension.
    constexpr int mendedJunkSize = 38;
    // JUCE's extensible header (5.1, 7.1): RIFF, WAVE, a JUNK chunk of 28
    // bytes (the room of a ds64 chunk), then the 40-byte format chunk. Its
    // float one is mended in the same 96 bytes into a JUNK of 14, the "fact"
    // chunk and the format chunk with two bytes more: after the extension,
    // the size of a further one (none), which readers that take the
    // extension's sub-format for the format look for (sox warns without it)
    // and the others pass over as the chunk's rest.
    constexpr int extensibleJunkSize = 28, extensibleFmtAt = 48, mendedExtensibleJunkSize = 14;

    void putShort (juce::uint8* at, int v)
    {
        at[0] = (juce::uint8) (v & 0xff);
        at[1] = (juce::uint8) ((v >> 8) & 0xff);
    }

    void putInt (juce::uint8* at, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = (juce::uint8) ((v >> (8 * i)) & 0xff);
    }

    bool isTag (const juce::uint8* at, const char* tag)   { return std::memcmp (at, tag, 4) == 0; }

    /** The size of the data chunk, found by walking the chunks after the header; -1 if none. */
    juce::int64 dataSize (juce::FileInputStream& in)
    {
        for (juce::int64 at = headerEnd; in.setPosition (at);)
        {
            juce::uint8 h[8];
            if (in.read (h, 8) != 8)
                return -1;
            const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (h + 4);
            if (isTag (h, "data"))
                return size;
            at += 8 + size + (size & 1);
        }
        return -1;
    }
}

namespace
{
    bool writeHeaderAt12 (const juce::File& wav, const juce::uint8* mended, size_t size, juce::String& error)
    {
        juce::FileOutputStream out (wav);

        if (! out.openedOk() || ! out.setPosition (12) || ! out.write (mended, size))
        {
            error = CheckedFileStream::describe (wav, "its header could not be written");
            return false;
        }

        out.flush();

        if (out.getStatus().failed())
        {
            error = CheckedFileStream::describe (wav, out.getStatus().getErrorMessage());
            return false;
        }

        return true;
    }

    // The header again from byte 12: the JUNK shrunk to make room for a fact
    // chunk of the frame count, then the format chunk with the two bytes of
    // extension size soxi looks for after it.
    bool writeMended (const juce::File& wav, int junkSize, juce::uint32 frames,
                      const juce::uint8* format, int formatSize, juce::String& error)
    {
        juce::uint8 mended[headerEnd - 12] {};
        auto* p = mended;
        std::memcpy (p, "JUNK", 4);
        putInt (p + 4, (juce::uint32) junkSize);
        p += 8 + junkSize;
        std::memcpy (p, "fact", 4);
        putInt (p + 4, 4);
        putInt (p + 8, frames);
        p += 12;
        std::memcpy (p, "fmt ", 4);
        putInt (p + 4, (juce::uint32) formatSize + 2);
        std::memcpy (p + 8, format, (size_t) formatSize);
        putShort (p + 8 + formatSize, 0);                         // no further extension
        jassert (p + 10 + formatSize == mended + sizeof (mended));
        return writeHeaderAt12 (wav, mended, sizeof (mended), error);
    }

    juce::uint32 framesOf (juce::int64 bytesOfAudio, int blockAlign)
    {
        return blockAlign > 0 ? (juce::uint32) std::min<juce::int64> (bytesOfAudio / blockAlign, 0xffffffff) : 0u;
    }
}

bool finishFloatWavHeader (const juce::File& wav, juce::String& error)
{
    juce::uint8 header[headerEnd] {};
    juce::int64 bytesOfAudio = -1;

    {
        juce::FileInputStream in (wav);

        if (! in.openedOk())
        {
            error = CheckedFileStream::describe (wav, "it could not be read back");
            return false;
        }

        if (in.read (header, headerEnd) != headerEnd)
            return true;    // shorter than any header of this kind

        bytesOfAudio = dataSize (in);
    }

    const auto le32 = [&header] (int at) { return juce::ByteOrder::littleEndianInt (header + at); };
    const auto le16 = [&header] (int at) { return (int) juce::ByteOrder::littleEndianShort (header + at); };

    if (! isTag (header, "RIFF") || ! isTag (header + 8, "WAVE") || ! isTag (header + 12, "JUNK") || bytesOfAudio < 0)
        return true;

    const bool plainFloat = le32 (16) == (juce::uint32) plainJunkSize && isTag (header + plainFmtAt, "fmt ")
                         && le32 (plainFmtAt + 4) == 16u && le16 (plainFmtAt + 8) == 3;
    const bool extensibleFloat = le32 (16) == (juce::uint32) extensibleJunkSize && isTag (header + extensibleFmtAt, "fmt ")
                              && le32 (extensibleFmtAt + 4) == 40u && le16 (extensibleFmtAt + 8) == 0xfffe
                              && le16 (extensibleFmtAt + 8 + 16) == 22 && le16 (extensibleFmtAt + 8 + 24) == 3;
    // The extensible format as JUCE wrote it; or format 3, channels, rate,
    // bytes a second, block, bits.
    if (extensibleFloat)
        return writeMended (wav, mendedExtensibleJunkSize, framesOf (bytesOfAudio, le16 (extensibleFmtAt + 8 + 12)),
                            header + extensibleFmtAt + 8, 40, error);
    if (! plainFloat)
        return true;
    return writeMended (wav, mendedJunkSize, framesOf (bytesOfAudio, le16 (plainFmtAt + 20)),
                        header + plainFmtAt + 8, 16, error);
}

} // namespace engine
