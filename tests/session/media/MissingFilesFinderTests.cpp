/*
 * Runs the finder on a session whose media paths lead nowhere, against small trees of empty files
 * made in the scratch folder. A search goes on after the call that started it, so the tests let
 * the message loop run before they look at the model. They compare the items' paths, the undo
 * entries and the change messages with values taken before the search. The later tests stop the
 * search, start it by locating a single file, or destroy the finder before its results can arrive.
 */
#include "session/media/MissingFilesFinder.h"

#include "tests/session/SessionTestEngine.h"

namespace
{
    // The path is stored as text and need not exist; the length of 2 keeps the item from being
    // empty.
    SessionRecords::AudioItem itemOn (const juce::String& path)
    {
        SessionRecords::AudioItem item;
        item.file = path;
        item.length = 2.0;
        return item;
    }
}

/** A made tree: the project lost "/gone/Drums/kick.wav", "/gone/Drums/snare.wav",
    "/gone/Bass/bass.wav" and "/gone/film.mp4"; some of them lie below `tree`. */
class MissingFilesFinderTest : public SessionTest
{
protected:
    juce::File tree;

    // The base class goes first, as the tree lies in its scratch folder. The tree is only named
    // here: make() creates it along with the first file.
    void SetUp() override
    {
        SessionTest::SetUp();
        tree = scratch.getFile().getChildFile ("tree");
    }

    // Creates an empty file and any folders above it. Empty is enough, as the files are matched by
    // name.
    juce::File make (const juce::String& relativePath)
    {
        auto f = tree.getChildFile (relativePath);
        EXPECT_TRUE (f.create().wasOk());
        return f;
    }

    // Five references to four files. The kick is used twice and shares one row, so the rows are
    // kick, snare, bass and film, numbered 0 to 3; tests that use a row number depend on this
    // order.
    std::unique_ptr<Session> lostProject()
    {
        auto s = newSession();
        s->editModel().audioItems.push_back (itemOn ("/gone/Drums/kick.wav"));
        s->editModel().audioItems.push_back (itemOn ("/gone/Drums/snare.wav"));
        s->editModel().audioItems.push_back (itemOn ("/gone/Drums/kick.wav"));
        s->editModel().audioItems.push_back (itemOn ("/gone/Bass/bass.wav"));
        s->editModel().video.file = "/gone/film.mp4";
        return s;
    }

    /** Waits (generously) until no search runs. */
    static void waitForEnd (const MissingFilesFinder& finder)
    {
        // Runs the message loop in turns of 10 ms instead of sleeping, so that messages posted by
        // the search are delivered. After 6000 turns it gives up, and the check below fails
        // instead of the test hanging.
        for (int waited = 0; finder.isSearching() && waited < 60000; waited += 10)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_FALSE (finder.isSearching());
    }

    static juce::StringArray paths (std::initializer_list<juce::String> list)
    {
        juce::StringArray result;
        for (const auto& p : list)
            result.add (p);
        return result;
    }

    // The items' paths in model order, with repeats kept, so that a comparison also shows a second
    // reference that was not changed.
    static juce::StringArray itemFiles (const Session& s)
    {
        juce::StringArray files;
        for (const auto& item : s.getModel().audioItems)
            files.add (item.file);
        return files;
    }
};

