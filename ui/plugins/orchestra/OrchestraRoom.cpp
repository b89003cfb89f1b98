/*
 * Draws a perspective stage of instrument figures and turns clicks on it into section changes and
 * note events into light. A fixed seat table and one projection, stagePoint, place the room,
 * figures and effects. resized has to run first: it sets the projection's numbers, drops the
 * cached pictures and lays out the figures that painting and hit testing then use. Each section is
 * painted from a cached picture per state, while the room, glows, ripples and labels are drawn
 * afresh. tick turns new note events into ripples and a flash, ages them and asks for a repaint,
 * so the animation moves only as fast as tick is called.
 */
#include "ui/plugins/orchestra/OrchestraEditor.h"

#include "ui/kit/Theme.h"

#include <algorithm>
#include <cmath>

using builtin::instruments::LoadState;

namespace
{
const juce::Colour accent { 0xffe8b84a }, lightAmber { 0xfff3cf78 }, gold { 0xffc9a24a }, mutedText { 0xff6e6e7c };
// Only the label loop uses this count. The section lists written out in paint and findSectionAt,
// the label anchors and the seat table also assume sections 0 to 4 and have to change along with
// it.
constexpr int numSections = 5;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
} // namespace

// Each row holds section, group, figure type, x (-1 to 1 across the stage), depth (0 front, 1 back
// wall), size and angle in radians. The first violin row is section 0, group 3, type 0, leaning
// left by 0.95. The group numbers matter to groupPlace, which matches them against instrument
// slots.
const std::vector<OrchestraEditor::Room::Seat>& OrchestraEditor::Room::seats()
{
    static const std::vector<Seat> table {
        { 4, 0, 16, -0.88f, 0.4f, 0.52f, 0.0f },
        { 0, 3, 0, -0.74f, 0.06f, 0.27f, -0.95f }, { 0, 3, 0, -0.52f, 0.04f, 0.27f, -0.85f },
        { 0, 3, 0, -0.66f, 0.24f, 0.27f, -0.92f }, { 0, 3, 0, -0.44f, 0.21f, 0.27f, -0.8f },
        { 0, 3, 0, -0.58f, 0.38f, 0.27f, -0.88f },
        { 0, 2, 1, -0.22f, 0.04f, 0.3f, -0.55f }, { 0, 2, 1, -0.02f, 0.05f, 0.3f, -0.45f }, { 0, 2, 1, -0.16f, 0.22f, 0.3f, -0.55f },
        { 0, 1, 2, 0.24f, 0.06f, 0.4f, 0.12f }, { 0, 1, 2, 0.46f, 0.1f, 0.4f, 0.16f }, { 0, 1, 2, 0.34f, 0.28f, 0.4f, 0.14f },
        { 0, 0, 3, 0.7f, 0.3f, 0.54f, 0.16f }, { 0, 0, 3, 0.86f, 0.44f, 0.54f, 0.2f },
        { 2, 3, 4, -0.3f, 0.5f, 0.28f, -0.22f },
        { 2, 2, 5, -0.06f, 0.48f, 0.22f, 0.25f }, { 2, 2, 5, 0.06f, 0.48f, 0.22f, 0.25f },
        { 2, 1, 6, -0.26f, 0.64f, 0.23f, 0.28f }, { 2, 1, 6, -0.12f, 0.64f, 0.23f, 0.28f },
        { 2, 0, 7, 0.06f, 0.64f, 0.36f, -0.18f }, { 2, 0, 7, 0.18f, 0.64f, 0.36f, -0.18f },
        { 1, 2, 8, -0.64f, 0.74f, 0.21f, 0.0f }, { 1, 2, 8, -0.48f, 0.74f, 0.21f, 0.0f }, { 1, 2, 8, -0.56f, 0.88f, 0.21f, 0.0f },
        { 1, 3, 9, 0.3f, 0.78f, 0.28f, -0.3f }, { 1, 3, 9, 0.46f, 0.78f, 0.28f, -0.3f },
        { 1, 1, 10, 0.58f, 0.92f, 0.4f, -0.5f }, { 1, 1, 10, 0.74f, 0.92f, 0.4f, -0.5f },
        { 1, 0, 11, 0.88f, 0.88f, 0.36f, 0.0f },
        { 3, 0, 12, -0.18f, 0.97f, 0.22f, 0.0f }, { 3, 0, 12, 0.02f, 0.98f, 0.25f, 0.0f }, { 3, 0, 12, 0.2f, 0.97f, 0.22f, 0.0f },
        { 3, 1, 13, -0.38f, 0.98f, 0.27f, 0.0f }, { 3, 1, 14, -0.54f, 0.98f, 0.26f, 0.0f },
        { 3, 2, 15, -0.3f, 0.84f, 0.22f, 0.0f },
    };
    return table;
}

