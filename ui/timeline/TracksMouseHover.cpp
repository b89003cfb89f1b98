// What lies under the Tracks panel's mouse: the lane, item, envelope,
// automation clip, marker or tempo change at a point, and the hover, cursor and
// slice guide they give as the mouse moves. Message thread.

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
// Both are offsets from the panel's top edge, so the hit tests add getLocalBounds().getY() before
// comparing them with a mouse y.
constexpr int markerTop = markerStripTop, rulerBottom = lanesTop;
} // namespace

//==============================================================================
int TracksMouse::laneAtContentY (int y) const
{
    // Here y counts from the top of the first lane, with the scroll already added. Heights 60 and
    // 40 give lane 0 for y 59, lane 1 for y 60, and 2, the lane count, for y 100. Callers must
    // test for that count before indexing; a negative y gives 0 while there are lanes.
    const auto& lanes = panel.getSession().getModel().lanes;
    int top = 0;
    for (int i = 0; i < (int) lanes.size(); ++i)
    {
        top += lanes[(size_t) i].height;
        if (y < top)
            return i;
    }
    return (int) lanes.size();
}

// Unlike laneAtContentY this clamps: above the lanes gives the first lane and below them the last.
// It also gives 0 when there are no lanes, so the result alone does not prove that a lane exists.
int TracksMouse::laneAtY (int y) const
{
    const int n = panel.getNumLanes();
    // Panel y to content y: 20 pixels below lanesTop with a scroll of 100 becomes 120.
    const int contentY = panel.getView().verticalScroll + y - panel.getLocalBounds().getY() - lanesTop;
    if (contentY < 0 || n == 0)
        return 0;
    return juce::jlimit (0, n - 1, laneAtContentY (contentY));
}

// The grip is the leftmost 22 pixels of the header and spans the lane's full height, so it
// overlaps the lane's border zone.
juce::Rectangle<int> TracksMouse::getLaneGripBounds (int lane) const
{
    return { panel.getLocalBounds().getX(), panel.getLaneTop (lane), 22, panel.getLaneHeight (lane) };
}

// Answers only inside the header column and gives the lane above the border, the one whose bottom
// edge is within 5 pixels of the point. Where thin lanes put two borders in reach, the upper one
// wins.
int TracksMouse::laneBorderAt (juce::Point<int> p) const
{
    const auto b = panel.getLocalBounds();
    if (p.y < b.getY() + lanesTop || p.x < b.getX() || p.x >= b.getX() + panel.getHeaderWidth())
        return -1;
    for (int i = 0; i < panel.getNumLanes(); ++i)
        if (std::abs (panel.getLaneTop (i) + panel.getLaneHeight (i) - p.y) < 6)
            return i;
    return -1;
}

