// What each drag mode of the Tracks panel does to the thing it holds: moving,
// trimming and sliding MIDI blocks, painting blocks, moving, trimming,
// fading, sliding and stretching audio items and their gain, automation clips
// and their points, item-envelope points; moves of a whole selection across
// time and lanes, Shift copies, and the edge snapping of pieces of video.
// Every step is computed from the copies taken at the mouse-down, so its
// result depends only on where the pointer is now. Message thread.

#include "ui/timeline/TracksMouse.h"
#include "ui/timeline/TracksPanel.h"

#include "session/Session.h"
#include "session/ops/SessionArrangement.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionVideoLane.h"

#include <cmath>
#include <limits>

namespace tracks
{
// The first lane flagged as video, or -1 when there is none, which then matches no real lane in
// the comparisons below.
int TracksMouse::getVideoLane() const
{
    const auto& lanes = panel.getSession().getModel().lanes;
    for (int i = 0; i < (int) lanes.size(); ++i)
        if (lanes[(size_t) i].video)
            return i;
    return -1;
}

// A video piece keeps its lane, and nothing else may enter the video lane. A refused item returns
// to its lane at the mouse-down, not to the last lane it passed over.
int TracksMouse::laneForDraggedItem (const AudioItem& itemCopy, int lane) const
{
    return itemCopy.video || lane == getVideoLane() ? itemCopy.lane : lane;
}

// Compares in pixels but returns the edge in seconds, so the snap reach looks the same at every
// zoom. On false, edge and distance are left untouched, so test the result before reading them.
// The caller lists the dragged pieces in excluded, or they would snap to themselves.
bool TracksMouse::nearestVideoEdge (double seconds, const std::vector<int>& excluded, double& edge, double& distance) const
{
    const auto& items = panel.getSession().getModel().audioItems;
    const float x = timeToX (seconds);
    bool found = false;
    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto& item = items[(size_t) i];
        if (! item.video || std::find (excluded.begin(), excluded.end(), i) != excluded.end())
            continue;
        for (double candidate : { item.start, item.start + item.length })
        {
            const double d = std::abs ((double) timeToX (candidate) - x);
            // The strict comparison keeps the earlier candidate on a tie, and distance is read
            // only once a first edge has been found.
            if (! found || d < distance)
            {
                found = true;
                edge = candidate;
                distance = d;
            }
        }
    }
    return found;
}

// Sound follows the time grid, while video ignores it and catches only on the edges of other video
// pieces. With none within videoSnapPixels, the time comes back unchanged. Relies on dragItemOrig
// and dragIndex belonging to the current drag.
double TracksMouse::snapDraggedEdge (double seconds) const
{
    if (! dragItemOrig.video)
        return snapTime (seconds);
    double edge = 0.0, distance = 0.0;
    if (isSnapping() && nearestVideoEdge (seconds, { dragIndex }, edge, distance) && distance <= videoSnapPixels)
        return edge;
    return seconds;
}

float TracksMouse::getDraggedItemX() const
{
    const auto& model = panel.getSession().getModel();
    // NaN stands for "no position", since any real number could be a valid x. It compares unequal
    // even to itself, so callers need std::isnan.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (dragMode == MoveBlock)
        return dragIndex >= 0 && dragIndex < (int) model.placements.size()
                   ? (float) panel.beatToX (model.placements[(size_t) dragIndex].start) : nan;
    if (dragMode == MoveItem)
        return dragIndex >= 0 && dragIndex < (int) model.audioItems.size()
                   ? timeToX (model.audioItems[(size_t) dragIndex].start) : nan;
    if (dragMode == MoveSelection)
    {
        // A mixed selection is represented by its lowest-numbered block; items are looked at only
        // when no block is selected.
        if (! panel.selectedBlocks.empty())
        {
            const int b = *panel.selectedBlocks.begin();
            return b < (int) model.placements.size() ? (float) panel.beatToX (model.placements[(size_t) b].start) : nan;
        }
        if (! panel.selectedItems.empty())
        {
            const int i = *panel.selectedItems.begin();
            return i < (int) model.audioItems.size() ? timeToX (model.audioItems[(size_t) i].start) : nan;
        }
    }
    return nan;
}

