// Folder tracks: the Edit's tracks follow the tree of TRACK and FOLDERTRACK
// elements however it is nested and however it changes, and folders nested
// twenty thousand deep load, answer and go away without recursion.

#include "EngineTestSupport.h"

using namespace engine;

namespace
{
struct FolderTracks : public enginetest::EngineFixture
{
    /** What the tree says of one track, walked plainly. */
    struct Expected
    {
        juce::ValueTree state, parentFolder;
        bool mutedFromAbove;
        std::vector<juce::ValueTree> subTracks;
    };

    static bool isTrack (const juce::ValueTree& v)   { return v.hasType (IDs::TRACK) || v.hasType (IDs::FOLDERTRACK); }

    static void walk (const juce::ValueTree& parent, bool parentMuted, std::vector<Expected>& out)
    {
        for (auto child : parent)
        {
            if (! isTrack (child))
                continue;

            Expected e { child, parent.hasType (IDs::FOLDERTRACK) ? parent : juce::ValueTree(),
                         parentMuted || (bool) child[IDs::mute], {} };

            if (child.hasType (IDs::FOLDERTRACK))
                for (auto c : child)
                    if (isTrack (c))
                        e.subTracks.push_back (c);

            out.push_back (e);

            if (child.hasType (IDs::FOLDERTRACK))
                walk (child, e.mutedFromAbove, out);
        }
    }

    static void expectTracksFollowTree (const Edit& edit, const juce::String& when)
    {
        std::vector<Expected> expected;
        walk (edit.state, false, expected);

        auto all = edit.getAllTracks();
        ASSERT_EQ ((size_t) all.size(), expected.size()) << when;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            auto* t = all[(int) i];
            auto& e = expected[i];
            ASSERT_EQ (t->state, e.state) << when << ", track " << i;

            auto* parent = t->getParentFolderTrack();
            EXPECT_EQ (parent != nullptr ? parent->state : juce::ValueTree(), e.parentFolder) << when << ", track " << i;
            EXPECT_EQ (t->isMuted (true), e.mutedFromAbove) << when << ", track " << i;
            EXPECT_EQ (edit.findTrackForID (t->itemID), t) << when << ", track " << i;

            if (auto* f = dynamic_cast<FolderTrack*> (t))
            {
                juce::Array<Track*> subs;
                for (auto* s : f->getAllSubTracks())
                    if (s->getParentFolderTrack() == f)
                        subs.add (s);
                ASSERT_EQ ((size_t) subs.size(), e.subTracks.size()) << when << ", folder " << i;
                for (size_t s = 0; s < e.subTracks.size(); ++s)
                    EXPECT_EQ (subs[(int) s]->state, e.subTracks[s]) << when << ", folder " << i;
            }
        }
    }

    /** Tracks and folders nested at random, with plug-ins between them. */
    static juce::ValueTree randomTracks (juce::Random& random, int count)
    {
        juce::ValueTree holder ("HOLDER");
        std::vector<juce::ValueTree> folders { holder };

        for (int i = 0; i < count; ++i)
        {
            auto parent = folders[(size_t) random.nextInt ((int) folders.size())];
            auto kind = random.nextInt (10);

            if (kind == 0)
            {
                if (parent != holder)
                    parent.addChild (Plugin::create (VolumeAndPanPlugin::xmlTypeName), random.nextInt (parent.getNumChildren() + 1), nullptr);
                continue;
            }

            auto t = Track::createState (kind < 5 ? IDs::FOLDERTRACK : IDs::TRACK, "T" + juce::String (i));
            if (random.nextInt (7) == 0)
                t.setProperty (IDs::mute, true, nullptr);
            parent.addChild (t, random.nextInt (parent.getNumChildren() + 1), nullptr);
            if (t.hasType (IDs::FOLDERTRACK))
                folders.push_back (t);
        }

        return holder;
    }

    static std::vector<juce::ValueTree> trackElements (const juce::ValueTree& root)
    {
        std::vector<Expected> all;
        walk (root, false, all);
        std::vector<juce::ValueTree> trees;
        for (auto& e : all)
            trees.push_back (e.state);
        return trees;
    }

    static bool isInside (juce::ValueTree v, const juce::ValueTree& ancestor)
    {
        for (; v.isValid(); v = v.getParent())
            if (v == ancestor)
                return true;
        return false;
    }
};
} // namespace

TEST_F (FolderTracks, TracksFollowRandomTreesAndTheirChanges)
{
    juce::Random random (9127);

    for (int trial = 0; trial < 30; ++trial)
    {
        auto tree = Edit::createEmptyEditState();
        auto tracks = randomTracks (random, 80);
        while (tracks.getNumChildren() > 0)
        {
            auto c = tracks.getChild (0);
            tracks.removeChild (0, nullptr);
            tree.appendChild (c, nullptr);
        }

        auto edit = loadEdit (tree);
        expectTracksFollowTree (*edit, "trial " + juce::String (trial) + " loaded");

        // Changes straight to the tree, as undo and pastes make them.
        for (int step = 0; step < 25; ++step)
        {
            auto elements = trackElements (edit->state);
            std::vector<juce::ValueTree> places { edit->state };
            for (auto& e : elements)
                if (e.hasType (IDs::FOLDERTRACK))
                    places.push_back (e);

            const auto what = random.nextInt (4);
            juce::String done;

            if (what == 0 || elements.empty())
            {
                auto added = randomTracks (random, 12);
                auto place = places[(size_t) random.nextInt ((int) places.size())];
                for (auto c : added)
                {
                    auto copy = c.createCopy();
                    edit->ensureUniqueIDs (copy);
                    place.addChild (copy, random.nextInt (place.getNumChildren() + 1), nullptr);
                }
                done = "added";
            }
            else if (what == 1)
            {
                auto gone = elements[(size_t) random.nextInt ((int) elements.size())];
                gone.getParent().removeChild (gone, nullptr);
                done = "removed";
            }
            else if (what == 2)
            {
                auto moved = elements[(size_t) random.nextInt ((int) elements.size())];
                auto place = places[(size_t) random.nextInt ((int) places.size())];
                if (isInside (place, moved))
                    continue;
                moved.getParent().removeChild (moved, nullptr);
                place.addChild (moved, random.nextInt (place.getNumChildren() + 1), nullptr);
                done = "moved";
            }
            else
            {
                auto t = elements[(size_t) random.nextInt ((int) elements.size())];
                t.setProperty (IDs::mute, ! (bool) t[IDs::mute], nullptr);
                done = "muted";
            }

            expectTracksFollowTree (*edit, "trial " + juce::String (trial) + " step " + juce::String (step) + " " + done);
        }
    }
}

