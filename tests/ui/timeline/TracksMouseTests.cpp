// The Tracks panel's mouse machine driven with synthetic mouse events through
// the component's own callbacks, checked on the Session's records: each tool
// on an item, trims and fades at the edges and at zero length, snapping on and
// off, moves of several items across lanes, Shift copies, Escape putting a
// drag back, one undo step per gesture, the rubber band, erasing, the ruler
// and header gestures, the wheel; pictures of a rubber band, a drag in
// progress and hover handles. The menus and drops are in
// TracksMenuAndDropTests.cpp.

#include "TracksMouseTesting.h"

namespace
{
//==============================================================================
struct ToolCase
{
    const char* name;
    // The tool's number as the panel takes it: 0 Point, 1 Draw, 2 Paint, 3 Slice, 4 Slide, 5
    // Stretch, 6 Mute.
    int tool;
    bool onAudio;           // grab the audio item (lane 1) rather than the block (lane 0)
    // Equal beats on the same lane make the gesture a click.
    double fromBeat, toBeat;
    int toLane;
    // Both lists must be written in order of lane and start, since the results are sorted that way
    // before they are compared.
    std::vector<Placed> blocksAfter, itemsAfter;
    size_t steps;           // undo steps the gesture adds
};

// Each row starts from a block on lane 0 at beats 4 to 8 and an audio item on lane 1 at beats 4 to
// 12. A move shifts the start by the pointer's travel: from 6 to 10 is 4 beats, so the block's
// start goes from 4 to 8. Stretch takes the end when grabbed at 10 and the start when grabbed at
// 6.
TEST_F (TracksMouseTest, EachToolOnAnItemDoesWhatItsRowSays)
{
    const std::vector<ToolCase> cases {
        { "Point moves a block", 0, false, 6.0, 10.0, 0, { { 0, 8.0, 4.0 } }, { { 1, 4.0, 8.0 } }, 1 },
        { "Point moves a block to another lane", 0, false, 6.0, 10.0, 2, { { 2, 8.0, 4.0 } }, { { 1, 4.0, 8.0 } }, 1 },
        { "Point moves an audio item", 0, true, 8.0, 12.0, 1, { { 0, 4.0, 4.0 } }, { { 1, 8.0, 8.0 } }, 1 },
        { "Point moves an audio item down", 0, true, 8.0, 12.0, 2, { { 0, 4.0, 4.0 } }, { { 2, 8.0, 8.0 } }, 1 },
        { "Draw on a block moves it like Point", 1, false, 6.0, 9.0, 0, { { 0, 7.0, 4.0 } }, { { 1, 4.0, 8.0 } }, 1 },
        { "Paint on an audio item moves it like Point", 2, true, 8.0, 6.0, 1, { { 0, 4.0, 4.0 } }, { { 1, 2.0, 8.0 } }, 1 },
        { "Slice cuts a block at the pointer", 3, false, 6.5, 6.5, 0, { { 0, 4.0, 2.5 }, { 0, 6.5, 1.5 } }, { { 1, 4.0, 8.0 } }, 1 },
        { "Slice cuts an audio item", 3, true, 9.0, 9.0, 1, { { 0, 4.0, 4.0 } }, { { 1, 4.0, 5.0 }, { 1, 9.0, 3.0 } }, 1 },
        { "Slide keeps a block where it is", 4, false, 6.0, 8.0, 2, { { 0, 4.0, 4.0 } }, { { 1, 4.0, 8.0 } }, 1 },
        { "Stretch drags an item's end", 5, true, 10.0, 14.0, 1, { { 0, 4.0, 4.0 } }, { { 1, 4.0, 12.0 } }, 1 },
        { "Stretch drags an item's start", 5, true, 6.0, 4.0, 1, { { 0, 4.0, 4.0 } }, { { 1, 2.0, 10.0 } }, 1 },
        { "Stretch on a block does nothing", 5, false, 6.0, 10.0, 0, { { 0, 4.0, 4.0 } }, { { 1, 4.0, 8.0 } }, 0 },
        { "Mute changes no place", 6, false, 6.0, 6.0, 0, { { 0, 4.0, 4.0 } }, { { 1, 4.0, 8.0 } }, 1 },
        { "A click with Point changes nothing", 0, false, 6.0, 6.0, 0, { { 0, 4.0, 4.0 } }, { { 1, 4.0, 8.0 } }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new session for each row, or the places left by one tool would be the starting point
        // of the next.
        prepare (*session);
        block (0, 4.0, 4.0);
        toneItem (1, 4.0, 8.0);
        session->getItems().rebuildAllAudioItems();
        // Placing the items may have left steps behind. Clearing them lets each row give its count
        // from zero.
        session->clearUndoHistory();
        // The selection holds indices into the old lists, and items still selected would move
        // along with the one grabbed.
        panel->clearSelection();
        panel->setTool (c.tool);

        drag (at (c.fromBeat, c.onAudio ? 1 : 0), at (c.toBeat, c.toLane));
        EXPECT_EQ (sorted (blocks()), c.blocksAfter);
        EXPECT_EQ (sorted (items()), c.itemsAfter);
        EXPECT_EQ (undoSteps(), c.steps);
        // Each gesture must end with no mode left over, or the next press would begin inside the
        // old drag.
        EXPECT_EQ (panel->getMouse().dragMode, tracks::TracksMouse::None);
    }
}

// Runs the three tools that leave an item's place alone or change more than its place, and checks
// the fields behind it: offset, speed and the muted flag.
TEST_F (TracksMouseTest, SlideMovesTheContentStretchSetsTheSpeedAndMuteFlips)
{
    block (0, 4.0, 4.0);
    session->editModel().placements[0].offset = 3.0;
    toneItem (1, 4.0, 8.0);
    session->getItems().rebuildAllAudioItems();
    session->clearUndoHistory();

    panel->setTool (4);
    drag (at (6.0, 0), at (8.0, 0));                    // content moves right: offset falls by 2 beats
    EXPECT_DOUBLE_EQ (session->getModel().placements[0].offset, 1.0);
    // The offset is 1 by now and 4 beats to the right would make it -3, so it stops at 0.
    drag (at (6.0, 0), at (10.0, 0));                   // never below 0
    EXPECT_DOUBLE_EQ (session->getModel().placements[0].offset, 0.0);

    panel->setTool (5);
    drag (at (10.0, 1), at (14.0, 1));                  // 4 s made 6 s
    const auto& it = session->getModel().audioItems[0];
    EXPECT_NEAR (it.length, 6.0, 1.0e-9);
    // Speed is the source covered divided by the time it fills. The item covers 4 s of its file,
    // and over 6 s that is 4 / 6.
    EXPECT_NEAR (it.speed, 4.0 / 6.0, 1.0e-9);
    // The item now ends at 4 s + 4 s... that is, beat 16, so beat 15 still catches its end. The
    // limit is counted from the source, 4 x 4 s = 16 s at speed 0.25, and not from the 6 s it had
    // reached.
    drag (at (15.0, 1), at (200.0, 1));                 // four times the 4 s it covers at most
    EXPECT_NEAR (session->getModel().audioItems[0].length, 16.0, 1.0e-9);
    EXPECT_NEAR (session->getModel().audioItems[0].speed, 0.25, 1.0e-9);

    panel->setTool (6);
    // The slides and stretches above have already added steps, so the two mute clicks are counted
    // from here.
    const auto before = undoSteps();
    click (at (6.0, 0));
    EXPECT_TRUE (session->getModel().placements[0].muted);
    click (at (6.0, 1));
    EXPECT_TRUE (session->getModel().audioItems[0].muted);
    EXPECT_EQ (undoSteps(), before + 2);
}

// The label exists only between press and release, so the test stops in the middle of a drag to
// read its text, place and colour.
TEST_F (TracksMouseTest, AStretchDragShowsTheSpeedAboveTheEdgeItHolds)
{
    toneItem (1, 4.0, 8.0);
    session->getItems().rebuildAllAudioItems();
    panel->setTool (5);
    EXPECT_TRUE (panel->getMouse().getSpeedLabelBounds().isEmpty()) << "no label without a drag";

    press (at (10.0, 1));
    moveTo (at (14.0, 1));                              // 4 s made 6 s
    const auto& it = session->getModel().audioItems[0];
    EXPECT_EQ (tracks::TracksMouse::speedLabelText (it),
               juce::String::fromUTF8 ("Speed 66.7 % \xc2\xb7 pitch follows"));

    const auto box = panel->getMouse().getSpeedLabelBounds();
    const auto item = panel->getAudioItemBoundsAt (0);
    ASSERT_FALSE (box.isEmpty());
    // The end moves with the drag, so the label is compared with the item's bounds read after the
    // move.
    EXPECT_NEAR (box.getCentreX(), item.getRight(), 1.0) << "centred on the end it drags";
    EXPECT_NEAR (box.getBottom(), item.getY() - 3.0f, 0.5) << "just above the item";

    save ("tracks-stretch-speed-label");
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    int amber = 0;
    // The margins of 4 and 6 pixels keep the frame of the box out of the count. Only pixels strong
    // in red and green and weak in blue are taken as the text.
    for (int y = (int) box.getY() + 4; y < (int) box.getBottom() - 4; ++y)
        for (int x = (int) box.getX() + 6; x < (int) box.getRight() - 6; ++x)
            if (const auto p = image.getPixelAt (x, y); p.getRed() > 150 && p.getGreen() > 110 && p.getBlue() < 110)
                ++amber;
    EXPECT_GT (amber, 40) << "the text in the accent colour";

    // Stretched with its pitch kept, the label says so.
    session->editModel().audioItems[0].stretch = 1;
    EXPECT_TRUE (tracks::TracksMouse::speedLabelText (session->getModel().audioItems[0]).endsWith ("keeps pitch"));

    release (at (14.0, 1));
    EXPECT_TRUE (panel->getMouse().getSpeedLabelBounds().isEmpty()) << "gone with the drag";
}

// Draw makes one block from a click. Paint lays blocks end to end for as long as the pointer
// travels, and the whole stroke is one step.
TEST_F (TracksMouseTest, DrawMakesABlockOfTheSequenceLengthAtTheGridLineAndPaintRepeatsIt)
{
    panel->setTool (1);
    panel->toggleMagnet();                              // grid of 1 beat at 16 px a beat
    const double length = session->getModel().getSequenceLength (session->getModel().currentSequence);
    ASSERT_GT (length, 0.0);
    // Beat 13.7 is nearer to 14, yet the block starts at 13: drawing rounds down to the grid line,
    // it does not take the nearest one.
    click (at (13.7, 2));
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 2, 13.0, length } })) << "the line at or left of the pointer";
    EXPECT_EQ (panel->selectedItemIndex, 0);
    EXPECT_EQ (undoSteps(), 1u);

    prepare (*session);
    panel->setTool (2);
    press (at (0.5, 1));
    // Two and a half lengths reach into the third stretch, so blocks stand at 0, 1 and 2 lengths.
    // A block is laid for each length entered, not for each one completed.
    moveTo (at (length * 2.5, 1));
    moveTo (at (length * 0.5, 1));                      // going back adds and removes nothing
    release (at (length * 0.5, 1));
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 1, 0.0, length }, { 1, length, length }, { 1, 2 * length, length } }));
    EXPECT_EQ (undoSteps(), 1u);
}

