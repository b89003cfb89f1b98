// The Tracks panel's selection, clipboard and editing commands on a Session,
// as tables of what lies where before and after; ripple in both modes; one
// undo step per command; menu and dialog callbacks that outlive the panel.

#include "TracksTesting.h"

// The block at 8..12 and the item at 10..20 span 8..20, so the clipboard holds offsets 0 and 2 and
// a length of 12. Copying also moves the playhead to the end of that range, 20, which is why no
// setPlayhead comes before the paste. The paste puts the block at 20 and the item at 20 + 2 = 22,
// then moves the playhead on by the length to 32, so a further paste would follow on without
// overlapping.
TEST_F (TracksTest, CopyStoresOffsetsFromTheRangeStartAndPasteLinesUpAfterIt)
{
    block (0, 8.0, 4.0);
    item (1, 10.0, 10.0);
    panel->selectedBlocks = { 0 };
    panel->selectedItems = { 0 };

    ASSERT_TRUE (panel->copySelected());
    ASSERT_EQ (panel->getClipboardBlocks().size(), 1u);
    ASSERT_EQ (panel->getClipboardItems().size(), 1u);
    EXPECT_DOUBLE_EQ (panel->getClipboardBlocks()[0].offset, 0.0);
    EXPECT_DOUBLE_EQ (panel->getClipboardItems()[0].offset, 2.0);
    EXPECT_DOUBLE_EQ (panel->getClipboardLength(), 12.0);
    EXPECT_NEAR (playhead(), 20.0, 1.0e-9);

    ASSERT_TRUE (panel->pasteAtPlayhead());
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 8.0, 4.0 }, { 0, 20.0, 4.0 } }));
    EXPECT_EQ (items(), (std::vector<Placed> { { 1, 10.0, 10.0 }, { 1, 22.0, 10.0 } }));
    EXPECT_NEAR (playhead(), 32.0, 1.0e-9);
    // The pasted things are the selection.
    EXPECT_EQ (panel->selectedBlocks, (std::set<int> { 1 }));
    EXPECT_EQ (panel->selectedItems, (std::set<int> { 1 }));
    // The paste fills the sets only; no single clicked item (-1 is none) stands beside them.
    EXPECT_EQ (panel->selectedItemIndex, -1);
}

TEST_F (TracksTest, NothingToCopyOrPasteChangesNothingAndSaysSo)
{
    block (0, 0.0, 4.0);
    EXPECT_FALSE (panel->copySelected());
    EXPECT_FALSE (panel->pasteAtPlayhead());
    EXPECT_FALSE (panel->cutSelected());
    // deleteSelected has no result to check, so the unchanged block count and the empty undo
    // history show that it did nothing.
    panel->deleteSelected();
    EXPECT_EQ (blocks().size(), 1u);
    EXPECT_FALSE (session->canUndo());
}

TEST_F (TracksTest, PasteOntoFewerLanesUsesTheLastAndNeverLocks)
{
    item (2, 0.0, 4.0, true);
    block (2, 4.0, 4.0);
    panel->selectAll();
    ASSERT_TRUE (panel->copySelected());
    // Done after the copy, so lane 2 in the clipboard now points past the end, and the paste has
    // to bring it down to the last lane, 1.
    session->editModel().lanes.resize (2);
    setPlayhead (16.0);
    ASSERT_TRUE (panel->pasteAtPlayhead());
    // Pasted things are appended, so back() is the copy and front() the original.
    const auto& pasted = session->getModel().audioItems.back();
    EXPECT_EQ (pasted.lane, 1);
    EXPECT_FALSE (pasted.locked);
    EXPECT_EQ (session->getModel().placements.back().lane, 1);
    EXPECT_TRUE (session->getModel().audioItems.front().locked) << "the original keeps its lock";
}

TEST_F (TracksTest, APastedBlockWhoseSequenceWentIsSkipped)
{
    block (0, 0.0, 4.0, 1);
    panel->selectedBlocks = { 0 };
    ASSERT_TRUE (panel->copySelected());
    // Leaves sequence 0 only, while the copied block still refers to 1. The paste still returns
    // true, but adds no block that would point at a sequence that is not there.
    session->editModel().sequences.resize (1);
    ASSERT_TRUE (panel->pasteAtPlayhead());
    EXPECT_EQ (blocks().size(), 1u);
}

