/*
 * Paints the fixed shell of the perspective room view: floor, walls and ceiling with a pattern for
 * each material, then the outlines and the details of the chosen room type. drawRoomBody wraps the
 * projection into a mapping from a unit square to the screen for each surface, so drawMaterial can
 * work in flat coordinates and knows nothing of perspective. Real dimensions travel alongside,
 * which lets the pattern density follow the size of the room. Later fills cover earlier ones, so
 * the order of the drawing steps is part of the result.
 */
#include "plugins/halvex/editor/RoomSurfaces.h"

#include "plugins/halvex/editor/HxLookAndFeel.h"

#include <cmath>

namespace halvex
{
namespace
{
const juce::Colour lineA (0xff26262c), lineB (0xff1e1e23), edge (0xff3a3a42), soft (0xff6e6e7c);

/** The nearest integer to x, kept within lo .. hi. */
int count (float x, int lo, int hi) { return juce::jlimit (lo, hi, juce::roundToInt (x)); }

// The corners must follow one another around the outline; given crosswise they would fill a bow
// tie.
juce::Path quad (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, juce::Point<float> d)
{
    juce::Path path;
    path.startNewSubPath (a);
    path.lineTo (b);
    path.lineTo (c);
    path.lineTo (d);
    path.closeSubPath();
    return path;
}

/** Straight in the surface is straight on screen: the projection keeps lines. */
void line (juce::Graphics& g, const SurfaceMapping& at, float u0, float v0, float u1, float v1, float width = 1.0f)
{
    g.drawLine ({ at (u0, v0), at (u1, v1) }, width);
}

// An index outside the table is pulled to the nearest entry, so a name is found for it too.
juce::String materialName (int index) { return kMaterials[(size_t) juce::jlimit (0, materialCount - 1, index)].name; }
} // namespace

// u and v run from 0 to 1 across the surface; a is its size in metres along u and b along v.
// Patterns are chosen by exact name, so a renamed material loses its pattern without an error.
// Most loops start at 1 and stop before the count, because the surface's border is drawn by the
// caller. The limits passed to count keep small surfaces recognisable and large ones from turning
// solid.
void drawMaterial (juce::Graphics& g, const juce::String& material, const SurfaceMapping& at, float a, float b,
                   juce::Colour highlight)
{
    if (material == "Concrete")
    {
        g.setColour (lineB);
        // Slabs of about 4 by 3 m: a wall of 12 by 3 m gets c = 3 and r = 1, so two upright joints
        // and no level one.
        const int c = count (a / 4.0f, 2, 12), r = count (b / 3.0f, 1, 6);
        for (int i = 1; i < c; ++i)
            line (g, at, (float) i / (float) c, 0.0f, (float) i / (float) c, 1.0f);
        for (int i = 1; i < r; ++i)
            line (g, at, 0.0f, (float) i / (float) r, 1.0f, (float) i / (float) r);
    }
    else if (material == "Brick")
    {
        const int n = count (b / 0.6f, 4, 18), k = count (a / 1.2f, 4, 40);
        g.setColour (lineA);
        for (int i = 1; i < n; ++i)
            line (g, at, 0.0f, (float) i / (float) n, 1.0f, (float) i / (float) n);
        g.setColour (lineB);
        for (int course = 0; course < n; ++course)
            for (int j = 0; j <= k; ++j)
            {
                // Odd courses shift by half a brick. With k = 5 the joints lie at 0.2, 0.4, 0.6
                // and 0.8 in even courses and at 0.1, 0.3 up to 0.9 in odd ones; the test below
                // drops those on or beyond the border.
                const float u = ((float) j + (course % 2 == 1 ? 0.5f : 0.0f)) / (float) k;
                if (u > 0.0f && u < 1.0f)
                    line (g, at, u, (float) course / (float) n, u, (float) (course + 1) / (float) n);
            }
    }
    else if (material == "Wood")
    {
        const int n = count (a / 0.4f, 6, 60);
        for (int i = 1; i < n; ++i)
        {
            // Each third joint is darker, which keeps the boards from looking like an even grid.
            g.setColour (i % 3 == 0 ? lineB : lineA);
            line (g, at, (float) i / (float) n, 0.0f, (float) i / (float) n, 1.0f);
        }
    }
    else if (material == "Glass")
    {
        const int n = count (a / 2.0f, 3, 20);
        g.setColour (edge);
        for (int i = 1; i < n; ++i)
            line (g, at, (float) i / (float) n, 0.0f, (float) i / (float) n, 1.0f);
        g.setColour (highlight.withAlpha (0.12f));
        for (int k = 0; k < n; ++k)
        {
            // One slanted glint for each pane, from 0.6 of its width down to 0.2, so it never
            // crosses into the neighbouring pane.
            const float p = (float) k / (float) n;
            line (g, at, p + 0.6f / (float) n, 0.75f, p + 0.2f / (float) n, 0.25f);
        }
    }
    else if (material == "Tile / marble")
    {
        // Half-metre tiles until the upper limit is reached: 3 m gives 6 rows, while 20 m would
        // need 40 and gets 30 larger ones.
        const int n = count (2.0f * b, 4, 30), m = count (2.0f * a, 4, 40);
        g.setColour (lineA);
        for (int i = 1; i < n; ++i)
            line (g, at, 0.0f, (float) i / (float) n, 1.0f, (float) i / (float) n);
        for (int i = 1; i < m; ++i)
            line (g, at, (float) i / (float) m, 0.0f, (float) i / (float) m, 1.0f);
    }
    else if (material == "Metal")
    {
        const int n = count (4.0f * a, 8, 80);
        for (int i = 1; i < n; ++i)
        {
            g.setColour (i % 2 == 1 ? lineA : lineB);
            line (g, at, (float) i / (float) n, 0.0f, (float) i / (float) n, 1.0f);
        }
    }
    else if (material == "Carpet")
    {
        const int n = count ((a + b) / 0.8f, 6, 40);
        g.setColour (lineB);
        for (int i = 1; i < n; ++i)
        {
            // Two sets of parallel diagonals: the first fills the half around the corner (0, 0),
            // the second the half around (1, 1).
            const float w = (float) i / (float) n;
            line (g, at, w, 0.0f, 0.0f, w);
            line (g, at, 1.0f, w, w, 1.0f);
        }
    }
    else if (material == "Curtains")
    {
        const int n = count (2.0f * a, 8, 40);
        for (int i = 1; i < n; ++i)
        {
            g.setColour (soft.withAlpha (i % 2 == 1 ? 0.25f : 0.45f));
            // On a wall v is the height, so the folds hang from 0.94 and end just above the floor.
            // The rail is drawn afterwards, over their upper ends.
            line (g, at, (float) i / (float) n, 0.94f, (float) i / (float) n, 0.03f, 1.4f);
        }
        g.setColour (soft.withAlpha (0.6f));
        line (g, at, 1.0f, 0.94f, 0.0f, 0.94f, 1.6f);
    }
    else if (material == "Acoustic panels")
    {
        const int e = count (a / 1.5f, 2, 20), d = count (b / 1.5f, 1, 8);
        g.setColour (lineB);
        for (int k = 0; k < e; ++k)
            for (int j = 0; j < d; ++j)
            {
                // Each panel fills the middle 76 % of its cell, leaving a gap on all sides. The
                // corners are projected one by one because the cell is generally no rectangle on
                // screen.
                const float u0 = ((float) k + 0.12f) / (float) e, u1 = ((float) k + 0.88f) / (float) e;
                const float v0 = ((float) j + 0.12f) / (float) d, v1 = ((float) j + 0.88f) / (float) d;
                g.fillPath (quad (at (u0, v0), at (u1, v0), at (u1, v1), at (u0, v1)));
            }
    }
    else if (material == "Audience / seats" || material == "Upholstery")
    {
        const int n = count (b / 0.9f, 4, 30);
        g.setColour (lineB);
        // Rows run across the surface and stop 5 % short of each side. A depth of 9 m gives n =
        // 10, hence nine rows.
        for (int i = 1; i < n; ++i)
            line (g, at, 0.05f, (float) i / (float) n, 0.95f, (float) i / (float) n, 2.0f);
    }
    else if (material == "Earth / grass")
    {
        // A fixed seed: the dots stand still from paint to paint.
        juce::Random random (7);
        g.setColour (soft.withAlpha (0.3f));
        for (int i = 0; i < 70; ++i)
        {
            const float u = random.nextFloat(), v = random.nextFloat();
            g.fillRect (juce::Rectangle<float> (2.0f, 2.0f).withCentre (at (u, v)));
        }
    }
    // "Plaster", "Plasterboard" and "Open air" have no pattern.
}

// In the projection x runs from -1 at the left wall to 1 at the right, y from 0 at the floor to 1
// at the ceiling, and z from 0 at the near end to 1 at the far wall. W, L and H are in metres and
// only steer pattern density and the number or size of details; the shape on screen comes from p.
void drawRoomBody (juce::Graphics& g, const RoomView::Projection& p, const ReverbSettings& s, float W, float L, float H,
                   juce::Rectangle<float> view, juce::Colour highlight)
{
    const bool plate = s.mode == modePlate;
    const auto walls = materialName (s.walls), floor = materialName (s.floor), ceiling = materialName (s.ceiling);
    const bool openWalls = walls == "Open air", openCeiling = ceiling == "Open air";
    const auto edgeLine = [&] (juce::Point<float> a, juce::Point<float> b) { g.drawLine ({ a, b }, 1.0f); };

    // Painted first, since the walls drawn later must cover the part of the sky behind them.
    if (openCeiling && ! plate)
    {
        // The open sky, down to the far ceiling line, with stars that stand still.
        const float horizon = p.at (0.0f, 1.0f, 1.0f).y;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff10121a), 0.0f, view.getY(), juce::Colour (0xff0f0f12), 0.0f,
                                                 horizon, false));
        g.fillRect (view);
        juce::Random random (3);
        for (int i = 0; i < 40; ++i)
        {
            // The draws happen in this order for each star, so adding or moving one would
            // rearrange the whole sky.
            const float r1 = random.nextFloat(), r2 = random.nextFloat(), r3 = random.nextFloat();
            g.setColour (soft.withAlpha (0.15f + 0.3f * r1));
            g.fillRect (r3 * view.getWidth(), r2 * horizon, 1.3f, 1.3f);
        }
    }

    g.setColour (juce::Colour (0xff16161a));
    g.fillPath (quad (p.at (-1, 0, 0), p.at (1, 0, 0), p.at (1, 0, 1), p.at (-1, 0, 1)));
    // The floor's u covers the full width, so 0.25 becomes x = -0.5. v is the depth, hence W and L
    // as the two sizes.
    drawMaterial (g, floor, [&] (float u, float v) { return p.at (2.0f * u - 1.0f, 0.0f, v); }, W, L, highlight);

    if (plate)
    {
        // The sheet hangs upright at a depth of 0.55, and four lines tie its corners to floor and
        // ceiling in the same plane. The return below leaves out walls, ceiling and room outlines
        // for a plate.
        const auto h = p.sheetHalfWidth;
        const auto sheet = quad (p.at (-h, 0.22f, 0.55f), p.at (h, 0.22f, 0.55f), p.at (h, 0.86f, 0.55f), p.at (-h, 0.86f, 0.55f));
        g.setColour (highlight.withAlpha (0.07f));
        g.fillPath (sheet);
        g.setColour (highlight.withAlpha (0.8f));
        g.strokePath (sheet, juce::PathStrokeType (1.0f));
        g.setColour (colours::dim.withAlpha (0.7f));
        edgeLine (p.at (-h, 0.86f, 0.55f), p.at (-0.95f, 1, 0.55f));
        edgeLine (p.at (h, 0.86f, 0.55f), p.at (0.95f, 1, 0.55f));
        edgeLine (p.at (-h, 0.22f, 0.55f), p.at (-0.95f, 0, 0.55f));
        edgeLine (p.at (h, 0.22f, 0.55f), p.at (0.95f, 0, 0.55f));
        return;
    }

    if (! openWalls)
    {
        g.setColour (juce::Colour (0xff121215));
        g.fillPath (quad (p.at (-1, 0, 0), p.at (-1, 1, 0), p.at (-1, 1, 1), p.at (-1, 0, 1)));
        g.fillPath (quad (p.at (1, 0, 0), p.at (1, 1, 0), p.at (1, 1, 1), p.at (1, 0, 1)));
        g.setColour (juce::Colour (0xff141418));
        g.fillPath (quad (p.at (-1, 0, 1), p.at (1, 0, 1), p.at (1, 1, 1), p.at (-1, 1, 1)));
        // On the side walls u is the depth and v the height, so L and H are passed; the far wall
        // takes W and H. Swapping them would stretch the patterns.
        drawMaterial (g, walls, [&] (float u, float v) { return p.at (-1.0f, v, u); }, L, H, highlight);
        drawMaterial (g, walls, [&] (float u, float v) { return p.at (1.0f, v, u); }, L, H, highlight);
        drawMaterial (g, walls, [&] (float u, float v) { return p.at (2.0f * u - 1.0f, v, 1.0f); }, W, H, highlight);
    }
    if (! openCeiling)
    {
        g.setColour (juce::Colour (0xff0f0f12));
        g.fillPath (quad (p.at (-1, 1, 0), p.at (1, 1, 0), p.at (1, 1, 1), p.at (-1, 1, 1)));
        drawMaterial (g, ceiling, [&] (float u, float v) { return p.at (2.0f * u - 1.0f, 1.0f, v); }, W, L, highlight);
    }

    // The floor's side edges are drawn with or without walls. With open walls only the far floor
    // line is added, as a horizon.
    g.setColour (edge);
    edgeLine (p.at (-1, 0, 0), p.at (-1, 0, 1));
    edgeLine (p.at (1, 0, 0), p.at (1, 0, 1));
    if (openWalls)
    {
        edgeLine (p.at (-1, 0, 1), p.at (1, 0, 1));
        return; // an open field: no type details
    }
    edgeLine (p.at (-1, 1, 0), p.at (-1, 1, 1));
    edgeLine (p.at (1, 1, 0), p.at (1, 1, 1));
    g.strokePath (quad (p.at (-1, 0, 1), p.at (1, 0, 1), p.at (1, 1, 1), p.at (-1, 1, 1)), juce::PathStrokeType (1.0f));

    if (s.mode == modeChamber && ! openCeiling)
    {
        // The vault's ribs, one a bay, the far one the strongest.
        const int n = juce::roundToInt (p.sizeFraction * 5.0f + 4.0f);
        // Both ends are included, so n bays have n + 1 ribs: a sizeFraction of 0 gives 4 bays and
        // 5 ribs, 1 gives 9 and 10. The control point at 1.28 lies above the curve, which rises
        // only about halfway to it.
        for (int i = 0; i <= n; ++i)
        {
            const float z = (float) i / (float) n;
            juce::Path rib;
            rib.startNewSubPath (p.at (-1, 1, z));
            rib.quadraticTo (p.at (0, 1.28f, z), p.at (1, 1, z));
            g.setColour (i == n ? edge : juce::Colour (0xff2a2a30));
            g.strokePath (rib, juce::PathStrokeType (i == n ? 1.2f : 1.0f));
        }
    }
    else if (s.mode == modeHall)
    {
        // Columns down both sides, about one each 7 m, and three arched windows in the far wall.
        const int c = juce::jlimit (3, 9, juce::roundToInt (L / 7.0f));
        for (int i = 0; i < c; ++i)
        {
            // Columns stand in the middle of their bays: a 35 m hall has five, at depths 0.1, 0.3,
            // 0.5, 0.7 and 0.9. A 10 m hall still gets the minimum of three.
            const float z = ((float) i + 0.5f) / (float) c;
            for (const float side : { -0.9f, 0.9f })
            {
                const auto column = quad (p.at (side - 0.035f, 0, z), p.at (side + 0.035f, 0, z), p.at (side + 0.035f, 0.92f, z),
                                          p.at (side - 0.035f, 0.92f, z));
                g.setColour (lineB);
                g.fillPath (column);
                g.setColour (edge);
                g.strokePath (column, juce::PathStrokeType (1.0f));
            }
        }
        for (const float e : { -0.5f, 0.0f, 0.5f })
        {
            juce::Path window;
            window.startNewSubPath (p.at (e - 0.13f, 0.22f, 1));
            window.lineTo (p.at (e - 0.13f, 0.7f, 1));
            window.quadraticTo (p.at (e, 0.9f, 1).translated (0.0f, -4.0f), p.at (e + 0.13f, 0.7f, 1));
            window.lineTo (p.at (e + 0.13f, 0.22f, 1));
            window.closeSubPath();
            g.setColour (highlight.withAlpha (0.06f));
            g.fillPath (window);
            g.setColour (highlight.withAlpha (0.35f));
            g.strokePath (window, juce::PathStrokeType (1.0f));
        }
    }
    else if (s.mode == modeRoom)
    {
        // A door of 1 m by 2.1 m in the left wall (smaller in a small room).
        const float t = 1.0f / juce::jmax (L, 1.0f), m = juce::jmin (t, 0.5f);
        // The door is 1 m wide as a share of the length: for L = 5, t and m are 0.2 and z1 is
        // 0.52. Under about 2.2 m the 0.9 limit takes over; L = 1 gives 0.9 - 0.5 + 0.32 = 0.72, a
        // door of 0.4 m.
        const float z0 = 0.32f, z1 = juce::jmin (t + m, 0.9f) - m + 0.32f;
        // A height of 3 m puts the top at 0.7. At 2 m the door would be taller than the wall, so
        // it stops at 0.95.
        const float top = juce::jmin (2.1f / juce::jmax (H, 0.01f), 0.95f);
        const auto door = quad (p.at (-1, 0, z0), p.at (-1, 0, z1), p.at (-1, top, z1), p.at (-1, top, z0));
        g.setColour (juce::Colour (0xff1a1a1f));
        g.fillPath (door);
        g.setColour (edge);
        g.strokePath (door, juce::PathStrokeType (1.0f));
    }
}
} // namespace halvex
