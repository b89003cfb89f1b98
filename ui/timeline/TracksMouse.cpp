// The Tracks panel's mouse machine: the mouse-down of each tool, the common
// part of every drag event, the release that commits a drag's undo step, the
// rubber band, erasing with the right button, double clicks, the auto-scroll
// and Escape; what lies under the mouse (hit tests, hover and cursors) is
// TracksMouseHover.cpp's. Message thread.

#include "ui/timeline/TracksMouse.h"
#include "ui/timeline/TracksPanel.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemeCursors.h"

#include "session/Session.h"
#include "session/ops/SessionArrangement.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"

#include <cmath>

namespace tracks
{
namespace
{
// Turns mouse events on the panel into edits of the session. A press snapshots what a cancel may
// need, finds what was hit in a fixed order and stores the answer as dragMode; later drag events
// and the release act on that mode. Edits that follow the mouse run inside a session gesture,
// tracked by gestureOpen, which the release commits or drops. While a drag is held, a timer
// scrolls the view near the edges and replays the last drag event, so mouseDrag can run without
// the mouse moving. Cancelling puts the press-time state back and sets cancelled, which mutes the
// remaining events of that press.
bool isItemMode (int m) noexcept        { return m >= TracksMouse::MoveBlock && m <= TracksMouse::MoveClipPoint; }
// These tests compare against the first and last mode of a group, so they depend on the order of
// the DragMode values. A new mode has to be declared inside the range of its kind, or its release
// takes the wrong rebuild.
bool isAudioMode (int m) noexcept       { return m >= TracksMouse::MoveItem && m <= TracksMouse::StretchItemEnd; }
bool isBlockMode (int m) noexcept       { return m >= TracksMouse::MoveBlock && m <= TracksMouse::SlideBlock; }
bool isClipMode (int m) noexcept        { return m >= TracksMouse::MoveClip && m <= TracksMouse::MoveClipPoint; }
} // namespace

TracksMouse::TracksMouse (TracksPanel& p) : panel (p) {}
TracksMouse::~TracksMouse()             { stopTimer(); }

//==============================================================================
bool TracksMouse::isSnapping() const    { return panel.isMagnetOn() && ! snapSuspended; }

// Looks at the magnet alone, not at Alt, so it still returns the grid step while snapping is
// suspended. Callers therefore ask isSnapping() themselves before they use the length.
double TracksMouse::getSnapLength() const
{
    return panel.isMagnetOn() ? panel.getGridStep (10.0) : 1.0 / 16.0;
}

// Rounds to the nearest multiple of the step: with a step of 0.25, beat 1.40 gives 5.6 steps,
// rounds to 6 and returns 1.5. A step of zero or less returns the beat unchanged, which also
// avoids the division.
double TracksMouse::snapBeat (double beat) const
{
    if (! isSnapping())
        return beat;
    const double l = getSnapLength();
    return l > 0.0 ? std::round (beat / l) * l : beat;
}

// The grid lies in beats, so the time is converted, snapped and converted back. Rounding the
// seconds directly would miss the grid wherever the tempo differs.
double TracksMouse::snapTime (double seconds) const
{
    if (! isSnapping())
        return seconds;
    const auto& tempo = panel.getSession().getTempo();
    return tempo.beatsToTime (snapBeat (tempo.timeToBeats (seconds)));
}

double TracksMouse::xToTime (double x) const
{
    const double t = panel.getSession().getTempo().beatsToTime (snapBeat (panel.xToBeat (x)));
    // A negative time, a NaN or an infinity all come out as 0, so callers get a finite time at or
    // after the start.
    return t > 0.0 && std::isfinite (t) ? t : 0.0;
}

// Applies no snapping, so it reverses xToTime only for positions that were already on the grid.
float TracksMouse::timeToX (double seconds) const
{
    return (float) panel.beatToX (panel.getSession().getTempo().timeToBeats (seconds));
}

//==============================================================================
void TracksMouse::pruneLaneSelection()
{
    const int n = panel.getNumLanes();
    // The loop header has no increment because both branches yield the next iterator: erase
    // returns the one after the removed element, which keeps the walk valid.
    for (auto it = panel.selectedLanes.begin(); it != panel.selectedLanes.end();)
        it = *it >= n || *it < 0 ? panel.selectedLanes.erase (it) : std::next (it);
}

void TracksMouse::selectLane (int lane, bool add)
{
    if (lane < 0 || lane >= panel.getNumLanes())
        return;
    auto& lanes = panel.selectedLanes;
    // With add set the lane is toggled, so a second call with the same lane takes it out again;
    // without it the lane replaces the whole selection.
    if (add)
    {
        if (lanes.count (lane) > 0)
            lanes.erase (lane);
        else
            lanes.insert (lane);
    }
    else
    {
        lanes = { lane };
    }
    panel.repaint();
    // A lane that was just toggled off is not reported, since the callback stands for a lane that
    // is now selected.
    if (lanes.count (lane) > 0 && panel.onLaneSelected != nullptr)
        panel.onLaneSelected (lane);
}

void TracksMouse::addMarkerAtPlayhead()
{
    auto& s = panel.getSession();
    s.getMarkers().addMarker (s.getTempo().beatsToTime (s.getPlayheadBeats()), {});
}

//==============================================================================
void TracksMouse::startLasso (juce::Point<int> p, bool clear)
{
    if (clear)
    {
        panel.clearSelectedSets();
        if (panel.getTool() == 0)
            panel.setSelectedItem (0, -1);
    }
    // Saved after the clearing above, so these sets hold just what the band must keep. lassoStep
    // starts from them on each move and adds what the band touches.
    savedBlocks = panel.selectedBlocks;
    savedItems = panel.selectedItems;
    savedClips = panel.selectedClips;
    lassoStart = p;
    lassoRect = {};
    dragMode = Lasso;
    panel.repaint();
}

// The first hit wins: ruler, envelope point, automation clip, lane header, then blocks and audio
// items. Moving a test changes which of two overlapping things can be grabbed.
void TracksMouse::mouseDown (const juce::MouseEvent& e)
{
    auto& session = panel.getSession();
    cancelled = false;
    snapSuspended = e.mods.isAltDown();
    dragMode = None;
    dragMoved = dragNotified = false;
    // Closes a gesture that an earlier press may have left open, before the snapshots below are
    // taken for the new one.
    dropGesture();
    dragGhosts.clear();
    mouseDownPosition = e.getPosition();
    playheadAtDown = session.getPlayheadBeats();
    headerWidthAtDown = panel.getHeaderWidth();
    loopAtDown = { session.getPlayback().loopRangeSet, session.getPlayback().loopEnabled,
                   session.getPlayback().loopRangeStart, session.getPlayback().loopRangeEnd };
    // cancelDrag compares this count with the later one to learn whether the drag has already
    // written undo steps of its own.
    undoStepsAtDown = session.getUndo().getUndoEntries().size();
    blocksAtDown = panel.selectedBlocks;
    itemsAtDown = panel.selectedItems;
    clipsAtDown = panel.selectedClips;
    clickedKindAtDown = panel.selectedItemIsAudio ? 1 : 0;
    clickedIndexAtDown = panel.selectedItemIndex;
    panel.mouseInteractionInProgress = true;

    if (rulerMouseDown (e))
        return;

    const auto pos = e.getPosition();
    const auto posF = e.position;
    const auto lanesArea = panel.getLanesArea();
    const bool right = e.mods.isPopupMenu();
    auto& model = session.getModel();

    // 6. An item-envelope point.
    if (lanesArea.contains (pos))
    {
        const auto env = envelopeAt (posF);
        if (env.isPoint())
        {
            if (right)
            {
                session.getArrangement().removeEnvelopePoint (env.item, env.envelope, env.point);
                hoverEnvelope = {};
            }
            else
            {
                dragMode = MoveEnvelopePoint;
                dragEnvelopePoint = env;
                beginGesture();
                dragMoved = false;
            }
            panel.repaint();
            return;
        }

        // 7. An automation clip.
        DragMode zone = None;
        int point = -1;
        const int clipIndex = automationClipAt (posF, zone, point);
        if (clipIndex >= 0)
        {
            if (right)
            {
                const auto& clip = model.automationClips[(size_t) clipIndex];
                // A right click removes a point only while the clip has at least two, so the last
                // point cannot be deleted this way; a click on it opens the menu instead.
                if (zone == MoveClipPoint && clip.points.size() >= 2)
                {
                    session.getArrangement().removeClipPoint (clipIndex, point);
                    panel.repaint();
                }
                else
                {
                    showAutomationMenu (clipIndex);
                }
                return;
            }
            panel.grabKeyboardFocus();
            if (! e.mods.isCtrlDown())
            {
                // Pressing the body of a clip that is already selected keeps the whole selection.
                // Any other zone, such as a point, or an unselected clip reduces the selection to
                // this one.
                if (! (panel.selectedClips.count (clipIndex) > 0 && zone == MoveClip))
                {
                    panel.clearSelectedSets();
                    panel.setSelectedItem (0, -1);
                    panel.selectedClips = { clipIndex };
                }
                beginGesture();
                dragMode = zone;
                dragIndex = clipIndex;
                dragPointIndex = point;
                // The clip is copied before anything moves, and the start beat is kept unsnapped,
                // so the drag has a fixed origin to measure from.
                dragClipOrig = model.automationClips[(size_t) clipIndex];
                dragStartBeat = panel.xToBeat (posF.x);
                noteGhosts();
                panel.repaint();
                return;
            }
            if (panel.selectedClips.count (clipIndex) > 0)
                panel.selectedClips.erase (clipIndex);
            else
                panel.selectedClips.insert (clipIndex);
            // The toggle above comes first because startLasso saves the selection. A plain Ctrl
            // click thus leaves just the toggle, and a Ctrl drag adds the band's hits to it.
            startLasso (pos, false);
            return;
        }
    }

    if (headerMouseDown (e))
        return;
    if (! lanesArea.contains (pos))
        return;

    // 12. Right button in the lanes.
    const auto hit = itemAt (posF);
    if (right)
    {
        if (hit.isAudio && hit.index >= 0)
        {
            // Audio items get their menu whatever the tool is. Elsewhere any tool but 0 starts an
            // erase stroke, even on an empty spot, so a stroke can begin beside a block and run
            // into it.
            showAudioMenu (hit.index);
        }
        else if (panel.getTool() != 0)
        {
            eraseStarted = false;
            erasedRanges.clear();
            lastErasePoint = pos;
            dragMode = EraseBlocks;
            // Both ends are the same point, so a right click without movement already erases the
            // block under it.
            eraseBlocksAlong (pos, pos);
        }
        else if (! hit.isAudio && hit.index >= 0)
        {
            panel.setSelectedItem (0, hit.index);
        }
        return;
    }

    // 13. Left button.
    panel.grabKeyboardFocus();
    if (! e.mods.isCtrlDown())
        panel.selectedClips.clear();
    // With Shift or Ctrl the press cannot yet be told from a drag. The item is only remembered
    // here: mouseDrag decides once the mouse has travelled, and mouseUp treats it as a click if it
    // has not.
    if (hit.index >= 0 && (e.mods.isShiftDown() || e.mods.isCtrlDown()))
    {
        dragMode = PendingClick;
        // Ctrl wins when both keys are held, so the press is then handled as a toggle.
        pendingClickShift = e.mods.isShiftDown() && ! e.mods.isCtrlDown();
        pendingClickIsAudio = hit.isAudio;
        pendingClickIndex = hit.index;
        beginGesture();
        dragStartBeat = panel.xToBeat (posF.x);
        dragMoved = false;
        return;
    }
    if (hit.index < 0 && (e.mods.isCtrlDown() || panel.getTool() == 0))
    {
        // Shift keeps the present selection and lets the band add to it; without Shift it is
        // cleared first.
        startLasso (pos, ! e.mods.isShiftDown());
        return;
    }
    toolMouseDown (e, hit);
}

// Expects index to be valid for its kind, because the anchor is read without a check. Each
// selected entry is stored with its index and a copy taken at the press; selected indexes outside
// the model are skipped.
void TracksMouse::startMultiMove (const juce::MouseEvent& e, bool isAudio, int index)
{
    auto& session = panel.getSession();
    const auto& model = session.getModel();
    movingBlocks.clear();
    movingItems.clear();
    for (int b : panel.selectedBlocks)
        if (b >= 0 && b < (int) model.placements.size())
            movingBlocks.push_back ({ b, model.placements[(size_t) b] });
    for (int i : panel.selectedItems)
        if (i >= 0 && i < (int) model.audioItems.size())
            movingItems.push_back ({ i, model.audioItems[(size_t) i] });
    // Audio items keep their start in seconds and blocks in beats, so the anchor of an audio item
    // is converted to bring both kinds onto one scale.
    moveAnchorBeat = isAudio ? session.getTempo().timeToBeats (model.audioItems[(size_t) index].start)
                             : model.placements[(size_t) index].start;
    moveStartLane = laneAtY (e.getMouseDownY());
    dragMode = MoveSelection;
    noteGhosts();
}

// Opens the gesture before it looks at the tool, so branches that edit at once and do not follow
// the mouse have to drop it again. Those that hold an item leave it open for the release.
void TracksMouse::toolMouseDown (const juce::MouseEvent& e, const ItemHit& hit)
{
    auto& session = panel.getSession();
    auto& model = session.getModel();
    const int tool = panel.getTool();
    beginGesture();
    dragStartBeat = panel.xToBeat (e.position.x);
    // Marks a press on the body of an audio item with tools 0 to 2. If the mouse does not drag
    // before the release, mouseUp moves the playhead to the pressed position.
    clickMovesPlayhead = hit.isAudio && hit.zone == MoveItem && tool <= 2;

    if (hit.index >= 0)
    {
        const int selectedCount = (int) (panel.selectedBlocks.size() + panel.selectedItems.size());
        // The group moves together only if the pressed item belongs to a selection of two or more
        // and was caught by its body; an edge still acts on the single item.
        if (selectedCount > 1 && isItemSelected (hit.isAudio, hit.index) && (hit.zone == MoveBlock || hit.zone == MoveItem) && tool <= 2)
        {
            startMultiMove (e, hit.isAudio, hit.index);
            return;
        }
        // Pressing something outside the selection dissolves it, while pressing a member keeps the
        // sets as they are.
        if (! isItemSelected (hit.isAudio, hit.index))
            panel.clearSelectedSets();
    }
    else
    {
        panel.clearSelectedSets();
    }

    auto holdItem = [&] (DragMode mode)
    {
        dragMode = mode;
        dragIndex = hit.index;
        if (hit.isAudio)
            dragItemOrig = model.audioItems[(size_t) hit.index];
        else
            dragBlockOrig = model.placements[(size_t) hit.index];
        // Must come last: noteGhosts reads dragMode and dragIndex to know whose bounds to record.
        noteGhosts();
    };
    auto clickItem = [&] { panel.setSelectedItem (hit.isAudio ? 1 : 0, hit.index); };

    if (hit.index < 0)
    {
        switch (tool)
        {
            case 0: startLasso (e.getPosition(), ! e.mods.isShiftDown()); break;
            case 1:
            case 2:
                makeNewBlock (e);
                // Tool 1 leaves the new block held by the mouse like any moved block, so it gets a
                // ghost; tool 2 goes on in the painting mode instead.
                dragMode = tool == 1 ? MoveBlock : PaintBlocks;
                if (tool == 1)
                    noteGhosts();
                break;
            default: panel.setSelectedItem (0, -1); break;
        }
        return;
    }

    switch (tool)
    {
        case 0: case 1: case 2:
            clickItem();
            if (! hit.isAudio)
                session.getSequences().selectSequence (model.placements[(size_t) hit.index].seq);
            holdItem (hit.zone);
            break;
        case 3:
        {
            const double b = snapBeat (panel.xToBeat (e.position.x));
            if (hit.isAudio)
            {
                // The flash reads the bounds before the split, while the index still covers the
                // uncut item. The beat is converted for the split because audio items are cut in
                // seconds and placements in beats.
                panel.flashItem (3, true, 0, b, panel.getAudioItemBoundsAt (hit.index));
                session.getItems().getEdits().splitItem (hit.index, session.getTempo().beatsToTime (b), true);
            }
            else
            {
                panel.flashItem (3, false, 0, b, panel.getMidiBlockBounds (model.placements[(size_t) hit.index]));
                session.getSequences().splitPlacement (hit.index, b);
            }
            // The cut is complete at the press, so the gesture opened above is closed as unchanged
            // and dragMode stays None.
            dropGesture();
            break;
        }
        case 4:
            clickItem();
            holdItem (hit.isAudio ? SlideItem : SlideBlock);
            break;
        case 5:
            clickItem();
            // The half that was pressed picks the edge to stretch: for bounds from x 100 to 300
            // the centre is 200, so a press at 150 takes the start and one at 250 the end. A
            // locked item is selected but not held.
            if (hit.isAudio && ! model.audioItems[(size_t) hit.index].locked)
                holdItem (e.position.x < panel.getAudioItemBoundsAt (hit.index).getCentreX() ? StretchItemStart : StretchItemEnd);
            break;
        case 6:
            // Closed before the toggle, so the mute change runs outside the drag gesture.
            dropGesture();
            if (hit.isAudio)
                session.getArrangement().toggleItemMuted (hit.index);
            else
                session.getArrangement().toggleBlockMuted (hit.index);
            panel.repaint();
            break;
        default: break;
    }
}

void TracksMouse::makeNewBlock (const juce::MouseEvent& e)
{
    auto& session = panel.getSession();
    const auto& model = session.getModel();
    const double l = getSnapLength();
    double start = panel.xToBeat (e.position.x);
    // Rounds down rather than to the nearest line, so the block begins in the cell that was
    // clicked: with a step of 1, a press at beat 2.8 starts at 2, where rounding would give 3.
    if (isSnapping() && l > 0.0)
        start = std::floor (start / l) * l;
    start = juce::jmax (0.0, start);

    const int index = session.getArrangement().addBlock (laneAtY (e.y), start);
    if (index < 0)
        return;
    // Read back from the model because the length is not chosen here; paintNextBeat below needs
    // it. A block at beat 2 with length 4 sets it to 6.
    const auto p = model.placements[(size_t) index];
    panel.flashItem (0, false, p.lane, start, {});
    panel.setSelectedItem (0, index);
    dragIndex = index;
    dragBlockOrig = p;
    paintNextBeat = start + p.length;
    // The block already exists, so the gesture counts as changed even if the mouse never moves;
    // otherwise the release would close it as an unchanged one.
    dragMoved = true;
}

//==============================================================================
void TracksMouse::mouseDrag (const juce::MouseEvent& e)
{
    if (cancelled)
        return;
    // Read again on each event, so pressing or releasing Alt during a drag switches snapping at
    // once.
    snapSuspended = e.mods.isAltDown();
    if (dragMode == PanView)
    {
        gestureDragStep (e);
        return;
    }

    // Sent at most once per press, and only for drags that touch audio items; a group of blocks
    // alone does not trigger it.
    if (! dragNotified && e.mouseWasDraggedSinceMouseDown()
        && (isAudioMode (dragMode) || (dragMode == MoveSelection && ! movingItems.empty())))
    {
        dragNotified = true;
        if (panel.onItemDragStart != nullptr)
            panel.onItemDragStart();
    }

    // The event is kept for autoScrollStep, which replays it while the mouse rests near an edge.
    // Height, header and fader drags are left out, so they do not scroll the view.
    if (dragMode != None && dragMode != LaneHeight && dragMode != HeaderWidth && dragMode != LaneFader)
    {
        lastDragEvent.emplace (e);
        if (! isTimerRunning())
            startTimerHz (60);
    }

    if (dragMode == PendingClick)
    {
        // Movement under 4 pixels still counts as a click, so a slightly unsteady hand does not
        // start a copy or a rubber band.
        if (e.getPosition().getDistanceFrom (e.getMouseDownPosition()) < 4)
            return;
        if (pendingClickShift)
        {
            duplicateSelectionForDrag (e);
        }
        else
        {
            if (! e.mods.isShiftDown())
                panel.clearSelectedSets();
            // The rubber band only changes the selection, so the gesture opened at the press is
            // dropped. The band starts at the press position, and the dragStep call below already
            // applies this event to it.
            dropGesture();
            startLasso (e.getMouseDownPosition(), false);
            lassoStart = e.getMouseDownPosition();
        }
    }
    dragStep (e);
}

void TracksMouse::dragStep (const juce::MouseEvent& e)
{
    const float before = getDraggedItemX();
    switch (dragMode)
    {
        case None:
        case PendingClick:
            return;
        case Lasso:
            lassoStep (e.getPosition());
            break;
        case MoveSelection:
            moveSelectionStep (e);
            break;
        case EraseBlocks:
            eraseBlocksAlong (lastErasePoint, e.getPosition());
            lastErasePoint = e.getPosition();
            break;
        default:
            // gestureDragStep gets the first chance and returns whether it handled the mode; what
            // it declines is treated as an item drag.
            if (! gestureDragStep (e))
                dragItemStep (e);
            break;
    }
    panel.repaint();

    const float after = getDraggedItemX();
    // When snapping makes the item jump by more than half a pixel, the glide takes up the jump as
    // an offset that runs to zero. From x 100 to 124 the offset becomes -24. Adding to the current
    // value joins jumps that follow quickly, and the limit keeps it within 400 pixels.
    if (isSnapping() && std::isfinite (before) && std::isfinite (after) && std::abs (before - after) > 0.5f
        && Anim::motionAllowed())
    {
        panel.snapGlide.current = juce::jlimit (-400.0f, 400.0f, panel.snapGlide.current + before - after);
        panel.snapGlide.target = 0.0f;
        panel.startAnimating();
    }
}

void TracksMouse::lassoStep (juce::Point<int> p)
{
    lassoRect = juce::Rectangle<int> (lassoStart, p).getIntersection (panel.getLanesArea());
    const auto area = lassoRect.toFloat();
    // Takes the rectangle by value because intersectRectangle cuts it down to the shared part. A
    // band without width or height selects nothing, so a press that has not moved leaves the saved
    // selection as it was.
    auto overlaps = [&] (juce::Rectangle<float> r)
    {
        return ! area.isEmpty() && ! r.isEmpty() && area.intersectRectangle (r) && ! r.isEmpty() && r.getWidth() > 0.0f
               && r.getHeight() > 0.0f;
    };
    // Rebuilt from the saved sets on each step, so an item the band has left again drops out
    // unless it was selected before.
    panel.selectedBlocks = savedBlocks;
    panel.selectedItems = savedItems;
    panel.selectedClips = savedClips;
    const auto& model = panel.getSession().getModel();
    const int lanes = panel.getNumLanes();
    for (int i = 0; i < (int) model.automationClips.size(); ++i)
        if (model.automationClips[(size_t) i].lane < lanes && overlaps (panel.getAutomationClipBounds (model.automationClips[(size_t) i])))
            panel.selectedClips.insert (i);
    for (int i = 0; i < (int) model.placements.size(); ++i)
        if (model.placements[(size_t) i].lane < lanes && overlaps (panel.getMidiBlockBounds (model.placements[(size_t) i])))
            panel.selectedBlocks.insert (i);
    for (int i = 0; i < (int) model.audioItems.size(); ++i)
        if (model.audioItems[(size_t) i].lane < lanes && overlaps (panel.getAudioItemBounds (model.audioItems[(size_t) i])))
            panel.selectedItems.insert (i);
}

//==============================================================================
void TracksMouse::mouseUp (const juce::MouseEvent& e)
{
    auto& session = panel.getSession();
    panel.mouseInteractionInProgress = false;
    stopTimer();
    lastDragEvent.reset();
    panel.snapGlide.current = panel.snapGlide.target = 0.0f;
    // The drag was already taken back, so this release only clears the flag and must not commit
    // anything.
    if (cancelled)
    {
        cancelled = false;
        return;
    }
    snapSuspended = e.mods.isAltDown();

    if (clickMovesPlayhead)
    {
        clickMovesPlayhead = false;
        if (! e.mouseWasDraggedSinceMouseDown())
            session.getTransport().setPlayheadBeats (juce::jmax (0.0, snapBeat (panel.xToBeat (e.getMouseDownX()))));
    }

    // As with the drag steps, gestureRelease goes first, and the switch sees only the modes it did
    // not finish.
    if (! gestureRelease (e))
    {
        switch (dragMode)
        {
            case EraseBlocks:
            {
                std::vector<SessionArrangement::Range> ranges;
                for (const auto& r : erasedRanges)
                    ranges.push_back ({ r.lane, r.startBeat, r.endBeat });
                // Emptied before the call, which works on its own list; the list covers the entire
                // stroke, so gaps are closed once, not per erased block.
                erasedRanges.clear();
                // The ripple belongs to the stroke's step.
                session.getArrangement().closeGapsOfLastEdit (std::move (ranges), panel.getRippleMode());
                break;
            }
            case PendingClick:
            {
                dropGesture();
                auto& set = pendingClickIsAudio ? panel.selectedItems : panel.selectedBlocks;
                if (pendingClickShift)
                {
                    // A Shift click on a selected item changes nothing. On an unselected one it
                    // drops the sets and makes it the clicked item.
                    if (set.count (pendingClickIndex) == 0)
                    {
                        panel.clearSelectedSets();
                        panel.setSelectedItem (pendingClickIsAudio ? 1 : 0, pendingClickIndex);
                    }
                }
                else
                {
                    // A plain click sets the clicked item without filling these sets. It is added
                    // first so that a Ctrl click extends it: with block 3 clicked, Ctrl on block 5
                    // inserts 3 and then 5.
                    if (panel.selectedBlocks.empty() && panel.selectedItems.empty() && panel.selectedItemIndex >= 0)
                        (panel.selectedItemIsAudio ? panel.selectedItems : panel.selectedBlocks).insert (panel.selectedItemIndex);
                    if (set.count (pendingClickIndex) > 0)
                    {
                        set.erase (pendingClickIndex);
                    }
                    else
                    {
                        set.insert (pendingClickIndex);
                        panel.setSelectedItem (pendingClickIsAudio ? 1 : 0, pendingClickIndex);
                    }
                }
                panel.repaint();
                break;
            }
            case MoveEnvelopePoint:
                // The empty function means there is nothing to rebuild after an envelope point has
                // moved.
                finishGesture (dragMoved, {});
                dragEnvelopePoint = {};
                hoverEnvelope = {};
                panel.repaint();
                break;
            case Lasso:
                lassoRect = {};
                panel.repaint();
                break;
            case MoveSelection:
            {
                const bool items = ! movingItems.empty(), blocks = ! movingBlocks.empty();
                // Audio items and blocks have different rebuilds, so a mixed selection needs both
                // and a uniform one pays for just its own.
                finishGesture (dragMoved, [&session, items, blocks]
                {
                    if (items)
                        session.getItems().rebuildAllAudioItems();
                    if (blocks)
                        session.getChannels().refreshAllChannels();
                });
                break;
            }
            default:
                if (isItemMode (dragMode))
                    releaseItemModes();
                break;
        }
    }

    // Closes as unchanged any gesture the branches above left open, such as a stretch press on a
    // locked item, which opens one but sets no mode.
    dropGesture();
    dragMode = None;
    dragGhosts.clear();
    snapSuspended = false;
    panel.mergeDuplicateBlocks();
    panel.repaint();
}

void TracksMouse::releaseItemModes()
{
    auto& session = panel.getSession();
    // Copied so that the callback works from its own value rather than from dragMode, which
    // mouseUp resets right after this.
    const int mode = dragMode;
    finishGesture (dragMoved, [this, &session, mode]
    {
        if (isClipMode (mode))
            session.getAutomationClips().rebuildAutomationCurves();
        else if (isBlockMode (mode))
            session.getChannels().refreshAllChannels();
        else if (isAudioMode (mode))
            session.getItems().rebuildAllAudioItems();
    });
    dragIndex = -1;
}

// Dropping first keeps begin and end calls paired: at most one gesture opened here is open at a
// time.
void TracksMouse::beginGesture()
{
    dropGesture();
    panel.getSession().beginGesture();
    gestureOpen = true;
}

// The flag makes repeated calls harmless, so callers can use it without knowing whether a gesture
// is open.
void TracksMouse::dropGesture()
{
    if (gestureOpen)
        panel.getSession().endGesture (false);
    gestureOpen = false;
}

// With changed false the gesture ends as if nothing happened. If it was already closed, nothing
// runs here, the rebuild included.
void TracksMouse::finishGesture (bool changed, const std::function<void()>& rebuild)
{
    if (gestureOpen)
        panel.getSession().endGesture (changed, rebuild);
    gestureOpen = false;
}

// Returns true only if there was a drag to take back, so the caller can tell whether the key was
// used. View and loop drags are restored from values saved at the press, the others through undo
// or the open gesture.
bool TracksMouse::cancelDrag()
{
    if (dragMode == None || cancelled)
        return false;
    auto& session = panel.getSession();
    stopTimer();
    lastDragEvent.reset();

    // With 5 entries at the press and 6 now, the drag has written a step and has to be undone;
    // with equal counts, cancelling the open gesture is enough.
    const bool stepsTaken = session.getUndo().getUndoEntries().size() > undoStepsAtDown;
    if (dragMode == HeaderWidth)
        panel.setHeaderWidth (headerWidthAtDown);
    else if (dragMode == PanView)
        panel.setScrollBeats (panStartBeats);
    else if (dragMode == LaneHeight)
        session.getLanes().setLaneHeight (dragIndex, dragStartValue);
    else if (dragMode == LoopRange)
    {
        auto& transport = session.getTransport();
        if (loopAtDown.set)
            transport.setLoopRange (loopAtDown.start, loopAtDown.end);
        else
            transport.clearLoopRange();
        // Set last, so the flag ends at its press-time value whatever the range calls above do to
        // it.
        transport.setLoopEnabled (loopAtDown.enabled);
    }
    else if (dragMode == LaneFader && faderLane >= 0 && faderLane < panel.getNumLanes())
    {
        // Back where it was, the held fader is let go: a drag taken back leaves no step.
        const auto control = FaderControl::insertLevel (session.getModel().lanes[(size_t) faderLane].mixer);
        session.getFaderGestures().move (control, faderStartDb);
        session.getFaderGestures().end (control);
    }
    else if (stepsTaken)
        session.undo();     // the gesture's own steps (marker, tempo or erase edits) go back together
    else if (gestureOpen)
    {
        session.cancelGesture (dragMoved);
        gestureOpen = false;
    }
    dropGesture();

    if (dragMode == ScrubPlayhead || session.getPlayheadBeats() != playheadAtDown)
        session.getTransport().setPlayheadBeats (playheadAtDown);

    panel.selectedBlocks = blocksAtDown;
    panel.selectedItems = itemsAtDown;
    panel.selectedClips = clipsAtDown;
    panel.setSelectedItem (clickedKindAtDown, clickedIndexAtDown);
    // Assigned again after setSelectedItem, so the item sets end as they were at the press even if
    // that call changes them.
    panel.selectedBlocks = blocksAtDown;
    panel.selectedItems = itemsAtDown;

    dropGesture();
    dragMoved = false;
    clickMovesPlayhead = false;
    dragMode = None;
    dragIndex = -1;
    lassoRect = {};
    laneDropIndex = -1;
    faderLane = -1;
    markerDragIndex = -1;
    dragGhosts.clear();
    erasedRanges.clear();
    panel.snapGlide.current = panel.snapGlide.target = 0.0f;
    // The button is still down, so more drag events and a release will follow; this flag makes
    // mouseDrag and mouseUp ignore them.
    cancelled = true;
    panel.mouseInteractionInProgress = false;
    panel.repaint();
    return true;
}

//==============================================================================
void TracksMouse::autoScrollStep()
{
    // The timer ends itself here when no button is held any more, which covers a release that
    // never reached mouseUp.
    if (! lastDragEvent || dragMode == None || dragMode == PanView
        || ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        stopTimer();
        return;
    }
    const auto a = panel.getLanesArea();
    const auto pos = lastDragEvent->getPosition();
    // The distance d past the margin sets the pixels per tick: 10 gives 0.3 * 10 + 1 = 4, and the
    // limit of 40 is reached at 130. The added 1 keeps even a small overshoot moving.
    auto speed = [] (int d) { return juce::jlimit (-40.0, 40.0, 0.3 * d + (d > 0 ? 1.0 : -1.0)); };

    double sx = 0.0, sy = 0.0;
    // Each drag scrolls only along the axes it can use: reordering lanes not sideways, and the
    // playhead, tempo and loop drags not vertically.
    if (dragMode != ReorderLanes)
    {
        if (pos.x > a.getRight() - 24)
            sx = speed (pos.x - (a.getRight() - 24));
        else if (pos.x < a.getX() + 24)
            sx = speed (pos.x - (a.getX() + 24));
    }
    if (dragMode != ScrubPlayhead && dragMode != MoveTempoChange && dragMode != LoopRange)
    {
        if (pos.y > a.getBottom() - 24)
            sy = speed (pos.y - (a.getBottom() - 24));
        else if (pos.y >= 0 && pos.y < a.getY() + 24)
            sy = speed (pos.y - (a.getY() + 24));
    }

    const auto& view = panel.getView();
    const double oldScroll = view.scrollBeats;
    const int oldV = view.verticalScroll;
    int total = 0;
    for (int i = 0; i < panel.getNumLanes(); ++i)
        total += panel.getLaneHeight (i);
    const double newScroll = juce::jmax (0.0, oldScroll + sx / view.pixelsPerBeat);
    // Lanes of 600 pixels in an area of 400 allow scrolling up to 600 + 54 - 400 = 254; if
    // everything fits, the limit is 0.
    const int newV = juce::jlimit (0, juce::jmax (0, total + 54 - a.getHeight()), oldV + (int) std::round (sy));
    // At the end of the range nothing has moved, so the drag is not replayed.
    if (newScroll == oldScroll && newV == oldV)
        return;

    const int scrolledPx = (int) std::round ((newScroll - oldScroll) * view.pixelsPerBeat);
    panel.view.scrollBeats = newScroll;
    panel.view.verticalScroll = newV;
    // The band's start is in screen pixels, so it shifts against the scroll to stay on the same
    // content: scrolling 10 pixels right moves it from x 200 to 190.
    lassoStart = { lassoStart.x - scrolledPx, lassoStart.y + oldV - newV };
    // A copy is needed because mouseDrag emplaces its argument into lastDragEvent; passing the
    // stored event itself would destroy it while it is being read.
    const auto replay = *lastDragEvent;
    mouseDrag (replay);
    panel.repaint();
}

//==============================================================================
void TracksMouse::eraseBlocksAlong (juce::Point<int> a, juce::Point<int> b)
{
    auto& session = panel.getSession();
    const auto& model = session.getModel();
    // Samples the stroke about every 3 pixels so that a fast move does not jump over blocks: 30
    // pixels give 10 steps and 11 points. Below 6 pixels n is 1, which tests both ends and keeps
    // the division valid.
    int n = (int) (a.getDistanceFrom (b) / 3.0f);
    if (n < 2)
        n = 1;
    const auto area = panel.getLanesArea();
    // Every block a point of the stroke lies on, highest index first.
    std::set<int, std::greater<int>> hits;
    for (int k = 0; k <= n; ++k)
    {
        const juce::Point<int> s (a.x + k * (b.x - a.x) / n, a.y + k * (b.y - a.y) / n);
        if (! area.contains (s))
            continue;
        for (int i = (int) model.placements.size() - 1; i >= 0; --i)
        {
            const auto& p = model.placements[(size_t) i];
            if (p.lane >= 0 && p.lane < panel.getNumLanes() && panel.getMidiBlockBounds (p).contains (s.toFloat()))
                hits.insert (i);
        }
    }
    if (hits.empty())
        return;

    // The selection holds indexes, which no longer fit once blocks are removed, so it is cleared
    // before the first erase of the stroke.
    if (! eraseStarted)
    {
        panel.setSelectedItem (0, -1);
        panel.clearSelectedSets();
    }
    for (int i : hits)
    {
        // Copied before the erase: the range is needed for closing gaps at the release and the
        // block for its fade.
        const auto p = model.placements[(size_t) i];
        erasedRanges.push_back ({ p.lane, p.start, p.start + p.length });
        addFadingBlock (p);
    }
    // The first erase of the stroke takes the undo step; the rest joins it.
    session.getArrangement().eraseBlocks ({ hits.begin(), hits.end() }, eraseStarted);
    eraseStarted = true;
}

void TracksMouse::addFadingBlock (const Placement& block)
{
    if (! Anim::motionAllowed())
        return;
    const auto& lanes = panel.getSession().getModel().lanes;
    const auto colour = block.lane >= 0 && block.lane < (int) lanes.size() ? lanes[(size_t) block.lane].colour : juce::Colours::grey;
    // Tested before the push, because one ticker serves all fading blocks and a second must not be
    // added while it runs.
    const bool idle = fadingBlocks.empty();
    fadingBlocks.push_back ({ block, colour.interpolatedWith (juce::Colours::white, 0.78f), Anim::nowMs() });
    panel.repaint (panel.getMidiBlockBounds (block).expanded (8.0f).getSmallestIntegerContainer().getIntersection (panel.getLanesArea()));
    if (! idle)
        return;
    // The ticker can outlive the panel, so it holds a safe pointer and gives up when the panel is
    // gone. It also ends when the last fade has expired, and the next erase then adds a new one.
    juce::Component::SafePointer<TracksPanel> safe (&panel);
    Anim::Ticker::instance().add (&panel, [safe]
    {
        if (safe == nullptr)
            return false;
        auto& blocks = safe->getMouse().fadingBlocks;
        const double now = Anim::nowMs();
        blocks.erase (std::remove_if (blocks.begin(), blocks.end(),
                                      [now] (const FadingBlock& f) { return now - f.startMs >= fadingBlockMs; }),
                      blocks.end());
        safe->repaint (safe->getLanesArea());
        return ! blocks.empty();
    });
}

// Records the bounds at the start of a drag, so it has to run after dragMode and dragIndex, or the
// moving lists, are set and before anything moves. A mode without an item leaves the list empty.
void TracksMouse::noteGhosts()
{
    dragGhosts.clear();
    const auto& model = panel.getSession().getModel();
    if (dragMode == MoveSelection)
    {
        for (const auto& b : movingBlocks)
            dragGhosts.push_back (panel.getMidiBlockBounds (b.copy));
        for (const auto& i : movingItems)
            dragGhosts.push_back (panel.getAudioItemBounds (i.copy));
    }
    else if (isBlockMode (dragMode) && dragIndex >= 0 && dragIndex < (int) model.placements.size())
    {
        dragGhosts.push_back (panel.getMidiBlockBounds (model.placements[(size_t) dragIndex]));
    }
    else if (isAudioMode (dragMode) && dragIndex >= 0 && dragIndex < (int) model.audioItems.size())
    {
        dragGhosts.push_back (panel.getAudioItemBoundsAt (dragIndex));
    }
    else if (isClipMode (dragMode) && dragIndex >= 0 && dragIndex < (int) model.automationClips.size())
    {
        dragGhosts.push_back (panel.getAutomationClipBounds (model.automationClips[(size_t) dragIndex]));
    }
}

//==============================================================================
void TracksMouse::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto& session = panel.getSession();
    auto& model = session.getModel();
    const auto pos = e.getPosition();
    const auto posF = e.position;

