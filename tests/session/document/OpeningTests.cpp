/*
 * Checks that a project opens the same way at once and in the background, that a damaged file
 * survives a later save, and that media paths follow a moved project folder. The fixture's
 * openInBackground turns the callback of Session::loadAsync into a returned Session by running the
 * message loop, so tests can treat it like open from SessionTest. One test takes relative paths
 * through a whole save, move and reopen. The last two call ProjectMedia directly on small
 * hand-built trees, first reading relative paths back and then writing them.
 */
#include "tests/session/SessionTestEngine.h"

#include "session/ActivityLabel.h"
#include "session/ops/SessionChannels.h"

namespace
{
    juce::String withoutEdit (juce::ValueTree project)
    {
        // A ValueTree passed by value still shares its nodes with the caller's, so the deep copy
        // keeps the removal away from that tree. A project without an EDIT child passes through
        // unchanged.
        project = project.createCopy();
        project.removeChild (project.getChildWithName ("EDIT"), nullptr);
        return project.toXmlString();
    }

    SessionRecords::AudioItem itemOn (const juce::File& file)
    {
        SessionRecords::AudioItem item;
        item.file = file.getFullPathName();
        item.length = 2.0;
        return item;
    }
}

class OpeningTest : public SessionTest
{
protected:
    std::unique_ptr<Session> openInBackground (const juce::File& file)
    {
        std::unique_ptr<Session> result;
        // Counted apart from result so that a callback delivering null also ends the wait.
        int calls = 0;
        auto handle = Session::loadAsync (getEngine(), file, [&] (std::unique_ptr<Session> s)
        {
            ++calls;
            result = std::move (s);
        });
        // Waits at most 2000 turns of 5 ms, about 10 seconds. On a timeout calls is still 0, the
        // expectation fails and the caller gets null.
        for (int i = 0; i < 2000 && calls == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (calls, 1);
        return result;
    }
};

TEST_F (OpeningTest, BothWaysOfOpeningGiveTheSameModel)
{
    auto s = newSession();
    s->editModel().audioChannels.push_back ({ "Rec", 0, s->editModel().inserts[5].track, {} });
    s->editModel().audioItems.push_back (itemOn (scratch.getFile().getChildFile ("take.wav")));
    s->editModel().markers.push_back ({ 1.0, 3.0, "Scene", juce::Colours::red, {} });
    auto file = scratch.getFile().getChildFile ("Both.tlv");
    ASSERT_EQ (s->getDocument().saveToFile (file), "");

    juce::StringArray activities;
    // The hook outlives this test and holds a reference to the local activities, so it is cleared
    // again before that list goes away.
    ActivityLabel::starter() = [&] (const juce::String& label) { activities.add (label); return nullptr; };
    auto now = open (file);
    auto later = openInBackground (file);
    ActivityLabel::starter() = nullptr;
    EXPECT_EQ (activities.joinIntoString (","), "opening a project,rebuilding the routing,rebuilding audio items,opening a project,rebuilding the routing,rebuilding audio items") << "freeze reports say what was going on";
    ASSERT_NE (later, nullptr);
    EXPECT_TRUE (now->getLoadError().isEmpty()) << now->getLoadError();
    EXPECT_TRUE (later->getLoadError().isEmpty()) << later->getLoadError();
    EXPECT_EQ (later->getProjectFile(), file);
    EXPECT_EQ (later->getModel().audioItems.size(), 1u);
    EXPECT_EQ (withoutEdit (later->getDocument().buildProjectTree (true)), withoutEdit (now->getDocument().buildProjectTree (true)));
}

TEST_F (OpeningTest, ADamagedFileIsNeverTheFileThatSaveOverwrites)
{
    auto good = newSession();
    auto file = scratch.getFile().getChildFile ("Damaged.tlv");
    ASSERT_EQ (good->getDocument().saveToFile (file), "");
    const auto whole = file.loadFileAsString();

    const juce::String damaged[] { whole.substring (0, whole.length() / 2), "\x01\x02 garbage", "" };
    for (const auto& text : damaged)
    {
        // Written once for both ways of opening, so the second way also depends on the first
        // leaving the file as it was.
        ASSERT_TRUE (file.replaceWithText (text));
        for (int way = 0; way < 2; ++way)
        {
            auto s = way == 0 ? open (file) : openInBackground (file);
            ASSERT_NE (s, nullptr);
            EXPECT_EQ (s->getLoadError(), "Could not open Damaged.tlv. It is not an Tolva DAW project, or it is damaged.");
            EXPECT_EQ (s->getModel().inserts.size(), 16u) << "a usable new project";
            EXPECT_EQ (s->getProjectFile(), juce::File()) << "the stand-in has no file of its own";
            EXPECT_FALSE (s->isModified()) << "nor anything changed";

            // What the main window's Save does: write to the Session's own file.
            s->editModel().lanes[0].name = "New work";
            s->setModified (true);
            // saveToFile returns an error text, empty on success. The project file is juce::File()
            // here, so the save has to be refused and the session stays modified.
            EXPECT_NE (s->getDocument().saveToFile (s->getProjectFile()), "");
            EXPECT_EQ (file.loadFileAsString(), text) << "the damaged file stays for recovery";
            EXPECT_TRUE (s->isModified());
        }
    }
}

TEST_F (OpeningTest, AProjectMovedWithItsFolderFindsItsMediaThroughRelativePaths)
{
    auto folder = scratch.getFile().getChildFile ("Song");
    auto take = folder.getChildFile ("Audio").getChildFile ("take.wav");
    auto sample = folder.getChildFile ("Audio").getChildFile ("kick.wav");
    ASSERT_TRUE (take.create().wasOk());
    ASSERT_TRUE (sample.create().wasOk());

    auto s = newSession();
    ASSERT_EQ (s->getChannels().addSampleChannel (sample, "Kick"), "");
    s->editModel().audioChannels.push_back ({ "Rec", 0, s->editModel().inserts[5].track, {} });
    s->editModel().audioItems.push_back (itemOn (take));
    ASSERT_EQ (s->getDocument().saveToFile (folder.getChildFile ("Song.tlv")), "");

    auto moved = scratch.getFile().getChildFile ("Moved Song");
    // From here the absolute paths in the saved file lead nowhere. Song/Audio/take.wav can be
    // found again as Audio/take.wav below the folder that now holds Song.tlv.
    ASSERT_TRUE (folder.moveFileTo (moved));
    auto opened = open (moved.getChildFile ("Song.tlv"));
    ASSERT_TRUE (opened->getLoadError().isEmpty()) << opened->getLoadError();
    ASSERT_EQ (opened->getModel().audioItems.size(), 1u);
    ASSERT_EQ (opened->getModel().channels.size(), 1u);
    EXPECT_EQ (opened->getModel().audioItems[0].file, moved.getChildFile ("Audio/take.wav").getFullPathName());
    EXPECT_EQ (opened->getModel().channels[0].sample, moved.getChildFile ("Audio/kick.wav").getFullPathName());
    ASSERT_NE (opened->getSamplerPlugin (0), nullptr);
    // The sampler plug-in keeps its own path in its state, apart from the channel's sample, so
    // both must be resolved.
    EXPECT_EQ (opened->getSamplerPlugin (0)->state.getProperty ("source").toString(),
               moved.getChildFile ("Audio/kick.wav").getFullPathName());
}

TEST_F (OpeningTest, RelativePathsAreUsedOnlyInsideTheProjectFolderAndOnlyWhenNeeded)
{
    auto folder = scratch.getFile().getChildFile ("Project");
    auto inside = folder.getChildFile ("Audio").getChildFile ("take.wav");
    // Exists on disk, so the cases that point to it are turned down for lying outside the folder
    // and not for being missing.
    auto outside = scratch.getFile().getChildFile ("secret.wav");
    auto existing = scratch.getFile().getChildFile ("kept.wav");
    for (auto f : { inside, outside, existing })
        ASSERT_TRUE (f.create().wasOk());

    struct Case { juce::String file, rel, expected; };
    // A stored absolute path that still exists wins. Otherwise the relative one is used if it
    // stays inside the folder and its file exists. Audio/../../secret.wav starts inside but climbs
    // to secret.wav beside Project, so /gone/x.wav is kept; Audio/./take.wav stays inside and
    // resolves.
    const Case cases[] {
        { "/gone/take.wav", "Audio/take.wav", inside.getFullPathName() },
        { "", "Audio/take.wav", inside.getFullPathName() },
        { "Audio/take.wav", "Audio/take.wav", inside.getFullPathName() },
        { existing.getFullPathName(), "Audio/take.wav", existing.getFullPathName() },    // still there: kept
        { "/gone/secret.wav", "../secret.wav", "/gone/secret.wav" },                      // leaves the folder
        { "/gone/x.wav", "Audio/../../secret.wav", "/gone/x.wav" },
        { "/gone/passwd", "../../../../../../etc/passwd", "/gone/passwd" },
        { "/gone/y.wav", outside.getFullPathName(), "/gone/y.wav" },                     // absolute
        { "/gone/z.wav", "Audio/missing.wav", "/gone/z.wav" },
        { "/gone/t.wav", "Audio/./take.wav", inside.getFullPathName() },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree root ("TOLVA_PROJECT");
        juce::ValueTree item ("ITEM");
        item.setProperty ("file", c.file, nullptr).setProperty ("fileRel", c.rel, nullptr);
        juce::ValueTree plugin ("PLUGIN");
        plugin.setProperty ("source", c.file, nullptr).setProperty ("sourceRel", c.rel, nullptr);
        root.appendChild (item, nullptr);
        // ValueTrees are shared handles, so plugin joins the tree although item is already in
        // root, and both handles show edits made through root. Two depths and two property pairs
        // check that the walk goes below the first level.
        item.appendChild (plugin, nullptr);

        ProjectMedia::resolveRelativePaths (root, folder);
        EXPECT_EQ (item.getProperty ("file").toString(), c.expected) << c.rel;
        EXPECT_EQ (plugin.getProperty ("source").toString(), c.expected) << c.rel;
        EXPECT_EQ (item.getProperty ("fileRel").toString(), c.rel) << "the relative form stays";
    }
}

TEST_F (OpeningTest, RelativeFormsAreWrittenOnlyForFilesInsideTheFolder)
{
    auto folder = scratch.getFile().getChildFile ("Project");
    struct Case { juce::String file; const char* rel; };
    // No file is created here, so the answer rests on the path alone, and a null rel means the
    // property must be absent. Project/Audio/../../outside.wav begins with the folder's path but
    // resolves to a file beside it.
    const Case cases[] {
        { folder.getChildFile ("Audio/take.wav").getFullPathName(), "Audio/take.wav" },
        { folder.getChildFile ("a.wav").getFullPathName(), "a.wav" },
        { folder.getFullPathName() + "/Audio/../../outside.wav", nullptr },
        { folder.getFullPathName() + "2/near.wav", nullptr },     // a sibling folder sharing the prefix
        { scratch.getFile().getChildFile ("other.wav").getFullPathName(), nullptr },
        { "relative.wav", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases)
    {
        juce::ValueTree root ("TOLVA_PROJECT");
        juce::ValueTree channel ("CHANNEL");
        // A leftover relative form is planted first: it must be replaced when the file is inside
        // the folder and removed when it is not.
        channel.setProperty ("sample", c.file, nullptr).setProperty ("sampleRel", "stale/old.wav", nullptr);
        root.appendChild (channel, nullptr);
        ProjectMedia::addRelativePaths (root, folder);
        if (c.rel != nullptr)
            EXPECT_EQ (channel.getProperty ("sampleRel").toString(), c.rel) << c.file;
        else
            EXPECT_FALSE (channel.hasProperty ("sampleRel")) << c.file;
    }
}