//==============================================================================
void TracksMouse::dragItemStep (const juce::MouseEvent& e)
{
    // Each group of modes below works alike: check the index against the live model, copy the live
    // thing, overwrite the dragged fields from the mouse-down copy, and hand the result back to
    // the arrangement by index. Fields the mode does not touch keep their live values.
    auto& session = panel.getSession();
    auto& arrangement = session.getArrangement();
    const auto& model = session.getModel();
    const auto& tempo = session.getTempo();
    const double beat = panel.xToBeat (e.position.x);
    const double delta = beat - dragStartBeat;
    // The drag distance in seconds, taken between two converted positions because a beat count has
    // no fixed duration when the tempo changes. At a steady 120 BPM, 4 beats give 2 s.
    const double T = tempo.beatsToTime (beat) - tempo.beatsToTime (dragStartBeat);

    // The range tests depend on the order in which the modes are declared. A mode inserted inside
    // a range enters that branch and, without a case of its own, returns without doing anything.
    if (dragMode >= MoveBlock && dragMode <= SlideBlock)
    {
        if (dragIndex < 0 || dragIndex >= (int) model.placements.size())
            return;
        auto block = model.placements[(size_t) dragIndex];
        const auto& orig = dragBlockOrig;
        const auto before = std::tuple (block.start, block.length, block.lane);
        switch (dragMode)
        {
            case MoveBlock:
                block.start = juce::jmax (0.0, snapBeat (orig.start + delta));
                block.lane = laneAtY (e.y);
                break;
            case BlockRightEdge:
                // Snaps the end rather than the length, so a block that starts off the grid still
                // ends on it. The length never drops below one snap step.
                block.length = juce::jmax (snapBeat (orig.start + orig.length + delta) - orig.start, getSnapLength());
                break;
            case BlockLeftEdge:
            {
                // The left edge can go back only as far as the hidden content reaches: with start
                // 4 and offset 1 it stops at 3, where the offset becomes 0. To the right it stops
                // one snap step before the end. The length takes up the difference, so the right
                // end stays put.
                double s = snapBeat (orig.start + delta);
                if (s < orig.start - orig.offset)
                    s = orig.start - orig.offset;
                else
                    s = juce::jmin (s, orig.start + orig.length - getSnapLength());
                block.offset = s - orig.start + orig.offset;
                block.length = orig.length + orig.start - s;
                block.start = s;
                break;
            }
            case PaintBlocks:
            {
                const auto source = block;
                std::vector<Placement> painted;
                // Fills every gap up to the pointer, however far it jumped since the last step:
                // with length 4, next beat 4 and the pointer at 9, copies land at 4 and 8 and the
                // next beat becomes 12. A source of zero length would never advance the loop,
                // hence the second test. Unlike the other modes, this one carries paintNextBeat
                // from step to step, and moving back removes nothing.
                while (beat >= paintNextBeat && source.length > 0.0)
                {
                    Placement copy;
                    copy.seq = source.seq;
                    copy.lane = source.lane;
                    copy.offset = 0.0;
                    copy.length = source.length;
                    copy.start = paintNextBeat;
                    painted.push_back (copy);
                    panel.flashItem (0, false, copy.lane, paintNextBeat, {});
                    paintNextBeat += source.length;
                }
                arrangement.addBlocksDuringDrag (painted);
                dragMoved = true;
                return;
            }
            case SlideBlock:
                // Dragging right lowers the offset, so the content follows the pointer while the
                // block itself stays in place.
                block.offset = juce::jmax (0.0, snapBeat (orig.offset - delta));
                arrangement.dragBlock (dragIndex, block);
                dragMoved = true;
                return;
            default: return;
        }
        // Snapping often gives the same values for many mouse moves, and those are not written
        // again. The offset needs no place in the comparison, because here it changes only
        // together with the start.
        if (before != std::tuple (block.start, block.length, block.lane))
        {
            arrangement.dragBlock (dragIndex, block);
            dragMoved = true;
        }
        return;
    }

    if (dragMode >= MoveItem && dragMode <= StretchItemEnd)
    {
        if (dragIndex < 0 || dragIndex >= (int) model.audioItems.size())
            return;
        auto item = model.audioItems[(size_t) dragIndex];
        const auto& orig = dragItemOrig;
        // Fades and gain leave the item's place and content alone, so they still work on a locked
        // item; every other mode stops here.
        const bool moves = dragMode != FadeIn && dragMode != FadeOut && dragMode != ItemGain;
        if (moves && item.locked)
            return;
        const double pointer = tempo.beatsToTime (beat);
        const double sourceLength = session.getItems().getAudio().getSourceLength (juce::File (item.file));
        switch (dragMode)
        {
            case MoveItem:
                if (orig.video)
                {
                    double s = juce::jmax (0.0, orig.start + T);
                    if (isSnapping())
                    {
                        double startEdge = 0.0, startDist = 0.0, endEdge = 0.0, endDist = 0.0;
                        // Both ends of the piece look for a neighbour and the nearer one wins, the
                        // start on a tie. Catching the end can push the start below 0, as with an
                        // edge at 2 s and a 3 s piece, so the start is limited again afterwards.
                        const bool hasStart = nearestVideoEdge (s, { dragIndex }, startEdge, startDist);
                        const bool hasEnd = nearestVideoEdge (s + orig.length, { dragIndex }, endEdge, endDist);
                        if (hasStart && startDist <= videoSnapPixels && (! hasEnd || startDist <= endDist))
                            s = startEdge;
                        else if (hasEnd && endDist <= videoSnapPixels)
                            s = endEdge - orig.length;
                    }
                    item.start = juce::jmax (0.0, s);
                }
                else
                {
                    // It is the point snapOffset seconds into the item that lands on the grid, not
                    // its start. With start 1.0, snapOffset 0.3 and a drag of 0.6, 1.9 snaps to
                    // 2.0 on a one-second grid and the item starts at 1.7.
                    item.start = juce::jmax (0.0, snapTime (orig.start + orig.snapOffset + T) - orig.snapOffset);
                }
                item.lane = laneForDraggedItem (orig, laneAtY (e.y));
                break;
            case TrimItemStart:
            {
                // The start may move back until the source's beginning is reached. Offsets are in
                // source seconds, so they are divided by speed: start 10, offset 2 and speed 2
                // give 9, where the new offset is (9 - 10) * 2 + 2 = 0. A looped item has no such
                // limit and can go back to 0.
                const double earliest = orig.loop ? 0.0 : orig.start - orig.offset / juce::jmax (orig.speed, 0.01);
                const double edge = snapDraggedEdge (orig.start + T);
                const double s = edge < earliest ? earliest : juce::jmin (edge, orig.start + orig.length - 0.01);
                double offset = (s - orig.start) * orig.speed + orig.offset;
                // std::fmod keeps the sign of its first argument, so a second pass is needed to
                // wrap negative offsets: -1 in a 4 s source becomes 3.
                if (orig.loop && sourceLength > 0.0)
                    offset = std::fmod (std::fmod (offset, sourceLength) + sourceLength, sourceLength);
                item.offset = offset;
                item.length = orig.length + orig.start - s;
                item.start = s;
                // The fade being trimmed gives way, so that both fades still fit in the shorter
                // item.
                item.fadeIn = juce::jmax (0.0, juce::jmin (item.fadeIn, item.length - item.fadeOut));
                break;
            }
            case TrimItemEnd:
            {
                // The timeline seconds left in the source: 10 s of source with offset 2 and speed
                // 2 allow 4 s.
                const double longest = orig.loop ? 86400.0 : (sourceLength - orig.offset) / juce::jmax (orig.speed, 0.01);
                const double l = snapDraggedEdge (orig.start + orig.length + T) - orig.start;
                // A source of unknown length does not cap the end.
                item.length = l < 0.01 ? 0.01 : (orig.loop || sourceLength > 0.0 ? juce::jmin (l, juce::jmax (0.01, longest)) : l);
                item.fadeOut = juce::jmax (0.0, juce::jmin (item.fadeOut, item.length - item.fadeIn));
                break;
            }
            case FadeIn:
                // The two fades may meet but not overlap: a 5 s item with a 2 s fade out allows a
                // fade in of at most 3 s. The inner jmax keeps the upper limit from falling below
                // the lower one.
                item.fadeIn = juce::jlimit (0.0, juce::jmax (0.0, item.length - item.fadeOut), pointer - item.start);
                break;
            case FadeOut:
                item.fadeOut = juce::jlimit (0.0, juce::jmax (0.0, item.length - item.fadeIn), item.start + item.length - pointer);
                break;
            case ItemGain:
            {
                const float dB = itemGainAtY (e.position.y, panel.getAudioItemBoundsAt (dragIndex));
                // Within 0.4 dB of zero the gain settles on exactly 0, which would be hard to hit
                // by hand.
                item.edgeVolume = std::abs (dB) <= 0.4f ? 0.0f : dB;
                break;
            }
            case SlideItem:
            {
                // Turns timeline seconds into source seconds: at speed 2, a drag of 1 s to the
                // right takes 2 s off the offset. A loop wraps round its source, while other items
                // stop where the source would no longer fill their length.
                const double o = orig.offset - T * item.speed;
                if (item.loop)
                    item.offset = sourceLength > 0.0 ? std::fmod (std::fmod (o, sourceLength) + sourceLength, sourceLength) : o;
                else
                    item.offset = juce::jlimit (0.0, juce::jmax (0.0, sourceLength - item.speed * item.length), o);
                break;
            }
            case StretchItemStart:
            case StretchItemEnd:
            {
                const double end = orig.start + orig.length;
                // The stretch of source played, which stays the same while length and speed trade
                // off. A 4 s item at speed 1 can be made 1 s to 16 s long, which is speed 4 down
                // to 0.25.
                const double covered = orig.length * orig.speed;
                double w = dragMode == StretchItemEnd ? snapDraggedEdge (end + T) - orig.start
                                                      : end - snapDraggedEdge (orig.start + T);
                const double least = juce::jmax (covered * 0.25, 0.01);
                w = w < least ? least : juce::jmin (w, covered * 4.0);
                if (dragMode == StretchItemEnd)
                {
                    item.length = w;
                    item.start = orig.start;
                }
                else if (end - w < 0.0)
                {
                    item.length = end;
                    item.start = 0.0;
                }
                else
                {
                    item.length = w;
                    item.start = end - w;
                }
                // Taken from the length finally set, not from w, because the stop at 0 may have
                // shortened it. Going from 4 s to 8 s gives a ratio of 2: speed 1 becomes 0.5, and
                // a 0.5 s fade becomes 1 s.
                const double ratio = orig.length > 0.0 ? item.length / orig.length : 1.0;
                item.speed = orig.speed / ratio;
                item.fadeIn = orig.fadeIn * ratio;
                item.fadeOut = orig.fadeOut * ratio;
                item.snapOffset = orig.snapOffset * ratio;
                break;
            }
            default: return;
        }
        arrangement.dragItem (dragIndex, item);
        dragMoved = true;
        return;
    }

    if (dragMode >= MoveClip && dragMode <= MoveClipPoint)
    {
        if (dragIndex < 0 || dragIndex >= (int) model.automationClips.size())
            return;
        auto clip = model.automationClips[(size_t) dragIndex];
        const auto& orig = dragClipOrig;
        switch (dragMode)
        {
            case MoveClip:
                clip.start = juce::jmax (0.0, snapBeat (orig.start + delta));
                clip.lane = laneAtY (e.y);
                break;
            case ResizeClip:
                clip.length = juce::jmax (snapBeat (orig.start + orig.length + delta) - orig.start, getSnapLength());
                // Starts from the mouse-down points, not the live ones, so points dropped while
                // the clip was short are available again when it is lengthened in the same drag.
                clip.points = curveUpTo (orig.points, clip.length);
                break;
            case MoveClipPoint:
            {
                if (dragPointIndex < 0 || dragPointIndex >= (int) clip.points.size())
                    return;
                double h = juce::jlimit (0.0, clip.length, beat - clip.start);
                // Points snap to quarter beats within the clip, whatever the panel's snap length:
                // 1.37 becomes 1.25. Rounding may overshoot the end, as 3.9 rounds to 4.0, so the
                // limit is applied again.
                if (isSnapping())
                    h = juce::jlimit (0.0, clip.length, std::round (h * 4.0) / 4.0);
                // A point stops at its neighbours, which keeps the points in order and
                // dragPointIndex pointing at the same one.
                const double lo = dragPointIndex > 0 ? clip.points[(size_t) dragPointIndex - 1].position : 0.0;
                const double hi = dragPointIndex + 1 < (int) clip.points.size() ? clip.points[(size_t) dragPointIndex + 1].position
                                                                                 : clip.length;
                const auto r = panel.getAutomationClipBounds (clip);
                // The curve's drawing area inside the clip, with 1 at its top and 0 at its bottom:
                // for top 13 and height 40, y = 33 gives 0.5. The height is at least 1 because it
                // is a divisor.
                const float top = r.getY() + 13.0f, height = juce::jmax (1.0f, r.getBottom() - 4.0f - top);
                auto& pt = clip.points[(size_t) dragPointIndex];
                pt.position = juce::jlimit (lo, juce::jmax (lo, hi), h);
                pt.value = juce::jlimit (0.0, 1.0, (double) ((top + height - e.position.y) / height));
                break;
            }
            default: return;
        }
        arrangement.dragClip (dragIndex, clip);
        dragMoved = true;
        return;
    }

    if (dragMode == MoveEnvelopePoint)
    {
        const auto ref = dragEnvelopePoint;
        if (ref.item < 0 || ref.item >= (int) model.audioItems.size())
            return;
        const auto& item = model.audioItems[(size_t) ref.item];
        if (ref.envelope < 0 || ref.envelope >= (int) item.envelopes.size())
            return;
        const auto& points = item.envelopes[(size_t) ref.envelope].points;
        if (ref.point < 0 || ref.point >= (int) points.size())
            return;
        const double t = snapTime (juce::jlimit (item.start, item.start + item.length, tempo.beatsToTime (beat)));
        // Point times count from the source's beginning in timeline seconds, so the hidden part is
        // added, divided by speed: offset 2, speed 2, item start 10 and pointer at 11 give 1 + 1 =
        // 2.
        double time = item.offset / juce::jmax (item.speed, 0.01) + (t - item.start);
        // A small gap is kept on both sides, so neighbouring points never swap or share a time by
        // this drag.
        if (ref.point > 0)
            time = juce::jmax (time, points[(size_t) ref.point - 1].time + 1.0e-4);
        if (ref.point + 1 < (int) points.size())
            time = juce::jmin (time, points[(size_t) ref.point + 1].time - 1.0e-4);
        const auto area = panel.getAudioItemBoundsAt (ref.item);
        const float h = juce::jmax (0.0f, area.getHeight() - 18.0f), top = area.getY() + 14.0f;
        arrangement.dragEnvelopePoint (ref.item, ref.envelope, ref.point,
                                       { time, juce::jlimit (0.0f, 1.0f, (top + h - e.position.y) / juce::jmax (h, 1.0f)) });
        dragMoved = true;
    }
}

