#include "engine/render/FloatWavHeader.h"
#include "engine/devices/CheckedFileStream.h"

namespace engine
{
namespace
{
    // JUCE's plain header: RIFF, WAVE, a JUNK chunk of 52 bytes (the room of
    // a ds64 chunk and the extension), then the 16-byte format chunk.
    constexpr int plainJunkSize = 52, plainFmtAt = 72, headerEnd = 96;
    // The extensible one in the same 96 bytes: a JUNK of 28, a format chunk of 40.
    constexpr int extensibleJunkSize = 28;

    bool isTag (const juce::uint8* at, const char* tag)   { return std::memcmp (at, tag, 4) == 0; }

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
}

bool finishFloatWavHeader (const juce::File& wav, juce::String& error)
{
    juce::uint8 header[headerEnd] {};

    {
        juce::FileInputStream in (wav);

        if (! in.openedOk())
        {
            error = CheckedFileStream::describe (wav, "it could not be read back");
            return false;
        }

        if (in.read (header, headerEnd) != headerEnd)
            return true;    // shorter than any header of this kind
    }

    const auto le32 = [&header] (int at) { return juce::ByteOrder::littleEndianInt (header + at); };
    const auto le16 = [&header] (int at) { return (int) juce::ByteOrder::littleEndianShort (header + at); };

    if (! isTag (header, "RIFF") || ! isTag (header + 8, "WAVE") || ! isTag (header + 12, "JUNK")
        || le32 (16) != (juce::uint32) plainJunkSize || ! isTag (header + plainFmtAt, "fmt ")
        || le32 (plainFmtAt + 4) != 16u || le16 (plainFmtAt + 8) != 3)
        return true;

    const int channels = le16 (plainFmtAt + 10);
    const auto rate = le32 (plainFmtAt + 12);
    const auto bytesPerSecond = le32 (plainFmtAt + 16);
    const int blockAlign = le16 (plainFmtAt + 20);
    const int bits = le16 (plainFmtAt + 22);

    if (channels < 1 || channels > 2)
        return true;

    juce::uint8 patched[headerEnd - 12] {};
    auto* p = patched;
    std::memcpy (p, "JUNK", 4);
    putInt (p + 4, extensibleJunkSize);
    p += 8 + extensibleJunkSize;
    std::memcpy (p, "fmt ", 4);
    putInt (p + 4, 40);
    putShort (p + 8, 0xfffe);
    putShort (p + 10, channels);
    putInt (p + 12, rate);
    putInt (p + 16, bytesPerSecond);
    putShort (p + 20, blockAlign);
    putShort (p + 22, bits);
    putShort (p + 24, 22);                         // the extension's size
    putShort (p + 26, bits);                       // valid bits
    putInt (p + 28, channels == 1 ? 0x4u : 0x3u);  // front centre; front left and right
    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    static constexpr juce::uint8 ieeeFloat[16] { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    std::memcpy (p + 32, ieeeFloat, sizeof (ieeeFloat));
    jassert (p + 48 == patched + sizeof (patched));

    juce::FileOutputStream out (wav);

    if (! out.openedOk() || ! out.setPosition (12) || ! out.write (patched, sizeof (patched)))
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

} // namespace engine
