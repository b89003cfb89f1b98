// The layers of the Tracks panel, in the order they are painted: what goes
// into the panel's kept picture (paintContent: the header, the ruler with grid,
// loop and tempo changes, the lane headers, the "Route to Mixer" switch, the
// items of every lane, the markers), then over it the loop-wrap flash and the
// playhead. The picture itself, its key and its copies are
// TracksPanelDrawing.cpp's. Message thread (inside paint).

#include "ui/timeline/TracksPanel.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"
#include "ui/kit/TimelineGrid.h"
#include "ui/kit/TranslucentFill.h"

#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour accent { 0xffe8b84a };
const juce::Colour dimText { 0xff6e6e7c };
const juce::Colour regionDefault { 0xff6f8fa8 };

float perceivedBrightness (juce::Colour c)
{
    return c.getPerceivedBrightness();
}

/** A shadow under a small path, within the shadow's own reach: the shadow
    is a mask the renderer lays over its clip, and under a scale (an
    interface scale of 2) it masks the whole clip, however small the path. */
void drawShadow (juce::Graphics& g, const juce::DropShadow& shadow, const juce::Path& path)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion ((path.getBounds().getSmallestIntegerContainer() + shadow.offset).expanded (shadow.radius + 2));
    shadow.drawForPath (g, path);
}
} // namespace

//==============================================================================
void TracksPanel::paintContent (juce::Graphics& g, const tracks::ItemPictures::DirectTarget* direct)
{
    // Into the picture's own pixels the lanes' area and the ruler band over
    // them get their rows copied or filled (see copyLanesRows), and the
    // layers that made those rows leave them out.
    const bool rows = direct != nullptr && copyLanesRows (*direct);
    const auto lanesArea = getLanesArea();
    {
        juce::Graphics::ScopedSaveState state (g);
        if (rows)
            g.excludeClipRegion (lanesArea.withTop (tracks::rulerTop));
        Panel::paint (g);
        // The ruler band's background, under the grid, its labels and the loop range.
        Theme::fillPanel (g, { 0.0f, (float) tracks::rulerTop, (float) getWidth(), (float) (tracks::lanesTop - tracks::rulerTop) });
    }
    {
        juce::Graphics::ScopedSaveState state (g);
        if (rows)
            g.excludeClipRegion (lanesArea);
        paintRuler (g);
    }

    const int lanes = getNumLanes();
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (getLanesArea().getX(), tracks::rulerTop, juce::jmax (0, getWidth() - getLanesArea().getX()),
                            tracks::lanesTop - tracks::rulerTop);
        paintTempoChanges (g);
    }

    // The lane headers below the ruler.
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (0, tracks::lanesTop, getWidth(), juce::jmax (0, getHeight() - tracks::lanesTop));
        for (int i = 0; i < lanes; ++i)
        {
            const int top = getLaneTop (i);
            if (top + getLaneHeight (i) < tracks::lanesTop)
                continue;
            if (top > getHeight())
                break;
            // A header draws its cell and the lane's bottom line across the
            // panel; a paint of the lanes' columns only needs the line.
            if (g.clipRegionIntersects ({ 0, top, getLanesArea().getX(), getLaneHeight (i) }))
                paintLaneHeader (g, i);
            else if (g.clipRegionIntersects ({ 0, top + getLaneHeight (i) - 1, getWidth(), 1 }))
                paintLaneLine (g, i);
        }
        const auto add = getAddLaneButtonBounds().toFloat();
        g.setColour (accent);
        g.fillRect (juce::Rectangle<float> (12.0f, 1.6f).withCentre (add.getCentre()));
        g.fillRect (juce::Rectangle<float> (1.6f, 12.0f).withCentre (add.getCentre()));
    }

    if (g.clipRegionIntersects ({ 0, tracks::markerStripTop, view.headerWidth, tracks::lanesTop - tracks::markerStripTop }))
        paintRouteSwitch (g);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (getLanesArea());
        paintItems (g, g.getClipBounds().expanded (4).toFloat());
    }

    drawMarkers (g, { 0.0f, (float) tracks::markerStripTop, (float) getWidth(), 18.0f }, getLanesArea());
}

