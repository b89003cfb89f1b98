/*
 * Checks where an Engine puts its temporary folder and what its clean-up deletes there. Each test
 * builds an Engine on settings and a cache folder inside a scratch folder of its own, optionally
 * with a chosen temporary folder, which has to be stored before the Engine is constructed. An
 * unusable choice must fall back to "Temporary" in the cache folder. The clean-up tests lay out
 * files, destroy the Engine or call cleanUp() directly, and then look at what is left: the
 * manager's own scratch goes, while the user's files, links and home folder stay.
 */
#include "FreezeTestSupport.h"
#include "engine/util/TemporaryFileManager.h"

#include <cstdlib>

using namespace engine;
using namespace freezetest;

namespace
{
    /** Settings whose cache folder the test chooses. */
    struct StorageWithCacheFolder : public PropertyStorage
    {
        StorageWithCacheFolder (const juce::File& settings, const juce::File& cache)
            : PropertyStorage ("TolvaFreezeTests", settings), cacheFolder (cache) {}

        // Makes the folder on each call, so a caller finds it in place even in a fresh scratch
        // folder.
        juce::File getAppCacheFolder() const override   { cacheFolder.createDirectory(); return cacheFolder; }
        juce::File cacheFolder;
    };

    struct TempFolderFixture : public ::testing::Test
    {
        ~TempFolderFixture() override   { folder.deleteRecursively(); }

        // Without an argument the setting stays unset and the default folder applies. The storage
        // moves into the Engine, so the setting has to be written first; tests read it back
        // through getPropertyStorage().
        std::unique_ptr<Engine> makeEngine (const juce::var& chosenTempFolder = {})
        {
            auto storage = std::make_unique<StorageWithCacheFolder> (folder.getChildFile ("settings"), cache);

            if (! chosenTempFolder.isVoid())
                storage->setProperty (SettingIDs::tempDirectory, chosenTempFolder);

            return std::make_unique<Engine> (std::move (storage), std::make_unique<UIBehaviour>(),
                                             std::make_unique<HeadlessBehaviour>());
        }

        // Has to stay above cache, which is built from it: members are initialised in the order of
        // their declaration.
        juce::File folder = makeTempFolder ("temp");
        juce::File cache = folder.getChildFile ("cache");
        // CharPointer_UTF8 makes juce::String decode the three bytes as one character; its plain
        // char constructor expects ASCII. The expected log lines are compared whole, so this
        // character has to match exactly.
        juce::String dash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    };
}

TEST_F (TempFolderFixture, SystemFoldersAreRecognised)
{
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case { juce::File f; bool system; };
    // Both directions matter: a missed system folder could be cleaned out, while a wrongly refused
    // one would deny the user an ordinary choice. A path that does not exist yet must not count as
    // a system folder for that reason alone.
    const Case cases[] = {
        { juce::File ("/"), true },
        { home, true },
        { juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), true },
        { juce::File::getSpecialLocation (juce::File::userMusicDirectory), true },
        { juce::File::getSpecialLocation (juce::File::userDesktopDirectory), true },
        { juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory), true },
        { home.getChildFile ("Downloads"), true },
        { juce::File ("/usr"), true },
        { juce::File ("/etc"), true },
        { folder, false },
        { folder.getChildFile ("not yet"), false },                           // its parent exists: an ordinary new folder
        { folder.getChildFile ("no").getChildFile ("such"), false },          // neither it nor its parent exists
        { juce::File ("/no-such-root-folder/inside"), false },
    };

    for (auto& c : cases)
        EXPECT_EQ (TemporaryFileManager::isSystemFolder (c.f), c.system) << c.f.getFullPathName();
}

TEST_F (TempFolderFixture, ASystemFolderChosenAsTemporaryIsRefusedAtStartWithTheLogLine)
{
    for (auto bad : { juce::File ("/"), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory) })
    {
        // Has to exist before the Engine does, since the refusal is logged while the Engine
        // starts.
        CapturedLog log;
        auto e = makeEngine (bad.getFullPathName());
        auto& tfm = e->getTemporaryFileManager();

        // StringArray::contains() matches entire lines, so the wording, the path and the dash are
        // all checked.
        EXPECT_TRUE (log.lines.contains ("*** ERROR: Temp directory resolved to a system folder: " + bad.getFullPathName()
                                           + " " + dash + " resetting to default"))
            << log.lines.joinIntoString ("\n");
        EXPECT_EQ (tfm.getTempDirectory(), cache.getChildFile ("Temporary"));
        EXPECT_TRUE (tfm.getTempDirectory().isDirectory());
        EXPECT_TRUE (e->getPropertyStorage().getProperty (SettingIDs::tempDirectory).isVoid()) << "the setting is discarded";
    }
}

