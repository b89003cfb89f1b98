// The missing-files window over a project that lost files: the summary and the
// closing button follow the search, locating one file by hand finds the files
// that lay beside it, and a picture of it half found.

#include "ui/panels/MissingFilesWindow.h"

#include "tests/session/SessionTestEngine.h"
#include "tests/ui/kit/KitTesting.h"

namespace
{
class MissingFilesWindowTest : public SessionTest
{
protected:
    std::unique_ptr<Session> session;

    void SetUp() override
    {
        SessionTest::SetUp();
        session = newSession();
        for (auto* path : { "/gone/Drums/kick.wav", "/gone/Drums/snare.wav", "/gone/Bass/bass.wav" })
        {
            SessionRecords::AudioItem item;
            item.file = path;
            item.length = 2.0;
            session->editModel().audioItems.push_back (item);
        }
    }

    void TearDown() override
    {
        session.reset();
        SessionTest::TearDown();
    }

    juce::File make (const juce::String& path)
    {
        auto f = scratch.getFile().getChildFile (path);
        EXPECT_TRUE (f.create().wasOk());
        return f;
    }

    static void waitForEnd (MissingFilesComponent& c)
    {
        for (int waited = 0; c.getFinder().isSearching() && waited < 60000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_FALSE (c.getFinder().isSearching());
    }

    static void snapshot (juce::Component& c, const juce::String& name)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto file = dir.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};
} // namespace

TEST_F (MissingFilesWindowTest, TheSummaryFollowsTheSearchAndLocatingFindsTheNeighbours)
{
    const auto kick = make ("Moved/kick.wav");
    make ("Moved/snare.wav");

    bool closed = false;
    MissingFilesComponent c (*session, [&] { closed = true; });
    EXPECT_EQ (c.getSummary(), "3 of 3 files the project uses aren't where they were.");
    EXPECT_EQ (c.getContinueText(), "Continue with 3 missing");

    // The project has no file yet: the automatic search has nowhere to look.
    std::optional<bool> stillMissing;
    c.startAutoSearch ([&] (bool m) { stillMissing = m; });
    ASSERT_TRUE (stillMissing.has_value());
    EXPECT_TRUE (*stillMissing);

    juce::String askedTitle;
    c.chooseFile = [&] (const juce::String& title, const juce::String& pattern, std::function<void (juce::File)> use)
    {
        askedTitle = title + " " + pattern;
        use (kick);
    };
    c.getFinder().locate (0, kick);
    waitForEnd (c);
    EXPECT_EQ (c.getSummary(), "1 of 3 files the project uses isn't where it was (2 found).");
    EXPECT_EQ (c.getContinueText(), "Continue with 1 missing");
    EXPECT_EQ (juce::File (session->getModel().audioItems[1].file), scratch.getFile().getChildFile ("Moved/snare.wav"));
    snapshot (c, "missing-files-half-found");

    make ("Elsewhere/Bass/bass.wav");
    c.searchFolders ({ scratch.getFile().getChildFile ("Elsewhere") });
    waitForEnd (c);
    EXPECT_EQ (c.getSummary(), "All 3 found. The project uses them from where they are now.");
    EXPECT_EQ (c.getContinueText(), "Done");
    snapshot (c, "missing-files-all-found");
    EXPECT_FALSE (closed);
}

// A folder the user searched is where moved media is looked for first from
// then on: the next automatic search of a project that lost the same files
// again finds them there without being asked.
TEST_F (MissingFilesWindowTest, ASearchedFolderIsRememberedAndSearchedAutomaticallyNextTime)
{
    kittest::ScopedSettings store;
    make ("Drive/deep/Drums/kick.wav");
    make ("Drive/deep/Drums/snare.wav");
    make ("Drive/Bass/bass.wav");
    const auto drive = scratch.getFile().getChildFile ("Drive");
    {
        MissingFilesComponent c (*session, {});
        c.relinkRow (7, drive.getChildFile ("Bass/bass.wav"));     // no such row: nothing happens
        EXPECT_EQ (c.countMissing(), 3);
        c.searchFolders ({ drive }, true);
        waitForEnd (c);
        EXPECT_EQ (c.countMissing(), 0);
    }
    EXPECT_EQ (MissingFilesComponent::getSearchFolders(), juce::Array<juce::File> ({ drive }));

    int i = 0;
    for (auto* path : { "/gone/Drums/kick.wav", "/gone/Drums/snare.wav", "/gone/Bass/bass.wav" })
        session->editModel().audioItems[(size_t) i++].file = path;
    MissingFilesComponent again (*session, {});
    ASSERT_EQ (again.countMissing(), 3);
    std::optional<bool> stillMissing;
    again.startAutoSearch ([&] (bool m) { stillMissing = m; });
    waitForEnd (again);
    ASSERT_TRUE (stillMissing.has_value());
    EXPECT_FALSE (*stillMissing);
    EXPECT_EQ (juce::File (session->getModel().audioItems[2].file), drive.getChildFile ("Bass/bass.wav"));
}