//==============================================================================
TEST_F (TracksMouseTest, TrimsAndFadesStopAtTheEdgesAndAtTheShortestLength)
{
    panel->setTool (0);
    auto& it = toneItem (1, 8.0, 8.0);                  // 4 s .. 8 s of an 8 s file, offset 1 s
    it.offset = 1.0;
    session->getItems().rebuildAllAudioItems();
    // This local name hides the fixture's items() for the rest of the test.
    auto& items = session->editModel().audioItems;
    // A function and not a stored rectangle, because each drag moves the edges that the next one
    // has to hit.
    const auto r = [&] { return panel->getAudioItemBoundsAt (0); };

    // Left edge: never before the point where the offset would fall below 0.
    drag ({ r().getX() + 2.0f, yOf (1) }, at (0.0, 1));
    // Start 4 s with offset 1 s leaves 1 s of sound to uncover. Dragged to beat 0, the edge stops
    // at 3 s, the offset reaches 0 and the length grows from 4 to 5 s.
    EXPECT_NEAR (items[0].start, 3.0, 1.0e-9);
    EXPECT_NEAR (items[0].offset, 0.0, 1.0e-9);
    EXPECT_NEAR (items[0].length, 5.0, 1.0e-9);

    // Left edge past the right edge: 0.01 s remain.
    drag ({ r().getX() + 2.0f, yOf (1) }, at (40.0, 1));
    // A trim of the left edge holds the right one at 8 s, so the shortest item starts at 8 - 0.01
    // = 7.99 s.
    EXPECT_NEAR (items[0].length, 0.01, 1.0e-9);
    EXPECT_NEAR (items[0].start, 7.99, 1.0e-9);

    // Right edge: never past the end of the file, never below 0.01 s.
    items[0].start = 2.0; items[0].offset = 0.0; items[0].length = 2.0;
    drag ({ r().getRight() - 2.0f, yOf (1) }, at (100.0, 1));
    EXPECT_NEAR (items[0].length, 8.0, 1.0e-9);
    drag ({ r().getRight() - 2.0f, yOf (1) }, at (0.0, 1));
    EXPECT_NEAR (items[0].length, 0.01, 1.0e-9);

    // Fades: the fade-in dragged past the fade-out keeps their sum within the length.
    items[0].start = 2.0; items[0].length = 4.0; items[0].fadeIn = 0.0; items[0].fadeOut = 1.0;
    // The fade handles lie near the top of the item, so these drags run 6 pixels below its upper
    // edge, while the trims above ran through the body.
    const float top = r().getY() + 6.0f;
    drag ({ r().getX() + 1.0f, top }, { xOf (100.0), top });
    // The length of 4 s less the fade-out of 1 s leaves 3 s for the fade-in.
    EXPECT_NEAR (items[0].fadeIn, 3.0, 1.0e-9);
    EXPECT_LE (items[0].fadeIn + items[0].fadeOut, items[0].length + 1.0e-9);
    // The fade-out handle sits where that fade begins, at 2 + 4 - 1 = 5 s. The fade-in also ends
    // there, so the handle has no room to go left.
    const float foX = (float) panel->getMouse().timeToX (items[0].start + items[0].length - items[0].fadeOut);
    drag ({ foX + 1.0f, top }, { xOf (-10.0), top });
    EXPECT_NEAR (items[0].fadeOut, 1.0, 1.0e-9) << "the fade-out stops at the fade-in";
}

