// The settings store's writer thread: a change handed to it returns at once
// while the disk is slow, changes made meanwhile are written as one, the file
// on disk is always a whole version, an explicit save never loses to an
// older background write, and a failed write leaves the store needing a save.
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace settings;

namespace
{
struct Folder
{
    juce::File file = juce::File::createTempFile ("settings-writer");
    Folder()  { file.createDirectory(); }
    ~Folder() { file.deleteRecursively(); }
};

// Holds the writer before each write, as a disk busy for a long time would,
// until the test lets it go. A writer kept waiting past the limit gives up
// and says so: a store that waited for it would otherwise hang the test.
// Made before the store it holds, so that it outlives the store's last write.
struct SlowDisk
{
    void holdWritesOf (SettingsFile& store)
    {
        store.getWriter().beforeEachWrite = [this]
        {
            ++entered;
            arrived.signal();
            if (! release.wait (8000))
                gaveUp = true;
        };
    }

    bool waitUntilWriting() { return arrived.wait (5000); }
    void letGo() { release.signal(); }

    juce::WaitableEvent arrived, release { true };
    std::atomic<int> entered { 0 };
    std::atomic<bool> gaveUp { false };
};

juce::String valueOnDisk (const juce::File& file, const juce::String& key)
{
    SettingsFile read (file, -1);
    EXPECT_TRUE (read.isValidFile()) << file.loadFileAsString();
    return read.getValue (key, "(missing)");
}
} // namespace

TEST (SettingsWriter, ChangesReturnAtOnceWhileTheDiskIsSlowAndAreWrittenAsOne)
{
    Folder folder;
    const auto file = folder.file.getChildFile ("Settings.xml");
    SlowDisk disk;
    SettingsFile store (file, 2000);
    appSettings = &store;
    disk.holdWritesOf (store);

    settings::set ("audio.buffer.ALSA", 256);
    ASSERT_TRUE (disk.waitUntilWriting()) << "the change is handed to the writer at once, not after the save delay";

    // The writer is stuck in the first write: these return without it.
    settings::set ("audio.buffer.ALSA", 1024);
    settings::set ("window.mixer", "10 20 900 600");
    settings::set ("ui.scale", 1.5);
    EXPECT_FALSE (disk.gaveUp) << "a change waited for the disk";
    EXPECT_FALSE (file.existsAsFile()) << "nothing is on disk before the first write ends";

    disk.letGo();
    EXPECT_TRUE (store.waitForBackgroundWrites());
    EXPECT_EQ (store.getWriter().getWritesDone(), 2) << "the three changes made during the first write are written together";
    EXPECT_EQ (disk.entered, 2);
    EXPECT_EQ (valueOnDisk (file, "audio.buffer.ALSA"), "1024");
    EXPECT_EQ (valueOnDisk (file, "window.mixer"), "10 20 900 600");
    EXPECT_FALSE (store.needsToBeSaved());
}

TEST (SettingsWriter, TheFileOnDiskIsTheLastWholeVersionWhileANewOneIsWritten)
{
    Folder folder;
    const auto file = folder.file.getChildFile ("Settings.xml");
    SlowDisk disk;
    SettingsFile store (file, 2000);
    store.setValue ("first", 1);
    ASSERT_TRUE (store.save());

    disk.holdWritesOf (store);
    store.setValue ("second", 2);
    store.saveInBackground();
    ASSERT_TRUE (disk.waitUntilWriting());
    // Read while the writer is held: the old version, whole.
    EXPECT_EQ (valueOnDisk (file, "first"), "1");
    EXPECT_EQ (valueOnDisk (file, "second"), "(missing)");
    disk.letGo();
    ASSERT_TRUE (store.waitForBackgroundWrites());
    EXPECT_EQ (valueOnDisk (file, "second"), "2");
}

TEST (SettingsWriter, AnExplicitSaveWaitsForTheWriteInProgressAndAnOlderOneNeverFollowsIt)
{
    Folder folder;
    const auto file = folder.file.getChildFile ("Settings.xml");
    SlowDisk disk;
    SettingsFile store (file, -1);
    disk.holdWritesOf (store);

    store.setValue ("key", "old");
    store.saveInBackground();
    ASSERT_TRUE (disk.waitUntilWriting());
    store.setValue ("key", "older than the save");
    store.saveInBackground(); // waits behind the write in progress
    store.setValue ("key", "new");

    auto releaser = std::thread ([&disk] { juce::Thread::sleep (200); disk.letGo(); });
    EXPECT_TRUE (store.save());
    releaser.join();
    EXPECT_EQ (valueOnDisk (file, "key"), "new");
    ASSERT_TRUE (store.waitForBackgroundWrites());
    EXPECT_EQ (valueOnDisk (file, "key"), "new") << "the waiting background write was dropped, not written after the save";
    EXPECT_EQ (store.getWriter().getWritesDone(), 1);
}

TEST (SettingsWriter, AFailedBackgroundWriteLeavesTheStoreNeedingASave)
{
    Folder folder;
    // A plain file where the settings' folder should be: nothing can be written.
    const auto blocked = folder.file.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    SettingsFile store (blocked.getChildFile ("Settings.xml"), 2000);
    store.setValue ("ui.scale", 2);
    store.saveInBackground();
    EXPECT_FALSE (store.waitForBackgroundWrites());
    EXPECT_TRUE (store.needsToBeSaved());
}

TEST (SettingsWriter, AStoreClosedWithAWriteWaitingWritesItBeforeItGoes)
{
    Folder folder;
    const auto file = folder.file.getChildFile ("Settings.xml");
    {
        SlowDisk disk;
        SettingsFile store (file, 2000);
        disk.holdWritesOf (store);
        store.setValue ("a", 1);
        store.saveInBackground();
        ASSERT_TRUE (disk.waitUntilWriting());
        store.setValue ("a", 2);
        store.saveInBackground();
        disk.letGo();
    }
    EXPECT_EQ (valueOnDisk (file, "a"), "2");
}