TEST_F (FolderTracks, TwentyThousandNestedFoldersOnASmallStack)
{
    // Folders nested 20,000 deep, the one at depth 10,000 muted, an audio track in
    // the innermost. Loading, listing, asking each track for its parent and whether
    // it is muted, pasting 1,000 more levels inside, deleting the innermost 1,500 and
    // closing all run on a thread of 512 KB of stack: a walk that recursed once per
    // level would need several megabytes. Asked through the old parent look-up, every
    // parent cost a listing of the whole Edit: far beyond the test's time limit.
    constexpr int depth = 20000;
    auto tree = Edit::createEmptyEditState();
    std::vector<juce::ValueTree> levels;
    std::uint64_t nextID = 1000;

    auto makeChain = [&nextID] (juce::ValueTree parent, int count, std::vector<juce::ValueTree>* made)
    {
        for (int d = 0; d < count; ++d)
        {
            auto folder = Track::createState (IDs::FOLDERTRACK, "Folder");
            folder.setProperty (IDs::id, juce::String ((juce::uint64) nextID++), nullptr);
            parent.appendChild (folder, nullptr);
            if (made != nullptr)
                made->push_back (folder);
            parent = folder;
        }
        return parent;
    };

    auto innermost = makeChain (tree, depth, &levels);
    levels[10000].setProperty (IDs::mute, true, nullptr);
    auto track = Track::createState (IDs::TRACK, "Innermost");
    track.setProperty (IDs::id, juce::String ((juce::uint64) nextID++), nullptr);
    innermost.appendChild (track, nullptr);

    juce::ValueTree pasted (IDs::FOLDERTRACK), removedPart;
    pasted.setProperty (IDs::id, juce::String ((juce::uint64) nextID++), nullptr);
    makeChain (pasted, 999, nullptr);

    bool finished = false;

    struct SmallStack : public juce::Thread
    {
        explicit SmallStack (std::function<void()> w) : juce::Thread ("small stack", 512 * 1024), work (std::move (w)) {}

        void run() override
        {
            // The Edit is made and changed on the thread that owns it.
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            work();
        }

        std::function<void()> work;
    };

    SmallStack thread ([&]
    {
        auto edit = loadEdit (tree);
        auto all = edit->getAllTracks();
        ASSERT_EQ (all.size(), 1 + depth + 1);   // the empty Edit's own track first

        for (int d = 0; d < depth; ++d)
        {
            auto* t = all[1 + d];
            ASSERT_EQ (t->state, levels[(size_t) d]);
            ASSERT_EQ (t->getParentFolderTrack(), d == 0 ? nullptr : all[d]);
        }

        // Muting from above looks at every folder up to the top: a sample of depths.
        for (auto d : { 0, 1, 250, 5000, 9999, 10000, 10001, 15000, depth - 1 })
            EXPECT_EQ (all[1 + d]->isMuted (true), d >= 10000) << d;

        auto* last = all.getLast();
        EXPECT_EQ (last->state, track);
        EXPECT_EQ (last->getParentFolderTrack(), all[depth]);
        EXPECT_TRUE (last->isMuted (true));
        EXPECT_EQ (dynamic_cast<FolderTrack*> (all[1])->getAllSubTracks().size(), depth);

        innermost.appendChild (pasted, nullptr);
        all = edit->getAllTracks();
        ASSERT_EQ (all.size(), 1 + depth + 1 + 1000);
        auto* above = all.getLast();
        for (int i = 0; i < 1000 && above != nullptr; ++i)
            above = above->getParentFolderTrack();
        EXPECT_EQ (above, all[depth]);

        // Taking an element out of a tree makes JUCE tell everything inside it, one
        // level of its own recursion each, so the part deleted here is 1,500 deep; the
        // Edit closing below lets go of the 19,500 levels left. The removed tree is
        // freed on the test's own thread: freeing a tree is JUCE's work too.
        removedPart = levels[19500];
        edit->deleteTrack (all[1 + 19500]);
        EXPECT_EQ (edit->getAllTracks().size(), 1 + 19500);
        EXPECT_EQ (edit->getAllTracks().getLast()->state, levels[19499]);

        edit.reset();
        finished = true;
    });

    thread.startThread();
    thread.waitForThreadToExit (-1);
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    EXPECT_TRUE (finished);

    // JUCE frees a tree by telling every element below each freed one; taken apart
    // from the innermost out, each folder goes on its own.
    for (auto i = levels.size(); i-- > 0;)
        if (auto parent = levels[i].getParent(); parent.isValid())
            parent.removeChild (levels[i], nullptr);
}