TEST_F (TracksMouseTest, TrimmingTheEndOfAnItemWhoseFileIsMissingFollowsThePointer)
{
    // A missing file has no known length: the end must not collapse.
    panel->setTool (0);
    item (1, 4.0, 4.0);                                 // /nonexistent/tone.wav
    const auto r = panel->getAudioItemBoundsAt (0);
    // 32 pixels are 2 beats or 1 s, so the 2 s item becomes 3 s. Taking the missing file's length
    // as zero would have cut it to the minimum.
    drag ({ r.getRight() - 2.0f, yOf (1) }, { r.getRight() - 2.0f + 32.0f, yOf (1) });
    EXPECT_NEAR (session->getModel().audioItems[0].length, 3.0, 1.0e-6);
}

// The gain line is drawn at the height of its level, and grabbing has to use the same mapping. The
// test therefore asks meterYForDb where to press.
TEST_F (TracksMouseTest, TheGainLineSetsTheEdgeVolumeAndCatchesAtZero)
{
    panel->setTool (0);
    toneItem (0, 4.0, 16.0);
    auto& it = session->editModel().audioItems[0];
    it.edgeVolume = -12.0f;
    const auto r = panel->getAudioItemBoundsAt (0);
    const float y = tracks::meterYForDb (-12.0f, r);
    EXPECT_EQ (panel->getMouse().itemAt ({ xOf (12.0), y }).zone, tracks::TracksMouse::ItemGain);
    // A place on the line within 0.4 dB of 0 dB, but not at it.
    float nearZero = -1.0f;
    // Walks down the item in small steps for a height that reads between 0.1 and 0.35 dB. Inside
    // the catch but clearly off zero, it shows that the result of exactly 0 comes from the catch.
    for (float yy = r.getY(); yy < r.getBottom(); yy += 0.05f)
    {
        const float dB = std::abs (panel->getMouse().itemGainAtY (yy, r));
        if (dB > 0.1f && dB < 0.35f)
            nearZero = yy;
    }
    ASSERT_GE (nearZero, 0.0f);
    drag ({ xOf (12.0), y }, { xOf (12.0), nearZero });
    EXPECT_EQ (it.edgeVolume, 0.0f);
    const float zeroY = tracks::meterYForDb (0.0f, r);
    drag ({ xOf (12.0), zeroY }, { xOf (12.0), r.getBottom() });
    // The lower edge of the item is the bottom of the range, -60 dB.
    EXPECT_NEAR (it.edgeVolume, -60.0f, 0.01f);
}

//==============================================================================
TEST_F (TracksMouseTest, SnappingPutsAMovedBlockOnTheGridAndAltTurnsItOff)
{
    panel->setTool (0);
    block (0, 4.0, 4.0);
    panel->toggleMagnet();
    ASSERT_DOUBLE_EQ (panel->getMouse().getSnapLength(), 1.0);
    // The pointer travels 3.3 beats, which would put the start at 7.3, and the grid takes it to 7.
    drag (at (5.0, 0), at (8.3, 0));
    EXPECT_DOUBLE_EQ (session->getModel().placements[0].start, 7.0);
    drag (at (8.0, 0), at (9.3, 0), altLeft);
    // From 7 the free move of 1.3 ends at 8.3. The tolerance is wider here because the position
    // has gone through pixels held as floats.
    EXPECT_NEAR (session->getModel().placements[0].start, 8.3, 1.0e-4);
    panel->toggleMagnet();
    // With the magnet off, no key is needed: 0.45 beats are added to 8.3 as they are.
    drag (at (9.0, 0), at (9.45, 0));
    EXPECT_NEAR (session->getModel().placements[0].start, 8.75, 1.0e-4);
}

// The grabbed block decides the shift and the rest of the selection follows by the same number of
// beats, blocks and audio alike.
TEST_F (TracksMouseTest, ASelectionMovesTogetherAcrossLanesAndStaysOnTheLanesAndAfterZero)
{
    panel->setTool (0);
    block (0, 4.0, 4.0);
    block (1, 10.0, 2.0);
    item (1, 16.0, 4.0);
    panel->selectedBlocks = { 0, 1 };
    panel->selectedItems = { 0 };
    panel->toggleMagnet();

    // A travel of 2.4 beats would give 6.4, which snaps to 6. The shift is then 2 for the others
    // as well: 10 becomes 12 and 16 becomes 18.
    drag (at (5.0, 0), at (7.4, 1));                    // grabbed block: 4 -> 6 (the grid), one lane down
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 1, 6.0, 4.0 }, { 2, 12.0, 2.0 } }));
    EXPECT_EQ (items(), (std::vector<Placed> { { 2, 18.0, 4.0 } }));
    EXPECT_EQ (undoSteps(), 1u);

    drag (at (7.0, 1), { xOf (-40.0), yOf (2) + 200.0f }); // far left and below the last lane
    // In time the group stops as a whole: the first block goes from 6 to 0, and the others keep
    // their distance to it. Lanes are limited for each item by itself, so the first block still
    // goes down to lane 2 while the two already there stay.
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 2, 0.0, 4.0 }, { 2, 6.0, 2.0 } }));
    EXPECT_EQ (items(), (std::vector<Placed> { { 2, 12.0, 4.0 } }));
    EXPECT_TRUE (session->undo());
    EXPECT_TRUE (session->undo());
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 4.0, 4.0 }, { 1, 10.0, 2.0 } }));
}