void TracksPanel::paintRuler (juce::Graphics& g)
{
    paintRulerLayers (g, true);
}

void TracksPanel::paintRulerLayers (juce::Graphics& g, bool withMarks)
{
    const auto lanesArea = getLanesArea();
    const double bpb = getBeatsPerBar();
    TimelineGrid::BeatView beats;
    beats.firstBeat = juce::jmax (view.scrollBeats, 0.0);
    beats.lastBeat = xToBeat (lanesArea.getRight());
    beats.pixelsPerBeat = view.pixelsPerBeat;
    beats.originX = (float) beatToX (beats.firstBeat);

    const double lineStep = getGridStep (8.0);
    const double period = juce::jmax (4.0 * lineStep / bpb, 4.0);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (lanesArea.getX(), juce::jmin (tracks::rulerTop, getHeight()), lanesArea.getWidth(),
                        juce::jmax (0, getHeight() - tracks::rulerTop));
    TimelineGrid::paintBarGrid (g, lanesArea, beats, bpb, lineStep, period);

    const juce::Rectangle<int> band (lanesArea.getX(), tracks::rulerTop, lanesArea.getWidth(), tracks::lanesTop - tracks::rulerTop);
    if (withMarks)
    {
        const double labelStep = getRulerLabelStep();
        g.setFont (Theme::font (11.0f));
        TimelineGrid::paintRulerMarks (g, band, beats, bpb, labelStep, [&] (juce::Graphics& gg, double beat, double barIndex)
        {
            const auto x = (float) juce::roundToInt (beatToX (beat));
            const int bar = (int) std::floor (barIndex);
            gg.setColour (bar % 4 == 0 ? Theme::textDim : dimText);
            gg.drawText (juce::String (bar + 1), juce::Rectangle<int> (juce::roundToInt (x + 4.0f), band.getY(), 120, 25),
                         juce::Justification::centredLeft, true);
            gg.setColour (dimText.withAlpha (0.6f));
            gg.fillRect (juce::Rectangle<float> (x, (float) band.getBottom() - 8.0f, 1.0f, 8.0f));
        });
    }

    // The loop range, in the arrangement's play mode only.
    const auto& playback = session.getPlayback();
    if (playback.loopEnabled && playback.playMode == PlayMode::arrangement)
    {
        const auto range = session.getTransport().getLoopRangeSeconds();
        const double x1 = beatToX (session.getTempo().timeToBeats (range.getStart()));
        const double x2 = beatToX (session.getTempo().timeToBeats (range.getEnd()));
        const bool user = playback.loopRangeSet;
        const float barHeight = user ? 5.0f : 3.0f;
        g.setColour (accent.withAlpha (user ? 0.75f : 0.25f));
        g.fillRect (juce::Rectangle<float> ((float) x1, (float) band.getBottom() - 1.0f - barHeight, (float) (x2 - x1), barHeight));
        if (user)
        {
            g.setColour (accent.withAlpha (0.05f));
            g.fillRect (juce::Rectangle<float> ((float) x1, (float) lanesArea.getY(), (float) (x2 - x1), (float) lanesArea.getHeight()));
        }
    }
}

void TracksPanel::paintTempoChanges (juce::Graphics& g)
{
    g.setFont (Theme::monoFont (9.0f));
    for (const auto& [beat, bpm] : session.getTempoChanges())
    {
        const float x = (float) beatToX (beat);
        const float y = (float) tracks::rulerTop + 2.0f;
        g.setColour (accent);
        g.fillRect (juce::Rectangle<float> (x, y, 1.5f, 22.0f));
        g.setColour (Theme::accentDark);
        g.fillRoundedRectangle ({ x + 1.5f, y, 28.5f, 11.0f }, 2.0f);
        const bool whole = std::abs (bpm - std::round (bpm)) < 0.05;
        g.setColour (accent);
        g.drawText (whole ? juce::String (juce::roundToInt (bpm)) : juce::String (bpm, 1), juce::Rectangle<float> (x + 3.0f, y, 27.0f, 11.0f),
                    juce::Justification::centredLeft, true);
    }
}