// Audio items are searched before blocks, and the first rectangle holding the point decides, so
// nothing beneath it is considered. Within an audio item the order is fade handles, gain line,
// edges, body; each test takes its pixels away from those after it.
TracksMouse::ItemHit TracksMouse::itemAt (juce::Point<float> p) const
{
    const auto& model = panel.getSession().getModel();
    const int lanes = panel.getNumLanes();
    for (int i = (int) model.audioItems.size() - 1; i >= 0; --i)
    {
        const auto& item = model.audioItems[(size_t) i];
        if (item.lane < 0 || item.lane >= lanes)
            continue;
        const auto r = panel.getAudioItemBounds (item);
        if (! r.contains (p))
            continue;
        ItemHit hit { true, i, MoveItem };
        const float middle = r.getCentreX();
        // Fade handles react only in the upper part: 45 pixels of an item 100 high, but 12 of one
        // 20 high, where 45 % would be just 9. With no fade-in the handle sits at the item's
        // start, so the lower part is what keeps the trim edge reachable.
        if (p.y < r.getY() + juce::jmax (12.0f, r.getHeight() * 0.45f))
        {
            // On narrow items the reach shrinks to a third of the width, 6 pixels for one 18 wide.
            // Splitting at the middle also settles which handle is meant when the two fades meet.
            const float reach = juce::jmin (r.getWidth() / 3.0f, 10.0f);
            const float fi = timeToX (item.start + item.fadeIn);
            const float fo = timeToX (item.start + item.length - item.fadeOut);
            if (std::abs (p.x - fi) < reach && p.x <= middle)
                return { true, i, FadeIn };
            if (std::abs (p.x - fo) < reach && p.x > middle)
                return { true, i, FadeOut };
        }
        // Video items have no gain line to grab. For the others it runs between the fades, with 4
        // pixels left free at each end for the handles.
        if (! item.video)
        {
            const float fi = timeToX (item.start + item.fadeIn);
            const float fo = timeToX (item.start + item.length - item.fadeOut);
            if (std::abs (p.y - meterYForDb (item.edgeVolume, r)) < 4.0f && p.x > fi + 4.0f && p.x < fo - 4.0f)
                return { true, i, ItemGain };
        }
        // These edges do not shrink with the item: one 8 pixels wide gives its first 6 to the
        // start and the rest to the end, leaving no body to move.
        if (p.x < r.getX() + 6.0f)
            hit.zone = TrimItemStart;
        else if (p.x > r.getRight() - 6.0f)
            hit.zone = TrimItemEnd;
        return hit;
    }
    for (int i = (int) model.placements.size() - 1; i >= 0; --i)
    {
        const auto& block = model.placements[(size_t) i];
        if (block.lane < 0 || block.lane >= lanes)
            continue;
        const auto r = panel.getMidiBlockBounds (block);
        if (! r.contains (p))
            continue;
        // Block edges take at most a quarter of the width each, so at least half stays for moving:
        // a block 12 wide has edges of 3 and a body of 6.
        const float e = juce::jmin (r.getWidth() * 0.25f, 6.0f);
        return { false, i, p.x > r.getRight() - e ? BlockRightEdge : (p.x < r.getX() + e ? BlockLeftEdge : MoveBlock) };
    }
    return {};
}

// Envelopes go from last to first, and each one's points are tried before its line. When nothing
// in an item is near enough, the search goes on to the items it covers, unlike itemAt.
TracksMouse::EnvelopeHit TracksMouse::envelopeAt (juce::Point<float> p) const
{
    const auto& model = panel.getSession().getModel();
    for (int i = (int) model.audioItems.size() - 1; i >= 0; --i)
    {
        const auto& item = model.audioItems[(size_t) i];
        const auto r = panel.getAudioItemBounds (item);
        if (item.lane < 0 || item.lane >= panel.getNumLanes() || ! r.contains (p))
            continue;
        // Values are spread over the item's height less 14 pixels at the top and 4 at the bottom;
        // an item 78 high gives h = 60. Very short items get 0 rather than a negative height.
        const float h = juce::jmax (0.0f, r.getHeight() - 14.0f - 4.0f);
        const juce::Rectangle<float> area (r.getX(), r.getY() + 14.0f, r.getWidth(), h);
        // The project time at which envelope time 0 falls, which lies before the item's start when
        // there is an offset. Start 10, offset 4 and speed 2 give 8, so a point at time 3 is
        // placed at 11 s. The floor of 0.01 prevents a division by zero.
        const double base = item.start - item.offset / juce::jmax (item.speed, 0.01);
        for (int e = (int) item.envelopes.size() - 1; e >= 0; --e)
        {
            const auto& env = item.envelopes[(size_t) e];
            if (! env.visible || env.points.empty())
                continue;
            for (int k = (int) env.points.size() - 1; k >= 0; --k)
            {
                const auto& pt = env.points[(size_t) k];
                const juce::Point<float> at (timeToX (pt.time + base),
                                             area.getY() + h - h * juce::jlimit (0.0f, 1.0f, pt.value));
                if (at.getDistanceFrom (p) <= 6.0f)
                    return { i, e, k, false, area };
            }
            // The reverse of base: with the same numbers a pointer at 11 s gives 2 + 1 = 3. Both
            // formulas must change together, or the line and its points drift apart.
            const double t = item.offset / juce::jmax (item.speed, 0.01)
                           + (panel.getSession().getTempo().beatsToTime (panel.xToBeat (p.x)) - item.start);
            const float ly = area.getY() + h - h * juce::jlimit (0.0f, 1.0f, envelopeValueAt (env, t));
            // Point -1 marks a hit on the line: any() is true while isPoint() is false.
            if (std::abs (p.y - ly) < 4.0f)
                return { i, e, -1, true, area };
        }
    }
    return {};
}