OrchestraEditor::Room::Room (TolvaOrchestraPlugin& p) : plugin (p)
{
    setTooltip ("Click a section to play it");
    setTitle ("Orchestra");
    ripples.reserve (48);       // at most 40 live, so a tick never allocates
}

// Maps a stage position, with h as the height above the floor, to pixels. Everything shrinks by s
// = 1 / (0.9 * depth + 1), which is 1 at the front and about 0.53 at the back wall. With h = 0 the
// front edge therefore falls on the component's bottom and the back edge at -0.3 + 1.3 * 0.53,
// about 0.38 of its height. A slightly negative depth lies in front of the stage and is still
// valid; at -1 / 0.9 the divisor would reach zero.
juce::Point<float> OrchestraEditor::Room::stagePoint (float x, float depth, float h) const noexcept
{
    const auto s = 1.0f / (0.9f * depth + 1.0f);
    return { (float) getWidth() / 2.0f + x * halfWidth * s, vanishY + (frontY - vanishY) * s - h * heightScale * s };
}

void OrchestraEditor::Room::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    frontY = h;
    // The vanishing line lies above the component's top edge, so the floor is seen from above and
    // keeps rising towards the back.
    vanishY = -0.3f * h;
    halfWidth = 0.47f * w;
    heightScale = 0.78f * h;
    // sectionImage compares widths only, so without this a change of height alone would leave
    // pictures of the old layout in use. layoutPlayers comes last because it projects with the
    // values set above.
    imageCache.clear();
    layoutPlayers();
}