void TracksPanel::paintRouteSwitch (juce::Graphics& g)
{
    const bool on = session.getModel().routeToMixer;
    const juce::Rectangle<int> r (10, 57, juce::jmax (0, view.headerWidth - 20), 20);
    g.setFont (Theme::font (11.0f));
    g.setColour (on ? accent : Theme::textDim);
    g.drawText ("Route to Mixer", r, juce::Justification::centredLeft, true);

    const float sx = r.getWidth() < 28 ? (float) r.getCentreX() - 14.0f : (float) (r.getRight() - 28);
    const juce::Rectangle<float> sw (sx, 59.0f, 28.0f, 16.0f);
    if (on)
        Theme::fillColouredButton (g, sw, 8.0f, false, true, accent);
    else
        Theme::fillGlossy (g, sw, 8.0f, juce::Colour (0xff060607));
    const float cx = on ? sw.getRight() - 8.0f : sw.getX() + 8.0f;
    const juce::Rectangle<float> knob (cx - 6.0f, sw.getY() + 2.0f, 12.0f, 12.0f);
    juce::Path knobPath;
    knobPath.addEllipse (knob);
    drawShadow (g, juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 3, { 0, 1 }), knobPath);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3833), 0.0f, knob.getY(), juce::Colour (0xff0e0e0f), 0.0f, knob.getBottom(), false));
    g.fillPath (knobPath);
    g.setColour (juce::Colours::black);
    g.strokePath (knobPath, juce::PathStrokeType (1.0f));
}

//==============================================================================
void TracksPanel::paintItems (juce::Graphics& g, juce::Rectangle<float> visible)
{
    const auto& model = session.getModel();
    const int lanes = getNumLanes();
    // The fades and copy counts follow the records the kept picture's key
    // names: worked out again only when that changed.
    if (! keepBackBuffer || ! sceneRefreshed || sceneKey != backBufferRecordsKey)
    {
        scene.refreshForPaint();
        sceneKey = backBufferRecordsKey;
        sceneRefreshed = keepBackBuffer;
    }
    blockPainter.beginPaint();

    // An item is drawn only when it has a size and meets the clip, widened
    // by 24 px to the sides so that its glow and pop stay whole.
    auto culled = [&] (juce::Rectangle<float> r)
    {
        return r.getWidth() <= 0.0f || r.getHeight() <= 0.0f || r.getRight() < visible.getX() - 24.0f
            || r.getX() > visible.getRight() + 24.0f || r.getBottom() < visible.getY() || r.getY() > visible.getBottom()
            || ! g.clipRegionIntersects (r.expanded (24.0f, 4.0f).getSmallestIntegerContainer());
    };

    // Lanes out of view are passed over before their items' rectangles are asked for.
    const auto shown = visibleLanes();

    // 1. MIDI blocks with their animations, then the overlap badges.
    for (int i = 0; i < (int) model.placements.size(); ++i)
    {
        const auto& p = model.placements[(size_t) i];
        if (p.lane < 0 || p.lane >= lanes || ! shown[(size_t) p.lane])
            continue;
        const auto r = getMidiBlockBounds (p);
        if (culled (r))
            continue;
        float glow = 0.0f, fill = 0.0f;
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (getItemAnimation (false, i, r, glow, fill));
        blockPainter.drawBlock (g, scene, p, i);
        drawItemGlow (g, r, glow, fill);
    }
    blockPainter.drawOverlapBadges (g, scene);

    // 2. Audio items, each inside its own animation's transform.
    for (int i = 0; i < (int) model.audioItems.size(); ++i)
    {
        const auto& item = model.audioItems[(size_t) i];
        if (item.lane < 0 || item.lane >= lanes || ! shown[(size_t) item.lane])
            continue;
        const auto r = getAudioItemBounds (item);
        if (culled (r))
            continue;
        float glow = 0.0f, fill = 0.0f;
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (getItemAnimation (true, i, r, glow, fill));
        itemPainter->drawAudioItem (g, scene, item, i); // with its envelopes
        drawItemGlow (g, r, glow, fill);
    }

    // 3. Growing takes, crossfades and the cut lines of slices.
    itemPainter->drawLiveTakes (g, scene);
    itemPainter->drawCrossfades (g, scene);
    drawPositionFlashes (g);

    // 4. Automation clips.
    for (int i = 0; i < (int) model.automationClips.size(); ++i)
        if (const auto& c = model.automationClips[(size_t) i]; c.lane >= 0 && c.lane < lanes)
            clipPainter.drawAutomationClip (g, scene, c, i);

    // 5. The outline of every selected block.
    g.setColour (accent);
    for (int b : selectedBlocks)
    {
        if (b < 0 || b >= (int) model.placements.size() || model.placements[(size_t) b].lane >= lanes)
            continue;
        auto r = getMidiBlockBounds (model.placements[(size_t) b]);
        r = { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f) };
        g.drawRoundedRectangle (r, 6.0f, 1.5f);
    }
}