    const int change = tempoChangeAt (pos);
    if (change >= 0)
    {
        editTempoMarker (change);
        return;
    }
    if (! panel.getLanesArea().contains (pos))
        return;

    const auto env = envelopeAt (posF);
    if (env.onLine && ! env.isPoint())
    {
        const auto& item = model.audioItems[(size_t) env.item];
        const auto& envelope = item.envelopes[(size_t) env.envelope];
        const double t = snapTime (session.getTempo().beatsToTime (panel.xToBeat (posF.x)));
        // Turns a timeline time into the envelope's own time, with the offset divided by the
        // speed. For a start of 10, offset 4 and speed 2, a click at 12 gives 4 / 2 + 2 = 4. The
        // lower bound of 0.01 avoids a division by zero.
        const double T = item.offset / juce::jmax (item.speed, 0.01) + (t - item.start);
        // The point takes the value the envelope has at that time, not the mouse height, so it is
        // added on the line.
        session.getArrangement().addEnvelopePoint (env.item, env.envelope, T, envelopeValueAt (envelope, T));
        panel.repaint();
        return;
    }

    DragMode zone = None;
    int point = -1;
    const int clipIndex = automationClipAt (posF, zone, point);
    if (clipIndex >= 0)
    {
        // A double click on an existing point adds no second one on top of it.
        if (zone == MoveClipPoint)
            return;
        const auto& clip = model.automationClips[(size_t) clipIndex];
        const auto r = panel.getAutomationClipBounds (clip);
        const float top = r.getY() + 13.0f, h = juce::jmax (1.0f, r.getBottom() - 4.0f - top);
        const double beat = juce::jlimit (0.0, clip.length, panel.xToBeat (posF.x) - clip.start);
        // The top of the curve area is 1 and the bottom 0. For bounds from y 100 to 157, top is
        // 113 and h is 40, so a click at y 123 gives (113 + 40 - 123) / 40 = 0.75.
        const double value = juce::jlimit (0.0, 1.0, (double) ((top + h - posF.y) / h));
        session.getArrangement().addClipPoint (clipIndex, beat, value);
        panel.repaint();
        return;
    }