TEST_F (TracksMouseTest, ShiftDragCopiesTheGrabbedItemUnlockedAndLeavesTheSource)
{
    panel->setTool (0);
    item (0, 4.0, 4.0, true);
    block (1, 0.0, 4.0);
    panel->selectedBlocks = { 0 };                      // the item is not selected: only it is copied
    // A locked item can still be the source of a copy, since the source is not changed. The travel
    // is 8 beats, so the copy starts at 4 + 8 = 12, two lanes down.
    drag (at (5.0, 0), at (13.0, 2), shiftLeft);
    EXPECT_EQ (items(), (std::vector<Placed> { { 0, 4.0, 4.0 }, { 2, 12.0, 4.0 } }));
    EXPECT_TRUE (session->getModel().audioItems[0].locked);
    EXPECT_FALSE (session->getModel().audioItems[1].locked);
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 1, 0.0, 4.0 } }));
    // The copy is added at the end of the list, so it is index 1, and the selection passes to it.
    EXPECT_EQ (panel->selectedItems, (std::set<int> { 1 }));
    EXPECT_EQ (undoSteps(), 1u);
}

TEST_F (TracksMouseTest, CtrlClicksToggleTheSelectionAndCtrlDragBecomesARubberBand)
{
    panel->setTool (0);
    block (0, 0.0, 4.0);
    block (1, 8.0, 4.0);
    block (2, 16.0, 4.0);
    click (at (2.0, 0), ctrlLeft);
    click (at (10.0, 1), ctrlLeft);
    EXPECT_EQ (panel->selectedBlocks, (std::set<int> { 0, 1 }));
    // The second Ctrl click on a block takes it out again. Selecting is not an edit, so the
    // history stays empty.
    click (at (2.0, 0), ctrlLeft);
    EXPECT_EQ (panel->selectedBlocks, (std::set<int> { 1 }));
    EXPECT_EQ (undoSteps(), 0u);

    // The press is on a block, but with Ctrl held the movement opens a rubber band and does not
    // move the block. The band runs from beat 2 to 17 and only partly covers the first and last
    // blocks, so touching is enough.
    press (at (2.0, 0), ctrlLeft);
    moveTo (at (17.0, 2), ctrlLeft);
    EXPECT_EQ (panel->getMouse().dragMode, tracks::TracksMouse::Lasso);
    EXPECT_EQ (panel->selectedBlocks, (std::set<int> { 0, 1, 2 }));
    release (at (17.0, 2), ctrlLeft);
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 0.0, 4.0 }, { 1, 8.0, 4.0 }, { 2, 16.0, 4.0 } }));
}

// Taking back is tried on four kinds of drag: a move, a block just drawn, a marker and a loop
// range. In each, the rest of the gesture arrives after the cancel, as it would while the button
// is still down.
TEST_F (TracksMouseTest, EscapeDuringADragPutsEverythingBackAndAddsNoStep)
{
    panel->setTool (0);
    block (0, 4.0, 4.0);
    toneItem (1, 4.0, 8.0);
    session->getItems().rebuildAllAudioItems();
    session->clearUndoHistory();
    panel->selectedBlocks = { 0 };
    panel->selectedItems = { 0 };

    press (at (5.0, 0));
    moveTo (at (20.0, 2));
    // Asserted so that there is something to put back. The travel of 15 beats takes the block from
    // 4 to 19, and from lane 0 to lane 2.
    ASSERT_EQ (blocks(), (std::vector<Placed> { { 2, 19.0, 4.0 } }));
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 4.0, 4.0 } }));
    EXPECT_EQ (items(), (std::vector<Placed> { { 1, 4.0, 8.0 } }));
    moveTo (at (30.0, 2));                              // the rest of the gesture is ignored
    release (at (30.0, 2));
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 4.0, 4.0 } }));
    EXPECT_EQ (undoSteps(), 0u);
    // The selection is put back or kept along with the places.
    EXPECT_EQ (panel->selectedBlocks, (std::set<int> { 0 }));

    // A block drawn and dragged goes away with Escape.
    panel->setTool (1);
    press (at (30.0, 2));
    moveTo (at (34.0, 2));
    // The new block is in the records during the drag already, so the cancel has to remove it and
    // not merely stop.
    ASSERT_EQ (blocks().size(), 2u);
    panel->getMouse().cancelDrag();
    release (at (34.0, 2));
    EXPECT_EQ (blocks(), (std::vector<Placed> { { 0, 4.0, 4.0 } }));
    EXPECT_EQ (undoSteps(), 0u);

    // A marker drag (the Session's own tagged step) goes back too.
    session->getMarkers().addMarker (1.0, "A");
    // Adding the marker is a step of its own and is cleared before the drag starts.
    session->clearUndoHistory();
    // The marker at 1 s is at beat 2. Three pixels to the right hit its flag, and 45 is a height
    // within the marker strip.
    const juce::Point<float> marker { xOf (2.0) + 3.0f, 45.0f };
    press (marker);
    moveTo ({ marker.x + 60.0f, 45.0f });
    // 60 pixels are 3.75 beats, close to 2 s, so the marker has clearly moved before it is taken
    // back.
    ASSERT_GT (session->getModel().markers[0].start, 1.5);
    panel->getMouse().cancelDrag();
    release ({ marker.x + 60.0f, 45.0f });
    EXPECT_NEAR (session->getModel().markers[0].start, 1.0, 1.0e-9);

    // A loop range dragged in the ruler goes back to none.
    ASSERT_FALSE (session->getPlayback().loopRangeSet);
    press ({ xOf (12.0), 70.0f }, right);
    moveTo ({ xOf (20.0), 70.0f }, right);
    ASSERT_TRUE (session->getPlayback().loopRangeSet);
    panel->getMouse().cancelDrag();
    release ({ xOf (20.0), 70.0f }, right);
    EXPECT_FALSE (session->getPlayback().loopRangeSet);
}

// The stroke passes over three blocks and one audio item. One press and release make one step,
// however many blocks were erased.
TEST_F (TracksMouseTest, ARightButtonDragWithDrawErasesBlocksInOneStepAndLeavesAudio)
{
    panel->setTool (1);
    block (0, 2.0, 2.0);
    block (0, 6.0, 2.0);
    block (1, 10.0, 2.0);
    item (1, 14.0, 2.0);                                // in the path, untouched
    press (at (1.0, 0), right);
    for (int i = 1; i <= 8; ++i)
        moveTo (at (1.0 + i, 0), right);                // along lane 0
    // The way down from lane 0 to lane 1 is at beat 9, between the blocks, so the turn itself hits
    // nothing.
    moveTo (at (9.0, 1), right);
    for (int i = 1; i <= 8; ++i)
        moveTo (at (9.0 + i, 1), right);                // and on along lane 1
    release (at (17.0, 1), right);
    EXPECT_TRUE (blocks().empty());
    EXPECT_EQ (items().size(), 1u);
    EXPECT_EQ (undoSteps(), 1u);
    // A single undo has to bring back the blocks of both lanes.
    EXPECT_TRUE (session->undo());
    EXPECT_EQ (blocks().size(), 3u);
}