juce::AffineTransform TracksPanel::getItemAnimation (bool isAudio, int index, juce::Rectangle<float> rect,
                                                     float& glow, float& fill) const
{
    glow = 0.0f;
    fill = 0.0f;
    const auto& model = session.getModel();
    double start = 0.0;
    int lane = 0;
    if (isAudio)
    {
        if (index < 0 || index >= (int) model.audioItems.size())
            return {};
        start = model.audioItems[(size_t) index].start;
        lane = model.audioItems[(size_t) index].lane;
    }
    else
    {
        if (index < 0 || index >= (int) model.placements.size())
            return {};
        start = model.placements[(size_t) index].start;
        lane = model.placements[(size_t) index].lane;
    }

    const Flash* flash = nullptr;
    for (auto it = flashes.rbegin(); it != flashes.rend(); ++it)
        if (it->kind != 3 && it->isAudio == isAudio && it->lane == lane && std::abs (it->start - start) < 1.0e-6)
        {
            flash = &*it;
            break;
        }
    if (flash == nullptr)
        return {};

    // A short pop from 94 % to full size with a glow that fades out.
    const double h = flashProgress (flash->startMs, flashLifetimeMs (flash->kind));
    const float ease = 1.0f - (float) std::pow (1.0 - h, 3.0);
    const float scale = 0.94f + 0.06f * ease;
    glow = (float) (1.0 - h);
    fill = flash->kind == 2 ? glow * 0.35f : glow * 0.2f;
    return juce::AffineTransform::scale (scale, scale, rect.getCentreX(), rect.getCentreY());
}

void TracksPanel::drawItemGlow (juce::Graphics& g, juce::Rectangle<float> rect, float glow, float fill) const
{
    if (glow <= 0.0f && fill <= 0.0f)
        return;
    g.setColour (Theme::accentLight.withAlpha (juce::jlimit (0.0f, 1.0f, fill)));
    g.fillRoundedRectangle (rect, 5.0f);
    g.setColour (Theme::accentLight.withAlpha (juce::jlimit (0.0f, 1.0f, glow)));
    g.drawRoundedRectangle (rect.expanded (1.0f), 6.0f, 1.5f);
}

void TracksPanel::drawPositionFlashes (juce::Graphics& g)
{
    // The cut line a slice leaves: the cut item's rectangle in `extra`.
    for (const auto& f : flashes)
    {
        if (f.kind != 3 || f.extra.isEmpty())
            continue;
        const float a = 1.0f - (float) flashProgress (f.startMs, flashLifetimeMs (f.kind));
        g.setColour (Theme::accentLight.withAlpha (a));
        g.fillRect (juce::Rectangle<float> (f.extra.getX() - 0.75f, f.extra.getY(), 1.5f, f.extra.getHeight()));
    }
}

