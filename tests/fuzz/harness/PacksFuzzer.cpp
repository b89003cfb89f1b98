// Any bytes as one of the instruments' files from outside: bytes that start
// like a JSON text are each kind's manifest (the orchestra's sections, the
// drums' kits, the guitars), read and parsed as the libraries read them; any
// other bytes are a zip pack, every entry of which (up to 16) is opened and
// decoded as a load job decodes a zone, within the kind's frame limit.

#include "builtin/instruments/library/ManifestFields.h"
#include "builtin/instruments/library/PackLibraries.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

namespace bi = builtin::instruments;

/** Every entry the manifest lists has its description, and counts no zones
    below none. */
template <typename Library, typename Entries>
void parseManifest (const juce::File& file, const bi::LibraryKind& kind, Entries (Library::Manifest::*entries))
{
    const auto manifest = Library::parse (bi::manifest::readEntries (file, kind.arrayKey));
    check (manifest.infos.size() == (manifest.*entries).size());
    for (const auto& info : manifest.infos)
        check (info.zoneCount >= 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const juce::File& folder = [] () -> const juce::File& {
        static const juce::File f (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("tolva-packs-fuzz-" + juce::String ((int) getpid())));
        f.createDirectory();
        std::atexit ([] { f.deleteRecursively(); });
        return f;
    }();
    const auto write = [&] (const juce::File& file)
    {
        juce::FileOutputStream out (file);
        check (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
        check (size == 0 || out.write (data, size));
    };

    std::size_t first = 0;
    while (first < size && (data[first] == ' ' || data[first] == '\n' || data[first] == '\t' || data[first] == '\r'))
        ++first;
    if (first < size && (data[first] == '{' || data[first] == '['))
    {
        const auto manifest = folder.getChildFile ("manifest.json");
        write (manifest);
        parseManifest<bi::OrchestraLibrary> (manifest, bi::LibraryKind::orchestra, &bi::OrchestraLibrary::Manifest::sections);
        parseManifest<bi::DrumsLibrary> (manifest, bi::LibraryKind::drums, &bi::DrumsLibrary::Manifest::kits);
        parseManifest<bi::GuitarsLibrary> (manifest, bi::LibraryKind::guitars, &bi::GuitarsLibrary::Manifest::guitars);
        return 0;
    }

    write (folder.getChildFile ("pack.zip"));
    juce::StringArray names;
    {
        juce::ZipFile zip (folder.getChildFile ("pack.zip"));
        for (int i = 0; i < juce::jmin (16, zip.getNumEntries()); ++i)
            names.add (zip.getEntry (i)->filename);
    }
    auto formats = bi::makeFormatManager();
    bi::PackSet packs (folder);
    for (const auto& name : names)
    {
        juce::String error;
        if (auto reader = packs.openEntry ("pack.zip", name, *formats, error))
        {
            bi::SampleArrays samples;
            const auto& kind = bi::LibraryKind::drums;
            if (bi::decodeSamples (*reader, kind.maxFrames, kind.channelsKept, samples))
            {
                check (samples.length > 0 && samples.length <= kind.maxFrames);
                check ((int) samples.left().size() == samples.length + bi::guardSamples);
                check (samples.right().empty() || (int) samples.right().size() == samples.length + bi::guardSamples);
            }
        }
        else
        {
            check (error.isNotEmpty());
        }
    }
    return 0;
}
