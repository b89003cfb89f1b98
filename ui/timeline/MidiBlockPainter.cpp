/*
 * Paints MIDI blocks with their notes and controller curves, the badges where blocks of a lane
 * overlap, and automation clips with their envelopes. Geometry, colours and selection are asked of
 * the ItemScene at each call; the one thing kept between calls is the pitch range of each
 * sequence, which sets the note rows of every block playing it. Blocks and clips are dimmed as a
 * whole through a transparency layer. The badges are translucent and drawn in a pass of their own,
 * which has to follow the blocks to show on top of them.
 */
#include "ui/timeline/MidiBlockPainter.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionSequences.h"

#include <algorithm>

namespace tracks
{
namespace
{
// Dims everything drawn during its lifetime as one picture, so overlapping shapes inside do not
// show through each other. At an alpha of 1 it does nothing and costs no layer.
struct FadedLayer
{
    FadedLayer (juce::Graphics& gr, juce::Rectangle<float> r, float grow, float alpha) : g (gr), active (alpha < 1.0f)
    {
        if (! active)
            return;
        g.saveState();
        // The clip confines the layer to the block; grow leaves room for outlines that reach past
        // r.
        g.reduceClipRegion (r.expanded (grow).getSmallestIntegerContainer());
        g.beginTransparencyLayer (alpha);
    }
    ~FadedLayer()
    {
        if (! active)
            return;
        // Undone in the reverse order of the constructor: the layer is composited while the
        // reduced clip still holds, then the state saved before it comes back.
        g.endTransparencyLayer();
        g.restoreState();
    }
    juce::Graphics& g;
    bool active;
};

// An empty rectangle never meets the clip. The cheap test against the clip's bounds comes first,
// and only what passes it is tested against the region.
bool meetsClip (juce::Graphics& g, juce::Rectangle<float> r, float grow)
{
    // The clip's region, not its bounds: a paint of a few strips of a wide
    // view (a scroll's) skips what lies between them.
    return r.getWidth() > 0.0f && r.getHeight() > 0.0f && g.getClipBounds().toFloat().expanded (grow).intersects (r)
        && g.clipRegionIntersects (r.expanded (grow).getSmallestIntegerContainer());
}
} // namespace

// Cuts r to the visible columns, so the name of a block that starts left of the view stays
// readable at the view's edge. A block wholly outside gets zero width, not a negative one.
juce::Rectangle<float> MidiBlockPainter::getLabelArea (const ItemScene& scene, juce::Rectangle<float> r)
{
    const auto lanes = scene.getLanesArea().toFloat();
    const auto left = juce::jmax (lanes.getX(), r.getX());
    const auto right = juce::jmin (lanes.getRight(), r.getRight());
    return { left, r.getY(), juce::jmax (0.0f, right - left), r.getHeight() };
}

// Scans all notes of a sequence once and remembers the lowest and highest. A sequence without
// notes is remembered too, as an empty optional, so it is not scanned again. seq must be a valid
// index into the scene's sequences.
const std::optional<MidiBlockPainter::PitchRange>& MidiBlockPainter::pitchRangeOf (const ItemScene& scene, int seq)
{
    if (auto found = pitchRanges.find (seq); found != pitchRanges.end())
        return found->second;

    std::optional<PitchRange> range;
    for (const auto& channel : scene.getSequences()[(size_t) seq].notes)
        for (const auto& n : channel)
            range = range ? PitchRange { juce::jmin (range->lo, n.note), juce::jmax (range->hi, n.note) }
                          : PitchRange { n.note, n.note };
    return pitchRanges[seq] = range;
}

void MidiBlockPainter::drawBlock (juce::Graphics& g, const ItemScene& scene, const SessionRecords::Placement& block,
                                  int b)
{
    const auto r = scene.getMidiBlockBounds (block);
    const auto lane = scene.getLaneColour (block.lane);
    const auto& seq = scene.getSequences()[(size_t) block.seq];
    const auto selected = block.seq == scene.getCurrentSequence() || scene.isBlockSelected (b);
    const auto audible = scene.isLaneAudible (block.lane);

    // Lives to the end of the function, so the block, its name, notes and curves all fade
    // together. Muted wins over an inaudible lane; the two factors are not multiplied.
    FadedLayer layer (g, r, 6.0f, block.muted ? 0.35f : ! audible ? 0.45f : 1.0f);

    Theme::fillColouredBlock (g, r, 6.0f, lane, selected);

    g.setColour (lane.withSaturation (0.35f).withBrightness (0.92f));
    g.setFont (Theme::font (10.0f));
    g.drawText (juce::String (block.seq + 1) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + seq.name,
                getLabelArea (scene, r).reduced (6.0f, 3.0f).toNearestInt(), juce::Justification::topLeft, true);

    // Notes and curves share this band below the name. A block 60 px high gets H = 40, from 16 px
    // below its top to 4 px above its bottom; at 20 px or less H is 0.
    const auto T = r.getY() + 16.0f;
    const auto H = juce::jmax (juce::jmax (r.getHeight() - 8.0f, 0.0f) - 12.0f, 0.0f);
    const auto clip = g.getClipBounds().toFloat();
    const auto ppb = scene.getPixelsPerBeat();

    if (const auto& range = pitchRangeOf (scene, block.seq))
    {
        // At least six rows, so a sequence on one or two pitches does not fill the block with huge
        // bars. Pitches 60 to 63 span four rows but P is 6, and with H = 40 a row is about 6.2 px
        // high.
        const auto P = juce::jmax (range->hi - range->lo + 1, 6);
        const auto rowHeight = juce::jmax (H / (float) P - 0.5f, 1.5f);
        g.setColour (lane.withSaturation (0.55f).withBrightness (0.85f));
        for (const auto& channel : seq.notes)
            for (const auto& n : channel)
            {
                // The block is a window into its sequence, and a note belongs to it by its start
                // alone. With offset 4 and block start 16, a note at beat 5 is drawn at beat 17;
                // one begun before beat 4 is left out even if it still sounds.
                if (n.start < block.offset || n.start >= block.offset + block.length)
                    continue;
                const auto beat = n.start + block.start - block.offset;
                const auto x = juce::jlimit (r.getX(), r.getRight(), (float) scene.beatToX (beat) + 1.0f);
                // Leaves a 1 px gap between notes that follow each other, yet keeps very short
                // ones 1.5 px wide. At 20 px per beat, a one-beat note at x 100 runs from 101 to
                // 120 and the next starts at 121. Both ends stay inside the block.
                const auto right = juce::jlimit (r.getX(), r.getRight(),
                                                 juce::jmax (x + (float) (ppb * n.length) - 1.0f, x + 1.5f));
                if (x > clip.getRight() + 4.0f || right < clip.getX() - 4.0f)
                    continue;
                const auto y = T + H - ((float) (n.note - range->lo + 1) / (float) P) * H;
                const auto w = juce::jmin (r.getRight() - x, right - x);
                if (w > 0.0f)
                    g.fillRect (juce::Rectangle<float> (x, y, w, rowHeight));
            }
    }

    if (! seq.controllerLanes.empty())
    {
        g.setColour (lane.withSaturation (0.25f).withBrightness (0.95f).withAlpha (0.55f));
        for (const auto& [channel, lanesOfChannel] : seq.controllerLanes)
            for (const auto& [id, points] : lanesOfChannel)
            {
                if (points.empty())
                    continue;
                // The full scale of the lane's values: 64 of 127 and 8192 of 16383 both land about
                // halfway up.
                const auto M = id == 128 ? 16383.0f : 127.0f;
                const auto yOf = [&] (int v) { return T + H - juce::jlimit (0.0f, 1.0f, (float) v / M) * H; };

                juce::Path path;
                bool started = false;
                // The value of the last point before the window, which the curve starts from at
                // the block's left edge.
                std::optional<int> inForce;
                float lastX = -1.0e9f;
                juce::Point<float> pending;
                bool hasPending = false;

                for (size_t k = 0; k < points.size(); ++k)
                {
                    const auto& p = points[k];
                    // Points are taken to be in beat order: earlier ones only update the value in
                    // force, and the first one at or past the end stops the loop. The tolerance
                    // lets a point exactly at the offset count as inside.
                    if (p.beat < block.offset - 1.0e-9)
                    {
                        inForce = p.value;
                        continue;
                    }
                    if (p.beat >= block.offset + block.length - 1.0e-9)
                        break;

                    const auto x = juce::jlimit (r.getX(), r.getRight(),
                                                 (float) scene.beatToX (p.beat + block.start - block.offset));
                    const juce::Point<float> at (x, yOf (p.value));
                    if (! started)
                    {
                        path.startNewSubPath (inForce ? juce::Point<float> (r.getX(), yOf (*inForce)) : at);
                        started = true;
                        if (inForce)
                        {
                            path.lineTo (at);
                            lastX = x;
                        }
                        else
                            lastX = x;
                        continue;
                    }
                    // Thins dense curves to one line per 0.75 px. After a line to x 10, points at
                    // 10.3 and 10.6 only wait; one at 11 is drawn and the waiting one dropped.
                    if (x >= lastX + 0.75f)
                    {
                        path.lineTo (at);
                        lastX = x;
                        hasPending = false;
                    }
                    else
                    {
                        pending = at; // the lane's last point always adds its line
                        hasPending = true;
                    }
                }
                if (hasPending)
                    path.lineTo (pending);

                // No point falls inside the window but a value was set earlier, so the lane is a
                // flat line at that value.
                if (! started && inForce)
                {
                    path.startNewSubPath (r.getX(), yOf (*inForce));
                    started = true;
                }
                if (started)
                {
                    // The last value holds until the block's end.
                    path.lineTo (r.getRight(), path.getCurrentPosition().y);
                    g.strokePath (path, juce::PathStrokeType (1.0f));
                }
            }
    }
}

// A negative onlyLane means all lanes. Blocks on lanes the scene does not have are skipped.
void MidiBlockPainter::drawOverlapBadges (juce::Graphics& g, const ItemScene& scene, int onlyLane)
{
    const auto& blocks = scene.getPlacements();
    std::map<int, std::vector<int>> byLane;
    for (int b = 0; b < (int) blocks.size(); ++b)
    {
        const auto& p = blocks[(size_t) b];
        if (p.lane >= 0 && p.lane < scene.getLaneCount() && (onlyLane < 0 || p.lane == onlyLane))
            byLane[p.lane].push_back (b);
    }

    for (auto& [lane, group] : byLane)
    {
        std::stable_sort (group.begin(), group.end(),
                          [&] (int a, int b) { return blocks[(size_t) a].start < blocks[(size_t) b].start; });
        for (size_t i = 0; i < group.size(); ++i)
        {
            const auto& A = blocks[(size_t) group[i]];
            for (size_t j = i + 1; j < group.size(); ++j)
            {
                const auto& B = blocks[(size_t) group[j]];
                // Blocks are sorted by start, so once one begins at or after A's end no later one
                // can overlap A. The tolerance keeps blocks that merely touch from counting as
                // overlapping.
                if (B.start >= A.start + A.length - 1.0e-6)
                    break;
                const auto overlap = scene.getMidiBlockBounds (A).getIntersection (scene.getMidiBlockBounds (B));
                if (overlap.getWidth() < 1.0f || overlap.getHeight() < 0.0f)
                    continue;
                // Counts all blocks of the lane sounding just after B starts, not only this pair.
                // With blocks at 0 to 8, 4 to 12 and 6 to 10, the first pair shows 2 and the pairs
                // with the third show 3.
                int count = 0;
                for (auto k : group)
                {
                    const auto& C = blocks[(size_t) k];
                    const auto t = B.start + 1.0e-6;
                    if (C.start <= t && t < C.start + C.length)
                        ++count;
                }
                drawOverlapBadge (g, overlap, count);
            }
        }
    }
}

void MidiBlockPainter::drawOverlapBadge (juce::Graphics& g, juce::Rectangle<float> r, int count)
{
    const juce::Colour red (0xffe0594b);
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (r.toNearestInt());

    g.setColour (red.withAlpha (0.22f));
    // The stripes lean right by the full height, so they start that far left of r to fill its
    // corner; the clip cuts off what sticks out.
    for (auto x = r.getX() - r.getHeight(); x < r.getRight(); x += 10.0f)
        g.drawLine (x, r.getBottom(), x + r.getHeight(), r.getY(), 3.5f);

    g.setColour (red.withAlpha (0.85f));
    g.drawRoundedRectangle (r.getX() + 1.0f, r.getY() + 1.0f, juce::jmax (r.getWidth() - 2.0f, 0.0f),
                            juce::jmax (r.getHeight() - 2.0f, 0.0f), 4.0f, 1.5f);

    const auto text = r.getWidth() > 70.0f ? juce::String (count) + " blocks"
                                            : juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + juce::String (count);
    const auto font = Theme::font (10.0f, true);
    const auto bw = std::ceil (font.getStringWidthFloat (text)) + 10.0f;
    const auto bx = r.getRight() - bw - 3.0f;
    // Too narrow for the label: the stripes and outline alone mark the overlap.
    if (bx < r.getX())
        return;
    const juce::Rectangle<float> box (bx, r.getBottom() - 18.0f, bw, 15.0f);
    g.setColour (red);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, true);
}