    const auto hit = itemAt (posF);
    if (hit.isAudio && hit.index >= 0)
    {
        if (! model.audioItems[(size_t) hit.index].video && panel.onOpenAudioItem != nullptr)
            panel.onOpenAudioItem (hit.index);
        return;
    }
    if (hit.index >= 0)
    {
        const int seq = model.placements[(size_t) hit.index].seq;
        session.getSequences().selectSequence (seq);
        // The sequence is selected even if no piano roll can open. Leaving on an empty channel
        // list also keeps the upper limit of the fallback below from becoming -1.
        if (model.channels.empty() || panel.onOpenPianoRoll == nullptr)
            return;
        int channel = -1;
        if (seq >= 0 && seq < (int) model.sequences.size())
        {
            const auto& sequence = model.sequences[(size_t) seq];
            // Picks the first channel in display order that has notes or a non-empty controller
            // lane in this sequence, so the piano roll opens on content.
            for (int c : model.getChannelDisplayOrder())
            {
                if (c < 0 || c >= (int) model.channels.size())
                    continue;
                bool hasControllers = false;
                if (auto it = sequence.controllerLanes.find (c); it != sequence.controllerLanes.end())
                    for (const auto& lane : it->second)
                        hasControllers = hasControllers || ! lane.second.empty();
                if ((c < (int) sequence.notes.size() && ! sequence.notes[(size_t) c].empty()) || hasControllers)
                {
                    channel = c;
                    break;
                }
            }
        }
        // An empty sequence falls back to the selected channel, limited to the channels that
        // exist.
        if (channel < 0)
            channel = juce::jlimit (0, (int) model.channels.size() - 1, session.getSelection().selectedChannel);
        panel.onOpenPianoRoll (channel);
    }
}

} // namespace tracks