// Linear between points, with the first and last values held outside them. The points must be in
// time order. With 0.2 at 1 s and 0.6 at 3 s, time 2 gives 0.4.
float TracksMouse::envelopeValueAt (const SessionRecords::Envelope& env, double time)
{
    const auto& pts = env.points;
    if (pts.empty())
        return 0.0f;
    if (time <= pts.front().time)
        return pts.front().value;
    if (time >= pts.back().time)
        return pts.back().value;
    for (size_t k = 1; k < pts.size(); ++k)
    {
        if (time <= pts[k].time)
        {
            const auto& a = pts[k - 1];
            const auto& b = pts[k];
            // Where two inner points share a time, that exact time gives the first one's value,
            // and anything later starts from the second.
            if (time == b.time)
                return b.value;
            const double span = b.time - a.time;
            return span > 0.0 ? (float) (a.value + (b.value - a.value) * (time - a.time) / span) : b.value;
        }
    }
    return pts.back().value;
}

// Both out parameters are reset first, so after a result of -1 they hold None and -1.
int TracksMouse::automationClipAt (juce::Point<float> p, DragMode& zone, int& pointIndex) const
{
    const auto& clips = panel.getSession().getModel().automationClips;
    zone = None;
    pointIndex = -1;
    for (int i = (int) clips.size() - 1; i >= 0; --i)
    {
        const auto& c = clips[(size_t) i];
        if (c.lane < 0 || c.lane >= panel.getNumLanes())
            continue;
        const auto r = panel.getAutomationClipBounds (c);
        // The extra 4 pixels let a point on the clip's edge be grabbed from just outside it.
        if (! r.expanded (4.0f).contains (p))
            continue;
        const float top = r.getY() + 13.0f, h = juce::jmax (0.0f, r.getBottom() - 4.0f - top);
        for (int k = (int) c.points.size() - 1; k >= 0; --k)
        {
            const auto& pt = c.points[(size_t) k];
            // Point positions are beats counted from the clip's start, so moving the clip carries
            // them along.
            const juce::Point<float> at ((float) panel.beatToX (c.start + pt.position),
                                         top + h - h * (float) juce::jlimit (0.0, 1.0, pt.value));
            if (at.getDistanceFrom (p) <= 7.0f)
            {
                zone = MoveClipPoint;
                pointIndex = k;
                return i;
            }
        }
        // The margin counts for points only; the body and the resize edge need the pointer inside
        // the true bounds.
        if (! r.contains (p))
            continue;
        // Only the right edge resizes; there is no zone for the left one.
        zone = p.x > r.getRight() - 6.0f ? ResizeClip : MoveClip;
        return i;
    }
    return -1;
}

int TracksMouse::markerAt (juce::Point<int> p, bool& onRegionEnd) const
{
    onRegionEnd = false;
    const auto b = panel.getLocalBounds();
    if (p.y < b.getY() + markerTop || p.y >= b.getY() + rulerTop || p.x < b.getX() + panel.getHeaderWidth())
        return -1;
    const auto& markers = panel.getSession().getModel().markers;
    const auto font = Theme::font (10.5f, true);
    // Plain markers are searched in a first pass and regions in a second, so a marker standing
    // inside a region can still be picked.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int i = (int) markers.size() - 1; i >= 0; --i)
        {
            const auto& m = markers[(size_t) i];
            const float x = timeToX (m.start);
            if (pass == 0 && ! m.isRegion())
            {
                // The width follows the name: text 40 pixels wide makes the marker reach from 4
                // left of its x to 56 right of it.
                if (p.x >= x - 4.0f && p.x <= x + font.getStringWidthFloat (m.name) + 16.0f)
                    return i;
            }
            else if (pass == 1 && m.isRegion())
            {
                const float ex = timeToX (m.end);
                // The end is tested before the body, which would otherwise claim the pixels just
                // inside it. On a very short region the end therefore wins.
                if (std::abs ((float) p.x - ex) <= 4.0f)
                {
                    onRegionEnd = true;
                    return i;
                }
                if (p.x >= x - 3.0f && p.x <= ex)
                    return i;
            }
        }
    }
    return -1;
}

