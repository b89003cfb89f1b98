// The settings store: defaults without a store, typed reads with defaults for
// missing, wrong-typed and out-of-range values, immediate and delayed writes,
// and the remembered folders.

#include "settings/Settings.h"

#include <gtest/gtest.h>

namespace
{

// An open store in a folder of its own, set as settings::appSettings for the test.
class SettingsStore : public ::testing::Test
{
protected:
    // The folder must exist before open makes a store for a file inside it.
    void SetUp() override
    {
        folder = juce::File::createTempFile ("tolva-settings");
        folder.createDirectory();
        open();
    }

    // The global pointer is cleared before the store it points to is destroyed. The folder goes
    // last, since a closing store may still write its pending changes there.
    void TearDown() override
    {
        settings::appSettings = nullptr;
        store.reset();
        folder.deleteRecursively();
    }

    void open()
    {
        // Changes made directly on the store wait up to 2000 ms before being saved; settings::set
        // does not wait for that.
        store = std::make_unique<settings::SettingsFile> (file(), 2000);
        settings::appSettings = store.get();
    }

    // Closes the store and reads the file anew, so that later checks see what reached the disk and
    // not values still in memory.
    void reopen()
    {
        settings::appSettings = nullptr;
        store.reset(); // writes pending changes, as the engine's store does when deleted
        open();
    }

    juce::File file() const { return folder.getChildFile ("Settings.xml"); }

    juce::File folder;
    std::unique_ptr<settings::SettingsFile> store;
};
} // namespace

TEST (SettingsWithoutStore, EveryReaderGivesItsDefaultAndWritesAreIgnored)
{
    // This test uses no fixture and needs the pointer to be null, so it fails here if an earlier
    // test left a store set.
    ASSERT_EQ (settings::appSettings, nullptr);
    EXPECT_TRUE (settings::getBool ("ui.tooltips", true));
    EXPECT_EQ (settings::getInt ("audio.threads", 7), 7);
    EXPECT_EQ (settings::getString ("window.main", "x"), "x");
    EXPECT_DOUBLE_EQ (settings::interfaceScale(), 1.0);
    EXPECT_EQ (settings::tooltipDelayMs(), 600);

    // Without a store the value has nowhere to go, so the scale read next is still the default.
    settings::set ("ui.scale", 2.0);
    EXPECT_DOUBLE_EQ (settings::interfaceScale(), 1.0);

    const juce::File fallback ("/somewhere/else");
    EXPECT_EQ (settings::folders::remembered ("projects", fallback), fallback);
}

struct ScaleCase
{
    const char* stored; // nullptr: key missing
    double expected;
};

// The stored text names the case (CTest lists each one on its own).
void PrintTo (const ScaleCase& c, std::ostream* os)
{
    *os << (c.stored != nullptr ? c.stored : "missing");
}

class InterfaceScale : public SettingsStore, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P (InterfaceScale, IsClampedAndFallsBackAsTextConverts)
{
    // Stores the text directly on the store, so that the reader has to convert it. The null case
    // leaves the key out.
    if (GetParam().stored != nullptr)
        settings::appSettings->setValue ("ui.scale", GetParam().stored);
    EXPECT_DOUBLE_EQ (settings::interfaceScale(), GetParam().expected);
}

// The range is 0.5 to 2.0: 3 is lowered to 2.0, and 0.2 and 0.25 are raised to 0.5. The text abc
// converts to 0 and is raised to 0.5 as well; only a missing key gives the default of 1.0.
INSTANTIATE_TEST_SUITE_P (Values, InterfaceScale,
                          ::testing::Values (ScaleCase { nullptr, 1.0 }, ScaleCase { "3", 2.0 }, ScaleCase { "0.2", 0.5 },
                                             ScaleCase { "0.25", 0.5 }, ScaleCase { "abc", 0.5 }, ScaleCase { "1.25", 1.25 }));

TEST_F (SettingsStore, ValuesOfEveryTypeSurviveClosingAndReopening)
{
    settings::set ("ui.tooltips", false);
    settings::set ("audio.threads", 3);
    settings::set ("ui.scale", 1.5);
    settings::set ("window.main", "fs 0 0 800 600|10 20 800 600");
    reopen();

    EXPECT_FALSE (settings::getBool ("ui.tooltips", true));
    EXPECT_EQ (settings::getInt ("audio.threads", 0), 3);
    EXPECT_DOUBLE_EQ (settings::interfaceScale(), 1.5);
    EXPECT_EQ (settings::getString ("window.main", {}), "fs 0 0 800 600|10 20 800 600");
    // Tooltips were switched off above, and the reader expresses that as a delay of 1000000 ms
    // instead of the usual 600.
    EXPECT_EQ (settings::tooltipDelayMs(), 1000000);
}