// A press on an item could become either gesture, and the playhead may follow only if there was no
// movement.
TEST_F (TracksMouseTest, AClickOnAnItemMovesThePlayheadButADragDoesNot)
{
    panel->setTool (0);
    item (0, 4.0, 8.0);
    panel->toggleMagnet();
    click (at (9.3, 0));
    // The playhead lands on the grid line, 9 for a click at 9.3, because the magnet is on.
    EXPECT_DOUBLE_EQ (playhead(), 9.0);
    drag (at (9.3, 0), at (11.3, 0));
    EXPECT_DOUBLE_EQ (playhead(), 9.0);
}

// The timer's step is called by hand, so the distance of one tick can be checked without waiting
// for real time to pass.
TEST_F (TracksMouseTest, TheAutoScrollScrollsByTheOvershootAndTheItemFollows)
{
    panel->setTool (0);
    block (0, 4.0, 4.0);
    const auto area = panel->getLanesArea();
    press (at (5.0, 0));
    // The scroll step looks at the buttons held now and not at the last event. Synthetic events do
    // not set them, so they are set here.
    juce::ModifierKeys::currentModifiers = left;
    moveTo ({ (float) area.getRight() - 4.0f, yOf (0) });   // 20 px past the margin: 0.3 x 20 + 1 = 7 px a tick
    const double before = panel->getView().scrollBeats;
    panel->getMouse().autoScrollStep();
    // The scroll is kept in beats, so it is multiplied by the scale to compare pixels.
    EXPECT_NEAR ((panel->getView().scrollBeats - before) * panel->getView().pixelsPerBeat, 7.0, 1.0e-9);
    const double startAfterScroll = session->getModel().placements[0].start;
    // The block was grabbed 1 beat after its start. After the scroll, the unmoved pointer stands
    // over a later beat, and the start must still be 1 beat before it.
    EXPECT_NEAR (startAfterScroll, panel->xToBeat (area.getRight() - 4.0) - 1.0, 1.0e-9);
    release ({ (float) area.getRight() - 4.0f, yOf (0) });

    // A rubber band near the bottom scrolls the lanes up; its anchor moves with them.
    prepare (*session, 10);
    press (at (1.0, 0));
    moveTo ({ xOf (8.0), (float) area.getBottom() - 4.0f });
    // A copy of the point, since the step below moves the original.
    const auto anchor = panel->getMouse().lassoStart;
    panel->getMouse().autoScrollStep();
    EXPECT_EQ (panel->getView().verticalScroll, 7);
    // The anchor belongs to the content. When the lanes go up by 7 pixels it has to go with them,
    // or the band would let go of what it had covered.
    EXPECT_EQ (panel->getMouse().lassoStart, anchor.translated (0, -7));

    // This state is global to the process, so it has to be cleared for the tests that follow as
    // well as for the check here.
    juce::ModifierKeys::currentModifiers = {};
    panel->getMouse().autoScrollStep();                 // no button down: the timer stops
    EXPECT_FALSE (panel->getMouse().isAutoScrolling());
    release ({ xOf (8.0), (float) area.getBottom() - 4.0f });
}

//==============================================================================
TEST_F (TracksMouseTest, RulerMarkerStripAndHeaderGestures)
{
    session->getMarkers().addMarker (2.0, "Verse");    // beat 4
    const float stripY = 45.0f, rulerY = 70.0f;

    click ({ xOf (4.0) + 2.0f, stripY });              // a click goes to the marker
    EXPECT_NEAR (playhead(), 4.0, 1.0e-9);
    // Both ends are 2 pixels past the beat, so the travel is exactly 4 beats, or 2 s, and the
    // marker goes from 2 to 4 s.
    drag ({ xOf (4.0) + 2.0f, stripY }, { xOf (8.0) + 2.0f, stripY });
    EXPECT_NEAR (session->getModel().markers[0].start, 4.0, 1.0e-9);

    click ({ xOf (4.0), rulerY });
    EXPECT_NEAR (playhead(), 4.0, 1.0e-9) << "the ruler moves the playhead";
    // Dragged from right to left. The check takes the smaller of the two ends, so it does not
    // matter in which order they are kept.
    drag ({ xOf (12.0), rulerY }, { xOf (4.0), rulerY }, right);
    EXPECT_TRUE (session->getPlayback().loopRangeSet);
    EXPECT_NEAR (std::min (session->getPlayback().loopRangeStart, session->getPlayback().loopRangeEnd), 4.0, 1.0e-9);
    // A right click with no movement takes the loop range away.
    click ({ xOf (12.0), rulerY }, right);
    EXPECT_FALSE (session->getPlayback().loopRangeSet);

    panel->setScrollBeats (8.0);
    // 500 pixels to the right are more than 31 beats, while only 8 are scrolled away.
    drag ({ xOf (10.0), rulerY }, { xOf (10.0) + 500.0f, rulerY }, shiftLeft);
    EXPECT_DOUBLE_EQ (panel->getView().scrollBeats, 0.0) << "panning stops at beat 0";

    const int width = panel->getHeaderWidth();
    drag ({ (float) width, 200.0f }, { (float) width + 40.0f, 200.0f });
    // The limit depends on the routing and the panel's width, so the expected value goes through
    // the same function and is not a plain width + 40.
    EXPECT_EQ (panel->getHeaderWidth(), tracks::limitHeaderWidth (width + 40, session->getModel().routeToMixer, panel->getWidth()));
    // The default of -1 cannot be a width, so it would show that nothing had been stored.
    EXPECT_EQ (settings::getInt ("tracks.headerWidth", -1), panel->getHeaderWidth());
    click ({ (float) panel->getHeaderWidth(), 200.0f }, left, 2);
    EXPECT_EQ (panel->getHeaderWidth(), tracks::limitHeaderWidth (tracks::defaultHeaderWidth, session->getModel().routeToMixer, panel->getWidth()));
    EXPECT_EQ (settings::getInt ("tracks.headerWidth", -1), panel->getHeaderWidth());

    // The lane's lower edge is the handle, and the press is 1 pixel above it. A travel of 30
    // pixels takes the height from 54 to 84, and a double click on the edge, now at 84, brings 54
    // back.
    const float laneBottom = (float) (panel->getLaneTop (0) + panel->getLaneHeight (0));
    drag ({ 40.0f, laneBottom - 1.0f }, { 40.0f, laneBottom + 29.0f });
    EXPECT_EQ (session->getModel().lanes[0].height, 84);
    click ({ 40.0f, (float) (panel->getLaneTop (0) + 84) - 1.0f }, left, 2);
    EXPECT_EQ (session->getModel().lanes[0].height, 54);
}

