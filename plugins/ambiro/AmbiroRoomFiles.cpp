#include "plugins/ambiro/AmbiroRoomFiles.h"

#include "plugins/ambiro/AmbiroUserRooms.h"
#include "platform/SafeJson.h"

#include <dlfcn.h>

#include <cstdint>
#include <memory>

namespace ambiro
{
namespace
{
/** An object of this binary, whose address tells dladdr which file the
    binary was loaded from (the bundle's .so, or the program). */
const char bundleMarker = 0;

/** Nesting of the index: an object of rooms, each an object of scalars. */
constexpr int indexDepth = 8;
} // namespace

juce::File roomsFolderOfBinary (const juce::File& binary)
{
    const auto arch = binary.getParentDirectory();
    const auto contents = arch.getParentDirectory();
    if (binary == juce::File() || ! arch.getFileName().endsWith ("-linux") || contents.getFileName() != "Contents"
        || ! contents.getParentDirectory().getFileName().endsWithIgnoreCase (".vst3"))
        return {};
    return contents.getChildFile ("Resources").getChildFile ("rooms");
}

juce::File bundleRoomsFolder()
{
    Dl_info info {};
    if (dladdr (&bundleMarker, &info) == 0 || info.dli_fname == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (info.dli_fname);
    if (! juce::File::isAbsolutePath (path))
        return {};
    return roomsFolderOfBinary (juce::File (path));
}

bool readRoomFile (const juce::File& folder, const juce::String& fileName, juce::MemoryBlock& bytes, std::size_t most)
{
    bytes.reset();
    // The index names files of its own folder: nothing else is opened.
    if (folder == juce::File() || fileName.isEmpty() || fileName.startsWithChar ('.') || fileName.length() > 255
        || fileName.containsAnyOf ("/\\") || fileName.containsChar (0))
        return false;
    const auto file = folder.getChildFile (fileName);
    if (file.getParentDirectory() != folder || ! file.existsAsFile() || file.getSize() > (juce::int64) most)
        return false;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    // Read to at most one byte past the limit: a file grown meanwhile is refused too.
    in.readIntoMemoryBlock (bytes, (ssize_t) most + 1);
    if (bytes.getSize() > most)
    {
        bytes.reset();
        return false;
    }
    return true;
}

std::size_t skipId3v2Tags (const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    std::size_t at = 0;
    // A tag is "ID3", a version (never 0xFF), flags and a size of four 7-bit
    // bytes; a footer of 10 more bytes follows when flag 0x10 of a v2.4 tag says so.
    while (p != nullptr && size - at >= 10)
    {
        const auto* t = p + at;
        if (t[0] != 'I' || t[1] != 'D' || t[2] != '3' || t[3] == 0xff || t[4] == 0xff
            || ((t[6] | t[7] | t[8] | t[9]) & 0x80) != 0)
            break;
        const std::size_t body = ((std::size_t) t[6] << 21) | ((std::size_t) t[7] << 14) | ((std::size_t) t[8] << 7) | t[9];
        const std::size_t whole = 10 + body + (t[3] >= 4 && (t[5] & 0x10) != 0 ? 10 : 0);
        if (whole > size - at)
            return size;
        at += whole;
    }
    return at;
}

Channels decodeRoomFile (const void* data, std::size_t size, double& rate)
{
    const auto start = skipId3v2Tags (data, size);
    if (data == nullptr || start >= size)
        return {};
    auto room = decodeUserIR (static_cast<const char*> (data) + start, size - start, {}, {}, {});
    if (room.channels.size() > 2)
        room.channels.resize (2);
    rate = room.sampleRate;
    return std::move (room.channels);
}

juce::var readRoomIndex (const juce::File& folder)
{
    juce::MemoryBlock bytes;
    if (! readRoomFile (folder, "index.json", bytes, mostIndexBytes))
        return {};
    const auto limits = platform::SafeJson::Limits().withMaxBytes (mostIndexBytes).withMaxDepth (indexDepth);
    return platform::SafeJson::parse (bytes.getData(), bytes.getSize(), limits).value;
}
} // namespace ambiro
