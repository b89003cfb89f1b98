// The Files & folders page: folders chosen through its rows (the folder
// chooser stands in for the desktop's) reach the project's recordings and
// presets folders and the media caches; the import switches are what the
// media import reads; the cache summary and clean-up on real files.

#include "session/import/MediaPlacement.h"
#include "session/media/DerivedFiles.h"
#include "tests/session/ops/ItemsTestSession.h"
#include "tests/ui/settings/SettingsTesting.h"
#include "ui/settings/FilesPage.h"

using namespace settingstest;

namespace
{
// Joins the item tests' project with a Files page, so a click on the page can be checked by asking
// a real session which folder it uses.
class FilesPageTest : public ItemsTest
{
protected:
    kittest::ScopedSettings store;
    juce::File picked;
    juce::Array<juce::File> opened;
    std::unique_ptr<FilesPage> page;
    juce::TemporaryFile scratch;

    void SetUp() override
    {
        ItemsTest::SetUp();
        // The project reads the store and the remembered folders as in the program.
        auto& env = SessionEnvironment::current();
        // A key that isn't stored gives back the caller's default, so each reader keeps its own.
        // Stored values arrive as text, which juce::var turns into a bool when a test casts it.
        env.setting = [] (const juce::String& key, const juce::var& def) -> juce::var
        {
            if (settings::appSettings == nullptr || ! settings::appSettings->containsKey (key))
                return def;
            return settings::appSettings->getValue (key);
        };
        env.rememberedFolder = settings::folders::remembered;
        scratch.getFile().createDirectory();
        // The first callback replaces the folder chooser: it ignores the title and the starting
        // folder and answers at once with picked. The second collects what would have been shown
        // on the desktop.
        page = std::make_unique<FilesPage> (
            [this] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> chosen)
            { chosen (picked); },
            [this] (const juce::File& f) { opened.add (f); });
        page->setSize (862, page->getPreferredHeight());
    }

    void TearDown() override
    {
        page.reset();
        // The session environment is shared beyond this test, so the hook set in SetUp is taken
        // out again.
        SessionEnvironment::current().rememberedFolder = nullptr;
        // The folder has content by now, so it must be deleted recursively.
        scratch.getFile().deleteRecursively();
        ItemsTest::TearDown();
    }

    // Creating a folder that exists changes nothing, so a second call with the same name returns
    // the same folder. The tests use that to name a folder again in their checks.
    juce::File folder (const juce::String& name)
    {
        auto f = scratch.getFile().getChildFile (name);
        f.createDirectory();
        return f;
    }
};
} // namespace

TEST_F (FilesPageTest, FoldersChosenOnThePageAreTheProjectsFolders)
{
    auto session = newItemsSession();
    // This project must not have a folder of its own, because the test expects its recordings to
    // follow the folders chosen on the page.
    ASSERT_FALSE (session->isOwnFolderProject());
    ASSERT_EQ (page->getRows().size(), 4u);

    // A new projects folder moves the defaults of the others with it.
    picked = folder ("Projects");
    // The first number is the row (projects, recordings, presets, renders), the second the button
    // in it: 0 chooses, 1 shows, 2 goes back to the default.
    clickButton (page->rowButton (0, 0));
    EXPECT_EQ (stored ("folder.projects"), picked.getFullPathName());
    // Nothing was chosen for these rows yet, so each derives its folder from the projects folder;
    // the last one uses that folder itself.
    EXPECT_EQ (page->getRows()[1].current(), picked.getChildFile ("Recordings"));
    EXPECT_EQ (page->getRows()[2].current(), picked.getChildFile ("Presets"));
    EXPECT_EQ (page->getRows()[3].current(), picked);
    EXPECT_EQ (session->getRecordingFolder(), picked.getChildFile ("Recordings"));

    picked = folder ("Takes");
    clickButton (page->rowButton (1, 0));
    EXPECT_EQ (session->getRecordingFolder(), picked);
    picked = folder ("My presets");
    clickButton (page->rowButton (2, 0));
    EXPECT_EQ (session->getPresetsFolder(), picked);

    // A chooser that comes back with no folder changes nothing.
    picked = scratch.getFile().getChildFile ("not there");
    // The picked path was never created, and a folder that doesn't exist is treated like a
    // cancelled choice: Takes stays.
    clickButton (page->rowButton (1, 0));
    EXPECT_EQ (session->getRecordingFolder(), folder ("Takes"));

    // "Show" makes the folder and hands it to the desktop; "Default" forgets the choice.
    store.set ("folder.renders", scratch.getFile().getChildFile ("Renders").getFullPathName());
    clickButton (page->rowButton (3, 1));
    ASSERT_EQ (opened.size(), 1);
    EXPECT_TRUE (opened[0].isDirectory());
    clickButton (page->rowButton (1, 2));
    EXPECT_EQ (stored ("folder.recordings"), "");
    // With the choice forgotten, the recordings go back under the projects folder chosen at the
    // start, not to where they were before the test.
    EXPECT_EQ (session->getRecordingFolder(), folder ("Projects").getChildFile ("Recordings"));

    // A relative path counts as none.
    store.set ("folder.presets", "relative/presets");
    EXPECT_EQ (page->getRows()[2].current(), folder ("Projects").getChildFile ("Presets"));
    writeSnapshot (*page, "files");
}

