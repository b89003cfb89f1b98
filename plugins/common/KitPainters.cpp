/*
 * Paints the kit's surfaces, switches, knob body, cards and title lettering from gradients, thin
 * lines and shadows. Shapes are built back to front: a shadow or fill first, then light edges,
 * then a dark outline on the half-pixel inset, so changing the order changes what stays visible.
 * Larger pieces reuse smaller ones: switches are put together from tracks, thumbs and accent
 * panels, and the title becomes a glyph path that is handed to the extrusion painter. Nothing is
 * remembered between calls; callers give the area and state each time.
 */
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

namespace tolva
{
namespace
{
const juce::Colour black { 0xff000000 };
const juce::Colour white { 0xffffffff };

// Gives the circle as a path, which the drop shadows and clip regions need.
juce::Path ellipse (juce::Rectangle<float> box)
{
    juce::Path p;
    p.addEllipse (box);
    return p;
}

juce::Path roundedRect (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}
} // namespace

juce::Rectangle<float> insetHalfPixel (juce::Rectangle<float> r)
{
    // A 1 px stroke reaches half a pixel either side of its path. For an edge at 0 the path moves
    // to 0.5 and the stroke fills exactly the pixel from 0 to 1, where it would otherwise blur
    // over two. The clamps keep areas under a pixel from turning negative.
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f) };
}

void drawRaisedPanel (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool highlighted, bool down)
{
    auto top = juce::Colour (highlighted ? 0xff23211d : 0xff1b1a18);
    auto bottom = juce::Colour (0xff0b0b0c);
    // Swapping puts the light end at the bottom, which reads as pushed in. The hairline below is
    // left out in that state too.
    if (down)
        std::swap (top, bottom);

    // Both ends share the same x, so the colour changes with y alone.
    g.setGradientFill (juce::ColourGradient (top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, corner);

    if (! down && r.getHeight() > 6.0f)
    {
        // A gold hairline under the top edge, between the corners.
        g.setColour (palette::accent.withAlpha (highlighted ? 0.16f : 0.09f));
        g.fillRect (r.getX() + corner, r.getY() + 1.0f, juce::jmax (0.0f, r.getWidth() - 2.0f * corner), 1.0f);
    }

    g.setColour (black);
    g.drawRoundedRectangle (insetHalfPixel (r), corner, 1.0f);
}

void drawTrack (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour fill)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, corner);

    juce::Graphics::ScopedSaveState saved (g);
    // Keeps the rectangular shadow and the bottom line inside the rounded corners. The old clip
    // comes back when `saved` goes out of scope.
    g.reduceClipRegion (roundedRect (r, corner));

    // Inner shadow along the top.
    const auto h = juce::jmin (6.0f, r.getHeight() / 2.0f);
    // The shadow is at most 6 px deep and never passes the middle: a 6 px track gets 3 px, a 20 px
    // one gets 6.
    g.setGradientFill (juce::ColourGradient (black.withAlpha (0.55f), 0.0f, r.getY(),
                                             juce::Colour (0x00000000), 0.0f, r.getY() + h, false));
    g.fillRect (r.getX(), r.getY(), r.getWidth(), juce::jmax (0.0f, h));

    g.setColour (black.withAlpha (0.5f));
    g.drawRoundedRectangle (insetHalfPixel (r), corner, 1.0f);

    g.setColour (white.withAlpha (0.045f));
    // A faint light line on the bottom row, opposite the shadow, completes the recessed look.
    g.fillRect (r.getX() + corner, r.getBottom() - 1.0f, juce::jmax (0.0f, r.getWidth() - 2.0f * corner), 1.0f);
}

