// What is drawn over the audio items: their effect envelopes, the crossfades
// of overlapping items and the takes being recorded.

#include "ui/timeline/ItemPainter.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/kit/TranslucentFill.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tracks
{
// Each visible envelope is stroked as a line, then its points as dots, then at most one value
// label. `i` has to be the item's index in the scene, because hovered and dragged points are
// matched by it and values are formatted through it.
void ItemPainter::drawItemEnvelopes (juce::Graphics& g, const ItemScene& scene, const SessionRecords::AudioItem& item,
                                     int i)
{
    if (item.envelopes.empty())
        return;

    const auto r = scene.getAudioItemBounds (item);
    const auto x1 = scene.beatToX (scene.timeToBeats (item.start));
    const auto x2 = juce::jmax (scene.beatToX (scene.timeToBeats (item.start + item.length)), x1 + 3.0);
    // Point times count from where the item would begin without its offset, so they shift left by
    // the offset as heard at the item's speed. With offset 4 and speed 2, lead is 2, and a point
    // at time 2 lands on the item's left edge. The floor of 0.01 keeps a zero speed from dividing
    // by zero.
    const auto lead = item.offset / juce::jmax (item.speed, 0.01);
    const auto xAt = [&] (double t) { return (float) scene.beatToX (scene.timeToBeats (t + item.start - lead)); };
    const juce::Colour violet (0xffb48cff);

    juce::Graphics::ScopedSaveState saved (g);
    // This has to come before the clip is read below: the reach then shrinks to the visible part
    // of this item, not of the whole panel.
    g.reduceClipRegion (r.toNearestInt());

    const auto hover = scene.getHoverEnvelopePoint();
    const auto dragged = scene.getDraggedEnvelopePoint();

    // The renderer steps along every pixel row a line crosses, in up to 256
    // steps a row for a line that barely slopes, wherever the line lies: a
    // nearly flat envelope thousands of pixels wide costs far more than the
    // few pixels of it in view. Only its part near the clip is stroked (cut
    // on its straight runs, beyond the reach of the stroke's ends).
    const auto clip = g.getClipBounds().toFloat();
    // The 8 pixels exceed half the widest stroke (1.75), so the rounded ends where the path is cut
    // fall outside the clip and don't show.
    const auto reach = juce::Range<float> (clip.getX() - 8.0f, clip.getRight() + 8.0f);
    std::vector<juce::Point<float>> line;

    for (int e = 0; e < (int) item.envelopes.size(); ++e)
    {
        const auto& env = item.envelopes[(size_t) e];
        // An envelope without points must be skipped here, since front() and back() below need at
        // least one.
        if (! env.visible || env.points.empty())
            continue;

        const auto& first = env.points.front();
        const auto& last = env.points.back();
        line.clear();
        // The first and last values are carried flat to the item's edges. A point may lie outside
        // the item, hence the jmin here and the jmax at the end: without them the line would
        // double back, while pathWithin expects points from left to right.
        line.push_back ({ juce::jmin (xAt (first.time), (float) x1), envelopeYAt (scene, item, first.value) });
        for (const auto& p : env.points)
            line.push_back ({ xAt (p.time), envelopeYAt (scene, item, p.value) });
        line.push_back ({ juce::jmax (xAt (last.time), (float) x2), envelopeYAt (scene, item, last.value) });
        const auto path = pathWithin (line, reach);

        g.setColour (violet.withAlpha (0.35f));
        g.strokePath (path, juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (violet);
        g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        int labelled = -1;
        for (int k = 0; k < (int) env.points.size(); ++k)
        {
            const ItemScene::EnvelopePointRef ref { i, e, k };
            const auto hot = ref == dragged || ref == hover;
            const juce::Point<float> centre (xAt (env.points[(size_t) k].time),
                                             envelopeYAt (scene, item, env.points[(size_t) k].value));
            const auto size = hot ? 9.0f : 7.0f;
            const auto dot = juce::Rectangle<float> (size, size).withCentre (centre);
            g.setColour (hot ? violet : juce::Colour (0xff0b0b0d));
            g.fillEllipse (dot);
            g.setColour (violet);
            g.drawEllipse (dot, 1.4f);
            // Both a hovered and a dragged point can be hot, but one label is drawn and the
            // dragged point wins in either order. Hover on 2 and drag on 5 gives 2, then 5; drag
            // on 2 and hover on 5 stays at 2. Drawing it after the loop keeps it above this
            // envelope's dots.
            if (hot && (labelled < 0 || ref == dragged))
                labelled = k;
        }

        if (labelled >= 0)
        {
            const auto& p = env.points[(size_t) labelled];
            const auto name = env.name.contains (" - ") ? env.name.fromFirstOccurrenceOf (" - ", false, false)
                                                        : juce::String();
            const auto text = name + ": " + scene.formatEnvelopeValue (i, e, p.value);
            const auto font = Theme::font (11.0f);
            const auto bw = std::ceil (font.getStringWidthFloat (text)) + 12.0f;
            const juce::Point<float> at (xAt (p.time), envelopeYAt (scene, item, p.value));
            auto bx = at.x + 8.0f;
            // The clip is the item's rectangle, so a label running past it would be cut off; it
            // flips to the other side of the point instead. With the item's right edge at 300, a
            // point at 280 and a 60 wide box, 288 + 60 is too far, so the box starts at 212.
            if (bx + bw > r.getRight())
                bx = at.x - 8.0f - bw;
            auto by = at.y - 22.0f;
            if (by < r.getY())
                by = at.y + 6.0f;
            const juce::Rectangle<float> box (bx, by, bw, 18.0f);
            g.setColour (juce::Colour (0xf01a1a1f));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (violet.withAlpha (0.8f));
            g.drawRoundedRectangle (box, 4.0f, 1.0f);
            g.setColour (juce::Colour (0xffe6e6ea));
            g.setFont (font);
            g.drawText (text, box, juce::Justification::centred, false);
        }
    }
}

// Works on pairs of unmuted items in one lane: the overlap is tinted and the earlier item's
// fade-out is drawn across it. The lists hold indices into the scene's items, which getItemFades
// needs.
void ItemPainter::drawCrossfades (juce::Graphics& g, const ItemScene& scene, int onlyLane)
{
    const auto& items = scene.getAudioItems();
    const auto clip = g.getClipBounds().toFloat().expanded (2.0f, 0.0f);
    const auto visibleStart = scene.beatsToTime (scene.xToBeat (clip.getX()));
    const auto visibleEnd = scene.beatsToTime (scene.xToBeat (clip.getRight()));
    const auto accent = scene.getAccent();

    // The panel asks lane by lane: one list, reused, rather than a map of them all.
    std::map<int, std::vector<int>> byLane;
    if (onlyLane >= 0)
    {
        laneScratch.clear();
        for (int i = 0; i < (int) items.size(); ++i)
            if (! items[(size_t) i].muted && items[(size_t) i].lane == onlyLane && onlyLane < scene.getLaneCount())
                laneScratch.push_back (i);
    }
    else
    {
        // Only the lanes the clip meets.
        const auto bounds = g.getClipBounds();
        // Sized by the lane count, so the range checks on an item's lane below must stay ahead of
        // the lookup.
        std::vector<bool> meets ((size_t) scene.getLaneCount(), false);
        for (int lane = 0; lane < (int) meets.size(); ++lane)
        {
            const auto top = scene.getLaneTop (lane);
            meets[(size_t) lane] = top <= bounds.getBottom() && top + scene.getLaneHeight (lane) >= bounds.getY();
        }
        for (int i = 0; i < (int) items.size(); ++i)
            if (! items[(size_t) i].muted && items[(size_t) i].lane >= 0 && items[(size_t) i].lane < scene.getLaneCount()
                && meets[(size_t) items[(size_t) i].lane])
                byLane[items[(size_t) i].lane].push_back (i);
    }

    const auto drawLane = [&] (std::vector<int>& list)
    {
        // The early break and the pairing below both rely on this order by start.
        std::stable_sort (list.begin(), list.end(),
                          [&] (int a, int b) { return items[(size_t) a].start < items[(size_t) b].start; });

        for (size_t bi = 0; bi < list.size(); ++bi)
        {
            const auto& B = items[(size_t) list[bi]];
            // Later items in the list start no earlier, so none of them can reach the view either.
            if (B.start >= visibleEnd)
                break;
            // All earlier items are tried, not just the neighbour, as one long item can run into
            // several later ones.
            for (size_t ai = 0; ai < bi; ++ai)
            {
                const auto& A = items[(size_t) list[ai]];
                // Only a true hand-over counts: A starts first, B starts inside A and outlasts it.
                // A from 0 to 4 with B from 3 to 8 overlaps from 3 to 4; B from 1 to 3, or one
                // starting together with A, gives nothing.
                if (! (A.start < B.start && B.start < A.end() && A.end() < B.end()) || A.end() <= visibleStart)
                    continue;

                const auto xa = scene.beatToX (scene.timeToBeats (A.end()));
                const auto xb = scene.beatToX (scene.timeToBeats (B.start));
                const auto rb = scene.getAudioItemBounds (B);
                const auto ra = scene.getAudioItemBounds (A);
                const auto overlap = scene.makeItemRect (xb, juce::jmax (xb, xa), 0.0, rb.getY(), rb.getHeight());
                if (! g.clipRegionIntersects (overlap.getSmallestIntegerContainer()))
                    continue;

                const auto fo = scene.getItemFades (list[ai]).second;
                // The curve starts where A's fade-out starts, which may be left of the overlap;
                // the clip set further down trims it.
                const auto w0 = scene.beatToX (scene.timeToBeats (A.start + A.length - fo));
                const auto gy = scene.meterYForDb (A.edgeVolume, ra);
                const auto bottom = ra.getBottom();

                juce::Path curve;
                for (int j = 0; j <= 24; ++j)
                {
                    // The shape is read backwards, from 1 at the fade's start to 0 at A's end. For
                    // a linear fade with bottom 100 and gy 20, j = 12 gives 100 - 80 * 0.5 = 60.
                    const juce::Point<float> p ((float) (w0 + (xa - w0) * j / 24.0),
                                                (float) (bottom - (bottom - gy) * fadeShape (1.0 - j / 24.0, A.fadeOutType)));
                    if (j == 0)
                        curve.startNewSubPath (p);
                    else
                        curve.lineTo (p);
                }

                // Saved per pair, so that one overlap's clip doesn't cut the next.
                juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (overlap.getSmallestIntegerContainer());
                fillBetweenPixels (g, overlap, accent.withAlpha (0.08f));
                g.setColour (accent);
                g.strokePath (curve, juce::PathStrokeType (0.75f, juce::PathStrokeType::curved));
            }
        }
    };

    if (onlyLane >= 0)
        drawLane (laneScratch);
    else
        for (auto& entry : byLane)
            drawLane (entry.second);
}

void ItemPainter::drawLiveTakes (juce::Graphics& g, const ItemScene& scene, int onlyLane)
{
    const juce::Colour red (0xffe0594b);
    for (const auto& take : scene.getLiveTakes())
    {
        // Also guards the lane lookups below against a take whose lane is out of range.
        if (take.lane < 0 || take.lane >= scene.getLaneCount() || (onlyLane >= 0 && take.lane != onlyLane))
            continue;

        const auto x0 = (float) scene.beatToX (scene.timeToBeats (take.start));
        const auto w = juce::jmax ((float) scene.beatToX (scene.timeToBeats (take.end)) - x0, 3.0f);
        const auto ht = (float) scene.getLaneHeight (take.lane) - 8.0f;
        const auto y = (float) scene.getLaneTop (take.lane) + 4.0f;
        const juce::Rectangle<float> box (x0, y, w, ht);

        g.setColour (juce::Colour (0xff3a1d1a).withAlpha (0.9f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (red);
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.2f);

        // The level band sits 5 pixels inside the box, and 10 lower on top when there is room for
        // the label. With y 100 and ht 60 it runs from 115 to 155, so A is 20 and yc 135. In a
        // very low lane A comes to 0 and the bars stay 1 pixel high.
        const auto v = y + 5.0f + (ht > 30.0f ? 10.0f : 0.0f);
        const auto bandEnd = y + 5.0f + juce::jmax (ht - 10.0f, 0.0f);
        const auto A = (bandEnd - v) / 2.0f;
        const auto yc = v + A;
        g.setColour (red.brighter (0.3f).withAlpha (0.85f));
        // Far enough left that the first level passes the spacing test and gets a thin bar.
        float previous = -1.0e9f;
        for (const auto& [time, level] : take.levels)
        {
            if (time < take.start)
                continue;
            const auto xp = (float) scene.beatToX (scene.timeToBeats (time));
            // Takes the first level that falls at least a pixel past the last bar and skips the
            // rest, which bounds the work for long takes. Levels have to come in time order, as
            // one further left is skipped too.
            if (xp - previous < 1.0f || xp < x0 + 2.0f || xp > x0 + 2.0f + juce::jmax (w - 4.0f, 0.0f))
                continue;
            const auto gap = xp - previous;
            // xp is the bar's right edge. A gap under 6 pixels is filled back to the previous bar,
            // giving a solid shape; wider gaps leave separate 1.5 pixel ticks.
            const auto bw = gap < 6.0f ? gap : 1.5f;
            // The square root lifts quiet levels: 0.25 fills half the band. Clamping at 0 first
            // keeps a negative level from giving NaN.
            const auto bh = juce::jmax (2.0f * A * std::sqrt (juce::jmax (0.0f, level)), 1.0f);
            g.fillRect (juce::Rectangle<float> (xp - bw, yc - bh / 2.0f, bw, bh));
            previous = xp;
        }

        // The height test matches the one that lowers the level band above; change them together,
        // or the label and the bars will overlap.
        if (w > 60.0f && ht > 30.0f)
        {
            g.setColour (juce::Colour (0xffe6e6ea));
            g.setFont (itemLabelFont());
            g.drawText (scene.isRecording() ? juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x8f Recording"))
                                            : juce::String ("Saving..."),
                        juce::Rectangle<float> (std::round (x0 + 6.0f), std::round (y + 2.0f), juce::jmax (w - 12.0f, 0.0f), 12.0f)
                            .toNearestInt(),
                        juce::Justification::centredLeft, true);
        }
    }
}
} // namespace tracks
