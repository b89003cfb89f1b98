/*
 * Takes a session through snapshots, edits, undo and redo, and compares what the model and the
 * history hold at each point. Most tests call takeUndoSnapshot before the edit, because an entry
 * holds the state that undo goes back to; redo then returns to the state after it. The history's
 * entries are value trees, so some tests read their children and properties directly. The fixture
 * supplies the sessions, and its settings are filled in before newSession where a test depends on
 * them.
 */
#include "tests/session/SessionTestEngine.h"
#include "engine/model/Edit.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionTempo.h"

namespace
{
    // Gives the state as one string, so that two states are equal exactly when their texts are,
    // and a failed check prints both.
    juce::String document (Session& s)
    {
        // A juce::ValueTree refers to shared data, so without the copy the removal below would
        // change the tree that buildProjectTree handed out.
        auto project = s.getDocument().buildProjectTree (true).createCopy();
        project.removeChild (project.getChildWithName ("EDIT"), nullptr);
        // The tempo lives in the Edit's tree, which a snapshot restores through the model.
        return project.toXmlString() + "\ntempo " + juce::String (s.getTempo().getBpm());
    }
}

class UndoTest : public SessionTest {};

TEST_F (UndoTest, QuickRepeatsOfOneTaggedEditMergeIntoOneStep)
{
    // Each step: the tag, and how long after the previous step it came.
    struct Case { std::vector<std::pair<const char*, juce::uint32>> steps; size_t entries; };
    // The gap is counted from the latest step, not the first: five steps 900 ms apart span 3600 ms
    // and still make one entry. A gap of 1200 ms starts a new entry, so does a different tag after
    // only 100 ms, and steps with an empty tag stay apart even at 10 ms.
    const Case cases[] {
        { { { "tempo", 0 }, { "tempo", 500 } }, 1 },
        { { { "tempo", 0 }, { "tempo", 1200 } }, 2 },
        { { { "tempo", 0 }, { "timesig", 100 } }, 2 },
        { { { "", 0 }, { "", 10 }, { "", 10 } }, 3 },
        { { { "tempo", 0 }, { "tempo", 900 }, { "tempo", 900 }, { "tempo", 900 }, { "tempo", 900 } }, 1 },
    };
    for (const auto& c : cases)
    {
        auto s = newSession();
        // Each step comes `gap` ms after the previous one on the history's clock; no waiting.
        juce::uint32 now = 5000;
        // The lambda holds now by reference, so adding to it in the loop moves the history's time.
        s->getUndo().setClock ([&now] { return now; });
        for (const auto& [tag, gap] : c.steps)
        {
            now += gap;
            s->takeUndoSnapshot (tag);
        }
        EXPECT_EQ (s->getUndo().getUndoEntries().size(), c.entries) << c.steps.size() << " steps, first " << c.steps[0].first;
    }
}

TEST_F (UndoTest, TheStepLimitDropsTheOldestEntries)
{
    // A limit of 0 or -1 keeps all five entries, so neither means that nothing is kept.
    struct Case { int limit; size_t kept; };
    for (const auto& c : { Case { 3, 3 }, Case { 0, 5 }, Case { -1, 5 } })
    {
        settings = { { "undo.maxSteps", c.limit } };
        auto s = newSession();
        for (int n = 0; n < 5; ++n)
        {
            // Here the marker is added before the snapshot, so the entry of round n holds n + 1
            // markers. With a limit of 3 the entries left hold 3, 4 and 5 markers, and the front
            // one has 5 - 3 + 1 = 3.
            s->editModel().markers.push_back ({ (double) n, (double) n + 1, "M" + juce::String (n), juce::Colours::red, {} });
            s->takeUndoSnapshot ({});
        }
        ASSERT_EQ (s->getUndo().getUndoEntries().size(), c.kept) << c.limit;
        // The oldest entry left is the one before the (5 - kept + 1)th marker.
        EXPECT_EQ (s->getUndo().getUndoEntries().front().getChildWithName ("MARKERS").getNumChildren(), (int) (5 - c.kept + 1));
    }

    settings = { { "undo.maxSteps", 2 } };
    auto s = newSession();
    for (int n = 0; n < 4; ++n)
        s->takeUndoSnapshot ({});
    // Four snapshots under a limit of 2 leave two entries, so undo succeeds twice and then returns
    // false, which ends the loop.
    while (s->undo()) {}
    EXPECT_EQ (s->getUndo().getRedoEntries().size(), 2u) << "the redo side holds what was undone";
}