void drawThumb (juce::Graphics& g, juce::Point<float> c, float radius, bool highlighted)
{
    const auto d = 2.0f * radius;
    const juce::Rectangle<float> box (c.x - radius, c.y - radius, d, d);
    const auto shape = ellipse (box);

    // Must come before the body, whose opaque fill hides the part of the shadow beneath it.
    juce::DropShadow (black.withAlpha (0.75f), 5, { 0, 2 }).drawForPath (g, shape);

    g.setGradientFill (juce::ColourGradient (juce::Colour (highlighted ? 0xffffffff : 0xfff2f2f4), c.x, box.getY(),
                                             juce::Colour (highlighted ? 0xffc4c4cc : 0xffa8a8b0), c.x, box.getBottom(),
                                             false));
    g.fillPath (shape);

    g.setColour (juce::Colour (0xff050506).withAlpha (0.8f));
    g.drawEllipse (box.getX() + 0.25f, box.getY() + 0.25f, juce::jmax (0.0f, d - 0.5f), juce::jmax (0.0f, d - 0.5f), 0.8f);
}

void drawSwitch (juce::Graphics& g, juce::Rectangle<float> r, bool on, bool highlighted)
{
    const auto h = r.getHeight();
    const auto corner = h / 2.0f;
    // Radius of the dot or thumb, leaving 2 px above and below: a 16 px high switch gives 6.
    const auto t = (h - 4.0f) / 2.0f;
    const auto cy = r.getY() + corner;

    if (on)
    {
        const auto top = palette::accent.interpolatedWith (white, highlighted ? 0.32f : 0.22f);
        const auto bottom = palette::accent.darker (0.5f);
        juce::ColourGradient grad (top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false);
        // Holds the pure accent at half height; without this stop the middle would be a blend of
        // the two ends.
        grad.addColour (0.5, palette::accent);
        g.setGradientFill (grad);
        g.fillRoundedRectangle (r, corner);

        if (h > 6.0f)
        {
            g.setColour (white.withAlpha (0.45f));
            g.fillRect (r.getX() + corner, r.getY() + 1.0f, juce::jmax (0.0f, r.getWidth() - 2.0f * corner), 1.0f);
        }

        g.setColour (palette::accent.darker (1.2f));
        g.drawRoundedRectangle (insetHalfPixel (r), corner, 1.0f);

        // A dark recessed dot on the gold track, at the right.
        const auto cx = r.getRight() - 2.0f - t;
        // In a 30 by 16 switch the dot is centred 22 px from the left edge, against 8 px for the
        // thumb when off.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2722), cx, cy - t,
                                                 juce::Colour (0xff0b0b0c), cx, cy + t, false));
        g.fillEllipse (cx - t, cy - t, h - 4.0f, h - 4.0f);
    }
    else
    {
        drawTrack (g, r, corner, juce::Colour (0xff141417));
        drawThumb (g, { r.getX() + 2.0f + t, cy }, t, highlighted);
    }
}