TEST_F (SettingsStore, MissingAndWrongTypedValuesGiveTheReadersDefault)
{
    EXPECT_TRUE (settings::getBool ("project.demo.missing", true));
    EXPECT_EQ (settings::getInt ("audio.threads", 5), 5);

    // A key that exists with unsuitable text does not give the caller's default of 5; only a
    // missing key does.
    settings::appSettings->setValue ("audio.threads", "lots");
    EXPECT_EQ (settings::getInt ("audio.threads", 5), 0) << "text that is not a number reads as 0, as JUCE converts it";

    // Readers never create keys.
    EXPECT_FALSE (settings::appSettings->containsKey ("project.demo.missing"));
}

TEST_F (SettingsStore, SetWritesAtOnceWhileAPlainChangeWaitsForTheSaveDelay)
{
    settings::appSettings->setValue ("ui.scale", "1.75");
    // Waits only for writes already handed to the thread, not for the save delay, so the plain
    // change is still in memory afterwards.
    ASSERT_TRUE (store->waitForBackgroundWrites());
    EXPECT_FALSE (file().existsAsFile() && file().loadFileAsString().contains ("1.75"))
        << "a plain change reaches the disk only after the store's delay";

    settings::set ("audio.threads", 4);
    ASSERT_TRUE (store->waitForBackgroundWrites()); // written by the store's thread, at once
    ASSERT_TRUE (file().existsAsFile());
    // Parsing checks that the file is a whole document and not just a part that happens to contain
    // the key.
    const auto onDisk = juce::parseXML (file());
    ASSERT_NE (onDisk, nullptr);
    EXPECT_TRUE (file().loadFileAsString().contains ("audio.threads"));
}

TEST_F (SettingsStore, SetOfAnUnchangedValueWritesNothing)
{
    settings::set ("ui.scale", 1.5);
    ASSERT_TRUE (store->waitForBackgroundWrites());
    const auto firstWrite = file().getLastModificationTime();
    // Moves the file's time back a minute, so that a second write would show even where file times
    // are coarse.
    file().setLastModificationTime (firstWrite - juce::RelativeTime::seconds (60));
    // Read back instead of computed, because the file system may round the time it was given.
    const auto backdated = file().getLastModificationTime();

    settings::set ("ui.scale", 1.5);
    ASSERT_TRUE (store->waitForBackgroundWrites());
    EXPECT_EQ (file().getLastModificationTime(), backdated);
}

TEST_F (SettingsStore, AnAbsoluteFolderIsUsedUnchangedEvenWhenItDoesNotExist)
{
    settings::set ("folder.projects", "/no/such/place/Projects");
    EXPECT_EQ (settings::folders::projects(), juce::File ("/no/such/place/Projects"));
    EXPECT_FALSE (settings::folders::projects().exists()) << "nothing is created here";
}

TEST_F (SettingsStore, ARelativeOrEmptyFolderFallsBackToTheDefault)
{
    const auto defaultProjects = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                     .getChildFile ("Tolva DAW Projects");
    // On Linux and macOS a path with a drive letter is not absolute, so it falls back just as the
    // bare name and the empty text do.
    for (auto text : { "Projects", "C:\\Projects", "" })
    {
        settings::set ("folder.projects", juce::String (text));
        EXPECT_EQ (settings::folders::projects(), defaultProjects) << "for '" << text << "'";
    }
}

TEST_F (SettingsStore, RecordingsFollowTheProjectsFolderUnlessSetThemselves)
{
    settings::set ("folder.projects", "/data/music");
    // With no recordings folder set, the path is derived from the projects folder. A value of its
    // own then replaces it entirely.
    EXPECT_EQ (settings::folders::recordings(), juce::File ("/data/music/Recordings"));

    settings::set ("folder.recordings", "/fast/takes");
    EXPECT_EQ (settings::folders::recordings(), juce::File ("/fast/takes"));
}

TEST_F (SettingsStore, AnUnreadableFileStartsAnEmptyStore)
{
    // The store is closed before the file is damaged, so that its closing cannot write over the
    // text placed there.
    settings::appSettings = nullptr;
    store.reset();
    // The text breaks off inside an attribute, so the scale named in it is not used and the
    // default of 1.0 applies.
    file().replaceWithText ("<PROPERTIES><VALUE name=\"ui.scale\" val=");
    open();
    EXPECT_DOUBLE_EQ (settings::interfaceScale(), 1.0);

    settings::set ("ui.scale", 1.25);
    reopen();
    EXPECT_DOUBLE_EQ (settings::interfaceScale(), 1.25) << "the store is written again on the next save";
}