TEST_F (UndoTest, UndoAndRedoGiveBackTheExactModel)
{
    auto s = newSession();
    s->getChannels().addSampleChannel (scratch.getFile().getChildFile ("kick.wav"), "Kick");
    // Leaves no step from adding the channel, so that the number of undo steps equals the number
    // of edits below.
    s->clearUndoHistory();
    // The note edits index notes[0] after sizing the list by the channel count, so at least one
    // channel must exist.
    ASSERT_FALSE (s->getModel().channels.empty());
    // states[i] is the document after i edits, with states[0] the starting point.
    std::vector<juce::String> states { document (*s) };
    // The order matters: the third edit moves a block that the second makes sure exists, and the
    // velocity edit changes the note pushed just before it.
    const std::vector<std::function<void (Session&)>> edits {
        [] (Session& m) { m.editModel().lanes[1].name = "Guitars"; m.editModel().lanes[1].mute = true; m.editModel().lanes[1].colour = juce::Colour (0xff123456); },
        [] (Session& m) { m.editModel().placements.push_back ({ 0, 1, 8.0, 0.0, 4.0, false, {} }); },
        [] (Session& m) { m.editModel().placements[0].start = 16.0; m.editModel().currentSequence = 3; },
        [] (Session& m) { m.editModel().markers.push_back ({ 2.0, 4.0, "Verse", juce::Colours::blue, {} }); },
        [] (Session& m) { m.editModel().sequences[2].name = "Chorus"; },
        [] (Session& m) { m.editModel().sequences[0].notes.resize (m.editModel().channels.size()); m.editModel().sequences[0].notes[0].push_back ({}); },
        // Changed in place, same count: the cached text must not be reused.
        [] (Session& m) { m.editModel().sequences[0].notes[0].back().velocity = 7; },
        [] (Session& m) { m.getEdit().tempoSequence.setTempoBpm (0, 96.0); },
    };
    for (const auto& edit : edits)
    {
        s->takeUndoSnapshot ({});
        edit (*s);
        states.push_back (document (*s));
    }

    // Eight edits give nine states, so back runs from 8 to 1 and is compared with states 7 to 0.
    // Stopping above 0 keeps the unsigned index from wrapping.
    for (size_t back = states.size() - 1; back > 0; --back)
    {
        ASSERT_TRUE (s->undo());
        EXPECT_EQ (document (*s), states[back - 1]) << "undo to state " << back - 1;
    }
    EXPECT_FALSE (s->undo());

    for (size_t forward = 1; forward < states.size(); ++forward)
    {
        ASSERT_TRUE (s->redo());
        EXPECT_EQ (document (*s), states[forward]) << "redo to state " << forward;
    }
    EXPECT_FALSE (s->redo());
    // Going back and forth through the history does not mark the session as unmodified.
    EXPECT_TRUE (s->isModified());
}

TEST_F (UndoTest, AnUndoneStepKeepsItsTimeAndTag)
{
    auto s = newSession();
    s->takeUndoSnapshot ("movemarker");
    const auto time = s->getUndo().getUndoEntries().back().getProperty ("time");
    ASSERT_TRUE (s->undo());
    ASSERT_EQ (s->getUndo().getRedoEntries().size(), 1u);
    EXPECT_EQ (s->getUndo().getRedoEntries().back().getProperty ("time"), time);
    // On the redo side the tag is kept under prevTag; redo turns it back into tag, as the last
    // check on the undo side shows.
    EXPECT_EQ (s->getUndo().getRedoEntries().back().getProperty ("prevTag").toString(), "movemarker");
    ASSERT_TRUE (s->redo());
    EXPECT_EQ (s->getUndo().getUndoEntries().back().getProperty ("time"), time);
    EXPECT_EQ (s->getUndo().getUndoEntries().back().getProperty ("tag").toString(), "movemarker");

    // A new step empties the redo side.
    ASSERT_TRUE (s->undo());
    s->takeUndoSnapshot ({});
    EXPECT_TRUE (s->getUndo().getRedoEntries().empty());
}

TEST_F (UndoTest, AStepAcrossAStructureChangeCannotBeUndone)
{
    auto s = newSession();
    // The channel added after this snapshot makes the counts differ, so undo refuses the whole
    // step: the marker stays too, and the entry is dropped instead of being left to try again.
    s->takeUndoSnapshot ({});
    s->editModel().markers.push_back ({ 1.0, 2.0, "Kept", juce::Colours::red, {} });
    s->editModel().channels.push_back ({});
    const auto before = document (*s);
    EXPECT_FALSE (s->undo());
    EXPECT_TRUE (s->getUndo().getUndoEntries().empty());
    EXPECT_EQ (document (*s), before);
    // Puts the channel count back, so that the next part starts from a structure that its snapshot
    // matches.
    s->editModel().channels.pop_back();

    // Audio channels only grow at the end: a step before one was added goes
    // back by trimming it, and a track another record plays through stays.
    s->takeUndoSnapshot ({});
    // The new audio channel and insert 5 share this track. Undo removes the record but must leave
    // the track in the Edit, since the insert still points to it.
    auto* shared = s->editModel().inserts[5].track;
    s->editModel().audioChannels.push_back ({ "Rec", 0, shared, {} });
    const auto audioChannels = s->getModel().audioChannels.size();
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (s->getModel().audioChannels.size(), audioChannels - 1);
    EXPECT_EQ (s->getModel().inserts[5].track, shared);
    EXPECT_TRUE (engine::getAudioTracks (s->getEdit()).contains (shared)) << "the insert keeps its track";
    s->clearUndoHistory();

    // Editing while a snapshot is applied takes no snapshot.
    const UndoHistory::ScopedSuspend quiet (s->getUndo());
    s->takeUndoSnapshot ({});
    EXPECT_TRUE (s->getUndo().getUndoEntries().empty());
}