// Rebuilds the figures in pixels from the seat table. The order of players is relied on elsewhere:
// sectionImage paints in it, and getSectionCentre takes the first match.
void OrchestraEditor::Room::layoutPlayers()
{
    players.clear();
    for (auto& b : sectionBounds)
        b = {};

    auto sorted = seats();
    // Deepest first, so that nearer figures of a section cover those behind them. The sort is
    // stable, so seats of equal depth keep their order in the table.
    std::stable_sort (sorted.begin(), sorted.end(), [] (const Seat& a, const Seat& b) { return a.depth > b.depth; });

    for (const auto& seat : sorted)
    {
        Player p;
        p.icon = OrchestraFigures::makeInstrumentIcon (seat.icon);
        p.section = seat.section;
        const auto s = 1.0f / (0.9f * seat.depth + 1.0f);
        const auto pivot = OrchestraFigures::liesLow (seat.icon) ? -0.15f : -0.5f;
        const auto floor = stagePoint (seat.x, seat.depth);
        // The rotation comes first, while the figure is still in unit coordinates, so the pivot is
        // a fraction of its height and not a pixel distance. Scaling and moving then put its floor
        // origin on the seat. A violin at depth 0.06 with size 0.27 gets 0.78 * 0.27 * 0.95, about
        // 0.2 of the component's height per unit.
        p.icon.applyTransform (juce::AffineTransform::rotation (seat.angle, 0.0f, pivot)
                                   .scaled (heightScale * seat.scale * s)
                                   .translated (floor));
        p.box = p.icon.getBox().expanded (4.0f);
        auto& b = sectionBounds[seat.section];
        b = b.isEmpty() ? p.box : b.getUnion (p.box);
        players.push_back (std::move (p));
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    labelAnchors[0] = { w / 2.0f - 0.1f * halfWidth, h - 12.0f };
    labelAnchors[1] = stagePoint (0.62f, 0.85f, 0.34f);
    labelAnchors[2] = { stagePoint (-0.08f, 0.5f).x, stagePoint (0.0f, 0.44f).y };
    labelAnchors[3] = stagePoint (-0.16f, 0.97f, 0.36f);
    // Uses the bounds gathered in the loop above, so it can't move ahead of it. The other anchors
    // depend on the projection alone.
    labelAnchors[4] = { sectionBounds[4].getCentreX(), sectionBounds[4].getY() - 8.0f };
}

// Returns the section's figures in one state (0 to 2) on a transparent picture as large as the
// whole component, so that paint can stack the sections. It is rendered at the display's scale,
// held between 1 and 3: an 800 wide component at scale 2 gets a picture 1600 wide. A change of
// scale changes the wanted width and so causes a redraw.
const juce::Image& OrchestraEditor::Room::sectionImage (int section, int state)
{
    const auto f = juce::jlimit (1.0f, 3.0f, (float) juce::Component::getApproximateScaleFactorForComponent (this));
    const auto wanted = juce::roundToInt ((float) getWidth() * f);
    // Three keys per section: section 3 in state 2 is entry 11. A fourth state would run into the
    // next section's keys.
    auto& image = imageCache[section * 3 + state];

    if (! image.isValid() || image.getWidth() != std::max (1, wanted))
    {
        image = juce::Image (juce::Image::ARGB, std::max (1, wanted), std::max (1, juce::roundToInt ((float) getHeight() * f)), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (f));
        for (const auto& p : players)
            if (p.section == section)
                OrchestraFigures::drawPlayer (g, p.icon, p.box, state);
    }

    return image;
}

// Finds where an instrument slot of the selected section sits, as the mean of its group's seats;
// the result's x is the stage x and its y is the depth, not pixels. Slot 0 of section 0 averages
// the two double basses to x 0.78 and depth 0.37.
juce::Point<float> OrchestraEditor::Room::groupPlace (int slot) const
{
    const auto section = plugin.getSectionIndex();
    int group = slot;

    if (section == 3)
    {
        const auto a = plugin.getArticulation();
        // In section 3 the articulation decides the group: 1 puts every slot at group 0, 0 keeps
        // slots 0 and 1 and sends higher ones to group 1, and any other value means group 2.
        group = a == 1 ? 0 : a == 0 ? (slot <= 1 ? slot : 1) : 2;
    }

    // The second pass runs only when no seat has the group, and averages the whole section
    // instead. Slot 3 of section 4 thus lands on its single seat.
    for (int pass = 0; pass < 2; ++pass)
    {
        float x = 0.0f, d = 0.0f;
        int n = 0;
        for (const auto& s : seats())
            if (s.section == section && (pass == 1 || s.group == group))
            {
                x += s.x;
                d += s.depth;
                ++n;
            }
        if (n > 0)
            return { x / (float) n, d / (float) n };
    }

    return { 0.0f, 0.5f };
}

//==============================================================================
void OrchestraEditor::Room::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    juce::Path frame;
    frame.addRoundedRectangle (bounds, 10.0f);
    g.setColour (juce::Colour (0xff060607));
    g.fillPath (frame);
    // Lives until paint returns, so the rounded clip applies to everything drawn below.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (frame);

    const auto stroke = [&] (const juce::Path& p, float alpha, float width)
    {
        g.setColour (accent.withAlpha (alpha));
        g.strokePath (p, juce::PathStrokeType (width));
    };
    const auto lineBetween = [&] (juce::Path& p, juce::Point<float> a, juce::Point<float> b)
    {
        p.startNewSubPath (a);
        p.lineTo (b);
    };

    // The floor and the back corners.
    juce::Path floor;
    floor.startNewSubPath (stagePoint (-1, 0));
    floor.lineTo (stagePoint (-1, 1));
    floor.lineTo (stagePoint (1, 1));
    floor.lineTo (stagePoint (1, 0));
    lineBetween (floor, stagePoint (-1, 1), stagePoint (-1, 1, 0.55f));
    lineBetween (floor, stagePoint (1, 1), stagePoint (1, 1, 0.55f));
    stroke (floor, 0.16f, 1.0f);

    // Walls with their posts.
    juce::Path walls;
    for (float x : { -1.0f, 1.0f })
    {
        lineBetween (walls, stagePoint (x, 0, 0.62f), stagePoint (x, 1, 0.62f));
        for (float d : { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f })
            lineBetween (walls, stagePoint (x, d), stagePoint (x, d, 0.62f));
    }
    lineBetween (walls, stagePoint (-1, 1, 0.62f), stagePoint (1, 1, 0.62f));
    for (float x : { -1.0f, -0.75f, -0.5f, 0.5f, 0.75f, 1.0f })
        lineBetween (walls, stagePoint (x, 1), stagePoint (x, 1, 0.62f));
    stroke (walls, 0.08f, 0.8f);

    // The organ on the back wall.
    juce::Path organ;
    // 1.9 is the projection's divisor at depth 1, where the pipes stand; it has to follow
    // stagePoint if that formula changes.
    const auto pipeHalf = 0.009f * halfWidth / 1.9f;
    for (int i = 0; i < 23; ++i)
    {
        const auto x = -0.36f + 0.0327273f * (float) i;
        // 1 at the middle pipe (i = 11) and 0 at both ends, which makes the tops rise from 0.866
        // at the ends to 1.1 in the middle.
        const auto t = 1.0f - std::abs ((float) i - 11.0f) / 11.0f;
        const auto topH = (0.65f * t * t + 0.35f) * 0.36f + 0.74f;
        const auto foot = stagePoint (x, 1, 0.58f), top = stagePoint (x, 1, topH);
        organ.addRoundedRectangle (foot.x - pipeHalf, top.y, 2.0f * pipeHalf, foot.y - top.y, pipeHalf);
        const auto mouthY = foot.y - 0.2f * (foot.y - top.y);
        organ.addEllipse (foot.x - 1.2f * pipeHalf, mouthY - 0.8f * pipeHalf, 2.4f * pipeHalf, 1.6f * pipeHalf);
    }
    const auto consoleTop = stagePoint (-0.4f, 1, 0.58f), consoleBottom = stagePoint (0.4f, 1, 0.48f);
    organ.addRectangle (juce::Rectangle<float> (consoleTop, consoleBottom));
    stroke (organ, 0.13f, 0.8f);

    // Ceiling rings.
    juce::Path rings;
    for (float d : { 0.25f, 0.55f, 0.85f })
    {
        const auto s = 1.0f / (0.9f * d + 1.0f);
        const auto c = stagePoint (0, d, 1.25f);
        rings.addEllipse (c.x - 0.55f * halfWidth * s, c.y - 0.05f * heightScale * s, 1.1f * halfWidth * s, 0.1f * heightScale * s);
    }
    stroke (rings, 0.07f, 0.8f);

    // The floor's glow and its lines.
    juce::Path quad;
    quad.startNewSubPath (stagePoint (-1, 0));
    quad.lineTo (stagePoint (-1, 1));
    quad.lineTo (stagePoint (1, 1));
    quad.lineTo (stagePoint (1, 0));
    quad.closeSubPath();
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.035f), stagePoint (0, 0.45f), accent.withAlpha (0.0f),
                                             stagePoint (1, 0), true));
    g.fillPath (quad);

    juce::Path floorLines;
    for (int k = 1; k <= 9; ++k)
        lineBetween (floorLines, stagePoint (-1, 0.1f * (float) k), stagePoint (1, 0.1f * (float) k));
    for (int k = 0; k <= 8; ++k)
        lineBetween (floorLines, stagePoint (-1.0f + 0.25f * (float) k, 0), stagePoint (-1.0f + 0.25f * (float) k, 1));
    stroke (floorLines, 0.09f, 0.6f);

    juce::Path arcs;
    for (float r : { 0.42f, 0.66f, 0.88f })
    {
        bool started = false;
        for (int k = 0; k <= 64; ++k)
        {
            const auto t = (float) k * juce::MathConstants<float>::pi / 64.0f;
            const auto x = 1.25f * r * std::cos (t), d = r * std::sin (t) - 0.12f;
            // Points in front of the stage or beyond the side walls are left out. They occur only
            // near the two ends of the half circle, so the points kept form one unbroken line.
            if (d < 0.0f || std::abs (x) > 1.0f)
                continue;
            if (! started)
                arcs.startNewSubPath (stagePoint (x, d));
            else
                arcs.lineTo (stagePoint (x, d));
            started = true;
        }
    }
    stroke (arcs, 0.12f, 0.8f);

    // The sounding instruments' glows.
    for (int slot = 0; slot < 6; ++slot)
    {
        const auto v = plugin.getInstrumentLevel (slot);
        if (v < 0.01f)
            continue;
        // Slots that share a group get the same place, so their glows add up there. The brightness
        // stops growing at a level of 0.625, where 1.6 * v reaches 1.
        const auto place = groupPlace (slot);
        const auto s = 1.0f / (0.9f * place.y + 1.0f);
        const auto r = 0.32f * heightScale * s;
        const auto c = stagePoint (place.x, place.y, 0.08f);
        g.setGradientFill (juce::ColourGradient (accent.withAlpha (std::min (1.6f * v, 1.0f) * 0.22f), c,
                                                 accent.withAlpha (0.0f), c.translated (r, 0.0f), true));
        g.fillEllipse (c.x - r, c.y - 0.6f * r, 2.0f * r, 1.2f * r);
    }

    // Ripples across the floor.
    for (const auto& rp : ripples)
    {
        // Fades in over the first 0.04 seconds and then decays: at full strength about a third is
        // left after one second, when the radius below has grown to 0.59.
        const auto c = std::exp (-1.1f * rp.age) * rp.strength * std::min (rp.age / 0.04f, 1.0f);
        if (c < 0.01f)
            continue;
        const auto d = 0.55f * rp.age + 0.04f;
        juce::Path ring;
        for (int k = 0; k <= 64; ++k)
        {
            const auto a = twoPi * (float) k / 64.0f;
            // Clamping to the floor makes a ring flatten against the walls instead of running up
            // or past them.
            const auto pt = stagePoint (juce::jlimit (-1.0f, 1.0f, rp.x + d * std::cos (a)),
                                        juce::jlimit (0.0f, 1.0f, rp.depth + 0.85f * d * std::sin (a)));
            if (k == 0)
                ring.startNewSubPath (pt);
            else
                ring.lineTo (pt);
        }
        g.setColour (accent.withAlpha (std::min (c, 0.85f)));
        g.strokePath (ring, juce::PathStrokeType (1.2f));
    }

    // Light lines from the playing group to the conductor.
    if (flashLevel > 0.02f)
    {
        // C lies just in front of the stage, at depth -0.08. Its floor point would be below the
        // component, but the height of 0.3 lifts it to about 0.85 of the way down.
        const auto P = stagePoint (flashX, flashDepth, 0.25f), C = stagePoint (0.0f, -0.08f, 0.3f);
        const auto e = 0.5f * flashDepth + 0.3f;
        juce::Path lines;
        for (auto via : { stagePoint (-1.0f, e, 0.4f), stagePoint (1.0f, e, 0.4f), stagePoint (0.5f * flashX, 1.0f, 0.4f) })
        {
            lines.startNewSubPath (P);
            lines.lineTo (via);
            lines.lineTo (C);
        }
        g.setColour (accent.withAlpha (0.3f * flashLevel));
        g.strokePath (lines, juce::PathStrokeType (1.0f));
    }

    // The players, back to front.
    const auto selected = plugin.getSectionIndex();
    const bool loading = plugin.getLoadState() == LoadState::loading;
    // Sections overlap as whole pictures, so this order decides which covers which; depth counts
    // only within a section. Selection wins over hovering.
    for (int section : { 3, 1, 2, 4, 0 })
    {
        const auto state = section == selected ? 2 : section == hoveredSection ? 1 : 0;
        const auto& image = sectionImage (section, state);
        // While loading, the selected section pulses between 0.55 and 1 about once a second. Only
        // the opacity changes, so the cached picture is reused.
        const auto opacity = section == selected && loading ? 0.55f + 0.45f * (0.5f + 0.5f * std::sin (6.0f * clock)) : 1.0f;
        g.setOpacity (opacity);
        g.drawImage (image, bounds);
        g.setOpacity (1.0f);
    }

    // The section labels, kept inside the picture.
    const auto w = (float) getWidth(), h = (float) getHeight();
    for (int section = 0; section < numSections; ++section)
    {
        const bool isSelected = section == selected, isHovered = section == hoveredSection;
        const auto text = TolvaOrchestraPlugin::sectionNames()[section].toUpperCase();
        const auto font = (isSelected ? Theme::font (11.5f, true) : Theme::font (10.5f)).withExtraKerningFactor (0.16f);
        const auto c = std::ceil (font.getStringWidthFloat (text)) + 16.0f;
        // The inner max keeps the upper limit from dropping below the lower one when the text is
        // wider than the component. With a width of 800 and a label of 100, left stays between 6
        // and 694.
        const auto left = juce::jlimit (6.0f, 6.0f + std::max (w - 12.0f - c, 0.0f), labelAnchors[section].x - c / 2.0f);
        const auto top = juce::jlimit (6.0f, 6.0f + std::max (h - 12.0f - 18.0f, 0.0f), labelAnchors[section].y - 9.0f);
        const juce::Rectangle<float> box (left, top, std::min (std::max (w - 12.0f, 0.0f), c), std::min (std::max (h - 12.0f, 0.0f), 18.0f));

        if (isSelected || isHovered)
        {
            g.setColour (juce::Colour (0xff0b0b0d).withAlpha (0.8f));
            g.fillRoundedRectangle (box, 9.0f);
            g.setColour (isSelected ? accent.withAlpha (0.8f) : gold.withAlpha (0.45f));
            g.drawRoundedRectangle (box.reduced (0.5f), 9.0f, 1.0f);
        }

        g.setFont (font);
        g.setColour (isSelected ? accent : isHovered ? lightAmber.withAlpha (0.8f) : mutedText);
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

//==============================================================================
int OrchestraEditor::Room::findSectionAt (juce::Point<float> p) const
{
    int best = -1;
    float bestDistance = 0.0f;
    for (const auto& pl : players)
        if (pl.box.contains (p))
        {
            const auto d = pl.box.getCentre().getDistanceFrom (p);
            if (best < 0 || d < bestDistance)
            {
                best = pl.section;
                bestDistance = d;
            }
        }

    if (best >= 0)
        return best;

    for (int section : { 4, 3, 2, 1, 0 })
        if (juce::Rectangle<float> (labelAnchors[section].x - 50.0f, labelAnchors[section].y - 11.0f, 100.0f, 22.0f).contains (p))
            return section;

    return -1;
}

// Gives the centre of one figure, not of the group: the first in players, which is the section's
// deepest seat. Without such a player, as before the first layout, it is the origin.
juce::Point<int> OrchestraEditor::Room::getSectionCentre (int section) const
{
    for (const auto& pl : players)
        if (pl.section == section)
            return pl.icon.outline.getBounds().getCentre().roundToInt();
    return {};
}

// Accepts -1 from a click on empty space and then only repaints, as it does for the section
// already selected.
void OrchestraEditor::Room::pickSection (int section)
{
    if (section >= 0 && section != plugin.getSectionIndex())
    {
        plugin.setParameter (TolvaOrchestraPlugin::sectionIndex, (float) section);
        // Articulation 0 replaces the old section's choice, so that its index isn't carried over.
        // Both parameters are set before updateSection, and the callback comes last so that it
        // finds the plug-in already switched.
        plugin.setParameter (TolvaOrchestraPlugin::articulationIndex, 0.0f);
        plugin.updateSection();
        if (onSectionPicked)
            onSectionPicked();
    }
    repaint();
}

void OrchestraEditor::Room::mouseMove (const juce::MouseEvent& e)
{
    const auto s = findSectionAt (e.position);
    // Repaints only when the section under the mouse changes, not on each movement.
    if (s != hoveredSection)
    {
        hoveredSection = s;
        setMouseCursor (s >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        repaint();
    }
}

void OrchestraEditor::Room::mouseExit (const juce::MouseEvent&)
{
    hoveredSection = -1;
    repaint();
}

void OrchestraEditor::Room::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown())
        pickSection (findSectionAt (e.position));
}

