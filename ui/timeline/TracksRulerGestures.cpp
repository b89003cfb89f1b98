// The Tracks panel's gestures outside its lanes area: the add-marker button
// and the marker strip, the ruler (playhead, tempo changes, loop range,
// panning), the border between the header column and the lanes, the lanes'
// bottom borders, the lane-header column (grip, buttons, insert fader, IO
// box, input row, add-lane button, "Route to Mixer" switch), and the wheel.
// Steps of the one mouse machine of TracksMouse.cpp. Message thread.

#include "ui/timeline/TracksMouse.h"
#include "ui/timeline/TracksPanel.h"

#include "ui/kit/ParamSlider.h"

#include "session/Session.h"
#include "session/ops/SessionFaderGestures.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"
#include "settings/Settings.h"

#include <cmath>

namespace tracks
{
// Tries the zones from the most specific to the widest and returns true when the press is used up,
// even if nothing happened. A press that starts a drag only stores its mode and start values here;
// gestureDragStep and gestureRelease carry it on.
bool TracksMouse::rulerMouseDown (const juce::MouseEvent& e)
{
    auto& session = panel.getSession();
    const auto b = panel.getLocalBounds();
    const auto pos = e.getPosition();
    const int left = b.getX(), top = b.getY(), hw = panel.getHeaderWidth();
    const bool right = e.mods.isPopupMenu();
    const bool isDouble = e.getNumberOfClicks() >= 2;

    // 1. The add-marker button.
    if (! right && pos.x >= left + hw - 30 && pos.x < left + hw - 4 && pos.y >= top + markerStripTop && pos.y < top + rulerTop)
    {
        addMarkerAtPlayhead();
        return true;
    }

    // 2. The marker strip.
    if (pos.y >= top + markerStripTop && pos.y < top + rulerTop && pos.x >= left + hw)
    {
        bool onEnd = false;
        // Sets onEnd as well, which decides below whether the drag moves the whole marker or only
        // its region's end.
        const int marker = markerAt (pos, onEnd);
        if (right)
        {
            showMarkerMenu (marker, pos);
            return true;
        }
        if (marker >= 0)
        {
            // With Alt held, a double click is not a rename but falls to the branch below, so
            // quick Alt clicks each still delete.
            if (isDouble && ! e.mods.isAltDown())
                renameMarkerInPlace (marker);
            else
            {
                // Alt also means "no snapping": an Alt drag moves the marker
                // freely, and only an Alt click that never moved deletes it.
                markerAltClick = e.mods.isAltDown();
                dragMode = onEnd ? MoveRegionEnd : MoveMarker;
                markerDragIndex = marker;
                // How far into the marker it was grabbed, in seconds: pressing at 12.5 on a marker
                // that starts at 12.0 gives 0.5. A drag without snapping subtracts it so the
                // marker does not jump to the pointer.
                markerGrabOffset = xToTime (e.position.x) - session.getModel().markers[(size_t) marker].start;
                dragMoved = false;
            }
        }
        else if (isDouble)
        {
            // A negative index means no marker was added, and then there is nothing to rename.
            const int added = session.getMarkers().addMarker (xToTime (e.position.x), {});
            if (added >= 0)
                renameMarkerInPlace (added);
        }
        return true;
    }

    // 3. The ruler.
    if (pos.y >= top + rulerTop && pos.y < top + lanesTop && pos.x >= left + hw)
    {
        // Tempo changes lie on the ruler, so they are tested first; otherwise each press on one
        // would move the playhead or start a loop range.
        const int change = tempoChangeAt (pos);
        if (change >= 0)
        {
            if (right)
                showTempoMarkerMenu (change);
            else
            {
                dragMode = MoveTempoChange;
                dragIndex = change;
            }
            return true;
        }
        if (right)
        {
            // A right drag sets the loop range. The press only notes the snapped start beat, and a
            // right click that hardly moves clears the range in gestureRelease.
            dragMode = LoopRange;
            loopDragStartBeat = juce::jmax (0.0, snapBeat (panel.xToBeat (e.position.x)));
        }
        else if (e.mods.isShiftDown())
        {
            dragMode = PanView;
            panStartBeats = panel.getView().scrollBeats;
            panel.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        }
        else
        {
            dragMode = ScrubPlayhead;
            // The playhead jumps on the press itself, so a plain click is enough to place it.
            session.getTransport().setPlayheadBeats (juce::jmax (0.0, snapBeat (panel.xToBeat (e.position.x))));
        }
        return true;
    }

    // 4. The header border.
    if (! right && std::abs (pos.x - (left + hw)) <= 3 && pos.y >= top + markerStripTop)
    {
        // With a header 200 wide this zone is x 197 to 203, clear of the add-marker button, which
        // ends at 195. In the marker strip and ruler, x from 200 on has already been taken by the
        // zones above.
        if (isDouble)
        {
            panel.setHeaderWidth (defaultHeaderWidth);
            settings::set ("tracks.headerWidth", panel.getHeaderWidth());
        }
        else
        {
            dragMode = HeaderWidth;
            dragStartValue = panel.getHeaderWidth();
            // Keeps refreshSettings from restoring the saved width during the drag. gestureRelease
            // must clear it again.
            panel.draggingHeaderBorder = true;
        }
        return true;
    }

    // 5. A lane's bottom border in the header.
    if (! right)
    {
        // Tested after the header border, so where the two meet the column's width wins over the
        // lane's height.
        const int lane = laneBorderAt (pos);
        if (lane >= 0)
        {
            if (isDouble)
                session.getLanes().setLaneHeight (lane, defaultLaneHeight);
            else
            {
                dragMode = LaneHeight;
                dragIndex = lane;
                // The drag adds the whole pointer distance to this start height instead of summing
                // small steps.
                dragStartValue = panel.getLaneHeight (lane);
            }
            return true;
        }
    }
    // Not a press for these zones; the caller goes on to the next step.
    return false;
}

// Runs after rulerMouseDown and returns false only for a press at lane level to the right of the
// header column, which belongs to the lanes area. Any other press counts as used, so it cannot
// reach the items.
bool TracksMouse::headerMouseDown (const juce::MouseEvent& e)
{
    auto& session = panel.getSession();
    auto& model = session.getModel();
    const auto b = panel.getLocalBounds();
    const auto pos = e.getPosition();
    const int left = b.getX(), top = b.getY(), hw = panel.getHeaderWidth();
    const bool right = e.mods.isPopupMenu();

    // 8. The "Route to Mixer" switch.
    if (juce::Rectangle<int> (left + 10, top + 57, hw - 20, 20).contains (pos))
    {
        session.getSends().setRouteToMixer (! model.routeToMixer);
        panel.repaint();
        return true;
    }
    // 9. Nothing else above the lanes.
    if (pos.y < top + lanesTop)
        return true;
    // 10. The header column.
    if (pos.x >= left + hw)
        return false;

    if (panel.getAddLaneButtonBounds().expanded (6).contains (pos))
    {
        session.getLanes().addLane();
        panel.repaint();
        return true;
    }
    // Converts the panel y into the lanes' scrolled content: 30 pixels below the lanes' top with a
    // scroll of 100 is content y 130.
    const int lane = laneAtContentY (panel.getView().verticalScroll + pos.y - top - lanesTop);
    if (lane < 0 || lane >= panel.getNumLanes())
        return true;

    if (! right && getLaneGripBounds (lane).contains (pos))
    {
        // Selected indices may refer to lanes that are gone, so they are pruned before the
        // selection is tested or dragged.
        pruneLaneSelection();
        laneDragCtrl = e.mods.isCtrlDown();
        if (laneDragCtrl)
            selectLane (lane, true);
        else if (panel.selectedLanes.count (lane) == 0)
            selectLane (lane, false);
        // A Ctrl press may have taken this lane out of the selection, and then there is nothing to
        // drag. A plain press on a selected lane keeps the whole group, so it can be dragged
        // together; a release without a drag narrows it to this lane.
        dragMode = panel.selectedLanes.count (lane) > 0 ? ReorderLanes : None;
        laneDragLane = lane;
        // Minus one means the drag has not started; gestureRelease uses it to tell a click from a
        // drop.
        laneDropIndex = -1;
        panel.repaint();
        return true;
    }

    // Three pixels more above and below make the thin fader easier to hit. The width is not
    // widened, so a lane whose fader has no width still fails the isEmpty tests below.
    const auto faderBounds = panel.getLaneInsertFaderBounds (lane).expanded (0, 3);
    if (right)
    {
        if (! faderBounds.isEmpty() && faderBounds.contains (pos))
            showLaneFaderMenu (lane);
        else
            showLaneMenu (lane);
        return true;
    }

    auto& laneRecord = model.lanes[(size_t) lane];
    const bool videoLane = laneRecord.video;
    const int insert = laneRecord.mixer;
    if (panel.getArmButtonBounds (lane).contains (pos))
    {
        // A video lane cannot be armed, but the press is still used up so that it does not fall
        // through to the rename at the end.
        if (! videoLane)
        {
            // An empty string means the change was accepted; other text is the reason for the
            // refusal and goes to the user.
            const auto refused = session.getRecording().setLaneArmed (lane, ! laneRecord.armed);
            if (refused.isNotEmpty())
            {
                if (showMessage != nullptr)
                    showMessage ("Record", refused);
                else
                    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Record", refused, {}, &panel);
            }
            panel.repaint();
        }
        return true;
    }
    if (panel.getLaneButtonBounds (lane, 1).contains (pos))
    {
        // Ctrl acts on all lanes at once, clearing every solo; the mute button below follows the
        // same pattern.
        if (e.mods.isCtrlDown())
            session.getLanes().unsoloAllLanes();
        else
            session.getLanes().setLaneSolo (lane, ! laneRecord.solo);
        panel.repaint();
        return true;
    }
    if (panel.getLaneButtonBounds (lane, 2).contains (pos))
    {
        if (e.mods.isCtrlDown())
            session.getLanes().unmuteAllLanes();
        else
            session.getLanes().setLaneMute (lane, ! laneRecord.mute);
        panel.repaint();
        return true;
    }
    // Without mixer routing this button does not count, and the press goes on to the tests below.
    if (model.routeToMixer && panel.getLaneButtonBounds (lane, 3).contains (pos))
    {
        showLaneMixerMenu (lane);
        return true;
    }
    if (panel.getLaneFxButtonBounds (lane).contains (pos))
    {
        if (panel.onOpenFxChain != nullptr)
            panel.onOpenFxChain (lane);
        return true;
    }
    if (! faderBounds.isEmpty() && faderBounds.contains (pos))
    {
        // The first click of a double click has already opened and closed a fader gesture of its
        // own, so the reset to 0 dB needs none.
        if (e.getNumberOfClicks() >= 2)
        {
            session.getVcas().setInsertFaderDb (insert, 0.0f);
            panel.repaint();
        }
        else
        {
            // Opens a gesture that gestureRelease must end. The drag sends its moves between the
            // two.
            session.getFaderGestures().begin (FaderControl::insertLevel (insert));
            dragMode = LaneFader;
            faderLane = lane;
            faderStartDb = session.getMixer().getInsertVolumeDb (insert);
        }
        return true;
    }
    if (panel.getLaneIoBounds (lane).contains (pos))
    {
        if (panel.onOpenRouting != nullptr)
            panel.onOpenRouting (lane);
        return true;
    }
    // Lanes under 50 pixels tall do not offer the input row, so a press there can still become a
    // rename.
    if (panel.getLaneHeight (lane) >= 50 && panel.getLaneInputBounds (lane).contains (pos))
    {
        if (! videoLane)
            showInputMenu (lane);
        return true;
    }
    if (e.getNumberOfClicks() >= 2)
        renameLane (lane);
    return true;
}

//==============================================================================
bool TracksMouse::gestureDragStep (const juce::MouseEvent& e)
{
    // Returns true when the current mode is one of those handled here, and false to let the caller
    // try its other drag modes.
    auto& session = panel.getSession();
    const auto pos = e.getPosition();
    // Distances are measured from the press, not from the last event, so the results do not drift
    // and returning to the press point restores the start value.
    const int dx = pos.x - e.getMouseDownX(), dy = pos.y - e.getMouseDownY();
    switch (dragMode)
    {
        case PanView:
            // The content follows the hand: 80 pixels to the right at 40 pixels per beat takes the
            // scroll from beat 10 to beat 8, stopping at 0.
            panel.setScrollBeats (juce::jmax (0.0, panStartBeats - dx / panel.getView().pixelsPerBeat));
            return true;
        case ScrubPlayhead:
            session.getTransport().setPlayheadBeats (juce::jmax (0.0, snapBeat (panel.xToBeat (e.position.x))));
            return true;
        case MoveTempoChange:
            // The floor of beat 1 keeps a drag from taking a tempo change to the very start.
            session.getTempo().moveTempoChange (dragIndex, juce::jmax (1.0, snapBeat (panel.xToBeat (e.position.x))));
            dragMoved = true;
            return true;
        case MoveMarker:
        case MoveRegionEnd:
        {
            // Movements of up to 2 pixels still count as a click. Once dragMoved is set the limit
            // no longer applies, so the marker can be brought back to where it began.
            if (std::abs (dx) <= 2 && ! dragMoved)
                return true;
            // The marker list may have become shorter during the drag, so the index is checked on
            // each step.
            if (markerDragIndex < 0 || markerDragIndex >= (int) session.getModel().markers.size())
                return true;
            const double t = xToTime (e.position.x);
            // With snapping on, the marker's start goes to the pointer's time so that it can land
            // on the grid. With it off, the grab offset is taken away: time 15.5 with an offset of
            // 0.5 gives 15.0.
            if (dragMode == MoveMarker)
                session.getMarkers().moveMarker (markerDragIndex, juce::jmax (0.0, t - (isSnapping() ? 0.0 : markerGrabOffset)));
            else
                session.getMarkers().setRegionEnd (markerDragIndex, t);
            dragMoved = true;
            return true;
        }
        case LoopRange:
        {
            const double b = juce::jmax (0.0, snapBeat (panel.xToBeat (e.position.x)));
            // Nothing is set while the pointer is still on the start beat, which avoids an empty
            // range. Dragging left passes the larger beat first.
            if (std::abs (b - loopDragStartBeat) > 1.0e-6)
                session.getTransport().setLoopRange (loopDragStartBeat, b);
            return true;
        }
        case LaneHeight:
            session.getLanes().setLaneHeight (dragIndex, dragStartValue + dy);
            return true;
        case ReorderLanes:
        {
            // The first 4 pixels do not start a reorder. After that laneDropIndex is 0 or more and
            // the test no longer holds the drag back.
            if (laneDropIndex < 0 && pos.getDistanceFrom (e.getMouseDownPosition()) < 4)
                return true;
            const int contentY = panel.getView().verticalScroll + pos.y - panel.getLanesArea().getY();
            const int n = panel.getNumLanes();
            // The drop goes before the first lane whose middle lies below the pointer, or after
            // the last lane if there is none. With three lanes of 60 pixels, content y 80 gives
            // index 1 and 170 gives 3.
            laneDropIndex = n;
            for (int i = 0; i < n; ++i)
                if (panel.getLaneOffset (i) + panel.getLaneHeight (i) / 2 > contentY)
                {
                    laneDropIndex = i;
                    break;
                }
            panel.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            return true;
        }
        case HeaderWidth:
            panel.setHeaderWidth (dragStartValue + dx);
            return true;
        case LaneFader:
        {
            if (faderLane < 0 || faderLane >= panel.getNumLanes())
                return true;
            const float w = (float) panel.getLaneInsertFaderBounds (faderLane).getWidth();
            // The fader's travel is its width less 42 pixels, at least 20. A width of 142 gives
            // 100 pixels, so each pixel moves 0.01, or 0.0015 with Shift.
            const float step = (e.mods.isShiftDown() ? 0.15f : 1.0f) / juce::jmax (20.0f, w - 42.0f);
            const float p0 = faderStartDb <= -99.0f ? 0.0f : Fader::positionForDb (faderStartDb, 6.0);
            const float p = p0 + step * (float) dx;
            // The exponent puts the middle of the travel at -12 dB: 0.5 raised to it is 8/11, and
            // -60 + 66 * 8/11 = -12. The right end gives +6 dB, and positions up to 0.002 become
            // -100 dB instead of the curve's low end.
            const float dB = p <= 0.002f ? -100.0f
                                         : -60.0f + 66.0f * std::pow (juce::jmin (p, 1.0f), std::log (8.0f / 11.0f) / std::log (0.5f));
            session.getFaderGestures().move (FaderControl::insertLevel (session.getModel().lanes[(size_t) faderLane].mixer), dB);
            panel.repaint();
            return true;
        }
        default:
            return false;
    }
}

// Finishes whichever drag is active and returns false for modes handled elsewhere. It reads the
// values stored by the press and the drag steps but leaves dragMode itself as it is.
bool TracksMouse::gestureRelease (const juce::MouseEvent& e)
{
    auto& session = panel.getSession();
    switch (dragMode)
    {
        case MoveMarker:
        case MoveRegionEnd:
            // Sorting waits until the release because markerDragIndex is a position in the list,
            // and reordering during the drag would make it point at another marker. A plain click
            // on a marker moves the playhead to its start; one on a region's end does nothing.
            if (markerAltClick && ! dragMoved)
                session.getMarkers().deleteMarker (markerDragIndex);
            else if (dragMoved)
                session.getMarkers().sortMarkers();
            else if (dragMode == MoveMarker && markerDragIndex >= 0 && markerDragIndex < (int) session.getModel().markers.size())
                session.getTransport().setPlayheadBeats (
                    session.getTempo().timeToBeats (session.getModel().markers[(size_t) markerDragIndex].start));
            markerDragIndex = -1;
            markerAltClick = false;
            return true;
        case LoopRange:
            // A right click, or a drag that ends within 2 pixels of its start, removes the loop
            // range, including one set on the way.
            if (std::abs (e.x - e.getMouseDownX()) <= 2)
                session.getTransport().clearLoopRange();
            return true;
        case PanView:
            panel.setMouseCursor (juce::MouseCursor::NormalCursor);
            return true;
        case ReorderLanes:
            if (laneDropIndex >= 0)
            {
                pruneLaneSelection();
                // The set hands the indices over in ascending order. moveLanes returns where the
                // lanes ended up, and the selection is rebuilt from that, since the old indices
                // now name other lanes.
                std::vector<int> lanes (panel.selectedLanes.begin(), panel.selectedLanes.end());
                const auto moved = session.getLanes().moveLanes (lanes, laneDropIndex);
                panel.selectedLanes = std::set<int> (moved.begin(), moved.end());
            }
            else if (! laneDragCtrl)
            {
                // A plain click on a lane of a group selects that lane alone. A Ctrl click has
                // already changed the selection at the press.
                selectLane (laneDragLane, false);
            }
            laneDropIndex = -1;
            panel.repaint();
            return true;
        case HeaderWidth:
            // The flag is cleared and the width saved in the same call, so the next
            // refreshSettings reads the new width.
            panel.draggingHeaderBorder = false;
            settings::set ("tracks.headerWidth", panel.getHeaderWidth());
            return true;
        case LaneFader:
            // Ends the gesture begun in headerMouseDown, provided the lane still exists.
            if (faderLane >= 0 && faderLane < panel.getNumLanes())
            {
                session.getFaderGestures().end (FaderControl::insertLevel (session.getModel().lanes[(size_t) faderLane].mixer));
            }
            faderLane = -1;
            panel.repaint();
            return true;
        // These modes apply their change on each drag step, so the release has nothing left to
        // store.
        case ScrubPlayhead:
        case MoveTempoChange:
        case LaneHeight:
            return true;
        default:
            return false;
    }
}

//==============================================================================
void TracksMouse::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    const float dx = w.deltaX, dy = w.deltaY;
    const auto b = panel.getLocalBounds();
    const auto pos = e.getPosition();
    const auto lanesArea = panel.getLanesArea();
    const int n = panel.getNumLanes();
    int total = 0;
    for (int i = 0; i < n; ++i)
        total += panel.getLaneHeight (i);
    // Leaves 54 pixels free below the last lane. Lanes of 600 pixels in an area of 400 can scroll
    // by 254; if everything fits, the limit is 0.
    const int maxScroll = juce::jmax (0, total + 54 - lanesArea.getHeight());
    auto scrollVertically = [&] (float a)
    {
        panel.view.verticalScroll = juce::jlimit (0, maxScroll, panel.view.verticalScroll - (int) std::round (a * 200.0f));
    };
    auto scrollAlong = [&]
    {
        // The stronger axis wins, so both a sideways swipe and an ordinary wheel with Shift scroll
        // along time. One unit is 120 pixels: 0.25 at 40 pixels per beat is 0.75 beat.
        const float d = std::abs (dx) > std::abs (dy) ? dx : dy;
        panel.setScrollBeats (juce::jmax (0.0, panel.getView().scrollBeats - d * 120.0 / panel.getView().pixelsPerBeat));
    };