TEST_F (TempFolderFixture, ANewFolderInsideAnOrdinaryOneIsAcceptedAndMade)
{
    CapturedLog log;
    // Not created here: its absence before the Engine starts is what makes the isDirectory() check
    // below meaningful.
    auto mine = folder.getChildFile ("my temp");
    auto e = makeEngine (mine.getFullPathName());
    EXPECT_EQ (e->getTemporaryFileManager().getTempDirectory(), mine);
    EXPECT_TRUE (mine.isDirectory());
    EXPECT_FALSE (log.lines.joinIntoString ("\n").contains ("ERROR"));
}

TEST_F (TempFolderFixture, AFolderThatCannotBeMadeFallsBackToTheDefault)
{
    // A regular file stands where the parent folder should be, so no folder can be created below
    // it, whatever the permissions.
    auto blocker = folder.getChildFile ("a file");
    blocker.replaceWithText ("not a folder");
    auto e = makeEngine (blocker.getChildFile ("temp").getFullPathName());
    auto& tfm = e->getTemporaryFileManager();
    EXPECT_EQ (tfm.getTempDirectory(), cache.getChildFile ("Temporary"));
    // The error names the folder that was asked for, not the default that replaced it.
    EXPECT_TRUE (tfm.getLastError().contains (blocker.getChildFile ("temp").getFullPathName()));
}

TEST_F (TempFolderFixture, CleanUpAtShutdownRemovesScratchAndStaleEditFoldersOnly)
{
    // Declared outside the block so that the paths outlive the Engine, whose destruction runs the
    // clean-up.
    juce::File scratch, scratchFolder, current, stale, tempDir;
    {
        auto e = makeEngine();
        auto& tfm = e->getTemporaryFileManager();
        tempDir = tfm.getTempDirectory();

        scratch = tfm.getUniqueFile ("render_", ".wav");
        scratch.replaceWithText ("scratch");
        scratchFolder = tfm.getUniqueFolder ("unpacked_");
        scratchFolder.getChildFile ("inner.txt").create();

        // Written just now, so its Edit folder is far younger than the age limit and has to
        // survive.
        current = tfm.getFolderForEdit ("1_2").getChildFile ("freeze_5.wav");
        current.replaceWithText ("in use");

        auto staleFolder = tfm.getFolderForEdit ("1_3");
        stale = staleFolder.getChildFile ("freeze_6.wav");
        stale.replaceWithText ("old");
        // One day past the limit. The dates are set after the file is written, because creating it
        // would refresh the date of its folder.
        auto longAgo = juce::Time::getCurrentTime() - TemporaryFileManager::maxEditFolderAge - juce::RelativeTime::days (1);
        stale.setLastModificationTime (longAgo);
        staleFolder.setLastModificationTime (longAgo);

        // Starts capturing after the set-up, so the message can only come from the shutdown on the
        // next line.
        CapturedLog log;
        e.reset();
        EXPECT_TRUE (log.lines.contains ("Cleaning up temp files.."));
    }

    EXPECT_FALSE (scratch.exists());
    EXPECT_FALSE (scratchFolder.exists());
    // The whole folder of the old Edit has to go, not just the file in it.
    EXPECT_FALSE (stale.getParentDirectory().exists());
    EXPECT_TRUE (current.existsAsFile()) << "freeze files of an Edit in use stay";
    EXPECT_TRUE (tempDir.isDirectory());
}

