// The temporary-file manager's list of what it made, as any bytes (a list
// edited by hand, or damaged): clean-up deletes only children of the
// temporary folder, never the folder itself, a file beside it, or what a link
// inside it points at.

#include "engine/util/PropertyStorage.h"
#include "engine/util/TemporaryFileManager.h"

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // One folder for the run, removed when the run ends; the manager's
    // messages go nowhere.
    struct Quiet final : juce::Logger { void logMessage (const juce::String&) override {} };
    static const juce::File& root = [] () -> const juce::File& {
        static Quiet quiet;
        juce::Logger::setCurrentLogger (&quiet);
        auto* f = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("tolva-temporary-fuzz-" + juce::String ((int) getpid())));
        f->deleteRecursively();
        f->createDirectory();
        static const juce::File* kept = f;
        std::atexit ([] { kept->deleteRecursively(); });
        return *f;
    }();
    // The default temporary folder ("Temporary" in the cache folder) lies in
    // the run's folder, so no setting is written.
    struct Storage final : engine::PropertyStorage
    {
        Storage() : engine::PropertyStorage ("TolvaFuzz", root.getChildFile ("settings")) {}
        juce::File getAppCacheFolder() const override { return root; }
    };
    static auto* const storage = new Storage();

    // Beside the temporary folder: a file, and the target of a link inside it.
    const auto outside = root.getChildFile ("outside.txt");
    const auto linked = root.getChildFile ("linked");
    const auto temporary = root.getChildFile ("Temporary");
    temporary.deleteRecursively();
    check (temporary.createDirectory().wasOk() && outside.replaceWithText ("beside")
           && linked.createDirectory().wasOk() && linked.getChildFile ("inside.txt").replaceWithText ("kept"));
    temporary.getChildFile ("scratch_1.wav").replaceWithText ("scratch");
    temporary.getChildFile ("edit_1").createDirectory();
    temporary.getChildFile ("folder_1").getChildFile ("deep.txt").create();
    linked.createSymbolicLink (temporary.getChildFile ("link"), true);
    temporary.getChildFile (engine::TemporaryFileManager::madeListName).replaceWithData (data, size);

    engine::TemporaryFileManager manager (*storage);
    check (manager.getTempDirectory() == temporary);
    manager.cleanUp();

    check (temporary.isDirectory());
    check (outside.existsAsFile() && linked.getChildFile ("inside.txt").existsAsFile());
    check (storage->getAppPrefsFolder().isDirectory());
    return 0;
}
