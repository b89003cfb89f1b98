/*
 * Keeps a list of expanding sound rings and paints a perspective picture of the room from the
 * processor's live values. advance() turns new onsets and steady input into rings, retires old
 * ones, eases flash and wetSmoothed and asks for a repaint; paint() reads that state without
 * changing it. project() fits the room to the view and places the source and listener, and
 * Projection::at() then maps room coordinates to pixels for rings, reflection paths and figures.
 * Painting runs from back to front, so a layer's position in paint() decides what covers it. The
 * ring speed 0.75 and the fade exponent -1.4 stand in both advance() and paint() and have to
 * change together.
 */
#include "plugins/halvex/editor/RoomView.h"

#include "plugins/halvex/editor/HxLookAndFeel.h"
#include "plugins/halvex/editor/RoomSurfaces.h"
#include "plugins/common/KitFont.h"

#include <cmath>

namespace halvex
{
namespace
{
const juce::StringArray typeNames { "Room", "Hall", "Plate", "Chamber", "Outdoor" };

juce::String metres (double m) { return juce::String (m, m < 10.0 ? 1 : 0); }
} // namespace

// Starting from the processor's current onset count keeps onsets from before the view existed from
// being drawn as a burst of rings.
RoomView::RoomView (HalvexProcessor& p) : processor (p), seenOnsets (p.onsetCount.load())
{
    // A step can push six rings before the list is trimmed to maxRings, so this capacity spares
    // the animation a reallocation.
    rings.reserve (maxRings + 6);
    setInterceptsMouseClicks (false, false);
}

// While frozen, the huge value makes the fade exponent practically zero, so rings end by their
// spread and not by fading.
float RoomView::ringTime() const
{
    auto& tree = processor.getTree();
    return tree.getRawParameterValue ("freeze")->load() > 0.5f ? 1000000.0f : tree.getRawParameterValue ("decay")->load();
}

// The order matters: new rings are added before ageing, so they already carry dt when painted, and
// trimming comes after both. Appending at the back keeps the list sorted from oldest to newest.
void RoomView::advance (float dt)
{
    int added = 0;
    const int count = processor.onsetCount.load();
    // seenOnsets moves on even when no ring is added, so one call always catches up. With ten
    // onsets waiting, the first six become rings and the other four are passed over.
    while (seenOnsets != count)
    {
        // Onsets more than a ring's worth behind are skipped, not drawn late.
        if (count - seenOnsets <= 64 && added < 6)
        {
            // The levels sit in a circular buffer of 64 slots, so onset 70 is read from slot 6.
            // That is also why an onset more than 64 behind is unusable: its slot has been written
            // over.
            const auto strength = processor.onsetLevels[(size_t) (seenOnsets & 63)].load();
            rings.push_back ({ 0.0f, strength });
            flash = juce::jmax (flash, strength);
            ++added;
        }
        ++seenOnsets;
    }
    if (added > 0)
        sinceLastRing = 0.0f;

    sinceLastRing += dt;
    const auto input = processor.inputLevel.load();
    // Sustained sound without onsets still gets a ring about four times a second, weaker than an
    // onset's and without a flash: input 0.5 gives strength 0.275. An onset restarts the wait, so
    // the two kinds don't pile up.
    if (input > 0.25f && sinceLastRing > 0.24f)
    {
        rings.push_back ({ 0.0f, 0.55f * input });
        sinceLastRing = 0.0f;
    }

    const auto t = ringTime();
    for (auto& r : rings)
        r.age += dt;
    // A ring goes once its spread passes 2.6, at about 3.5 s, or once it has faded below 0.012.
    // With a decay of 2 s, a ring of strength 1 fades out first, at about 2.7 s.
    rings.erase (std::remove_if (rings.begin(), rings.end(),
                                 [t] (const Ring& r) {
                                     return r.age * 0.75f > 2.6f || std::pow (10.0f, -1.4f * r.age / t) * r.strength < 0.012f;
                                 }),
                 rings.end());
    // The oldest rings are at the front, so the cut there keeps the newest forty.
    if (rings.size() > maxRings)
        rings.erase (rings.begin(), rings.begin() + (std::ptrdiff_t) (rings.size() - maxRings));

    // The exponentials make both easings depend on elapsed time and not on the timer's rate. With
    // dt 0.03, wetSmoothed covers about 22 % of the way to its target; bypass makes that target
    // zero, so the glow dims gradually.
    flash *= std::exp (-dt / 0.16f);
    const auto bypassed = processor.getTree().getRawParameterValue ("bypass")->load() > 0.5f;
    const auto target = bypassed ? 0.0f : processor.wetLevel.load();
    wetSmoothed += (1.0f - std::exp (-dt / 0.12f)) * (target - wetSmoothed);
    repaint();
}

juce::String RoomView::caption() const
{
    const auto s = processor.readSettings();
    // The separators are UTF-8 bytes and need the CharPointer_UTF8 wrapper, since juce::String
    // expects plain ASCII from a bare char literal.
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 ")), times (juce::CharPointer_UTF8 (" \xc3\x97 "));
    auto text = typeNames[juce::jlimit (0, 4, s.mode)];
    if (s.mode != modePlate)
    {
        const auto room = roomAcoustics (s);
        text << dot << metres (room.width) << times << metres (room.length) << times << metres (room.height) << " m" << dot
             << kMaterials[(size_t) juce::jlimit (0, materialCount - 1, s.walls)].name;
    }
    text << dot << "decay " << juce::String (s.decay, s.decay < 10.0f ? 2 : 1) << " s";
    return text;
}

// Perspective by scaling about the vanishing point (vx, vy). Depth 0 gives m = 1 and leaves the
// front plane in place; a greater depth pulls the point towards the vanishing point, down to 1 /
// (kd + 1) of its distance at the far wall.
juce::Point<float> RoomView::Projection::at (float u, float v, float z) const noexcept
{
    const auto m = 1.0f / (kd * z + 1.0f);
    return { (u * fw / 2.0f + cx - vx) * m + vx, (by - v * fh - vy) * m + vy };
}

RoomView::Projection RoomView::project() const
{
    const auto s = processor.readSettings();
    const bool plate = s.mode == modePlate;
    const auto room = roomAcoustics (s);
    const auto W = (float) room.width, L = (float) room.length, H = (float) room.height;
    const auto cw = (float) getWidth(), ch = (float) getHeight();
    Projection p {};
    // Width over height of the front opening. The limits keep very flat or very tall rooms
    // drawable, at the price of true proportions.
    const auto d = plate ? 2.6f : juce::jlimit (1.15f, 3.6f, W / juce::jmax (H, 0.01f));
    // The largest opening of that shape that fits the margins. A 400 x 200 view with d = 2 is
    // limited by its height: min (188, 170) * 2 gives fw 340 and fh 170.
    p.fw = juce::jmin (juce::jmin ((cw - 24.0f) / d, ch - 30.0f) * d, cw - 24.0f);
    p.fh = p.fw / d;
    p.cx = p.vx = cw / 2.0f;
    p.by = ch - 14.0f;
    p.vy = p.by - 0.42f * p.fh;
    const auto f = plate ? 0.6f : L / juce::jmax (W, 0.01f);
    // g is the far wall's scale against the front, smaller for longer rooms: a square plan gives
    // 0.9 / 1.65 = 0.55, twice as long as wide 0.39. The lower limit keeps g above zero for the
    // division that follows.
    const auto g = juce::jlimit (0.14f, 0.7f, 0.9f / (0.65f * f + 1.0f));
    p.kd = 1.0f / g - 1.0f;
    p.sizeFraction = s.size / 100.0f;
    p.sheetHalfWidth = p.sizeFraction * 0.3f + 0.32f;
    // Width over length, used by paint() to turn a ring's sideways spread into depth, so a long
    // room's ring covers a smaller share of its length.
    p.q = juce::jlimit (0.3f, 3.0f, W / juce::jmax (L, 0.5f));
    p.sourceX = juce::jlimit (-0.92f, 0.92f, s.srcX * 2.0f - 1.0f);
    p.sourceDepth = juce::jlimit (0.03f, 0.97f, s.srcY);
    p.listenerX = juce::jlimit (-0.92f, 0.92f, s.lisX * 2.0f - 1.0f);
    p.listenerDepth = juce::jlimit (0.03f, 0.97f, s.lisY);
    // A listener in front of the source would hide it, so the drawn listener is moved 0.22 to the
    // side it already leans to, or right when level. Source 0.1 and listener 0.05 give -0.12. The
    // setting itself is left alone.
    if (! plate && std::abs (p.sourceX - p.listenerX) < 0.22f && p.sourceDepth > p.listenerDepth)
        p.listenerX = juce::jlimit (-0.92f, 0.92f, p.sourceX + (p.listenerX < p.sourceX ? -0.22f : 0.22f));
    // A plate ignores the source setting: its source stays on the sheet at depth 0.55, the same
    // plane and centre that paint() uses for the plate's rings.
    const auto sourceZ = plate ? 0.55f : p.sourceDepth;
    p.sourceScale = 1.0f / (p.kd * sourceZ + 1.0f);
    p.sourcePoint = plate ? p.at (0.0f, 0.54f, 0.55f) : p.at (p.sourceX, 0.22f, p.sourceDepth);
    p.listenerScale = 1.0f / (p.kd * p.listenerDepth + 1.0f);
    p.listenerPoint = p.at (p.listenerX, 0.3f, p.listenerDepth);
    return p;
}

void RoomView::paint (juce::Graphics& g)
{
    juce::Path clip;
    clip.addRoundedRectangle (getLocalBounds().toFloat(), 7.0f);
    g.setColour (juce::Colour (0xff0f0f12));
    g.fillPath (clip);
    // The clip stays in force for the rest of paint(), which keeps the room and its rings inside
    // the rounded corners.
    g.reduceClipRegion (clip);

    const auto s = processor.readSettings();
    const bool plate = s.mode == modePlate;
    const bool bypassed = processor.getTree().getRawParameterValue ("bypass")->load() > 0.5f;
    const auto highlight = bypassed ? colours::dim : colours::accent;
    const auto p = project();

    // The room body: sky, floor, walls and ceiling with their materials, and the type's details.
    const auto room = roomAcoustics (s);
    drawRoomBody (g, p, s, (float) room.width, (float) room.length, (float) room.height, getLocalBounds().toFloat(), highlight);
    // Open surfaces are recognised by the material's name, so renaming that entry in kMaterials
    // would bring their reflection paths back.
    const auto openWalls = juce::String (kMaterials[(size_t) juce::jlimit (0, materialCount - 1, s.walls)].name) == "Open air";
    const auto openCeiling = juce::String (kMaterials[(size_t) juce::jlimit (0, materialCount - 1, s.ceiling)].name) == "Open air";

    // The source's glow grows with the mix, the wet level and the decay.
    const auto u = juce::jlimit (0.0f, 0.75f, (processor.getTree().getRawParameterValue ("mix")->load() / 100.0f * 0.5f + 0.35f) * wetSmoothed + 0.06f);
    const auto glow = (juce::jmin (s.decay / 6.0f, 1.0f) * 0.65f + 0.45f) * 0.45f * p.fw;
    // A view smaller than the margins gives fw zero or below, and then no gradient is built.
    if (glow > 0.0f)
    {
        juce::ColourGradient gradient (highlight.withAlpha (0.55f * u), p.sourcePoint, highlight.withAlpha (0.0f),
                                       p.sourcePoint.translated (glow, 0.0f), true);
        gradient.addColour (0.45, highlight.withAlpha (0.16f * u));
        g.setGradientFill (gradient);
        g.fillEllipse (juce::Rectangle<float> (2.0f * glow, 2.0f * glow).withCentre (p.sourcePoint));
    }

    const auto t = ringTime();
    for (const auto& ring : rings)
    {
        const auto spread = ring.age * 0.75f * (plate ? 0.4f : 1.0f) + 0.06f;
        // The last factor fades a new ring in over 30 ms. The 0.9 puts advance()'s limit of 0.012
        // at 0.0108 here, just above the skip below, so at a steady decay rings are retired before
        // they reach it.
        const auto amplitude = std::pow (10.0f, -1.4f * ring.age / t) * 0.9f * ring.strength * juce::jmin (ring.age / 0.03f, 1.0f);
        if (amplitude < 0.01f)
            continue;
        juce::Path path;
        for (int i = 0; i <= 56; ++i)
        {
            const auto theta = (float) i / 56.0f * juce::MathConstants<float>::twoPi;
            // Limiting the points flattens a ring against the walls or the sheet's edges instead
            // of letting it leave the room. Plate rings stand upright on the sheet; the others lie
            // on the floor at height 0.
            const auto pt = plate ? p.at (juce::jlimit (-p.sheetHalfWidth, p.sheetHalfWidth, std::cos (theta) * spread),
                                          juce::jlimit (0.22f, 0.86f, 1.4f * spread * std::sin (theta) + 0.54f), 0.55f)
                                  : p.at (juce::jlimit (-1.0f, 1.0f, std::cos (theta) * spread + p.sourceX), 0.0f,
                                          juce::jlimit (0.0f, 1.0f, spread * 0.85f * p.q * std::sin (theta) + p.sourceDepth));
            if (i == 0)
                path.startNewSubPath (pt);
            else
                path.lineTo (pt);
        }
        path.closeSubPath();
        g.setColour (highlight.withAlpha (juce::jmin (amplitude, 0.9f)));
        g.strokePath (path, juce::PathStrokeType (1.3f));
    }

    const auto S = p.sourcePoint, P = p.listenerPoint;
    if (plate)
    {
        g.setColour (colours::buttonFace);
        g.fillEllipse (S.x - 5.0f, S.y - 5.0f, 10.0f, 10.0f);
        g.setColour (highlight);
        g.drawEllipse (S.x - 5.0f, S.y - 5.0f, 10.0f, 10.0f, 1.4f);
    }
    else
    {
        const auto midX = (p.sourceX + p.listenerX) / 2.0f, midZ = (p.sourceDepth + p.listenerDepth) / 2.0f;
        const auto floorOpen = juce::String (kMaterials[(size_t) juce::jlimit (0, materialCount - 1, s.floor)].name) == "Open air";
        // Bounce points for both side walls, the ceiling, the floor and the far wall. They lie
        // midway between source and listener and are not true mirror reflections; open surfaces
        // return nothing and get no path.
        const std::pair<bool, juce::Point<float>> surfaces[] {
            { ! openWalls, p.at (-1, 0.45f, midZ) }, { ! openWalls, p.at (1, 0.45f, midZ) },
            { ! openCeiling, p.at (midX, 1, midZ) }, { ! floorOpen, p.at (midX, 0, midZ) }, { ! openWalls, p.at (midX, 0.45f, 1) },
        };
        // With early at 100 the paths have alpha 0.12 at rest and 0.4 at full flash.
        g.setColour (highlight.withAlpha (bypassed ? 0.0f : (0.7f * flash + 0.3f) * (s.early * 0.35f / 100.0f + 0.05f)));
        for (const auto& [shown, hit] : surfaces)
            if (shown)
            {
                juce::Path path;
                path.startNewSubPath (S);
                path.lineTo (hit);
                path.lineTo (P);
                g.strokePath (path, juce::PathStrokeType (1.2f));
            }
        juce::Path direct, dashed;
        direct.startNewSubPath (S);
        direct.lineTo (P);
        const float dashes[] { 3.0f, 3.0f };
        // createDashedStroke() yields the outlines of the dashes, which is why the result is
        // filled and not stroked.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, direct, dashes, 2);
        g.setColour (colours::secondary.withAlpha (0.8f));
        g.fillPath (dashed);

        // Half the width and height of the source's box, 14.4 and 22.4 pixels at the front plane
        // and smaller with depth.
        const auto n = 9.0f * 1.6f * p.sourceScale, m = 14.0f * 1.6f * p.sourceScale;
        g.setColour (colours::buttonFace);
        g.fillRect (S.x - n, S.y - m, 2.0f * n, 2.0f * m);
        g.setColour (highlight);
        g.drawRect (S.x - n, S.y - m, 2.0f * n, 2.0f * m, 1.4f);
        g.drawEllipse (S.x - 0.6f * n, S.y + 0.25f * m - 0.6f * n, 1.2f * n, 1.2f * n, 1.2f);
    }

    // The listener seen from behind: shoulders, head, and the sound arcs widening with the width.
    const auto b = 7.0f * 1.6f * p.listenerScale;
    const auto headY = P.y - 1.2f * b;
    juce::Path shoulders;
    shoulders.startNewSubPath (P.x - 1.7f * b, P.y + 1.6f * b);
    shoulders.quadraticTo (P.x, P.y - 0.6f * b, P.x + 1.7f * b, P.y + 1.6f * b);
    shoulders.closeSubPath();
    g.setColour (colours::viewFill);
    g.fillPath (shoulders);
    g.setColour (colours::text);
    g.strokePath (shoulders, juce::PathStrokeType (1.2f));
    g.fillEllipse (P.x - b, headY - b, 2.0f * b, 2.0f * b);
    g.setColour (highlight.withAlpha (juce::jmin (1.5f * wetSmoothed + 0.5f * flash, 1.0f) * 0.65f + 0.35f));
    for (int i = 1; i <= 3; ++i)
    {
        // Width 0 puts the three arcs at about 1.3, 1.7 and 2 head radii, width 150 at about 2, 3
        // and 4.
        const auto arc = (float) i * 0.55f * (processor.getTree().getRawParameterValue ("width")->load() / 150.0f * 1.2f + 0.6f) * b + b;
        for (const float side : { -1.0f, 1.0f })
        {
            juce::Path path;
            path.startNewSubPath (P.x + side * 0.7f * arc, headY - 0.7f * arc);
            path.quadraticTo (P.x + side * 1.05f * arc, headY, P.x + side * 0.7f * arc, headY + 0.7f * arc);
            g.strokePath (path, juce::PathStrokeType (1.3f));
        }
    }
    g.setColour (colours::secondary);
    g.setFont (tolva::getFont (9.0f));
    g.drawText ("pre-delay " + juce::String (juce::roundToInt (s.predelay)) + " ms",
                juce::Rectangle<float> (P.x - 60.0f, P.y + 1.6f * b + 4.0f, 120.0f, 12.0f), juce::Justification::centred, false);

    const auto text = caption();
    const auto font = tolva::getFont (10.0f);
    // The panel is measured from the text, so it grows with the caption; being painted last, it
    // stays readable over the room.
    const auto width = font.getStringWidthFloat (text) + 18.0f;
    g.setColour (colours::background.withAlpha (0.78f));
    g.fillRoundedRectangle (8.0f, 8.0f, width, 20.0f, 5.0f);
    g.setColour (colours::text);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (16.0f, 8.0f, width, 20.0f), juce::Justification::centredLeft, false);
}
} // namespace halvex