TEST_F (FilesPageTest, ImportSwitchesAreWhatTheMediaImportReads)
{
    auto& env = SessionEnvironment::current();
    EXPECT_TRUE (page->getAudioCopy().getToggleState());
    EXPECT_FALSE (page->getVideoCopy().getToggleState());
    const auto projectFolder = folder ("Own project");
    const auto source = scratch.getFile().getChildFile ("take.wav");
    // The content is of no matter, since placing the file only has to return or copy it.
    ASSERT_TRUE (source.replaceWithText ("not really a WAV, but a file to place"));

    // Copying is on at first, so this click turns it off and the import uses the file where it
    // lies. The second click turns it on, and the result must then be inside the project folder.
    clickButton (page->getAudioCopy());
    EXPECT_FALSE ((bool) env.get ("import.copyAudio", true));
    EXPECT_EQ (MediaPlacement::place (projectFolder, source, MediaPlacement::audio,
                                      env.get ("import.copyAudio", true), nullptr),
               source);
    clickButton (page->getAudioCopy());
    EXPECT_TRUE (MediaPlacement::place (projectFolder, source, MediaPlacement::audio,
                                        env.get ("import.copyAudio", true), nullptr)
                     .isAChildOf (projectFolder));
    clickButton (page->getVideoCopy());
    // The fallback is false here and true for the audio key above, each the opposite of what the
    // click should have stored.
    EXPECT_TRUE ((bool) env.get ("import.copyVideo", false));

    auto* convert = rowControl<Switch> (page->getExtra(), "Convert audio to the project's sample rate");
    ASSERT_NE (convert, nullptr);
    clickButton (*convert);
    EXPECT_TRUE (settings::getBool ("import.convertRate", false));
}

TEST_F (FilesPageTest, TheCacheFolderSummaryAndCleanUp)
{
    const auto caches = folder ("Caches");
    picked = caches;
    // The button is found by its text among the children, so if it weren't there the loop would
    // click nothing, and the check of the stored key below would fail.
    for (auto* c : page->getExtra().getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == "Change...")
            clickButton (*b);
    EXPECT_EQ (stored ("cache.folder"), caches.getFullPathName());
    EXPECT_EQ (DerivedFiles::getCacheFolder(), caches);     // the media caches follow it

    EXPECT_EQ (FilesExtra::cacheSummary(), "Now 0 bytes: waveform overviews 0 bytes, reversed 0 bytes, de-clicked 0 "
                                           "bytes, converted 0 bytes.");
    auto write = [] (const juce::File& f, int bytes)
    {
        f.getParentDirectory().createDirectory();
        juce::MemoryBlock block ((size_t) bytes, true);
        f.replaceWithData (block.getData(), block.getSize());
    };
    // The files add up to 2048 + 1 = 2049 bytes, shown as 2.0 KB. Counting the 100 bytes in the
    // nested folder as well would give 2149 and show 2.1 KB, so the summary proves that subfolders
    // are left out.
    write (caches.getChildFile ("Peaks/a.peak"), 2048);
    write (caches.getChildFile ("Reversed/b.wav"), 1);
    write (caches.getChildFile ("Peaks/nested/kept.peak"), 100);
    write (caches.getChildFile ("other.txt"), 10);
    EXPECT_EQ (FilesExtra::cacheSummary(), "Now 2.0 KB: waveform overviews 2.0 KB, reversed 1 byte, de-clicked 0 bytes, "
                                           "converted 0 bytes.");

    for (auto* c : page->getExtra().getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == "Clear")
            clickButton (*b);
    EXPECT_FALSE (caches.getChildFile ("Peaks/a.peak").exists());
    EXPECT_FALSE (caches.getChildFile ("Reversed/b.wav").exists());
    // Clearing takes just the files lying directly in the cache folders. Nested files, others
    // beside the cache folders and the folders themselves must survive, since the user may have
    // picked a folder with other things in it.
    EXPECT_TRUE (caches.getChildFile ("Peaks/nested/kept.peak").exists());
    EXPECT_TRUE (caches.getChildFile ("other.txt").exists());
    EXPECT_TRUE (caches.getChildFile ("Peaks").isDirectory());

    for (auto* c : page->getExtra().getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == "Default")
            clickButton (*b);
    // An empty key means no choice, and the cache folder is then the program's data folder again.
    EXPECT_EQ (stored ("cache.folder"), "");
    EXPECT_EQ (FilesExtra::cacheFolder(), settings::folders::programData());
}