// The curve as far as x, for points in position order. Points within x are kept, and if the next
// lies beyond, a point is interpolated at x: from (0, 0) and (4, 1) with x = 3 come (0, 0) and (3,
// 0.75). A curve that ends before x is not extended.
std::vector<SessionRecords::AutomationPoint> curveUpTo (const std::vector<SessionRecords::AutomationPoint>& points,
                                                        double x)
{
    std::vector<SessionRecords::AutomationPoint> out;
    if (points.empty())
        return out;
    // Every point lies past x, so the first one's value stands for the whole stretch. This also
    // guarantees that out is not empty when its last point is read below.
    if (points.front().position > x + 1.0e-9)
        return { { x, points.front().value } };
    size_t i = 0;
    for (; i < points.size() && points[i].position <= x + 1.0e-9; ++i)
        out.push_back (points[i]);
    if (out.back().position < x - 1.0e-9 && i < points.size())
    {
        const auto& a = out.back();
        const auto& b = points[i];
        const auto t = (x - a.position) / (b.position - a.position);
        out.push_back ({ x, a.value + (b.value - a.value) * t });
    }
    return out;
}

juce::Rectangle<float> AutomationClipPainter::curveArea (juce::Rectangle<float> r)
{
    // Below the name's 13 px and a point's ring more, so a point at the top
    // value never sits on the name; a point at the bottom stays inside the clip.
    const auto top = r.getY() + labelHeight + ringReach;
    // A clip too low for both margins gets a height of 0, which flattens the curve onto the top
    // line.
    const auto height = juce::jmax (r.getBottom() - ringReach - 0.5f - top, 0.0f);
    return { r.getX(), top, r.getWidth(), height };
}

