/*
 * Maps room names to file names, lists and loads the JSON files of a folder, and replaces a file
 * in one step. No state is kept between calls. The names that list returns carry no extension, and
 * read adds it again, so one feeds the other directly. Failure shows only in the return value: an
 * empty optional or false.
 */
#include "plugins/corvane/RoomFiles.h"

#include "plugins/engineclient/EngineProtocol.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::roomfiles
{
namespace
{
// 1,048,576 bytes; a file of exactly this size is still read.
constexpr juce::int64 maxRoomFileBytes = 1 << 20;
}

juce::File standardFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tolva").getChildFile ("Corvane").getChildFile ("Rooms");
}

juce::String fileNameFor (const juce::String& roomName)
{
    return roomName.trim().removeCharacters ("\"#@,;:<>*^|?\\/").substring (0, 60);
}

juce::StringArray list (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
        names.add (f.getFileNameWithoutExtension());
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b) { return a.compareNatural (b, false) < 0; });
    return names;
}

std::optional<juce::var> read (const juce::File& folder, const juce::String& name)
{
    const auto file = folder.getChildFile (name + ".json");
    // The size is checked before loading, so an oversized file is never brought into memory.
    if (! file.existsAsFile() || file.getSize() > maxRoomFileBytes)
        return std::nullopt;
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return std::nullopt;
    auto parsed = tolva::engineclient::parseJsonText (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (! tolva::engineclient::isJsonObject (parsed))
        return std::nullopt;
    return parsed;
}

bool writeSafely (const juce::File& file, const juce::String& utf8Text)
{
    // A sibling lies in the same folder, so the rename below does not have to cross file systems,
    // which it cannot do.
    const auto temporary = file.getSiblingFile (file.getFileName() + ".saving");
    const auto text = utf8Text.toStdString();
    // O_TRUNC discards what an interrupted earlier save may have left under this name.
    const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool written = true;
    std::size_t done = 0;
    while (written && done < text.size())
    {
        // A write may take only part of the text; the next round goes on from `done`.
        const auto n = ::write (fd, text.data() + done, text.size() - done);
        // A signal arrived before any byte was taken, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? (std::size_t) n : 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on
    // incomplete content.
    written = ::fsync (fd) == 0 && written;
    // The call stands left of && so that the descriptor is closed even after a failed write or
    // flush.
    written = ::close (fd) == 0 && written;
    if (! written || std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return false;
    }
    return true;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    // A path that cannot be examined gives false, so two equal paths to a missing file do not
    // count as the same file.
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
} // namespace corvane::roomfiles