//==============================================================================
void TracksPanel::drawMarkers (juce::Graphics& g, juce::Rectangle<float> strip, juce::Rectangle<int> lanes)
{
    const auto& model = session.getModel();
    const auto& tempo = session.getTempo();

    // The strip's well, its last row a black edge against the ruler.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff100f0e), strip.getY(), juce::Colour (0xff09090a), strip.getBottom()));
    g.fillRect (strip);
    g.setColour (juce::Colours::black);
    g.fillRect (strip.withTop (strip.getBottom() - 1.0f));

    // Its label and the sign that a click there adds a marker, over the header column.
    {
        const auto left = strip.getX();
        const auto labelWidth = view.headerWidth < 25 ? 0.0f : (float) view.headerWidth - 24.0f;
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (9.5f).withExtraKerningFactor (0.1f));
        g.drawText ("MARKERS", juce::Rectangle<float> (left + 12.0f, strip.getY(), labelWidth, strip.getHeight()),
                    juce::Justification::centredLeft, true);

        const auto X = left + (float) view.headerWidth - 24.0f, Y = strip.getY() + strip.getHeight() / 2.0f - 6.0f;
        g.setColour (Theme::accent.withAlpha (0.8f));
        g.fillRect (juce::Rectangle<float> (X + 1.0f, Y + 5.25f, 10.0f, 1.5f));
        g.fillRect (juce::Rectangle<float> (X + 5.25f, Y + 1.0f, 1.5f, 10.0f));
    }

    // Markers and regions stay in the lanes' columns: scrolled past the
    // view's left edge they never reach over the lane headers.
    juce::Graphics::ScopedSaveState state (g);
    auto area = lanes.isEmpty() ? strip : strip.getUnion (lanes.toFloat());
    area.setLeft (juce::jmax (area.getX(), (float) (lanes.isEmpty() ? view.headerWidth : lanes.getX())));
    g.reduceClipRegion (area.toNearestInt());
    g.setFont (Theme::font (10.5f, true));
    const float laneLeft = (float) lanes.getX();

    for (const auto& m : model.markers)
    {
        if (! m.isRegion())
            continue;
        const auto colour = m.colour.isTransparent() ? regionDefault : m.colour;
        const float x0 = (float) beatToX (tempo.timeToBeats (m.start));
        const float x1 = (float) beatToX (tempo.timeToBeats (m.end));
        if (x1 < laneLeft || x0 > strip.getRight())
            continue;
        // Its tint and edges in the lanes and its bar in the strip touch
        // rows apart: a paint of a few strips (a scroll's) leaves out the
        // part it misses.
        const bool inLanes = g.clipRegionIntersects (juce::Rectangle<float> (x0 - 2.0f, (float) lanes.getY(), x1 - x0 + 4.0f, (float) lanes.getHeight())
                                                         .getSmallestIntegerContainer());
        const bool inStrip = g.clipRegionIntersects (juce::Rectangle<float> (x0 - 2.0f, strip.getY(), x1 - x0 + 4.0f, strip.getHeight())
                                                         .getSmallestIntegerContainer());
        if (inLanes)
        {
            // The tint covers the lanes' whole height: blended four pixels at a time.
            TranslucentFill::fillRect (g, juce::Rectangle<float> (x0, (float) lanes.getY(), x1 - x0, (float) lanes.getHeight()),
                                       colour.withAlpha (0.05f));
            g.setColour (colour.withAlpha (0.25f));
            g.fillRect (juce::Rectangle<float> (x0, (float) lanes.getY(), 1.0f, (float) lanes.getHeight()));
            g.fillRect (juce::Rectangle<float> (x1 - 1.0f, (float) lanes.getY(), 1.0f, (float) lanes.getHeight()));
        }
        if (inStrip)
        {
            const juce::Rectangle<float> bar (x0, strip.getY() + 3.0f, x1 - x0, strip.getHeight() - 6.0f);
            g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.55f), 0.0f, bar.getY(),
                                                     colour.darker (0.5f).withAlpha (0.55f), 0.0f, bar.getBottom(), false));
            g.fillRoundedRectangle (bar, 3.0f);
            g.setColour (colour.brighter (0.3f));
            g.fillRect (juce::Rectangle<float> (x0, strip.getY() + 2.0f, 1.5f, strip.getHeight() - 4.0f));
            g.fillRect (juce::Rectangle<float> (x1 - 1.5f, strip.getY() + 2.0f, 1.5f, strip.getHeight() - 4.0f));
            const float nameX = juce::jmax (laneLeft + 4.0f, x0 + 6.0f);
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.drawText (m.name, juce::Rectangle<float> (nameX, bar.getY(), juce::jmax (0.0f, x1 - 6.0f - nameX), bar.getHeight()),
                        juce::Justification::centredLeft, true);
        }
    }

    for (const auto& m : model.markers)
    {
        if (m.isRegion())
            continue;
        const auto colour = m.colour.isTransparent() ? accent : m.colour;
        const float x = (float) beatToX (tempo.timeToBeats (m.start));
        if (x < laneLeft - 200.0f || x > strip.getRight())
            continue;
        // Its line in the lanes, its flag with the flag's shadow about the
        // strip: each left out where the paint does not reach.
        g.setColour (colour.withAlpha (0.35f));
        const juce::Rectangle<float> line (x, (float) lanes.getY(), 1.0f, (float) lanes.getHeight());
        if (g.clipRegionIntersects (line.getSmallestIntegerContainer()))
            g.fillRect (line);

        const float w = (float) g.getCurrentFont().getStringWidthFloat (m.name) + 12.0f;
        if (! g.clipRegionIntersects (juce::Rectangle<float> (x - 6.0f, strip.getY() - 4.0f, w + 12.0f, strip.getHeight() + 10.0f).getSmallestIntegerContainer()))
            continue;

        const juce::Rectangle<float> flag (x, strip.getY() + 2.0f, w, strip.getHeight() - 4.0f);
        juce::Path path;
        path.addRoundedRectangle (flag.getX(), flag.getY(), flag.getWidth(), flag.getHeight(), 3.0f, 3.0f,
                                  false, true, false, true);
        drawShadow (g, juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 3, { 0, 1 }), path);
        g.setGradientFill (juce::ColourGradient (colour.interpolatedWith (juce::Colours::white, 0.2f), 0.0f, flag.getY(),
                                                 colour.darker (0.45f), 0.0f, flag.getBottom(), false));
        g.fillPath (path);
        g.setColour (colour.darker (1.2f));
        g.strokePath (path, juce::PathStrokeType (1.0f));
        g.setColour (perceivedBrightness (colour) > 0.55f ? juce::Colour (0xff15110a) : juce::Colours::white);
        g.drawText (m.name, juce::Rectangle<float> (x + 6.0f, flag.getY(), w - 6.0f, flag.getHeight()),
                    juce::Justification::centredLeft, false);
    }
}