TEST_F (TempFolderFixture, ATemporaryFolderInsideTheUsersOwnFolderLosesNothingOfTheirs)
{
    // The user chose a folder of their documents that holds their own work.
    auto work = folder.getChildFile ("Documents").getChildFile ("Work");
    auto letter = work.getChildFile ("letter.txt");
    auto photo = work.getChildFile ("Photos").getChildFile ("a.jpg");
    // Carries the prefix of an Edit folder and is given an old date below, so by name and age it
    // looks like a stale one. It must survive because the user made it, not the manager.
    auto editLike = work.getChildFile (juce::String (TemporaryFileManager::editFolderPrefix) + "mine").getChildFile ("notes.txt");
    // Sits one level above the temporary folder, exactly where the "../outside.txt" entry added to
    // the list leads.
    auto outside = folder.getChildFile ("Documents").getChildFile ("outside.txt");
    auto elsewhere = folder.getChildFile ("elsewhere.txt");
    auto link = work.getChildFile ("shortcut");
    for (auto f : { letter, photo, editLike, outside, elsewhere })
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText ("theirs"));
    }
    // The file the call is made on is the target and the argument is the link, so work/shortcut
    // points at elsewhere.txt. Deleting through the link would destroy a file outside the folder.
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));
    auto oldDate = juce::Time::getCurrentTime() - TemporaryFileManager::maxEditFolderAge - juce::RelativeTime::days (1);
    editLike.setLastModificationTime (oldDate);
    editLike.getParentDirectory().setLastModificationTime (oldDate);

    juce::File scratch, scratchFolder;
    {
        auto e = makeEngine (work.getFullPathName());
        auto& tfm = e->getTemporaryFileManager();
        // If the manager had fallen back to its default folder, the user's files would survive
        // without being put to the test.
        ASSERT_EQ (tfm.getTempDirectory(), work);
        scratch = tfm.getUniqueFile ("render_", ".wav");
        scratch.replaceWithText ("scratch");
        scratchFolder = tfm.getUniqueFolder ("unpacked_");
        scratchFolder.getChildFile ("inner.txt").create();

        // A list edited by hand names nothing outside the folder.
        work.getChildFile (TemporaryFileManager::madeListName).appendText ("../outside.txt\n..\n");
        // Clean-up runs here, after the list was altered. The ".." entry names Documents, the
        // parent that holds both the work folder and outside.txt.
        e.reset();
    }

    EXPECT_FALSE (scratch.exists());
    EXPECT_FALSE (scratchFolder.exists());
    for (auto f : { letter, photo, editLike, outside, elsewhere })
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName() << " is the user's";
    // Asks about the link itself; the survival of its target is checked in the loop above.
    EXPECT_TRUE (link.isSymbolicLink()) << "the user's link stays";
}

TEST_F (TempFolderFixture, AListedHomeFolderNameNeverReachesTheHomeFolder)
{
    // JUCE reads a child name starting with '~' as a home folder: a list
    // naming "~" made clean-up delete the user's whole home folder (the
    // temporary-file fuzzer found it). The home folder is one of the test's
    // own while the clean-up runs.
    auto home = folder.getChildFile ("home");
    auto mine = home.getChildFile ("Documents").getChildFile ("mine.txt");
    mine.getParentDirectory().createDirectory();
    ASSERT_TRUE (mine.replaceWithText ("theirs"));
    auto temporary = folder.getChildFile ("Temporary here");

    juce::File scratch;
    {
        auto e = makeEngine (temporary.getFullPathName());
        auto& tfm = e->getTemporaryFileManager();
        ASSERT_EQ (tfm.getTempDirectory(), temporary);
        scratch = tfm.getUniqueFile ("render_", ".wav");
        scratch.replaceWithText ("scratch");
        // Covers both forms JUCE expands: "~" alone is the current user's home, and "~" with a
        // name is that user's.
        temporary.getChildFile (TemporaryFileManager::madeListName).appendText ("~\n~nobody-of-this-name\n");

        // Read before it is replaced, so that it can be put back: the environment belongs to the
        // whole process, and later tests look up the home folder too.
        const auto realHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // Shows that JUCE follows the replaced variable. Otherwise "~" would lead elsewhere and
        // the survival of mine.txt would prove nothing.
        EXPECT_EQ (juce::File ("~"), home);
        e.reset();
        setenv ("HOME", realHome.toRawUTF8(), 1);
    }

    EXPECT_FALSE (scratch.exists()) << "what the manager made still goes";
    EXPECT_TRUE (mine.existsAsFile()) << "the home folder keeps what it holds";
    EXPECT_TRUE (temporary.isDirectory());
}

TEST_F (TempFolderFixture, CleanUpNeverTouchesATemporaryFolderThatIsASystemFolder)
{
    // The default folder itself resolves to a system folder (a link to /proc, where
    // nothing could be deleted even if clean-up tried).
    cache.createDirectory();
    // Takes the name of the default folder before the Engine starts, so the manager finds the link
    // in its place.
    auto link = cache.getChildFile ("Temporary");
    ASSERT_TRUE (juce::File ("/proc").createSymbolicLink (link, true));

    CapturedLog log;
    auto e = makeEngine();
    auto& tfm = e->getTemporaryFileManager();
    // Drops what was logged during start-up, because the count below allows exactly the two lines
    // of this cleanUp() call.
    log.lines.clear();
    tfm.cleanUp();

    // Stops the test on a different count, as the next checks index both lines.
    ASSERT_EQ (log.lines.size(), 2) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (log.lines[0], "Cleaning up temp files..");
    EXPECT_EQ (log.lines[1], "*** ERROR: Skipping temp cleanup " + dash + " temp directory is a system folder: "
                               + tfm.getTempDirectory().getFullPathName());
    // The Engine goes first, so its clean-up at shutdown still meets the link to the system
    // folder. deleteFile() then removes the link and not its target, before the fixture deletes
    // the scratch folder.
    e.reset();
    link.deleteFile();
}