// The same press with Alt starts both gestures, so the delete has to wait until it is known that
// the pointer did not move.
TEST_F (TracksMouseTest, AnAltClickDeletesAMarkerButAnAltDragMovesItFreely)
{
    // The magnet is on here so that the free position of 6.3 can come only from the Alt key.
    panel->toggleMagnet();
    session->getMarkers().addMarker (2.0, "Verse");    // beat 4
    const float stripY = 45.0f;
    drag ({ xOf (4.0) + 2.0f, stripY }, { xOf (6.3) + 2.0f, stripY }, altLeft);
    ASSERT_EQ (session->getModel().markers.size(), 1u) << "the drag keeps the marker";
    EXPECT_NEAR (session->getTempo().timeToBeats (session->getModel().markers[0].start), 6.3, 1.0e-4) << "and does not snap";
    click ({ xOf (6.3) + 2.0f, stripY }, altLeft);
    EXPECT_TRUE (session->getModel().markers.empty());
}

TEST_F (TracksMouseTest, AltWheelSetsEveryLaneHeightAndCtrlWheelZoomsAroundThePlayhead)
{
    const auto e = event ({ xOf (4.0), yOf (1) }, juce::ModifierKeys (juce::ModifierKeys::altModifier), { xOf (4.0), yOf (1) }, 0, false);
    juce::MouseWheelDetails w {};
    w.deltaY = 0.05f;
    panel->mouseWheelMove (e, w);
    // One small turn adds 4 pixels to each lane, 54 to 58, not just to the lane under the pointer.
    for (const auto& lane : session->getModel().lanes)
        EXPECT_EQ (lane.height, 58);
    // A turn far beyond the range shows the lower limit of 34.
    w.deltaY = -50.0f;
    panel->mouseWheelMove (e, w);
    for (const auto& lane : session->getModel().lanes)
        EXPECT_EQ (lane.height, 34);

    setPlayhead (8.0);
    // Read before the zoom. The playhead's beat must afterwards be found at the same pixel, which
    // needs the scroll to change along with the scale.
    const float x = xOf (8.0);
    w.deltaY = 1.0f;
    panel->mouseWheelMove (event ({ x, yOf (0) }, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), { x, yOf (0) }, 0, false), w);
    EXPECT_NEAR (panel->getView().pixelsPerBeat, 16.0 * 1.2, 1.0e-9);
    EXPECT_NEAR (panel->beatToX (8.0), x, 1.0e-6) << "a visible playhead keeps its place";
}

// Point positions are counted in beats from the start of their clip, so moving the clip leaves
// them alone, and the tests add the clip's start of 7 to find them on screen.
TEST_F (TracksMouseTest, AutomationClipsMoveResizeAndTheirPointsMoveInQuarterBeats)
{
    panel->setTool (0);
    clip (2, 4.0, 8.0);
    auto& clipList = session->editModel().automationClips;
    clipList[0].points = { { 0.0, 0.2 }, { 4.0, 0.8 }, { 8.0, 0.2 } };
    // A copy, to compare with after the drag has cut the curve and restored it.
    const auto original = clipList[0].points;
    const float bodyY = yOf (2, 44.0f);

    drag ({ xOf (6.0), bodyY }, { xOf (9.0), yOf (1, 44.0f) });
    // The travel from 6 to 9 is 3 beats, so the start goes from 4 to 7, one lane up.
    EXPECT_EQ (clips(), (std::vector<Placed> { { 1, 7.0, 8.0 } }));
    EXPECT_EQ (undoSteps(), 1u);

    // Shortening cuts the curve; lengthening in the same drag brings it back.
    const auto r = panel->getAutomationClipBounds (clipList[0]);
    const juce::Point<float> edge { r.getRight() - 2.0f, yOf (1, 20.0f) };
    press (edge);
    // 64 pixels are 4 beats. The clip is 4 long, and the points at 0 and 4 remain while the one at
    // 8 falls outside.
    moveTo ({ edge.x - 64.0f, edge.y });
    EXPECT_DOUBLE_EQ (clipList[0].length, 4.0);
    EXPECT_EQ (clipList[0].points.size(), 2u);
    moveTo (edge);
    release (edge);
    EXPECT_DOUBLE_EQ (clipList[0].length, 8.0);
    // Equal to the first curve because the cut is worked out from the clip as it was at the press.
    // Cutting the already shortened curve again would have lost the last point.
    EXPECT_EQ (clipList[0].points, original);

    // The middle point, with the magnet on: quarter beats, never past its neighbours.
    panel->toggleMagnet();
    const auto area = panel->getAutomationClipBounds (clipList[0]);
    // The curve is drawn 13 pixels below the clip's top and down to 4 above its bottom, with value
    // 1 at the top. A value of 0.8 is therefore 0.8 of that height up from the lower line.
    const float top = area.getY() + 13.0f, h = area.getBottom() - 4.0f - top;
    const juce::Point<float> point { xOf (7.0 + 4.0), top + h - h * 0.8f };
    auto zone = tracks::TracksMouse::None;
    int pointIndex = -1;
    ASSERT_EQ (panel->getMouse().automationClipAt (point, zone, pointIndex), 0);
    ASSERT_EQ (zone, tracks::TracksMouse::MoveClipPoint);
    ASSERT_EQ (pointIndex, 1);
    drag (point, { xOf (7.0 + 5.3), top + h * 0.5f });
    // 5.3 goes to the nearest quarter, 5.25, although the grid for clips is a whole beat.
    EXPECT_DOUBLE_EQ (clipList[0].points[1].position, 5.25);
    EXPECT_NEAR (clipList[0].points[1].value, 0.5, 1.0e-6);
    drag ({ xOf (7.0 + 5.25), top + h * 0.5f }, { xOf (40.0), top + h * 0.5f });
    EXPECT_DOUBLE_EQ (clipList[0].points[1].position, 8.0) << "stops at the next point";

    // A double click on the body adds a point there.
    click ({ xOf (8.0), bodyY - 54.0f }, left, 2);
    // press() calls mouseDown alone, so the double-click callback that JUCE would send has to be
    // sent by hand.
    panel->mouseDoubleClick (event ({ xOf (8.0), bodyY - 54.0f }, left, { xOf (8.0), bodyY - 54.0f }, 2, false));
    EXPECT_EQ (clipList[0].points.size(), 4u);
    // Beat 8 is 1 beat into a clip that starts at 7, so the new point is sorted in behind the one
    // at 0.
    EXPECT_DOUBLE_EQ (clipList[0].points[1].position, 1.0);
}