    // 1. Alt: every lane's height together, keeping the point under the pointer.
    if (e.mods.isAltDown() && n > 0)
    {
        const float a = std::abs (dy) > std::abs (dx) ? dy : dx;
        if (a == 0.0f)
            return;
        // At least 4 pixels per event, so that tiny trackpad deltas still have an effect; a delta
        // of 0.25 gives 10.
        const int step = juce::jmax (4, (int) std::round (std::abs (a) * 40.0f));
        const int anchor = laneAtY (pos.y);
        const int anchorHeight = panel.getLaneHeight (anchor);
        // The pointer's place within its lane as a fraction, taken before the heights change
        // because getLaneOffset depends on them.
        const double f = juce::jlimit (0.0, 1.0, (double) (pos.y + panel.getView().verticalScroll - b.getY() - lanesTop
                                                           - panel.getLaneOffset (anchor)) / juce::jmax (1, anchorHeight));
        const int h = juce::jlimit (minLaneHeight, maxLaneHeight, anchorHeight + (a > 0.0f ? step : -step));
        // All lanes take the anchor lane's new height, so lanes of different heights become equal.
        for (int i = 0; i < n; ++i)
            panel.getSession().getLanes().setLaneHeight (i, h);
        const int newTotal = h * n;
        // Puts the same point of the lane back under the pointer. For lane 2, a new height of 70
        // and a fraction of 0.5, the point is at content y 175; with the pointer 100 pixels below
        // the lanes' top, the scroll becomes 75.
        panel.view.verticalScroll = juce::jlimit (0, juce::jmax (0, newTotal - lanesArea.getHeight() + 54),
                                                  panel.getLaneOffset (anchor) + (int) std::round (h * f) + b.getY() + lanesTop - pos.y);
        panel.repaint();
        return;
    }