// A block starting at or after the end of the removed range moves earlier by the range's length:
// with 8..12 removed, 12 becomes 8. One starting inside the range goes to the range's start, so 10
// becomes 8 and not 6. Mode 1 does this on the deleted block's lane, mode 2 on every lane.
TEST_F (TracksTest, DeleteClosesGapsByRippleMode)
{
    struct Case
    {
        const char* name;
        int mode;
        std::vector<Placed> before;     // blocks; the first is deleted
        std::vector<Placed> after;
    };
    const Case cases[] = {
        { "off", 0, { { 1, 8, 4 }, { 1, 12, 4 }, { 2, 12, 4 } }, { { 1, 12, 4 }, { 2, 12, 4 } } },
        { "single track", 1, { { 1, 8, 4 }, { 1, 12, 4 }, { 2, 12, 4 } }, { { 1, 8, 4 }, { 2, 12, 4 } } },
        { "all tracks", 2, { { 1, 8, 4 }, { 1, 12, 4 }, { 2, 12, 4 } }, { { 1, 8, 4 }, { 2, 8, 4 } } },
        { "inside the range, all tracks", 2, { { 1, 8, 4 }, { 2, 10, 4 } }, { { 2, 8, 4 } } },
        { "inside the range, other lane, single", 1, { { 1, 8, 4 }, { 2, 10, 4 } }, { { 2, 10, 4 } } },
        { "before the range stays", 2, { { 1, 8, 4 }, { 2, 2, 4 } }, { { 2, 2, 4 } } },
    };
    for (const auto& c : cases)
    {
        // All cases share one panel and Session; without this the index 0 selected below would be
        // a block left by the case before.
        session->editModel().placements.clear();
        for (const auto& b : c.before)
            block (b.lane, b.start, b.length);
        panel->setRippleMode (c.mode);
        panel->clearSelection();
        panel->selectedBlocks = { 0 };
        panel->deleteSelected();
        EXPECT_EQ (blocks(), c.after) << c.name;
    }
}

// Removing 8..12 takes four beats out of lane 0: the item at 12 goes to 8 and the clip at 14 to
// 10. The locked item stays at 16 although it lies on that lane, and lane 1 keeps its times
// because the mode is single track.
TEST_F (TracksTest, RippleMovesItemsAndClipsButNeverALockedItem)
{
    block (0, 8.0, 4.0);
    item (0, 12.0, 2.0);
    item (0, 16.0, 2.0, true);
    item (1, 20.0, 2.0);
    clip (0, 14.0, 4.0);
    clip (1, 14.0, 4.0);
    panel->setRippleMode (1);
    panel->selectedBlocks = { 0 };
    panel->deleteSelected();
    EXPECT_EQ (items(), (std::vector<Placed> { { 0, 8.0, 2.0 }, { 0, 16.0, 2.0 }, { 1, 20.0, 2.0 } }));
    EXPECT_EQ (clips(), (std::vector<Placed> { { 0, 10.0, 4.0 }, { 1, 14.0, 4.0 } }));
}

// The block at 8 loses both two-beat ranges: closing 4..6 brings it to 6, closing 0..2 brings it
// to 4. Taking the later range first leaves the beats of the earlier one as they were measured.
TEST_F (TracksTest, DeletingTwoBlocksClosesBothGapsLatestFirst)
{
    block (0, 0.0, 2.0);
    block (0, 4.0, 2.0);
    block (0, 8.0, 2.0);
    panel->setRippleMode (1);
    panel->selectedBlocks = { 0, 1 };
    panel->deleteSelected();
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 4.0, 2.0 } }));
}