TEST_F (TracksMouseTest, EnvelopePointsDragStayBetweenTheirNeighboursAndTheLineTakesNewPoints)
{
    panel->setTool (0);
    auto& it = toneItem (0, 4.0, 8.0);                  // 2 s .. 6 s
    SessionRecords::Envelope env;
    env.name = "Cutoff";
    // Times are in seconds from the item's start. The item begins at 2 s, so the middle point is
    // at 4 s, which is beat 8.
    env.points = { { 0.0, 0.5f }, { 2.0, 0.5f }, { 3.0, 0.5f } };
    it.envelopes.push_back (env);
    const auto r = panel->getAudioItemBoundsAt (0);
    const float top = r.getY() + 14.0f, h = r.getHeight() - 18.0f;
    const float y = top + h * 0.5f;
    auto& points = session->editModel().audioItems[0].envelopes[0].points;

    ASSERT_TRUE (panel->getMouse().envelopeAt ({ xOf (8.0), y }).isPoint());
    drag ({ xOf (8.0), y }, { xOf (20.0), top });       // past the next point: stops just before it
    // A point may not share its neighbour's time. It stops 0.0001 s before 3 s, which keeps the
    // order and a distance above zero.
    EXPECT_NEAR (points[1].time, 3.0 - 1.0e-4, 1.0e-9);
    EXPECT_FLOAT_EQ (points[1].value, 1.0f);
    EXPECT_EQ (undoSteps(), 1u);

    // A double click on the line adds a point that keeps the curve's shape.
    const float lineY = top + h * 0.5f;
    panel->mouseDoubleClick (event ({ xOf (5.0), lineY }, left, { xOf (5.0), lineY }, 2, false));
    ASSERT_EQ (points.size(), 4u);
    EXPECT_NEAR (points[1].time, 0.5, 1.0e-9);
    // The value comes from the curve and not from the pointer's height. From 0.5 at 0 s the line
    // climbs to 1 at 2.9999 s, so at 0.5 s it is about 0.583.
    EXPECT_NEAR (points[1].value, 0.5 + 0.5 * 0.5 / (3.0 - 1.0e-4), 1.0e-4);

    // The right button removes a point, but never the last one.
    press ({ xOf (5.0), lineY }, right);
    EXPECT_EQ (points.size(), 3u);
    // The drag, the added point and the removed one are a step each.
    EXPECT_EQ (undoSteps(), 3u);
}

// Lanes are picked with Ctrl clicks on the grip at the left of the header, and dragging one of
// them takes the others along.
TEST_F (TracksMouseTest, DraggingTheGripOfThreeSelectedLanesMovesThemInOneStep)
{
    prepare (*session, 5);
    for (int lane : { 0, 1, 2 })
        click ({ 10.0f, (float) panel->getLaneTop (lane) + 20.0f }, ctrlLeft);
    ASSERT_EQ (panel->selectedLanes, (std::set<int> { 0, 1, 2 }));
    const auto before = undoSteps();
    drag ({ 10.0f, (float) panel->getLaneTop (1) + 20.0f }, { 10.0f, (float) panel->getLaneTop (4) + 10.0f });
    juce::StringArray names;
    for (const auto& lane : session->getModel().lanes)
        names.add (lane.name);
    // The drop is 10 pixels into the last lane, its upper part, so the three go in before Lane 5
    // and Lane 4 moves up to the top.
    EXPECT_EQ (names.joinIntoString (","), "Lane 4,Lane 1,Lane 2,Lane 3,Lane 5");
    // The selection follows the lanes to their new indices and does not stay on 0 to 2.
    EXPECT_EQ (panel->selectedLanes, (std::set<int> { 1, 2, 3 }));
    EXPECT_EQ (undoSteps(), before + 1);

    click ({ 10.0f, (float) panel->getLaneTop (4) + 20.0f });
    EXPECT_EQ (panel->selectedLanes, (std::set<int> { 4 })) << "a click selects only that lane";
}

// The lane's fader is held through the Session while it is dragged: the drag
// is one step, committed at the release; one taken back with Escape lets go
// of the fader where it started and leaves no step.
TEST_F (TracksMouseTest, AnInsertFaderDragIsOneStepAndEscapeTakesItBackWithNone)
{
    session->getSends().setRouteToMixer (true);
    session->editModel().lanes[0].height = 80;
    const auto fader = panel->getLaneInsertFaderBounds (0);
    ASSERT_FALSE (fader.isEmpty());
    // The lane holds its insert's number, and the list of inserts has number 1 at index 0, hence
    // the - 1 in the reads below.
    const int insert = session->getModel().lanes[0].mixer;
    session->getVcas().setInsertFaderDb (insert, -12.0f);
    // Until the message loop turns, parameter moves join the routing edit's step.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Closes whatever the set-up left pending, so that the count taken next does not change
    // through it.
    session->flushParameterUndo();
    const juce::Point<float> at { (float) fader.getCentreX(), (float) fader.getCentreY() };
    const auto control = FaderControl::insertLevel (insert);

    auto steps = undoSteps();
    drag (at, at + juce::Point<float> (10.0f, 0.0f));
    EXPECT_FALSE (session->getFaderGestures().isHeld (control));
    EXPECT_EQ (undoSteps(), steps + 1) << "the release commits the drag's one step";
    const float dragged = session->getModel().inserts[(size_t) insert - 1].volumeDb;
    EXPECT_GT (dragged, -12.0f);
    // The level is kept in the record and in the mixer, and both must hold the dragged value.
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (insert), dragged, 1.0e-3f);

    steps = undoSteps();
    // Written out as press and moves because drag() would release, and the cancel has to come
    // while the fader is held.
    press (at);
    for (int i = 1; i <= 6; ++i)
        moveTo (at + juce::Point<float> (3.0f * (float) i, 0.0f));
    EXPECT_TRUE (session->getFaderGestures().isHeld (control));
    EXPECT_GT (session->getModel().inserts[(size_t) insert - 1].volumeDb, dragged);
    panel->getMouse().cancelDrag();
    EXPECT_FALSE (session->getFaderGestures().isHeld (control)) << "Escape lets go of the fader";
    release (at + juce::Point<float> (18.0f, 0.0f));
    // A step still waiting to be committed would not be in the count. Flushing first makes the
    // comparison show it.
    session->flushParameterUndo();
    EXPECT_EQ (undoSteps(), steps) << "a drag taken back is no step";
    EXPECT_NEAR (session->getModel().inserts[(size_t) insert - 1].volumeDb, dragged, 1.0e-3f);
    EXPECT_NEAR (session->getMixer().getInsertVolumeDb (insert), dragged, 1.0e-3f);
}