    // 2. The header column below the ruler scrolls vertically.
    if (pos.x < b.getX() + panel.getHeaderWidth() && pos.y >= b.getY() + lanesTop)
    {
        scrollVertically (std::abs (dy) >= std::abs (dx) ? dy : dx);
        panel.repaint();
        return;
    }

    // 3. Zoom or scroll.
    const bool zoomSetting = settings::getBool ("wheel.zooms", false);
    // With the setting on, a plain vertical wheel zooms and Ctrl or Shift turns that into
    // scrolling. With it off, only Ctrl zooms here.
    bool zooms = zoomSetting ? (! e.mods.isCtrlDown() && ! e.mods.isShiftDown() && std::abs (dy) >= std::abs (dx))
                             : e.mods.isCtrlDown();
    if (! zooms)
    {
        // Over the marker strip and the ruler, a wheel without Shift zooms whatever the setting
        // says.
        const bool inStrips = pos.y >= b.getY() + markerStripTop && pos.y < b.getY() + lanesTop && pos.x >= b.getX() + panel.getHeaderWidth();
        if (inStrips)
        {
            if (e.mods.isShiftDown())
                scrollAlong();
            else
                zooms = true;
        }
        else if (e.mods.isShiftDown() || std::abs (dx) > std::abs (dy))
            scrollAlong();
        else
            scrollVertically (dy);
    }