TEST_F (TracksTest, DeleteWithRippleIsOneUndoStepAndOverlappingRangesCloseOnce)
{
    block (0, 0.0, 4.0);
    block (0, 8.0, 4.0);
    clip (0, 2.0, 1.0);                 // lies inside the block: its time is removed once
    // In this mode each removed range closes on all lanes. The clip's 2..3 is already within the
    // block's 0..4, so the second block moves by 4, from 8 to 4; counting the clip's beat again
    // would put it at 3.
    panel->setRippleMode (2);
    panel->selectedBlocks = { 0 };
    panel->selectedClips = { 0, 7 };    // a stale index is dropped
    panel->deleteSelected();
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 4.0, 4.0 } }));
    EXPECT_TRUE (clips().empty());
    // The fixture's helpers add no undo entries of their own, so the one counted here is the whole
    // delete, and a single undo brings back both the block and the clip.
    EXPECT_EQ (session->getUndo().getUndoEntries().size(), 1u);
    ASSERT_TRUE (session->undo());
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 0.0, 4.0 }, { 0, 8.0, 4.0 } }));
    EXPECT_EQ (clips().size(), 1u);
}

TEST_F (TracksTest, CutCopiesThenDeletes)
{
    block (0, 4.0, 4.0);
    // Kind 0 is a block and 1 an audio item. The selection sets stay empty, so the cut has to work
    // from the clicked thing alone.
    panel->setSelectedItem (0, 0);
    ASSERT_TRUE (panel->cutSelected());
    EXPECT_TRUE (blocks().empty());
    ASSERT_EQ (panel->getClipboardBlocks().size(), 1u);
    EXPECT_EQ (panel->selectedItemIndex, -1);
}

// Blocks and items are measured apart. The blocks span 0..12, so their copies move by 12, to 12
// and 20; the items span 2..8, so theirs move by 6, to 8 and 12. The gaps inside a group are kept.
TEST_F (TracksTest, DuplicatePutsEachGroupWhereItEnded)
{
    block (0, 0.0, 4.0);
    block (1, 8.0, 4.0);
    item (2, 2.0, 2.0);
    item (2, 6.0, 2.0);
    panel->selectAll();
    panel->duplicateSelected();
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 0, 4 }, { 1, 8, 4 }, { 0, 12, 4 }, { 1, 20, 4 } }));
    EXPECT_EQ (items(), (std::vector<Placed> { { 2, 2, 2 }, { 2, 6, 2 }, { 2, 8, 2 }, { 2, 12, 2 } }));
    EXPECT_EQ (panel->selectedBlocks, (std::set<int> { 2, 3 }));
    EXPECT_EQ (panel->selectedItems, (std::set<int> { 2, 3 }));
    EXPECT_EQ (session->getUndo().getUndoEntries().size(), 1u);
}

// The new state is the opposite of the first audio item's, not a toggle of each. Item 0 starts
// muted, so the first call unmutes everything, including item 1, which was not muted; the second
// call mutes all three, the block too.
TEST_F (TracksTest, MuteFollowsTheLowestAudioItemAndSetsAllAlike)
{
    item (0, 0.0, 2.0).muted = true;
    item (0, 4.0, 2.0).muted = false;
    block (1, 0.0, 4.0);
    panel->selectAll();
    panel->muteSelected();
    EXPECT_FALSE (session->getModel().audioItems[0].muted);
    EXPECT_FALSE (session->getModel().audioItems[1].muted);
    EXPECT_FALSE (session->getModel().placements[0].muted);
    panel->muteSelected();
    EXPECT_TRUE (session->getModel().audioItems[0].muted);
    EXPECT_TRUE (session->getModel().audioItems[1].muted);
    EXPECT_TRUE (session->getModel().placements[0].muted);
}

TEST_F (TracksTest, SplitWithNothingSelectedCutsWhatThePlayheadCrossesOnly)
{
    block (0, 0.0, 8.0);
    block (1, 4.0, 4.0);        // starts exactly at the playhead: not split
    setPlayhead (4.0);
    panel->splitAtPlayhead();
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 0, 4 }, { 0, 4, 4 }, { 1, 4, 4 } }));
    // The right half goes in directly after the left one, at index 1, and starts 4 beats into the
    // sequence, so it plays on from where the left half stops.
    EXPECT_DOUBLE_EQ (session->getModel().placements[1].offset, 4.0);
}