//==============================================================================
void TracksMouse::duplicateSelectionForDrag (const juce::MouseEvent& e)
{
    auto& session = panel.getSession();
    const auto& model = session.getModel();
    std::set<int> blocks, items;
    // A press on a selected thing copies the whole selection; a press on anything else copies that
    // thing alone.
    if (isItemSelected (pendingClickIsAudio, pendingClickIndex))
        panel.getTargetItems (blocks, items);
    else
        (pendingClickIsAudio ? items : blocks).insert (pendingClickIndex);

    movingBlocks.clear();
    movingItems.clear();
    std::set<int> newBlocks, newItems;
    double anchor = 0.0;
    std::vector<Placement> blockCopies;
    std::vector<AudioItem> itemCopies;
    // All copies are gathered before anything is added, while the indices still refer to the
    // unchanged model. Stale indices are skipped.
    for (int b : blocks)
    {
        if (b < 0 || b >= (int) model.placements.size())
            continue;
        blockCopies.push_back (model.placements[(size_t) b]);
        if (! pendingClickIsAudio && b == pendingClickIndex)
            anchor = blockCopies.back().start;
    }
    for (int i : items)
    {
        if (i < 0 || i >= (int) model.audioItems.size())
            continue;
        itemCopies.push_back (model.audioItems[(size_t) i]);
        // The copy of a locked item must be free, or moveSelectionStep() would leave it lying on
        // top of its original.
        itemCopies.back().locked = false;
        // The anchor is the start of the pressed thing in beats, the one position that snaps
        // during the move. Item starts are in seconds and need converting.
        if (pendingClickIsAudio && i == pendingClickIndex)
            anchor = session.getTempo().timeToBeats (itemCopies.back().start);
    }
    const auto blockIndices = session.getArrangement().addBlocksDuringDrag (blockCopies);
    const auto itemIndices = session.getArrangement().addItemsDuringDrag (itemCopies);
    // Relies on the returned indices being in the order of the copies handed over. Each pair keeps
    // the position that later steps measure from.
    for (size_t k = 0; k < blockIndices.size(); ++k)
    {
        movingBlocks.push_back ({ blockIndices[k], blockCopies[k] });
        newBlocks.insert (blockIndices[k]);
    }
    for (size_t k = 0; k < itemIndices.size(); ++k)
    {
        movingItems.push_back ({ itemIndices[k], itemCopies[k] });
        newItems.insert (itemIndices[k]);
    }
    // The selection passes to the copies, so the originals stay where they are.
    panel.clearSelectedSets();
    panel.setSelectedItem (0, -1);
    panel.selectedBlocks = newBlocks;
    panel.selectedItems = newItems;
    moveAnchorBeat = anchor;
    // Taken from the mouse-down height, not the present one, so lanes already crossed before the
    // copies were made still count.
    moveStartLane = laneAtY (e.getMouseDownY());
    dragMode = MoveSelection;
    dragMoved = true;
    noteGhosts();
}