int TracksMouse::tempoChangeAt (juce::Point<int> p) const
{
    const auto b = panel.getLocalBounds();
    if (p.y < b.getY() + rulerTop || p.y > b.getY() + rulerBottom || p.y >= b.getY() + 70)
        return -1;
    const auto changes = panel.getSession().getTempoChanges();
    for (int i = (int) changes.size() - 1; i >= 0; --i)
    {
        const double fx = panel.beatToX (changes[(size_t) i].first);
        // With changes at x 100 and 120, a pointer at 118 is in reach of both, and the one later
        // in the list is taken.
        if (p.x >= fx - 4.0 && p.x <= fx + 30.0)
            return i;
    }
    return -1;
}

bool TracksMouse::isItemSelected (bool isAudio, int index) const
{
    return isAudio ? panel.selectedItems.count (index) > 0 : panel.selectedBlocks.count (index) > 0;
}

float TracksMouse::itemGainAtY (float y, juce::Rectangle<float> r) const
{
    // 1 at the top and 0 at the bottom, with a 3 pixel margin at each; the floor of 1 keeps a tiny
    // rectangle from dividing by zero or less.
    const float p = juce::jlimit (0.0f, 1.0f, 1.0f - (y - r.getY() - 3.0f) / juce::jmax (1.0f, r.getHeight() - 6.0f));
    // The exponent turns 0.5 into 2/3, so the middle of the item is -60 + 48 = -12 dB, the top +12
    // dB and the bottom -60 dB.
    return -60.0f + 72.0f * std::pow (p, std::log (2.0f / 3.0f) / std::log (0.5f));
}

//==============================================================================
void TracksMouse::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e);
}

// The tests run in order of priority, and each that sets a cursor returns, so moving one changes
// what wins where zones overlap. The panel is repainted for a hover only when the hovered thing
// changes, not at every mouse move.
void TracksMouse::updateHover (const juce::MouseEvent& e)
{
    const auto b = panel.getLocalBounds();
    const auto pos = e.getPosition();
    const auto posF = e.position;
    const int left = b.getX(), hw = panel.getHeaderWidth();

    if (e.mods.isShiftDown() && pos.y >= b.getY() + markerTop && pos.y < b.getY() + lanesTop && pos.x >= left + hw)
    {
        panel.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    const bool inLanes = panel.getLanesArea().contains (pos);
    const auto env = inLanes ? envelopeAt (posF) : EnvelopeHit {};
    // Only points count as hovered; a hit on the line is dropped here and the item tests below go
    // on.
    const EnvelopeHit newHover = env.isPoint() ? env : EnvelopeHit {};
    if (newHover.item != hoverEnvelope.item || newHover.envelope != hoverEnvelope.envelope || newHover.point != hoverEnvelope.point)
    {
        hoverEnvelope = newHover;
        panel.repaint();
    }
    if (env.isPoint())
    {
        panel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        return;
    }

    const auto hit = inLanes ? itemAt (posF) : ItemHit {};
    // Blocks leave the hover fields empty, though their hit still picks the cursor further down.
    const int newItem = hit.isAudio ? hit.index : -1;
    const DragMode newZone = hit.isAudio ? hit.zone : None;
    if (newItem != hoverItem || newZone != hoverZone)
    {
        hoverItem = newItem;
        hoverZone = newZone;
        panel.repaint();
    }

    if (std::abs (pos.x - (left + hw)) <= 3 && pos.y >= b.getY() + markerTop)
    {
        panel.setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        return;
    }
    if (pos.x < left + hw && pos.y >= b.getY() + lanesTop)
    {
        // The border comes before the grip, because the grip covers the lane's whole height and
        // would hide it.
        if (laneBorderAt (pos) >= 0)
        {
            panel.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
            return;
        }
        // laneAtContentY is used because it reports the space below the last lane as the lane
        // count; laneAtY would clamp to the last lane.
        const int lane = laneAtContentY (panel.getView().verticalScroll + pos.y - b.getY() - lanesTop);
        if (lane < panel.getNumLanes() && getLaneGripBounds (lane).contains (pos))
        {
            panel.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            return;
        }
    }

    DragMode zone = None;
    int point = -1;
    if (inLanes && automationClipAt (posF, zone, point) >= 0)
    {
        panel.setMouseCursor (zone == MoveClipPoint ? juce::MouseCursor::DraggingHandCursor
                                         : zone == ResizeClip ? juce::MouseCursor::LeftRightResizeCursor
                                                      : juce::MouseCursor::NormalCursor);
        return;
    }

    updateSliceGuide (e, hit);
    const bool onItem = hit.index >= 0;
    // The draw and paint tools also show their cursor over the empty part of a lane, while the
    // other tools need an item under the pointer.
    const bool overContent = onItem || (inLanes && laneAtContentY (panel.getView().verticalScroll + pos.y - b.getY() - lanesTop) < panel.getNumLanes());
    std::optional<juce::MouseCursor> cursor;
    switch (panel.getTool())
    {
        case 1: if (overContent) cursor = Theme::drawCursor(); break;
        case 2: if (overContent) cursor = Theme::paintCursor(); break;
        case 3: if (onItem) cursor = Theme::sliceCursor(); break;
        case 4: if (onItem) cursor = juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor); break;
        case 5: if (onItem && hit.isAudio) cursor = Theme::stretchCursor(); break;
        case 6: if (onItem) cursor = juce::MouseCursor (juce::MouseCursor::PointingHandCursor); break;
        default: break;
    }
    // A tool that set nothing falls back to the zone's cursor: tool 5 over a block's edge shows
    // the left-right arrows.
    if (! cursor)
    {
        switch (hit.zone)
        {
            case BlockRightEdge: case BlockLeftEdge: case TrimItemStart: case TrimItemEnd: cursor = juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor); break;
            case FadeIn: cursor = juce::MouseCursor (juce::MouseCursor::TopLeftCornerResizeCursor); break;
            case FadeOut: cursor = juce::MouseCursor (juce::MouseCursor::TopRightCornerResizeCursor); break;
            case ItemGain: cursor = juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor); break;
            default: cursor = juce::MouseCursor (juce::MouseCursor::NormalCursor); break;
        }
    }
    panel.setMouseCursor (*cursor);
}