TEST_F (TracksTest, TargetsAreTheSetsElseTheClickedItemWithoutStaleIndices)
{
    block (0, 0.0, 4.0);
    item (0, 0.0, 4.0);
    std::set<int> b, i;
    panel->setSelectedItem (1, 0);
    panel->getTargetItems (b, i);
    EXPECT_TRUE (b.empty());
    EXPECT_EQ (i, (std::set<int> { 0 }));
    // Index 5 has no block and is dropped. The call also has to empty `i`, which still holds the 0
    // from the call before.
    panel->selectedBlocks = { 0, 5 };
    panel->getTargetItems (b, i);
    EXPECT_EQ (b, (std::set<int> { 0 }));
    EXPECT_TRUE (i.empty()) << "a selection set wins over the clicked item";
    EXPECT_EQ (panel->getSelectedItemLane(), 0);
}

TEST_F (TracksTest, EscapeClearsTheSetsButNotTheClickedItem)
{
    block (0, 0.0, 4.0);
    panel->setSelectedItem (0, 0);
    // With only a clicked item there is nothing in the sets to clear, so the key is reported as
    // unused and can travel on to a parent component.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (panel->selectedItemIndex, 0);
    panel->selectedLanes = { 1 };
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (panel->selectedLanes.empty());
    // The clicked block survived both escapes, so delete still has a target.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (blocks().empty());
}

TEST_F (TracksTest, MakeUniqueGivesASharedSequenceItsOwnCopy)
{
    block (0, 0.0, 4.0, 1);
    block (0, 8.0, 4.0, 1);
    panel->setSelectedItem (0, 1);
    EXPECT_TRUE (panel->selectionCanBeMadeUnique());
    EXPECT_TRUE (panel->getMakeUniqueButton().isEnabled());
    // The copy is appended, so the count before it is also the new sequence's index.
    const auto sequences = session->getModel().sequences.size();
    panel->makeUniqueSelected();
    EXPECT_EQ (session->getModel().sequences.size(), sequences + 1);
    EXPECT_EQ (session->getModel().placements[1].seq, (int) sequences);
    EXPECT_EQ (session->getModel().placements[0].seq, 1);
    // Each sequence now has one block, so nothing is shared any more.
    EXPECT_FALSE (panel->selectionCanBeMadeUnique());
}

// Markers are kept in seconds, the playhead in beats. Beat 8 is 4 s here, and four bars, 16 beats,
// last 8 s, so the region runs from 4 to 12 s.
TEST_F (TracksTest, ARegionFromTheLoopOrFourBarsFromThePlayhead)
{
    setPlayhead (8.0);
    panel->addRegionFromLoop();
    ASSERT_EQ (session->getModel().markers.size(), 1u);
    EXPECT_NEAR (session->getModel().markers[0].start, 4.0, 1.0e-9);
    EXPECT_NEAR (session->getModel().markers[0].end, 12.0, 1.0e-9);
    setPlayhead (20.0);
    EXPECT_EQ (panel->goToAdjacentMarker (-1), 0);
    EXPECT_NEAR (playhead(), 8.0, 1.0e-9);
    // A marker exactly at the playhead does not count as the next one, and a search that finds
    // nothing leaves the playhead where it is.
    EXPECT_LT (panel->goToAdjacentMarker (1), 0) << "nothing after the last marker";
    EXPECT_NEAR (playhead(), 8.0, 1.0e-9);
}

//==============================================================================
TEST_F (TracksTest, AMenuCallbackDoesNothingOnceThePanelHasGone)
{
    int calls = 0;
    auto callback = panel->whileAlive ([&calls] (TracksPanel& p, int result)
    {
        // Touches the panel as a menu's action does.
        p.selectTool (result);
        ++calls;
    });
    callback (3);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (panel->getTool(), 3);

    panel.reset();      // the Session was replaced while the menu was open
    // The wrapper has to notice that its panel is gone before it forms the TracksPanel reference
    // it hands on.
    callback (4);
    EXPECT_EQ (calls, 1);
}

TEST_F (TracksTest, AShownMenuThatOutlivesThePanelIsDismissedWithoutActing)
{
    int calls = 0;
    juce::PopupMenu menu;
    menu.addItem (1, "One");
    panel->showMenu (menu, [&calls] (TracksPanel&, int) { ++calls; });
    panel.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    // A dismissed menu reports its result through the message loop, so the loop has to run before
    // a count of 0 means anything.
    for (int i = 0; i < 5; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (calls, 0);
}
