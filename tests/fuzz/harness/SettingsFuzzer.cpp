// The settings file as the program reads it at start-up: from a file, through
// the settings store, every value read and every value held as XML read as a
// document, and a damaged file set aside.

#include "settings/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // One folder for the run, removed when the run ends (kept on the heap, so
    // that it outlives the other statics at exit); the set-aside messages go
    // nowhere.
    struct Quiet final : juce::Logger { void logMessage (const juce::String&) override {} };
    static const juce::File& folder = [] () -> const juce::File& {
        static Quiet quiet;
        juce::Logger::setCurrentLogger (&quiet);
        auto* f = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("tolva-settings-fuzz-" + juce::String ((int) getpid())));
        f->createDirectory();
        static const juce::File* kept = f;
        std::atexit ([] { kept->deleteRecursively(); });
        return *f;
    }();
    const auto file = folder.getChildFile ("Settings.xml");
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        f.deleteFile();
    if (! file.replaceWithData (data, size))
        return 0;

    settings::SettingsFile store (file, -1);
    const auto& all = store.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        store.getXmlValue (all.getAllKeys()[i]);
    return 0;
}
