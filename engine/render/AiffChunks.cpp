#include "engine/render/AiffChunks.h"
#include "engine/devices/CheckedFileStream.h"

#include <cstring>

namespace engine
{

void AiffChunks::writeChunk (juce::MemoryOutputStream& out, const char* id, const void* data, size_t size)
{
    out.write (id, 4);
    out.writeIntBigEndian ((int) size);
    out.write (data, size);
    if ((size & 1) != 0)
        out.writeByte (0);
}

juce::MemoryBlock AiffChunks::speakerChunk (int channels)
{
    // The speakers as the WAV mask's bits name them (Apple's channel bitmap
    // has the same bits): 0x3f front L R C, LFE, the surround pair; 0x63f the
    // same with the back pair and the side pair.
    juce::uint32 bitmap = 0;
    if (channels == 6)
        bitmap = 0x3f;
    else if (channels == 8)
        bitmap = 0x63f;
    else
        return {};

    // The layout tag that says "use the bitmap", the bitmap, no descriptions.
    constexpr juce::uint32 useChannelBitmap = 1u << 16;
    juce::MemoryOutputStream layout;
    layout.writeIntBigEndian ((int) useChannelBitmap);
    layout.writeIntBigEndian ((int) bitmap);
    layout.writeIntBigEndian (0);

    juce::MemoryOutputStream chunk;
    writeChunk (chunk, "CHAN", layout.getData(), layout.getDataSize());
    return chunk.getMemoryBlock();
}

bool AiffChunks::append (const juce::File& file, const juce::MemoryBlock& chunks, const juce::String& what, juce::String& error)
{
    if (chunks.isEmpty())
        return true;

    char form[4] {};
    {
        juce::FileInputStream in (file);
        if (in.openedOk())
            in.read (form, 4);
    }
    juce::FileOutputStream out (file);
    const auto size = out.openedOk() ? out.getPosition() : 0;
    if (! out.openedOk() || std::memcmp (form, "FORM", 4) != 0 || (size & 1) != 0)
    {
        error = CheckedFileStream::describe (file, what + " could not be added");
        return false;
    }

    const auto total = size + (juce::int64) chunks.getSize();
    const bool ok = out.write (chunks.getData(), chunks.getSize()) && out.setPosition (4)
                    && out.writeIntBigEndian ((int) (total - 8));
    out.flush();
    if (! ok || out.getStatus().failed())
    {
        error = CheckedFileStream::describe (file, out.getStatus().failed() ? out.getStatus().getErrorMessage()
                                                                            : what + " could not be added");
        return false;
    }
    return true;
}

} // namespace engine