void drawKnobFace (juce::Graphics& g, juce::Point<float> c, float radius, bool highlighted)
{
    const auto D = 2.0f * radius;
    const auto x0 = c.x - radius, y0 = c.y - radius;
    const juce::Rectangle<float> bodyBox (x0, y0, D, D);
    const auto body = ellipse (bodyBox);

    // Two shadows are stacked: a wide, soft one falling down and to the right, then a tight,
    // darker one close to the edge. At radius 66, D is 132, which gives a blur of 29 with offset
    // (4, 12), then a blur of 7 with offset (0, 3). The lower limits keep small knobs from losing
    // their shadow.
    juce::DropShadow (black.withAlpha (0.55f), juce::roundToInt (juce::jmax (4.0f, 0.22f * D)),
                      { juce::roundToInt (0.03f * D), juce::roundToInt (juce::jmax (2.0f, 0.09f * D)) })
        .drawForPath (g, body);
    juce::DropShadow (black.withAlpha (0.9f), juce::roundToInt (juce::jmax (2.0f, 0.05f * D)),
                      { 0, juce::roundToInt (juce::jmax (1.0f, 0.025f * D)) })
        .drawForPath (g, body);

    // Rim.
    {
        // Runs diagonally, so the rim looks lit from the upper left.
        juce::ColourGradient grad (juce::Colour (highlighted ? 0xff57524a : 0xff4a463f), x0 + 0.15f * D, y0 + 0.10f * D,
                                   juce::Colour (0xff030304), x0 + 0.85f * D, y0 + 0.90f * D, false);
        grad.addColour (0.45, juce::Colour (0xff1d1c1a));
        g.setGradientFill (grad);
        g.fillPath (body);
    }

    // Face.
    const auto inset = juce::jmax (1.5f, 0.075f * radius);
    const auto B = juce::jmax (0.0f, D - 2.0f * inset);
    const juce::Rectangle<float> face (x0 + inset, y0 + inset, B, B);
    const auto fr = B / 2.0f;
    {
        // This gradient is radial, with its bright centre up and to the left of the middle, in
        // line with the light on the rim.
        juce::ColourGradient grad (juce::Colour (highlighted ? 0xff2c2a26 : 0xff242220),
                                   face.getX() + 0.3f * B, face.getY() + 0.25f * B,
                                   juce::Colour (0xff080809), face.getX() + B, face.getY() + B, true);
        grad.addColour (0.6, juce::Colour (0xff121212));
        g.setGradientFill (grad);
        g.fillEllipse (face);
    }

    // Brushed sheen: a bright lobe at the upper left, a faint one at the lower right.
    if (fr >= 16.0f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (ellipse (face));
        // Covers the full turn in 180 wedges of 2 degrees, each with its own opacity, as a linear
        // or radial gradient can't vary with the angle.
        for (int k = 0; k < 180; ++k)
        {
            const auto a = (float) k * 0.034906585f;
            // Angles run clockwise from the top, so v peaks at +1 an eighth of a turn before it,
            // at the upper left, and reaches -1 at the lower right.
            const auto v = std::cos (a + 0.785f);
            // The sixth power narrows the lobes: 30 degrees off the axis w is about 0.42, and at
            // 60 degrees about 0.016, which the next test skips as too faint to see.
            const auto w = std::pow (std::abs (v), 6.0f);
            if (w < 0.02f)
                continue;
            juce::Path seg;
            // Each wedge is slightly wider than the step, so neighbours overlap and no seams show.
            seg.addPieSegment (face, a, a + 0.036651913f, 0.0f);
            g.setColour (white.withAlpha ((v > 0.0f ? 0.075f : 0.03f) * w * (highlighted ? 1.3f : 1.0f)));
            g.fillPath (seg);
        }
    }

    g.setColour (black.withAlpha (0.75f));
    g.drawEllipse (face.getX() - 0.25f, face.getY() - 0.25f, juce::jmax (0.0f, B + 0.5f), juce::jmax (0.0f, B + 0.5f), 1.0f);

    const juce::PathStrokeType thin (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    {
        juce::Path glint;
        // A faint light arc just inside the face, from the right side round the bottom to the
        // lower left, away from the main light.
        glint.addCentredArc (c.x, c.y, fr - 0.6f, fr - 0.6f, 0.0f, 1.2f, 3.7f, true);
        g.setColour (white.withAlpha (0.06f));
        g.strokePath (glint, thin);
    }
    {
        juce::Path rim;
        // The accent arc on the rim takes the lit side, from the lower left up to just short of
        // the top.
        rim.addCentredArc (c.x, c.y, radius - 0.75f, radius - 0.75f, 0.0f, -2.4f, -0.1f, true);
        g.setColour (palette::accent.withAlpha (highlighted ? 0.42f : 0.30f));
        g.strokePath (rim, juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    g.setColour (juce::Colour (0xff020203));
    // Drawn last so that it covers the outer edges of the rim and the accent arc.
    g.drawEllipse (bodyBox, 1.0f);
}

void drawExtrudedPath (juce::Graphics& g, const juce::Path& shape, juce::Colour face, float depth, float outline)
{
    // An empty path has no bounds to span the gradients below. An empty plug-in name also ends
    // here.
    if (shape.isEmpty())
        return;
    const auto b = shape.getBounds();
    const juce::PathStrokeType stroke (outline, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // The minimums keep a shadow visible at small depths. A depth of 2 gives a blur of 7 and an
    // offset of (1, 4).
    juce::DropShadow (black.withAlpha (0.85f), juce::jmax (3, juce::roundToInt (3.5f * depth)),
                      { 1, juce::jmax (2, juce::roundToInt (2.0f * depth)) })
        .drawForPath (g, shape);

    // Extrusion, back to front.
    const auto side = face.darker (1.35f);
    // The farthest copy is painted first, so nearer ones cover it. Depth 2 paints a darker copy at
    // (1, 2), then a lighter one at (0.5, 1). A depth of 0.25 or less gives no sides.
    for (auto d = depth; d > 0.25f; d -= 1.0f)
    {
        g.setColour (d > 1.5f ? side.darker (0.6f) : side);
        // applyTransform changes the path in place, so each layer starts from a fresh copy.
        auto moved = shape;
        moved.applyTransform (juce::AffineTransform::translation (0.5f * d, d));
        g.fillPath (moved);
        if (outline > 0.0f)
            g.strokePath (moved, stroke);
    }

    juce::ColourGradient grad (face.brighter (0.45f), 0.0f, b.getY(), face.darker (0.35f), 0.0f, b.getBottom(), false);
    grad.addColour (0.45, face);
    g.setGradientFill (grad);
    g.fillPath (shape);
    // The gradient is still the current fill here, so the outline shades along with the face.
    if (outline > 0.0f)
        g.strokePath (shape, stroke);

    // A light band along every upward-facing edge: everything but the shape
    // moved down a little, seen through the shape.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (shape);
    juce::Path region;
    region.addRectangle (b.getX() - 4.0f, b.getY() - 4.0f, juce::jmax (0.0f, b.getWidth() + 8.0f),
                         juce::jmax (0.0f, b.getHeight() + 8.0f));
    // The shift sets the band's thickness and is capped at 0.9 px: depth 1 gives 0.7, depth 2
    // reaches the cap.
    region.addPath (shape, juce::AffineTransform::translation (0.0f, juce::jmin (0.45f * depth + 0.25f, 0.9f)));
    // With even-odd filling, the area where rectangle and shifted shape overlap becomes a hole.
    // The non-zero rule could fill it and tint the whole face.
    region.setUsingNonZeroWinding (false);
    g.setColour (palette::extrudedHighlight.withAlpha (0.55f));
    g.fillPath (region);
}

void drawAccentPanel (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool highlighted, bool down, juce::Colour accent)
{
    // Both ends are derived from `accent`, so any colour gets the same lighting; hovering mixes
    // more white into the top.
    auto top = accent.interpolatedWith (white, highlighted ? 0.32f : 0.22f);
    auto bottom = accent.darker (0.5f);
    if (down)
        std::swap (top, bottom);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, r.getY(), bottom, 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, corner);

    if (! down && r.getHeight() > 6.0f)
    {
        g.setColour (white.withAlpha (0.45f));
        g.fillRect (r.getX() + corner, r.getY() + 1.0f, juce::jmax (0.0f, r.getWidth() - 2.0f * corner), 1.0f);
    }

    g.setColour (accent.darker (1.2f));
    g.drawRoundedRectangle (insetHalfPixel (r), corner, 1.0f);
}

void drawSelectablePanel (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool selected, bool highlighted)
{
    if (! selected)
    {
        drawRaisedPanel (g, r, corner, highlighted, false);
        return;
    }
    // Darker at the top than at the bottom, the reverse of a raised panel, so the tile looks
    // sunken. `highlighted` changes nothing once selected.
    g.setGradientFill (juce::ColourGradient (palette::selectedFill.darker (0.45f), 0.0f, r.getY(),
                                             palette::selectedFill.brighter (0.2f), 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, corner);
    g.setColour (palette::selectedOutline.withAlpha (0.55f));
    g.drawRoundedRectangle (insetHalfPixel (r), corner, 1.0f);
}

void drawAccentSwitch (juce::Graphics& g, juce::Rectangle<float> r, bool on, bool highlighted)
{
    const auto h = r.getHeight();
    const auto corner = h / 2.0f;
    const auto t = (h - 4.0f) / 2.0f;
    const auto cy = r.getY() + corner;
    if (on)
    {
        // The panel is never passed as pressed; the dot is then painted over it at the right.
        drawAccentPanel (g, r, corner, highlighted, false, palette::accent);
        const auto cx = r.getRight() - 2.0f - t;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2722), cx, cy - t,
                                                 juce::Colour (0xff0b0b0c), cx, cy + t, false));
        g.fillEllipse (cx - t, cy - t, h - 4.0f, h - 4.0f);
    }
    else
    {
        drawTrack (g, r, corner, juce::Colour (0xff141417));
        drawThumb (g, { r.getX() + 2.0f + t, cy }, t, highlighted);
    }
}

void drawCard (juce::Graphics& g, juce::Rectangle<float> r, float corner, bool active)
{
    // The fade ends after 420 px at most. A 600 px card therefore keeps the end colour over its
    // last 180 px instead of stretching the gradient.
    g.setGradientFill (juce::ColourGradient (juce::Colour (active ? 0xff1a160c : 0xff131314), 0.0f, r.getY(),
                                             juce::Colour (active ? 0xff0b0a06 : 0xff080809), 0.0f,
                                             r.getY() + juce::jmin (r.getHeight(), 420.0f), false));
    g.fillRoundedRectangle (r, corner);
    g.setColour (palette::accent.withAlpha (active ? 0.22f : 0.12f));
    g.fillRect (r.getX() + corner, r.getY() + 1.0f, juce::jmax (0.0f, r.getWidth() - 2.0f * corner), 1.0f);
    g.setColour (black);
    g.drawRoundedRectangle (insetHalfPixel (r), corner, 1.0f);
}

void drawHatching (juce::Graphics& g, juce::Rectangle<float> r, float spacing, juce::Colour colour)
{
    g.setColour (colour);
    // A step of zero would never end the loop below. The colour has been set by this point even
    // when nothing is drawn.
    if (spacing <= 0.0f)
        return;
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // Each line moves h to the right as it rises, so starting at -h is what covers the upper left
    // corner. With w 100, h 20 and spacing 10, o runs from -20 to 110, giving 14 lines.
    for (auto o = -h; o < w + h; o += spacing)
        g.drawLine (x + o, y + h, x + o + h, y, 1.0f);
}
void drawPluginTitle (juce::Graphics& g, const juce::Typeface::Ptr& typeface, const juce::String& name, juce::Colour face)
{
    if (typeface == nullptr)
        return;
    const juce::Font large = juce::Font (typeface).withHeight (54.0f), small = juce::Font (typeface).withHeight (40.0f);
    // Centres the large letter's ascent and descent on y 45.5, then rounds to a whole pixel. An
    // ascent of 42.5 and a descent of 11.5 put the baseline at 61.
    const float baseline = std::round ((large.getAscent() - large.getDescent()) * 0.5f + 45.5f);
    const auto first = name.substring (0, 1);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (large, first, 28.0f, baseline);
    // The rest of the name starts where the first letter's advance ends, on the same baseline, so
    // the two sizes stand on one line.
    glyphs.addLineOfText (small, name.substring (1), std::round (28.0f + large.getStringWidthFloat (first)), baseline);
    juce::Path path;
    glyphs.createPath (path);
    // With an outline of zero the extrusion skips its strokes and the letters keep their own
    // weight.
    drawExtrudedPath (g, path, face, 2.0f, 0.0f);
}

} // namespace tolva
