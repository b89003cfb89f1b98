// Any bytes as a sound file selected in the Media Explorer: the information
// box is made as the panel makes it (the file's reader picked by its
// extension, which is chosen from the bytes' own signature, the broadcast-wave
// fields read by our own reader) and is whole, valid text with no overflowed
// time in it; the broadcast-wave reader on the bytes alone; and the bytes as
// the mounts list the explorer's places come from.

#include "media/ExplorerInfo.h"
#include "platform/BroadcastWaveChunk.h"
#include "platform/Mpg123AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

const char* extensionFor (const std::uint8_t* data, std::size_t size)
{
    const auto startsWith = [&] (const char* tag) { return size >= 4 && std::memcmp (data, tag, 4) == 0; };
    if (startsWith ("RIFF") || startsWith ("RF64"))
        return ".wav";
    if (startsWith ("FORM"))
        return ".aiff";
    if (startsWith ("fLaC"))
        return ".flac";
    if (startsWith ("OggS"))
        return ".ogg";
    return ".mp3";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static auto* const formats = [] {
        auto* m = new juce::AudioFormatManager();
        platform::registerReadFormats (*m);
        return m;
    }();
    static const juce::File& folder = [] () -> const juce::File& {
        static const juce::File f (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("tolva-explorerinfo-fuzz-" + juce::String ((int) getpid())));
        f.createDirectory();
        std::atexit ([] { f.deleteRecursively(); });
        return f;
    }();

    const auto file = folder.getChildFile (juce::String ("selected") + extensionFor (data, size));
    {
        juce::FileOutputStream out (file);
        check (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
        check (size == 0 || out.write (data, size));
    }

    const auto text = explorer::describeFile (file, *formats);
    check (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1));
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith ("Length ") || line.startsWith ("BWF stamp "))
            check (! line.containsChar ('-'));
    file.deleteFile();

    juce::MemoryInputStream in (data, size, false);
    if (const auto bext = platform::readBroadcastWaveChunk (in))
        check (bext->description.length() <= 256 && bext->originator.length() <= 32
               && bext->codingHistory.length() <= platform::maxCodingHistoryBytes);
    check (in.getPosition() == 0);

    if (juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) std::min<std::size_t> (size, 1 << 16)))
        for (const auto& mount : explorer::parseMounts (juce::String::fromUTF8 (reinterpret_cast<const char*> (data),
                                                                                (int) std::min<std::size_t> (size, 1 << 16))))
            check (juce::File::isAbsolutePath (mount.root.getFullPathName()) && mount.fileSystem.isNotEmpty());
    return 0;
}