// Keeps the guide's x, or -1 for none, together with the rectangle it crosses, and repaints only
// the strips that change.
void TracksMouse::updateSliceGuide (const juce::MouseEvent& e, const ItemHit& hit)
{
    float x = -1.0f;
    juce::Rectangle<float> rect;
    if (panel.getTool() == 3 && hit.index >= 0)
    {
        const auto& model = panel.getSession().getModel();
        rect = hit.isAudio ? panel.getAudioItemBoundsAt (hit.index)
                           : panel.getMidiBlockBounds (model.placements[(size_t) hit.index]);
        const bool saved = snapSuspended;
        // Alt stands in for the suspended state during this one snap; the old value is put back so
        // that hovering does not alter it.
        snapSuspended = e.mods.isAltDown();
        x = (float) panel.beatToX (snapBeat (panel.xToBeat (e.position.x)));
        snapSuspended = saved;
        // Snapping can carry the guide onto or past an edge. For an item from 100 to 200, a snap
        // to 100 shows no guide, as the cut must fall more than a pixel inside.
        if (! (x > rect.getX() + 1.0f && x < rect.getRight() - 1.0f))
            x = -1.0f;
    }
    if (x == sliceGuideX && rect == sliceGuideItemRect)
        return;
    auto strip = [] (float gx, juce::Rectangle<float> r)
    { return juce::Rectangle<float> (gx - 4.0f, r.getY(), 8.0f, r.getHeight()).getSmallestIntegerContainer(); };
    // The old strip is repainted before the fields are overwritten, since its place is known only
    // from them; otherwise the old line would stay on screen.
    if (sliceGuideX >= 0.0f)
        panel.repaint (strip (sliceGuideX, sliceGuideItemRect));
    sliceGuideX = x;
    sliceGuideItemRect = rect;
    if (x >= 0.0f)
        panel.repaint (strip (x, rect));
}

void TracksMouse::mouseExit (const juce::MouseEvent&)
{
    // No further mouse move comes to clear these once the pointer has left, so they are reset
    // here; the full repaint also wipes the slice guide.
    hoverItem = -1;
    hoverZone = None;
    sliceGuideX = -1.0f;
    panel.repaint();
}

} // namespace tracks