void AutomationClipPainter::drawAutomationClip (juce::Graphics& g, const ItemScene& scene,
                                                const SessionRecords::AutomationClip& clip, int index)
{
    const auto r = scene.getAutomationClipBounds (clip);
    // Checked before the layer is opened, so clips outside the paint cost no transparency layer.
    // The 8 px margin is the same as the layer's.
    if (! meetsClip (g, r, 8.0f))
        return;

    const auto accent = scene.getAccent();
    FadedLayer layer (g, r, 8.0f, clip.muted ? 0.35f : ! scene.isLaneAudible (clip.lane) ? 0.45f : 1.0f);

    const auto selected = scene.isClipSelected (index);
    g.setColour (juce::Colour (selected ? 0xff2c2414 : 0xff1d1810));
    g.fillRoundedRectangle (r, 5.0f);
    if (selected)
    {
        g.setColour (accent);
        g.drawRoundedRectangle (r.reduced (1.0f), 5.0f, 2.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xff4a3d1e));
        g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 1.0f);
    }

    const auto lanes = scene.getLanesArea().toFloat();
    const auto L = juce::jmax (lanes.getX(), r.getX());
    const auto R = juce::jmin (lanes.getRight(), r.getRight());
    g.setColour (juce::Colour (0xffc9a24a));
    g.setFont (Theme::font (10.0f));
    g.drawText (clip.name, juce::Rectangle<float> (L + 6.0f, r.getY() + 1.0f, juce::jmax (R - L - 12.0f, 0.0f), 12.0f).toNearestInt(),
                juce::Justification::topLeft, true);

    // Points past the clip's end are not drawn; the curve is cut at the end with an interpolated
    // point, which gets a dot like the others.
    const auto points = curveUpTo (clip.points, clip.length);
    if (points.empty())
        return;

    const auto curve = curveArea (r);
    const auto Tc = curve.getY(), Hc = curve.getHeight();
    const auto yOf = [&] (double v) { return Tc + Hc - Hc * (float) v; };

    juce::Path path;
    // The curve runs flat from the clip's left edge to the first point, and below from the last
    // point to the right edge.
    path.startNewSubPath (r.getX(), yOf (points.front().value));
    std::vector<juce::Point<float>> dots;
    for (const auto& p : points)
    {
        const juce::Point<float> at ((float) scene.beatToX (clip.start + p.position), yOf (p.value));
        path.lineTo (at);
        dots.push_back (at);
    }
    path.lineTo (r.getRight(), yOf (points.back().value));

    // A copy is closed along the bottom for the fill, so the stroke follows the curve alone and
    // draws no line along the base.
    auto area = path;
    area.lineTo (r.getRight(), Tc + Hc);
    area.lineTo (r.getX(), Tc + Hc);
    area.closeSubPath();
    g.setColour (accent.withAlpha (0.16f));
    g.fillPath (area);

    g.setColour (accent);
    g.strokePath (path, juce::PathStrokeType (1.2f));

    for (const auto& d : dots)
    {
        const auto dot = juce::Rectangle<float> (2.0f * pointRadius, 2.0f * pointRadius).withCentre (d);
        g.setColour (juce::Colour (0xff0b0b0d));
        g.fillEllipse (dot);
        g.setColour (accent);
        g.drawEllipse (dot, 1.2f);
    }
}

// A negative lane draws the clips of all lanes. The index handed on is the clip's place in the
// scene's whole list, since the selection is asked by it.
void AutomationClipPainter::drawAutomationClips (juce::Graphics& g, const ItemScene& scene, int lane)
{
    const auto& clips = scene.getAutomationClips();
    for (int i = 0; i < (int) clips.size(); ++i)
    {
        const auto& c = clips[(size_t) i];
        if ((lane < 0 || c.lane == lane) && c.lane >= 0 && c.lane < scene.getLaneCount())
            drawAutomationClip (g, scene, c, i);
    }
}
} // namespace tracks