TEST_F (MissingFilesFinderTest, FindsInAMadeTreeAndRelinksInOneUndoStep)
{
    const auto kick = make ("Old/Drums/Kick.WAV");      // name matched ignoring case
    make ("Other/kick.wav");                            // the folder named like the lost one's wins
    const auto bass = make ("Deep/er/still/bass.wav");
    make ("Other/.hidden/snare.wav");                   // hidden folders are not searched
    ASSERT_TRUE (tree.createSymbolicLink (tree.getChildFile ("Old/Drums/loop"), true));   // a link loop

    auto s = lostProject();
    MissingFilesFinder finder (*s);
    ASSERT_EQ (finder.getRows().size(), 4u);
    EXPECT_EQ (finder.getRows()[0].label, "2 items");
    EXPECT_EQ (finder.countMissing(), 4);

    int changes = 0;
    finder.onChange = [&] { ++changes; };
    // Both counts are taken after the project is set up, so the differences checked later come
    // from the search alone.
    const auto steps = s->getUndo().getUndoEntries().size();
    const auto messages = s->getChangeMessageCount();

    // The first folder does not exist; the search has to pass over it and still go through the
    // tree.
    finder.search ({ scratch.getFile().getChildFile ("not a folder"), tree });
    EXPECT_TRUE (finder.isSearching());
    waitForEnd (finder);

    EXPECT_EQ (finder.countMissing(), 2);       // snare and the film stay missing
    EXPECT_GT (changes, 0);
    // Three items change although only two files were found, as both references to the kick follow
    // its row. All of it makes one undo entry and one change message.
    EXPECT_EQ (itemFiles (*s), paths ({ kick.getFullPathName(), "/gone/Drums/snare.wav", kick.getFullPathName(), bass.getFullPathName() }));
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps + 1);
    EXPECT_EQ (s->getChangeMessageCount(), messages + 1);
    EXPECT_TRUE (finder.getSearchedFolder() == juce::File());

    // Undo puts every path back at once.
    s->getUndo().undo();
    EXPECT_EQ (itemFiles (*s), paths ({ "/gone/Drums/kick.wav", "/gone/Drums/snare.wav", "/gone/Drums/kick.wav", "/gone/Bass/bass.wav" }));
}

TEST_F (MissingFilesFinderTest, AStoppedSearchLeavesTheProjectUnchanged)
{
    // Enough folders that the search is still running when it is stopped, on any machine.
    for (int i = 0; i < 400; ++i)
        make ("wide/f" + juce::String (i) + "/x" + juce::String (i) + ".wav");
    // A file the project has lost, so the search has something to relink if stopping it did not
    // work.
    make ("wide/zz/bass.wav");

    auto s = lostProject();
    MissingFilesFinder finder (*s);
    const auto steps = s->getUndo().getUndoEntries().size();
    const auto messages = s->getChangeMessageCount();
    const auto before = itemFiles (*s);

    finder.search ({ tree });
    finder.stop();
    EXPECT_FALSE (finder.isSearching());
    // Whatever it had found by then is dropped, also when its message was already posted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (itemFiles (*s), before);
    EXPECT_EQ (finder.countMissing(), 4);
    EXPECT_EQ (s->getUndo().getUndoEntries().size(), steps);
    EXPECT_EQ (s->getChangeMessageCount(), messages);
}

TEST_F (MissingFilesFinderTest, LocatingOneFileFindsItsNeighboursToo)
{
    const auto kick = make ("Moved/kick.wav");
    const auto snare = make ("Moved/snare.wav");
    const auto chosen = make ("Moved/whatever I called it.wav");

    auto s = lostProject();
    MissingFilesFinder finder (*s);
    finder.locate (3, chosen);      // the film's row takes the chosen file
    // Checked before waiting: the chosen file is set at once, whatever its name, and only the
    // neighbours need the search.
    EXPECT_EQ (s->getModel().video.file, chosen.getFullPathName());
    waitForEnd (finder);
    // Four were missing; the film was chosen by hand, and the kick and snare were found beside it.
    // Found rows stay in the list, so the bass is still row 2.
    EXPECT_EQ (finder.countMissing(), 1);      // only the bass is still lost
    EXPECT_EQ (finder.getRows()[0].found, kick);
    EXPECT_EQ (finder.getRows()[1].found, snare);
    EXPECT_TRUE (finder.getRows()[2].isMissing());
}

TEST_F (MissingFilesFinderTest, AGoneFinderDropsItsResults)
{
    make ("Drums/kick.wav");
    auto s = lostProject();
    const auto before = itemFiles (*s);
    {
        // The inner block destroyed the finder right after the search began, while the session
        // lives on. A result still under way then has no finder to go to.
        MissingFilesFinder finder (*s);
        finder.search ({ tree });
    }
    // Gives late messages 200 ms to arrive; without this the check would pass before they had a
    // chance to do harm.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (itemFiles (*s), before);
}