TEST_F (TracksMouseTest, TheInsertFaderMovesFinerWithShiftAndADoubleClickSetsZero)
{
    session->getSends().setRouteToMixer (true);
    session->editModel().lanes[0].height = 80;
    const auto fader = panel->getLaneInsertFaderBounds (0);
    ASSERT_FALSE (fader.isEmpty());
    const int insert = session->getModel().lanes[0].mixer;
    auto db = [&] { return session->getMixer().getInsertVolumeDb (insert); };
    session->getVcas().setInsertFaderDb (insert, -12.0f);
    // Travel is compared as fader position. The dB scale is not even along the fader, so a ratio
    // of decibels would say little about the pointer.
    const float p0 = Fader::positionForDb (-12.0f, 6.0);
    const juce::Point<float> at { (float) fader.getCentreX(), (float) fader.getCentreY() };

    drag (at, at + juce::Point<float> (10.0f, 0.0f));
    const float plain = Fader::positionForDb (db(), 6.0) - p0;
    // Back to the same start, so both drags cover the same part of the fader.
    session->getVcas().setInsertFaderDb (insert, -12.0f);
    drag (at, at + juce::Point<float> (10.0f, 0.0f), shiftLeft);
    const float fine = Fader::positionForDb (db(), 6.0) - p0;
    EXPECT_GT (plain, 0.0f);
    // The same 10 pixels with Shift move the fader 0.15 times as far.
    EXPECT_NEAR (fine / plain, 0.15f, 0.01f);

    click (at, left, 2);
    EXPECT_NEAR (db(), 0.0f, 1.0e-4f);

    std::map<int, bool> enabled;
    // One action is left empty and the other set, so the menu must grey the first entry and offer
    // the second. Both are shared by the whole program, which is why the one set is emptied again
    // at the end.
    ParameterMenu::createAutomationHook = {};
    ParameterMenu::linkControllerHook = [] (const juce::String&, const juce::String&) {};
    menuTexts (panel->getMouse().buildLaneFaderMenu (0), &enabled);
    EXPECT_FALSE (enabled[1]) << "no hook: greyed";
    EXPECT_TRUE (enabled[2]);
    ParameterMenu::linkControllerHook = {};
}

TEST_F (TracksMouseTest, PiecesOfVideoSnapToEachOthersEdgesNotToTheGrid)
{
    panel->setTool (0);
    session->editModel().lanes[2].video = true;
    item (2, 0.0, 4.0).video = true;                    // 0 .. 2 s
    item (2, 10.3, 4.0).video = true;
    panel->toggleMagnet();
    panel->selectedItems = { 1 };
    // Dropped 5 px after the first piece's end: its start lands on that end.
    drag (at (11.0, 2), { xOf (11.0) - (xOf (10.3) - xOf (4.0)) + 5.0f, yOf (0) });
    EXPECT_EQ (items()[1], (Placed { 2, 4.0, 4.0 })) << "and keeps the video lane";
    drag (at (5.0, 2), { xOf (5.0) + 64.0f + 3.0f, yOf (2) }, altLeft);
    // From 4, 64 pixels are 4 beats and 3 more are 3 / 16, and Alt keeps that remainder.
    EXPECT_NEAR (items()[1].start, 8.0 + 3.0 / 16.0, 1.0e-4) << "Alt: no snapping";
}

TEST_F (TracksMouseTest, TheMainWindowHearsOfAnAudioDragOnceAndSoloAndMuteClearWithCtrl)
{
    panel->setTool (0);
    item (0, 4.0, 4.0);
    int started = 0;
    panel->onItemDragStart = [&] { ++started; };
    drag (at (5.0, 0), at (9.0, 0));
    // A drag sends six move events, but the listener must be told at the first real movement and
    // not again.
    EXPECT_EQ (started, 1);

    auto& lanes = session->editModel().lanes;
    lanes[0].solo = lanes[2].solo = true;
    lanes[1].mute = true;
    // The arguments are the lane and the button, 1 for solo and 2 for mute.
    const auto solo = panel->getLaneButtonBounds (1, 1).getCentre().toFloat();
    const auto mute = panel->getLaneButtonBounds (2, 2).getCentre().toFloat();
    click (solo, ctrlLeft);
    // Ctrl clears the solos of all lanes. Lane 1, whose button was clicked, was not soloed itself
    // and must not become so.
    EXPECT_FALSE (lanes[0].solo || lanes[1].solo || lanes[2].solo);
    click (mute, ctrlLeft);
    EXPECT_FALSE (lanes[1].mute);
    // Without Ctrl the button changes its own lane, here lane 2.
    click (mute);
    EXPECT_TRUE (lanes[2].mute);
}

//==============================================================================
TEST_F (TracksMouseTest, PicturesOfARubberBandADragAndHoverHandles)
{
    // A fixed size gives the pictures the same dimensions in each run.
    panel->setSize (1000, 320);
    panel->setTool (0);
    block (0, 2.0, 8.0);
    block (1, 12.0, 8.0);
    auto& it = toneItem (2, 4.0, 16.0);
    it.fadeIn = 1.0;
    it.fadeOut = 1.5;
    session->getItems().rebuildAllAudioItems();

    // 30 pixels higher than usual and a beat before the block at 2, so the press lands on empty
    // lane and opens a rubber band.
    press (at (1.0, 0) + juce::Point<float> (0.0f, -30.0f));
    moveTo (at (16.0, 1));
    save ("tracks-mouse-lasso");
    release (at (16.0, 1));

    // The band has picked up both blocks. Left selected, they would move together and there would
    // be two ghosts, not one.
    panel->clearSelection();
    press (at (14.0, 1));
    moveTo (at (22.0, 0));
    save ("tracks-mouse-drag");
    EXPECT_EQ (panel->getMouse().dragGhosts.size(), 1u);
    release (at (22.0, 0));

    // Hover over the fade-in handle and over the right edge.
    const auto r = panel->getAudioItemBoundsAt (0);
    // The handle sits where the fade-in ends, at the item's start of 2 s plus 1 s.
    const float fi = panel->getMouse().timeToX (it.start + it.fadeIn);
    // Hovering is a move with no button held and no clicks, so it goes to mouseMove and not
    // through press().
    panel->mouseMove (event ({ fi, r.getY() + 5.0f }, {}, { fi, r.getY() + 5.0f }, 0, false));
    EXPECT_EQ (panel->getMouse().hoverItem, 0);
    EXPECT_EQ (panel->getMouse().hoverZone, tracks::TracksMouse::FadeIn);
    EXPECT_EQ (panel->getScene().getHoverZone(), 15);
    save ("tracks-mouse-hover-fade");
    panel->mouseMove (event ({ r.getRight() - 2.0f, r.getCentreY() + 10.0f }, {}, { r.getRight() - 2.0f, r.getCentreY() }, 0, false));
    EXPECT_EQ (panel->getMouse().hoverZone, tracks::TracksMouse::TrimItemEnd);
    save ("tracks-mouse-hover-edge");
}
} // namespace