    // 4. Zoom around the playhead (visible) or bring it to the middle.
    if (zooms)
    {
        const float g = std::abs (dy) >= std::abs (dx) ? dy : -dx;
        if (g != 0.0f)
        {
            const double factor = g > 0.0f ? 1.2 : 1.0 / 1.2;
            const double playhead = panel.getTransportState().playheadBeats;
            const double px = panel.beatToX (playhead);
            // Found with the old zoom, so a playhead in view keeps its place on screen and one out
            // of view is brought to the centre.
            const double anchor = px >= lanesArea.getX() && px <= lanesArea.getRight() ? px : lanesArea.getCentreX();
            panel.view.pixelsPerBeat = juce::jlimit (minPixelsPerBeat, maxPixelsPerBeat, panel.getView().pixelsPerBeat * factor);
            // Reads the zoom set just above, so the order matters. With the playhead at beat 20,
            // 300 pixels into the lanes, going from 40 to 48 pixels per beat gives 20 - 300 / 48 =
            // 13.75. Near the start the limit of 0 lets the playhead move off the anchor.
            panel.view.scrollBeats = juce::jmax (0.0, playhead - (anchor - lanesArea.getX()) / panel.getView().pixelsPerBeat);
        }
    }
    panel.repaint();
}
} // namespace tracks