void TracksPanel::paintLoopFlash (juce::Graphics& g)
{
    if (! Anim::motionAllowed())
        return;
    const double age = Anim::nowMs() - loopFlashTime;
    if (age < 0.0 || age >= 380.0)
        return;
    const float a = 1.0f - (float) (age / 380.0);
    const float x1 = (float) beatToX (loopFlashStart), x2 = (float) beatToX (loopFlashEnd);
    const auto lanes = getLanesArea().toFloat();
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (getLanesArea().withTop (tracks::rulerTop));
    g.setColour (accent.withAlpha (0.12f * a));
    g.fillRect (juce::Rectangle<float> (x1, lanes.getY(), x2 - x1, lanes.getHeight()));
    // The sweep: a light line running from the loop's start across it.
    const float sweep = x1 + (x2 - x1) * (float) (age / 380.0);
    g.setColour (Theme::accentLight.withAlpha (a));
    g.fillRect (juce::Rectangle<float> (sweep, (float) tracks::rulerTop, 1.5f, lanes.getBottom() - (float) tracks::rulerTop));
}

void TracksPanel::paintPlayhead (juce::Graphics& g)
{
    const auto t = getTransportState();
    const float x = (float) beatToX (t.playheadBeats);
    const auto lanes = getLanesArea();
    if (x < (float) lanes.getX())
        return;
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (lanes.getX(), 0, getWidth() - lanes.getX(), getHeight());
    Theme::drawPlayhead (g, x, (float) tracks::markerStripTop, (float) getHeight(), t.recording ? Theme::red : accent,
                         t.playing || t.recording, t.playheadBeats, 2.0f);
}