void TracksMouse::moveSelectionStep (const juce::MouseEvent& e)
{
    auto& session = panel.getSession();
    auto& arrangement = session.getArrangement();
    const auto& model = session.getModel();
    const auto& tempo = session.getTempo();
    const double beat = panel.xToBeat (e.position.x);
    // Only the anchor snaps, and everything moves by the same D, so distances in beats within the
    // selection are kept. With anchor 3.5, press at 4 and pointer at 6.1, 5.6 snaps to 6 on a
    // one-beat grid and D is 2.5.
    double D = snapBeat (beat + moveAnchorBeat - dragStartBeat) - moveAnchorBeat;

    bool allVideo = movingBlocks.empty() && ! movingItems.empty();
    for (const auto& m : movingItems)
        allVideo = allVideo && m.copy.video;
    if (allVideo)
    {
        // A selection of nothing but video drops the grid and moves freely until one of its edges
        // comes near a piece that stays behind.
        D = beat - dragStartBeat;
        if (isSnapping())
        {
            // The whole moving group is excluded, or its pieces would catch on each other.
            std::vector<int> excluded;
            for (const auto& m : movingItems)
                excluded.push_back (m.index);
            double best = std::numeric_limits<double>::max(), bestD = D;
            bool matched = false;
            for (const auto& m : movingItems)
            {
                if (m.copy.locked)
                    continue;
                const double startBeat = tempo.timeToBeats (m.copy.start) + D;
                const double start = tempo.beatsToTime (startBeat);
                for (int edgeIndex = 0; edgeIndex < 2; ++edgeIndex)
                {
                    const double at = edgeIndex == 0 ? start : start + m.copy.length;
                    double edge = 0.0, distance = 0.0;
                    // The closest match among all moving edges decides for the group; on a tie the
                    // later one wins.
                    if (nearestVideoEdge (at, excluded, edge, distance) && distance <= videoSnapPixels && distance <= best)
                    {
                        best = distance;
                        matched = true;
                        const double wantedStart = edgeIndex == 0 ? edge : edge - m.copy.length;
                        // The seconds are turned back into a beat shift: at 120 BPM, a piece
                        // moving from 5 s to 6 s gives 12 - 10 = 2 beats.
                        bestD = tempo.timeToBeats (wantedStart) - tempo.timeToBeats (m.copy.start);
                    }
                }
            }
            if (matched)
                D = bestD;
        }
    }

    // No moving thing starts before 0.
    for (const auto& m : movingBlocks)
        D = juce::jmax (D, -m.copy.start);
    // D is raised for the whole group, which therefore stops together when its earliest member
    // reaches 0. This comes after the video snap and overrides it. Locked items do not move and so
    // do not hold the others back.
    for (const auto& m : movingItems)
        if (! m.copy.locked)
            D = juce::jmax (D, -tempo.timeToBeats (m.copy.start));

    const int k = laneAtY (e.y) - moveStartLane;
    const int lanes = panel.getNumLanes();
    const int videoLane = getVideoLane();
    for (const auto& m : movingBlocks)
    {
        if (m.index < 0 || m.index >= (int) model.placements.size())
            continue;
        auto block = model.placements[(size_t) m.index];
        block.start = m.copy.start + D;
        // Lanes are limited one by one, so things from lanes 0 and 1 dragged one lane up both land
        // on 0. Counting from the copy's lane brings the spacing back when the pointer returns.
        const int lane = juce::jlimit (0, juce::jmax (0, lanes - 1), m.copy.lane + k);
        block.lane = lane == videoLane ? m.copy.lane : lane;
        arrangement.dragBlock (m.index, block);
    }
    for (const auto& m : movingItems)
    {
        if (m.index < 0 || m.index >= (int) model.audioItems.size() || m.copy.locked)
            continue;
        auto item = model.audioItems[(size_t) m.index];
        // The shift is added in beats and then converted, so items stay in step with the blocks
        // across tempo changes.
        item.start = juce::jmax (0.0, tempo.beatsToTime (tempo.timeToBeats (m.copy.start) + D));
        const int lane = juce::jlimit (0, juce::jmax (0, lanes - 1), m.copy.lane + k);
        item.lane = m.copy.video || lane == videoLane ? m.copy.lane : lane;
        arrangement.dragItem (m.index, item);
    }
    dragMoved = true;
}
} // namespace tracks
