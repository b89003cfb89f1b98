// The temporary-file manager's list of what it made, as any bytes (a list
// edited by hand, or damaged): clean-up deletes only children of the
// temporary folder, never the folder itself, a file beside it, the home
// folder, or what a link inside it points at.
//
// Clean-up really deletes, so the run is kept to a folder of its own: HOME
// points into it (a listed "~" names the home folder), and lines naming
// another user's home ("~root") are left out of the list, since no
// environment moves those. A fault of that kind stays with the manager's
// tests, which list "~" against a home folder of their own.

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
        f->getChildFile ("home").createDirectory();
        setenv ("HOME", f->getChildFile ("home").getFullPathName().toRawUTF8(), 1);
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
    const auto home = root.getChildFile ("home");
    check (home.getChildFile ("mine.txt").replaceWithText ("the user's"));

    // The list as the manager reads it (the same text decoding), less the
    // lines naming another user's home.
    const auto list = temporary.getChildFile (engine::TemporaryFileManager::madeListName);
    list.replaceWithData (data, size);
    juce::StringArray lines;
    lines.addLines (list.loadFileAsString());
    for (int i = lines.size(); --i >= 0;)
    {
        // (A byte-order mark written back at the start would vanish when the
        // manager reads the list: it is looked past here too.)
        const auto line = lines[i].trimCharactersAtStart (juce::String::charToString ((juce::juce_wchar) 0xfeff));
        if (line.startsWithChar ('~') && line.length() > 1 && line[1] != '/')
            lines.remove (i);
    }
    list.replaceWithText (lines.joinIntoString ("\n"));

    engine::TemporaryFileManager manager (*storage);
    check (manager.getTempDirectory() == temporary);
    manager.cleanUp();

    check (temporary.isDirectory());
    check (outside.existsAsFile() && linked.getChildFile ("inside.txt").existsAsFile());
    check (home.getChildFile ("mine.txt").existsAsFile());
    check (storage->getAppPrefsFolder().isDirectory());
    return 0;
}
