/*
 * Checks the undo history as a list of labelled entries and as a way to jump between states.
 * takeUndoSnapshot stores the state before an edit, and the label is worked out later from what
 * differs, unless the tag decides it. Entry 0 is the starting point, so n steps give n + 1
 * entries, and the current index tells how many steps are applied. Undone steps stay in the list
 * until they are redone.
 */
#include "tests/session/undo/UndoTestSupport.h"
#include "engine/model/Edit.h"

using namespace undotest;

class HistoryListTest : public SessionTest {};

TEST_F (HistoryListTest, AHistoryWithoutStepsListsOnlyTheStart)
{
    auto s = newSession();
    // Starts at -1 so that the check for 0 proves getEntries wrote the index.
    int current = -1;
    auto list = s->getUndo().getEntries (current);
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].label, "Start");
    EXPECT_EQ (current, 0);

    auto opened = open (saveToScratch (*s, "History.tlv"));
    list = opened->getUndo().getEntries (current);
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].label, "Opened");
}

TEST_F (HistoryListTest, StepsAreLabelledByWhatChanged)
{
    struct Case
    {
        const char* label;
        juce::String tag;
        std::function<void (Session&)> edit;
    };
    auto marker = [] (Session& m, double at) { m.editModel().markers.push_back ({ at, at + 1.0, "M", juce::Colours::red, {} }); };
    // Two changed areas are both named, and a third is cut to "...". A change with no label of its
    // own, such as the selected channel, gives plain "Edit". In the last two cases the tag wins
    // over the difference: clearing the markers under "tempovalue" still reads "Tempo".
    const std::vector<Case> cases {
        { "Add Track", {}, [] (Session& m) { m.editModel().lanes.emplace_back(); } },
        { "Delete 2 markers", {}, [] (Session&) {} },
        { "Tracks", {}, [] (Session& m) { m.editModel().lanes[0].colour = juce::Colour (0xff102030); } },
        { "Tempo, Edit blocks", {}, [] (Session& m) { m.getEdit().tempoSequence.setTempoBpm (0, 99.0); m.editModel().placements[0].start += 4.0; } },
        { "Edit blocks, Edit markers, ...", {}, [] (Session& m) { m.editModel().placements[0].start += 4.0; m.editModel().markers[0].start = 9.0; m.editModel().lanes[0].height = 80; } },
        { "Edit", {}, [] (Session& m) { m.getSelection().selectedChannel = 2; } },
        { "Import MIDI", "midiImport", [] (Session& m) { m.editModel().placements.clear(); } },
        { "Tempo", "tempovalue", [] (Session& m) { m.editModel().markers.clear(); } },
    };
    for (const auto& c : cases)
    {
        auto s = newSession();
        marker (*s, 1.0);
        marker (*s, 3.0);
        // Several cases edit placements[0], so one must exist. It is added before the snapshot, as
        // are the two markers, to keep the preparation out of the step's label.
        if (s->getModel().placements.empty())
            s->editModel().placements.push_back ({ 0, 0, 0.0, 0.0, 4.0, false, {} });
        if (juce::String (c.label) == "Delete 2 markers")
        {
            s->takeUndoSnapshot (c.tag);
            s->editModel().markers.clear();
        }
        else
        {
            s->takeUndoSnapshot (c.tag);
            c.edit (*s);
        }
        int current = 0;
        const auto list = s->getUndo().getEntries (current);
        ASSERT_EQ (list.size(), 2u);
        EXPECT_EQ (list[1].label, c.label);
        EXPECT_EQ (current, 1);
    }

    auto from = juce::ValueTree ("PARAMS");
    EXPECT_EQ (UndoHistory::describeStep (from, {}), "Parameter");
    auto absorbed = newSession()->createSnapshot();
    // Both sides passed to describeStep below are the same snapshot, so the label can come only
    // from the parameter change recorded in it.
    Session::recordParamChange (absorbed, "3/pan", 0.0f, 0.5f);
    EXPECT_EQ (UndoHistory::describeStep (absorbed, absorbed), "Parameters");
}

TEST_F (HistoryListTest, AnUndoneStepKeepsItsLabelAndTimeOnTheRedoSide)
{
    auto s = newSession();
    s->takeUndoSnapshot ({});
    s->editModel().lanes.emplace_back();
    s->takeUndoSnapshot ({});
    s->editModel().markers.push_back ({ 2.0, 3.0, "Bridge", juce::Colours::blue, {} });

    int current = 0;
    const auto before = s->getUndo().getEntries (current);
    ASSERT_EQ (before.size(), 3u);
    EXPECT_EQ (before[1].label, "Add Track");
    EXPECT_EQ (before[2].label, "Add marker");

    ASSERT_TRUE (s->undo());
    ASSERT_TRUE (s->undo());
    const auto after = s->getUndo().getEntries (current);
    EXPECT_EQ (current, 0);
    ASSERT_EQ (after.size(), 3u);
    // Starts at 1 because entry 0 is the starting point and not a step.
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ (after[i].label, before[i].label);
        EXPECT_EQ (after[i].time, before[i].time);
    }
}

TEST_F (HistoryListTest, JumpsUndoOrRedoUpToTheChosenEntry)
{
    auto s = newSession();
    // states[n] holds the document after n steps, with the untouched session at 0, so an entry's
    // index is also the index of its expected state.
    std::vector<juce::String> states { document (*s) };
    for (int n = 0; n < 4; ++n)
    {
        s->takeUndoSnapshot ({});
        s->editModel().markers.push_back ({ (double) n, (double) n + 1, "M" + juce::String (n), juce::Colours::red, {} });
        states.push_back (document (*s));
    }

    // From 4 applied steps this undoes all, redoes all, goes back two, stays put, redoes one and
    // undoes two. Jumping to the current entry must also return true and change nothing.
    for (int target : { 0, 4, 2, 2, 3, 1 })
    {
        EXPECT_TRUE (s->getUndo().goToStep (target));
        EXPECT_EQ ((int) s->getUndo().getUndoEntries().size(), target);
        EXPECT_EQ (document (*s), states[(size_t) target]) << "entry " << target;
    }
    // Starts from entry 1, so three steps are left to redo.
    EXPECT_TRUE (s->getUndo().goToStep (99));
    EXPECT_EQ (document (*s), states.back()) << "beyond the list every step is redone";
}