// Advances the animation by dt seconds. Notes are placed by the section selected now, as
// groupPlace reads it from the plug-in.
void OrchestraEditor::Room::tick (float dt)
{
    const auto count = plugin.getNoteEventCount();
    int made = 0;

    for (int n = eventsSeen; n < count; ++n)
    {
        // Of a backlog only the 64 newest events are considered, and the first 6 of those become
        // ripples. With 100 new events, 0 to 35 are passed over, 36 to 41 are shown and the rest
        // are dropped, since eventsSeen jumps to count.
        if (count - n > 64 || made >= 6)
            continue;
        const auto e = plugin.getNoteEvent (n);
        const auto place = groupPlace (e.instrument);
        ripples.push_back ({ place.x, place.y, 0.0f, 0.65f * e.intensity + 0.35f });
        flashX = place.x;
        flashDepth = place.y;
        flashLevel = std::max (flashLevel, 0.6f * e.intensity + 0.4f);
        ++made;
    }
    eventsSeen = count;

    for (auto& r : ripples)
        r.age += dt;
    ripples.erase (std::remove_if (ripples.begin(), ripples.end(), [] (const Ripple& r) { return r.age > 3.5f; }), ripples.end());
    // Ripples are appended as they arrive, so the oldest are at the front and go first. The 40
    // kept plus 6 from the next tick stay within the 48 reserved.
    if (ripples.size() > 40)
        ripples.erase (ripples.begin(), ripples.begin() + (std::ptrdiff_t) (ripples.size() - 40));

    // Decaying by elapsed time makes the fade independent of the tick rate. From 1 it reaches the
    // 0.02 at which paint stops drawing the lines after about a second.
    flashLevel *= std::exp (-4.0f * dt);
    clock += dt;
    repaint();
}