TEST_F (UndoTest, UndoListsTheBlocksItPutWhereNoneLayBefore)
{
    struct Case
    {
        const char* what;
        std::function<void (Session&)> edit;
        size_t listed;
    };
    // Undoing the move or the deletion puts a block at beat 8, where none lay at that moment, so
    // it is listed. Undoing the addition only removes a block, and the gain change leaves the item
    // in its place, so both list nothing.
    const std::vector<Case> cases {
        { "a block moved from beat 8 to 16", [] (Session& m) { m.editModel().placements[0].start = 16.0; }, 1 },
        { "a block deleted", [] (Session& m) { m.editModel().placements.erase (m.editModel().placements.begin()); }, 1 },
        { "a block added", [] (Session& m) { m.editModel().placements.push_back ({ 0, 2, 0.0, 0.0, 4.0, false, {} }); }, 0 },
        { "an item's gain changed", [] (Session& m) { m.editModel().audioItems[0].knobGain = -3.0f; }, 0 },
    };
    for (const auto& c : cases)
    {
        auto s = newSession();
        s->editModel().audioChannels.push_back ({ "Rec", 0, s->editModel().inserts[5].track, {} });
        s->editModel().placements = { { 0, 1, 8.0, 0.0, 4.0, false, {} } };
        SessionRecords::AudioItem item;
        item.file = "/media/take.wav";
        s->editModel().audioItems = { item };

        s->takeUndoSnapshot ({});
        c.edit (*s);
        // The count rises by one with each undo here, even when the list is empty, so it tells a
        // new result from an old one.
        const int countBefore = s->getUndo().getChangedBlocksCount();
        ASSERT_TRUE (s->undo());
        EXPECT_EQ (s->getUndo().getChangedBlocksCount(), countBefore + 1) << c.what;
        ASSERT_EQ (s->getUndo().getChangedBlocks().size(), c.listed) << c.what;
        if (c.listed == 1)
        {
            EXPECT_FALSE (s->getUndo().getChangedBlocks()[0].isItem);
            EXPECT_EQ (s->getUndo().getChangedBlocks()[0].lane, 1);
            EXPECT_DOUBLE_EQ (s->getUndo().getChangedBlocks()[0].start, 8.0);
        }
    }
}

TEST_F (UndoTest, AnItemsIdentityComesBackWithUndoAndIsNeverSaved)
{
    auto s = newSession();
    // This reference is used again after undo, so the test relies on undo refilling the same model
    // object.
    auto& model = s->editModel();
    model.lanes.resize (2);
    for (int n = 0; n < 3; ++n)
    {
        SessionRecords::AudioItem item;
        item.file = "/nowhere/take" + juce::String (n) + ".wav";
        item.start = n;
        model.audioItems.push_back (item);
    }
    // An identity is given on first request and then stays the same. Index 7 is past the three
    // items and gives 0, which therefore stands for no item.
    const int uid = model.getAudioItemUid (2);
    EXPECT_NE (uid, 0);
    EXPECT_EQ (model.getAudioItemUid (2), uid) << "given once";
    EXPECT_NE (model.getAudioItemUid (0), uid);
    EXPECT_EQ (model.getAudioItemUid (7), 0);

    s->takeUndoSnapshot ({});
    model.audioItems.erase (model.audioItems.begin());
    // Erasing the first item moves this one from index 2 to 1; its identity moves with it, and
    // undo brings it back to index 2.
    EXPECT_EQ (model.findAudioItemsByUid (uid), std::vector<int> { 1 });
    ASSERT_TRUE (s->undo());
    ASSERT_EQ (model.audioItems.size(), 3u);
    EXPECT_EQ (model.findAudioItemsByUid (uid), std::vector<int> { 2 });
    // Searches for the whole attribute, because the bare number could also occur in other values.
    EXPECT_FALSE (document (*s).contains ("uid=\"" + juce::String (uid) + "\""));
    for (const auto& item : model.audioItems)
        EXPECT_TRUE (item.unknown.isEmpty()) << "the identity is no unknown attribute to save";
}
