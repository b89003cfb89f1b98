/*
 * Draws every cursor picture from paths and returns it as CursorArt, which makeCursor turns into a
 * juce::MouseCursor. Shapes are built in logical units or, for the tools, in a frame laid along
 * the tool, and are scaled up by S for painting. Painting runs from back to front: shadow, dark
 * outline, gradient fill, then highlights, so each fill hides the inner half of the outline
 * stroked before it. Simple glyphs share glyphArt, the tools share toolFrame and its gradient
 * helpers, and the arrow has a painting sequence of its own that the copying cursor builds on.
 * Nothing is cached here, so each call draws its picture again.
 */
#include "ui/kit/ThemeCursors.h"

#include "ui/kit/Theme.h"

#include <cmath>

namespace Theme
{
namespace
{
// Pixels per logical unit. Path coordinates, stroke widths and shadow offsets must each be
// multiplied by it exactly once on their way to the image.
constexpr float S = cursorScale;
// The 32-unit grid times the scale of 4. It is a literal, so a change of cursorScale needs a
// matching change here, or the drawing no longer fits the image.
constexpr int imageSize = 128;
constexpr float pi = juce::MathConstants<float>::pi;

juce::Image blankImage()
{
    // The last argument clears the image to transparent; without it the pixels around the drawing
    // would start undefined.
    return juce::Image (juce::Image::ARGB, imageSize, imageSize, true);
}

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Works on its own copy of the path, so a caller can keep one local shape and use it again for
// outlines, clips and fills.
juce::Path transformed (juce::Path path, const juce::AffineTransform& t)
{
    path.applyTransform (t);
    return path;
}

// Expects a path already in pixels, while offsetY is in logical units. With S = 4 the blur radius
// is 12 pixels, and an offsetY of 1.5 moves the shadow 4 pixels right and 6 down.
void dropShadow (juce::Graphics& g, const juce::Path& pixels, float alpha, float offsetY)
{
    juce::DropShadow (juce::Colours::black.withAlpha (alpha), juce::roundToInt (3.0f * S),
                      { juce::roundToInt (S), juce::roundToInt (offsetY * S) })
        .drawForPath (g, pixels);
}

juce::Path capsule (float x, float y, float w, float h)
{
    juce::Path p;
    p.addRoundedRectangle (x, y, w, h, juce::jmin (w, h) / 2.0f);
    return p;
}

juce::Path roundedRect (float x, float y, float w, float h, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (x, y, w, h, corner);
    return p;
}

// The gold-glyph style, for a shape given in logical units: shadow, dark
// outline, diagonal gold fill and a gloss over the upper half.
void goldGlyph (juce::Graphics& g, const juce::Path& logical)
{
    // From here on everything is in pixels, including the bounds that place the gradients.
    const auto p = transformed (logical, juce::AffineTransform::scale (S));
    dropShadow (g, p, 0.55f, 1.5f);
    g.setColour (juce::Colour (0xff2a1c04));
    // The stroke is 8 pixels wide and centred on the edge. The fill then covers its inner half,
    // leaving a rim of 4 pixels, or one logical unit, outside the shape. Where sub-paths overlap,
    // the fill also hides the strokes inside the joined shape.
    g.strokePath (p, roundStroke (2.0f * S));

    // The gradient runs from corner to corner of the bounds, so its slant follows the proportions
    // of the glyph.
    const auto b = p.getBounds();
    juce::ColourGradient gold (juce::Colour (0xfffff1b8), b.getTopLeft(), juce::Colour (0xff8a5a0c), b.getBottomRight(),
                               false);
    gold.addColour (0.35, juce::Colour (0xfff3c75a));
    gold.addColour (0.7, juce::Colour (0xffd39a2a));
    g.setGradientFill (gold);
    g.fillPath (p);

    // The gloss is painted as a plain rectangle, so the clip is what keeps it inside the glyph. It
    // fades to nothing at the vertical centre and stays transparent below; the saved state then
    // removes the clip for whatever the caller draws next.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (p);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.38f), 0.0f, b.getY(),
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, b.getCentreY(), false));
    g.fillRect (b);
}

// Detail lines over a glyph (the fingers of the hands), in logical units.
void detailLines (juce::Graphics& g, std::initializer_list<juce::Line<float>> lines)
{
    // These points are scaled by hand because no transform is applied to the path. Call this after
    // goldGlyph, whose fill would otherwise cover the lines.
    juce::Path p;
    for (const auto& line : lines)
    {
        p.startNewSubPath (line.getStart() * S);
        p.lineTo (line.getEnd() * S);
    }
    g.setColour (juce::Colour (0xff2a1c04).withAlpha (0.8f));
    g.strokePath (p, roundStroke (0.9f * S));
}

// A double-headed arrow along x centred on the origin: tip half-length a, shaft
// half-thickness b, head half-width c, head length d; corners rounded by 1.
juce::Path doubleArrow (float a, float b, float c, float d)
{
    // The outline goes from the left tip along the top edge to the right tip and back along the
    // bottom. It needs d < a to leave a shaft and c > b for the heads to stand out: with a = 12
    // and d = 6.5 the shaft runs from -5.5 to 5.5.
    juce::Path p;
    p.startNewSubPath (-a, 0.0f);
    p.lineTo (-a + d, -c);
    p.lineTo (-a + d, -b);
    p.lineTo (a - d, -b);
    p.lineTo (a - d, -c);
    p.lineTo (a, 0.0f);
    p.lineTo (a - d, c);
    p.lineTo (a - d, b);
    p.lineTo (-a + d, b);
    p.lineTo (-a + d, c);
    p.closeSubPath();
    return p.createPathWithRoundedCorners (1.0f);
}

juce::Path arrowAt (float a, float b, float c, float d, float angle, juce::Point<float> centre)
{
    // The turn comes before the move because the arrow is built around the origin; the other way
    // round, the turn would swing its centre away from the requested point.
    return transformed (doubleArrow (a, b, c, d),
                        juce::AffineTransform::rotation (angle).translated (centre.x, centre.y));
}

// The returned image shares its pixels with the one drawn on, so callers can open another Graphics
// on it and add details.
CursorArt glyphArt (const juce::Path& logical, juce::Point<int> hotSpot)
{
    auto image = blankImage();
    juce::Graphics g (image);
    goldGlyph (g, logical);
    return { image, hotSpot };
}

// --- Tools ---------------------------------------------------------------------
// The tools are drawn in a frame whose x axis runs from the tip along the tool;
// it is turned by pi/4, scaled, and moved so the tip sits at (3, 3).
juce::AffineTransform toolFrame (float scale)
{
    // Scaling by the tool's own factor before the move keeps the tip in place whatever that factor
    // is. Local (0, 0) lands on logical (3, 3), pixel (12, 12), matching the hot spot the tools
    // return. At 0.9 the far end (40, 0) lands near logical 28.5 on both axes, still inside the
    // grid.
    return juce::AffineTransform::rotation (pi / 4.0f).scaled (scale).translated (3.0f, 3.0f).scaled (S);
}

// The gold of tool parts: a gradient across the part at local x, half-width w.
juce::ColourGradient toolGold (const juce::AffineTransform& frame, float x, float w)
{
    // Fills are painted on paths already in pixels, so the gradient's ends must go through the
    // same frame. transformPoint overwrites the coordinates it is given. The frame only turns,
    // moves and scales evenly, so the gradient stays square to the tool.
    juce::Point<float> a (x, -w), b (x, w);
    frame.transformPoint (a.x, a.y);
    frame.transformPoint (b.x, b.y);
    juce::ColourGradient gold (juce::Colour (0xfffff3c4), a, juce::Colour (0xff8f5d0e), b, false);
    gold.addColour (0.35, juce::Colour (0xfff2c454));
    gold.addColour (0.7, juce::Colour (0xffc8902a));
    return gold;
}

// As toolGold, but with free end points: equal x values shade across the tool, equal y values
// along it. The points are taken by value, so changing them here does not reach the caller.
juce::ColourGradient localGradient (const juce::AffineTransform& frame, juce::Colour c1, juce::Point<float> a,
                                    juce::Colour c2, juce::Point<float> b)
{
    frame.transformPoint (a.x, a.y);
    frame.transformPoint (b.x, b.y);
    return juce::ColourGradient (c1, a, c2, b, false);
}

// The path is transformed before it is stroked, so the frame's scale does not thin the line:
// pixelWidth is the final width. The colour stays set on g afterwards.
void strokeLocal (juce::Graphics& g, const juce::Path& local, const juce::AffineTransform& frame, juce::Colour colour,
                  float pixelWidth)
{
    g.setColour (colour);
    g.strokePath (transformed (local, frame), roundStroke (pixelWidth));
}

// To be called before the parts are filled. The stroke is 6 pixels wide, of which the outer 3
// remain visible once the fills are on top.
void toolOutline (juce::Graphics& g, const juce::Path& pixels)
{
    dropShadow (g, pixels, 0.5f, 1.5f);
    g.setColour (juce::Colour (0xff1c1304));
    g.strokePath (pixels, roundStroke (1.5f * S));
}

CursorArt pencil()
{
    const auto frame = toolFrame (0.9f);
    // The parts meet end to end along local x: tip 0 to 8, band 8 to 9.8, body 9.8 to 40. Moving
    // one joint means moving the neighbour's edge as well.
    juce::Path tip;
    tip.startNewSubPath (0.0f, 0.0f);
    tip.quadraticTo (4.0f, -1.6f, 8.0f, -2.0f);
    tip.lineTo (8.0f, 2.0f);
    tip.quadraticTo (4.0f, 1.6f, 0.0f, 0.0f);
    tip.closeSubPath();
    const auto band = roundedRect (8.0f, -2.2f, 1.8f, 4.4f, 0.6f);
    juce::Path body;
    body.startNewSubPath (9.8f, -1.3f);
    body.quadraticTo (16.0f, -1.6f, 20.0f, -1.8f);
    body.quadraticTo (31.0f, -3.6f, 40.0f, -0.5f);
    body.quadraticTo (31.0f, 0.8f, 20.0f, 1.3f);
    body.quadraticTo (16.0f, 1.4f, 9.8f, 1.3f);
    body.closeSubPath();

    // One combined path gives the whole tool a single shadow. The strokes also cross the joints,
    // where the fills of the parts paint over them.
    juce::Path all (tip);
    all.addPath (band);
    all.addPath (body);

    auto image = blankImage();
    juce::Graphics g (image);
    toolOutline (g, transformed (all, frame));

    const auto bodyPixels = transformed (body, frame);
    g.setGradientFill (toolGold (frame, 20.0f, 2.4f));
    g.fillPath (bodyPixels);
    g.setGradientFill (toolGold (frame, 4.0f, 2.0f));
    g.fillPath (transformed (tip, frame));
    g.setColour (juce::Colour (0xff7a4c0a));
    g.fillPath (transformed (band, frame));

    {
        // The grain marks deliberately overshoot the body and are trimmed by this clip. The last
        // one ends at (38.4, -2.5), while the body's upper edge there is only about -1.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (bodyPixels);
        juce::Path grain;
        grain.startNewSubPath (20.0f, -0.2f);
        grain.quadraticTo (30.0f, -1.2f, 39.0f, -0.7f);
        for (const auto e : { 24.0f, 28.0f, 32.0f, 36.0f })
        {
            // Each mark starts a little higher than the one before, following the taper: y is
            // -0.68 at e = 24 and -0.92 at e = 36.
            grain.startNewSubPath (e, -0.6f - (e - 20.0f) * 0.02f);
            grain.lineTo (e + 2.4f, -2.5f);
        }
        strokeLocal (g, grain, frame, juce::Colour (0xff6e4508).withAlpha (0.7f), 0.45f * S);
    }

    juce::Path graphite;
    graphite.startNewSubPath (0.8f, 0.0f);
    graphite.lineTo (5.6f, 0.0f);
    strokeLocal (g, graphite, frame, juce::Colour (0xff3a2504), 0.5f * S);
    // The dot at the end of the graphite line takes its colour from the strokeLocal call just
    // above, so a colour change between the two would alter it. It is 4.8 pixels across.
    juce::Point<float> dot (6.0f, 0.0f);
    frame.transformPoint (dot.x, dot.y);
    g.fillEllipse (juce::Rectangle<float> (1.2f * S, 1.2f * S).withCentre (dot));

    juce::Path shine;
    shine.startNewSubPath (10.5f, -1.0f);
    shine.quadraticTo (17.0f, -1.3f, 21.0f, -1.6f);
    strokeLocal (g, shine, frame, juce::Colours::white.withAlpha (0.65f), 0.5f * S);
    // The hot spot has to equal the translation in toolFrame, or clicks would land beside the
    // drawn tip.
    return { image, { 3, 3 } };
}

CursorArt brush()
{
    const auto frame = toolFrame (0.9f);
    // Laid out end to end like the pencil: bristles 0 to 10, ferrule 10 to 17, handle 17 to 36,
    // cap 36 to 40.
    juce::Path bristles;
    bristles.startNewSubPath (0.0f, 0.2f);
    bristles.quadraticTo (2.5f, -2.8f, 10.0f, -2.6f);
    bristles.lineTo (10.0f, 2.6f);
    bristles.quadraticTo (2.5f, 2.6f, 0.0f, 0.2f);
    bristles.closeSubPath();
    juce::Path ferrule;
    ferrule.addQuadrilateral (10.0f, -2.8f, 17.0f, -2.2f, 17.0f, 2.2f, 10.0f, 2.8f);
    juce::Path handle;
    handle.startNewSubPath (17.0f, -2.0f);
    handle.quadraticTo (24.0f, -3.0f, 36.0f, -1.6f);
    handle.lineTo (36.0f, 1.6f);
    handle.quadraticTo (24.0f, 3.0f, 17.0f, 2.0f);
    handle.closeSubPath();
    const auto cap = roundedRect (36.0f, -1.6f, 4.0f, 3.2f, 1.5f);

    juce::Path all (bristles);
    all.addPath (ferrule);
    all.addPath (handle);
    all.addPath (cap);

    auto image = blankImage();
    juce::Graphics g (image);
    toolOutline (g, transformed (all, frame));

    const auto bristlePixels = transformed (bristles, frame);
    // Unlike the gold parts, the bristles are shaded along the tool: light at the tip, darkening
    // towards the ferrule.
    auto bristleFill = localGradient (frame, juce::Colour (0xfff6cf68), { 0.0f, 0.0f }, juce::Colour (0xff4a3418),
                                      { 10.0f, 0.0f });
    bristleFill.addColour (0.45, juce::Colour (0xffd9a032));
    bristleFill.addColour (0.6, juce::Colour (0xff7a5320));
    g.setGradientFill (bristleFill);
    g.fillPath (bristlePixels);
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (bristlePixels);
        juce::Path streaks;
        for (const auto e : { -1.4f, -0.4f, 0.6f, 1.6f })
        {
            // The streaks fan out from the tip. For e = -1.4 one starts at y = -1.68 by the
            // ferrule, bends through -1.4 and ends at -0.35 near the tip.
            streaks.startNewSubPath (10.0f, 1.2f * e);
            streaks.quadraticTo (5.0f, e, 1.5f, 0.25f * e);
        }
        strokeLocal (g, streaks, frame, juce::Colour (0xff2a1a08).withAlpha (0.45f), 0.35f * S);
    }

    // Both ends share x = 13, so the metal is shaded across the ferrule, which makes it look
    // round.
    auto metal = localGradient (frame, juce::Colour (0xfff2f2f6), { 13.0f, -2.8f }, juce::Colour (0xff6c6c76),
                                { 13.0f, 2.8f });
    metal.addColour (0.45, juce::Colour (0xffbdbdc6));
    g.setGradientFill (metal);
    g.fillPath (transformed (ferrule, frame));
    juce::Path crimps;
    for (const auto x : { 12.2f, 14.6f })
    {
        crimps.startNewSubPath (x, -2.5f);
        crimps.lineTo (x, 2.5f);
    }
    strokeLocal (g, crimps, frame, juce::Colour (0xff4a4a52), 0.45f * S);

    g.setColour (juce::Colour (0xff17171b));
    g.fillPath (transformed (handle, frame));
    juce::Path shine;
    shine.startNewSubPath (18.0f, -1.3f);
    shine.quadraticTo (25.0f, -2.1f, 34.5f, -1.0f);
    strokeLocal (g, shine, frame, juce::Colours::white.withAlpha (0.35f), 0.6f * S);

    g.setGradientFill (toolGold (frame, 38.0f, 1.6f));
    g.fillPath (transformed (cap, frame));
    return { image, { 3, 3 } };
}

CursorArt knife()
{
    // A smaller factor than the other tools use. The handle's end at 38.3 reaches about logical
    // 25.8 on both axes.
    const auto frame = toolFrame (0.84f);
    juce::Path blade;
    blade.startNewSubPath (0.0f, 0.0f);
    blade.lineTo (5.5f, -2.4f);
    blade.lineTo (21.0f, -3.0f);
    blade.lineTo (21.0f, 3.4f);
    blade.quadraticTo (9.0f, 4.2f, 0.0f, 0.0f);
    blade.closeSubPath();
    const auto bolster = roundedRect (21.0f, -4.6f, 2.8f, 9.2f, 1.0f);
    const auto handle = roundedRect (23.8f, -3.2f, 14.5f, 6.4f, 2.6f);

    juce::Path all (blade);
    all.addPath (bolster);
    all.addPath (handle);
    const auto allPixels = transformed (all, frame);

    auto image = blankImage();
    juce::Graphics g (image);
    // Shadow and outline are done here rather than by toolOutline because the knife uses a lower
    // shadow, a darker colour and a slightly wider line.
    dropShadow (g, allPixels, 0.5f, 2.0f);
    g.setColour (juce::Colour (0xff0c0c0e));
    g.strokePath (allPixels, roundStroke (1.6f * S));

    auto steel = localGradient (frame, juce::Colour (0xfff4f4f8), { 10.0f, -3.0f }, juce::Colour (0xff7d7d88),
                                { 10.0f, 3.8f });
    steel.addColour (0.55, juce::Colour (0xffc4c4cc));
    g.setGradientFill (steel);
    g.fillPath (transformed (blade, frame));
    juce::Path edge;
    edge.startNewSubPath (1.6f, 0.4f);
    edge.quadraticTo (9.0f, 3.0f, 18.5f, 2.3f);
    strokeLocal (g, edge, frame, juce::Colours::white.withAlpha (0.8f), 0.55f * S);

    g.setGradientFill (localGradient (frame, juce::Colour (0xfffff0b3), { 21.0f, -4.6f }, juce::Colour (0xffa8741a),
                                      { 23.8f, 4.6f }));
    g.fillPath (transformed (bolster, frame));

    const auto handlePixels = transformed (handle, frame);
    g.setColour (juce::Colour (0xff1a1a1e));
    g.fillPath (handlePixels);
    {
        // The gloss ends at local y = 1, so the lower part of the handle keeps its plain dark
        // colour.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (handlePixels);
        g.setGradientFill (localGradient (frame, juce::Colours::white.withAlpha (0.22f), { 30.0f, -3.2f },
                                          juce::Colours::white.withAlpha (0.0f), { 30.0f, 1.0f }));
        g.fillPath (handlePixels);
    }

    g.setColour (accent);
    for (const auto x : { 28.0f, 35.0f })
    {
        // Only the centre goes through the frame. A circle looks the same at any angle, so the
        // rivet is sized directly in pixels, 7.6 across.
        juce::Point<float> rivet (x, 0.0f);
        frame.transformPoint (rivet.x, rivet.y);
        g.fillEllipse (juce::Rectangle<float> (1.9f * S, 1.9f * S).withCentre (rivet));
    }
    return { image, { 3, 3 } };
}

CursorArt stretch()
{
    auto glyph = arrowAt (12.5f, 1.7f, 5.5f, 6.0f, 0.0f, { 16.0f, 22.0f });
    juce::Path wave;
    for (int i = 0; i <= 34; ++i) // x from 7.5 to 24.5 in steps of 0.5
    {
        const auto x = 7.5f + 0.5f * (float) i;
        const auto u = (x - 7.5f) / 17.0f;
        // Two full sine periods under a half-sine envelope, so the wave starts and ends flat on y
        // = 10.5. At i = 17, u is 0.5 and y is 10.5 again; at i = 21 it rises to about 7.2 and at
        // i = 13 it dips to about 13.8. That leaves it clear of the arrow heads, which begin at
        // 16.5.
        const auto y = 10.5f - 3.6f * std::sin (4.0f * pi * u) * std::sin (pi * u);
        if (i == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }
    // goldGlyph fills its shape, and filling the open wave would fill the areas between curve and
    // chord. It is therefore turned into a band first, 2.3 logical units wide because scaling
    // comes later.
    juce::Path waveOutline;
    roundStroke (2.3f).createStrokedPath (waveOutline, wave);
    glyph.addPath (waveOutline);
    return glyphArt (glyph, { 16, 16 });
}
} // namespace

// --- The arrow -------------------------------------------------------------------
CursorArt arrowCursorArt()
{
    // The arrow is laid out symmetrically with its tip at the origin. The turn by the angle of its
    // left edge then brings the corner (-7, 19.2) straight below the tip, to about (4, 22.4) after
    // the move.
    juce::Path shape;
    shape.startNewSubPath (0.0f, 0.0f);
    shape.lineTo (-7.0f, 19.2f);
    shape.lineTo (-1.9f, 15.2f);
    shape.lineTo (-1.9f, 24.7f);
    shape.lineTo (1.9f, 24.7f);
    shape.lineTo (1.9f, 15.2f);
    shape.lineTo (7.0f, 19.2f);
    shape.closeSubPath();
    // Upright left edge, tip at (4, 2), softened corners.
    shape.applyTransform (juce::AffineTransform::rotation (-std::atan2 (7.0f, 19.2f)).translated (4.0f, 2.0f));
    shape = shape.createPathWithRoundedCorners (1.6f);

    // Everything is drawn tilted by -10 degrees about the tip, at scale 4.
    const auto toPixels = juce::AffineTransform::rotation (juce::degreesToRadians (-10.0f), 4.0f, 2.0f).scaled (S);
    // The tilt pivots on the tip, so the tip stays at logical (4, 2), pixel (16, 8), and the hot
    // spot needs no correction.
    const auto p = transformed (shape, toPixels);
    // Lets gradient ends be written in the arrow's untilted logical coordinates. x and y are
    // copies that transformPoint overwrites.
    const auto at = [&toPixels] (float x, float y)
    {
        toPixels.transformPoint (x, y);
        return juce::Point<float> (x, y);
    };

    auto image = blankImage();
    juce::Graphics g (image);
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f), juce::roundToInt (3.0f * S),
                      { juce::roundToInt (1.0f * S), juce::roundToInt (2.0f * S) })
        .drawForPath (g, p);
    g.setColour (juce::Colour (0xff2a1c04));
    g.strokePath (p, roundStroke (1.7f * S));

    juce::ColourGradient gold (juce::Colour (0xfffff1b8), at (5.0f, 4.0f), juce::Colour (0xff8a5a0c), at (14.0f, 24.0f),
                               false);
    gold.addColour (0.35, juce::Colour (0xfff3c75a));
    gold.addColour (0.7, juce::Colour (0xffd39a2a));
    g.setGradientFill (gold);
    g.fillPath (p);

    {
        // The glow, edge highlights and tip light are all confined to the arrow by this clip. The
        // first gradient brightens the lower right, the last one the area around the tip.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (p);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.0f), at (7.5f, 12.0f),
                                                 juce::Colours::white.withAlpha (0.32f), at (15.0f, 21.0f), false));
        g.fillPath (p);

        // Two separate lines just inside the edges: one 1.3 units right of the upright left edge,
        // the other nearly parallel to the slanting right edge.
        juce::Path highlights;
        highlights.startNewSubPath (5.3f, 5.4f);
        highlights.lineTo (5.3f, 18.6f);
        highlights.startNewSubPath (6.2f, 5.6f);
        highlights.lineTo (12.6f, 13.3f);
        g.setColour (juce::Colours::white.withAlpha (0.75f));
        g.strokePath (transformed (highlights, toPixels), roundStroke (0.9f * S));

        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.45f), at (5.0f, 4.0f),
                                                 juce::Colours::white.withAlpha (0.0f), at (9.5f, 13.0f), false));
        g.fillPath (p);
    }

    // Drawn after the clip has been lifted, because this 2-pixel line straddles the edge and its
    // outer half would otherwise be cut off.
    g.setColour (juce::Colour (0xffffe9a0).withAlpha (0.5f));
    g.strokePath (p, roundStroke (0.5f * S));
    return { image, { 4, 2 } };
}

// --- The standard replacements ------------------------------------------------------
CursorArt standardCursorArt (juce::MouseCursor::StandardCursorType type)
{
    using T = juce::MouseCursor;
    switch (type)
    {
        case T::IBeamCursor:
        {
            // The stem runs from y = 6 to 26 and the bars overlap its ends by 0.9, so the three
            // pieces fill as one shape centred on the hot spot.
            auto p = roundedRect (14.9f, 6.0f, 2.2f, 20.0f, 1.0f);
            p.addPath (roundedRect (11.0f, 4.5f, 10.0f, 2.4f, 1.2f));
            p.addPath (roundedRect (11.0f, 25.1f, 10.0f, 2.4f, 1.2f));
            return glyphArt (p, { 16, 16 });
        }
        case T::CrosshairCursor:
        {
            auto p = roundedRect (14.9f, 3.0f, 2.2f, 9.5f, 1.0f);
            p.addPath (roundedRect (14.9f, 19.5f, 2.2f, 9.5f, 1.0f));
            p.addPath (roundedRect (3.0f, 14.9f, 9.5f, 2.2f, 1.0f));
            p.addPath (roundedRect (19.5f, 14.9f, 9.5f, 2.2f, 1.0f));
            // The ring's band covers radii 3.7 to 5.3 around (16, 16). The arms stop 3.5 from the
            // centre, just past its inner edge, so they join it and leave the middle open.
            juce::Path ring, ringOutline;
            ring.addEllipse (11.5f, 11.5f, 9.0f, 9.0f);
            roundStroke (1.6f).createStrokedPath (ringOutline, ring);
            p.addPath (ringOutline);
            return glyphArt (p, { 16, 16 });
        }
        case T::CopyingCursor:
        {
            // Starts from the finished arrow and paints the plus, centred on (22.2, 23), onto the
            // same image. The arrow's hot spot (4, 2) is kept.
            auto art = arrowCursorArt();
            juce::Graphics g (art.image);
            auto plus = roundedRect (21.0f, 18.0f, 2.4f, 10.0f, 1.0f);
            plus.addPath (roundedRect (17.2f, 21.8f, 10.0f, 2.4f, 1.0f));
            goldGlyph (g, plus);
            return art;
        }
        case T::PointingHandCursor:
        {
            auto p = roundedRect (12.0f, 2.0f, 5.2f, 17.0f, 2.6f);
            p.addPath (roundedRect (9.5f, 14.0f, 15.5f, 14.5f, 4.5f));
            p.addPath (roundedRect (16.8f, 11.8f, 4.6f, 8.0f, 2.3f));
            p.addPath (roundedRect (20.6f, 13.0f, 4.4f, 7.0f, 2.2f));
            // The thumb is a level capsule turned by 0.55 radians about its own centre, (9.5,
            // 17.3).
            p.addPath (transformed (capsule (4.5f, 15.0f, 10.0f, 4.6f), juce::AffineTransform::rotation (0.55f, 9.5f, 17.3f)));
            // The index finger is centred on x = 14.6 with its top at y = 2; the hot spot holds
            // whole units, hence 14.
            auto art = glyphArt (p, { 14, 2 });
            juce::Graphics g (art.image);
            detailLines (g, { { 17.1f, 16.0f, 17.1f, 19.5f }, { 20.8f, 16.5f, 20.8f, 19.5f } });
            return art;
        }
        case T::DraggingHandCursor:
        {
            auto p = roundedRect (8.0f, 14.0f, 17.0f, 14.0f, 5.5f);
            p.addPath (roundedRect (8.2f, 6.0f, 4.0f, 13.0f, 2.0f));
            p.addPath (roundedRect (12.4f, 3.5f, 4.0f, 15.0f, 2.0f));
            p.addPath (roundedRect (16.6f, 4.5f, 4.0f, 14.0f, 2.0f));
            p.addPath (roundedRect (20.8f, 7.5f, 3.8f, 11.0f, 1.9f));
            p.addPath (transformed (capsule (2.5f, 16.0f, 10.0f, 4.4f), juce::AffineTransform::rotation (0.75f, 8.5f, 18.2f)));
            auto art = glyphArt (p, { 16, 16 });
            juce::Graphics g (art.image);
            // Each line lies in the narrow gap between two fingers: the first two cover x = 8.2 to
            // 12.2 and 12.4 to 16.4, so their line is at 12.3.
            detailLines (g, { { 12.3f, 10.0f, 12.3f, 17.0f }, { 16.5f, 10.0f, 16.5f, 17.0f },
                              { 20.7f, 10.0f, 20.7f, 17.0f } });
            return art;
        }
        case T::LeftRightResizeCursor:
        case T::LeftEdgeResizeCursor:
        case T::RightEdgeResizeCursor:
            return glyphArt (arrowAt (12.0f, 2.2f, 6.0f, 6.5f, 0.0f, { 16.0f, 16.0f }), { 16, 16 });
        case T::UpDownResizeCursor:
        case T::TopEdgeResizeCursor:
        case T::BottomEdgeResizeCursor:
            // The horizontal arrow turned by a quarter; being centred on (16, 16), it keeps the
            // same hot spot.
            return glyphArt (arrowAt (12.0f, 2.2f, 6.0f, 6.5f, pi / 2.0f, { 16.0f, 16.0f }), { 16, 16 });
        case T::UpDownLeftRightResizeCursor:
        {
            auto p = arrowAt (12.5f, 2.0f, 5.2f, 5.5f, 0.0f, { 16.0f, 16.0f });
            p.addPath (arrowAt (12.5f, 2.0f, 5.2f, 5.5f, pi / 2.0f, { 16.0f, 16.0f }));
            return glyphArt (p, { 16, 16 });
        }
        case T::TopLeftCornerResizeCursor:
        case T::BottomRightCornerResizeCursor:
            // With y pointing down, a positive angle turns the arrow's right end downwards, so
            // pi/4 joins top left to bottom right. The other two corners use the negative angle.
            return glyphArt (arrowAt (11.5f, 2.1f, 5.6f, 6.0f, pi / 4.0f, { 16.0f, 16.0f }), { 16, 16 });
        case T::TopRightCornerResizeCursor:
        case T::BottomLeftCornerResizeCursor:
            return glyphArt (arrowAt (11.5f, 2.1f, 5.6f, 6.0f, -pi / 4.0f, { 16.0f, 16.0f }), { 16, 16 });
        case T::ParentCursor:
        case T::NoCursor:
        case T::NormalCursor:
        case T::WaitCursor:
        case T::NumStandardCursorTypes:
        default:
            // Empty art carries an invalid image, which makeCursor answers with its fallback. The
            // normal cursor is in this group too, since its picture comes from arrowCursorArt
            // instead.
            return {};
    }
}

CursorArt toolCursorArt (ToolCursor tool)
{
    switch (tool)
    {
        case ToolCursor::draw:    return pencil();
        case ToolCursor::paint:   return brush();
        case ToolCursor::slice:   return knife();
        case ToolCursor::stretch: return stretch();
    }
    // Reached only by a value without a case above. A tool added to the enum but not to the switch
    // would get empty art, and so the fallback cursor.
    return {};
}

juce::MouseCursor makeCursor (const CursorArt& art, const juce::MouseCursor& fallback)
{
    if (! art.image.isValid())
        return fallback;
    // The scale tells JUCE that the 128-pixel image stands for 32 logical units. The hot spot is
    // passed unscaled: the pencil's (3, 3) denotes pixel (12, 12).
    return juce::MouseCursor (juce::ScaledImage (art.image, (double) cursorScale), art.hotSpot);
}

// The second argument is a standard cursor type converted to a MouseCursor; it is what the user
// sees if the tool has no picture.
juce::MouseCursor drawCursor()    { return makeCursor (toolCursorArt (ToolCursor::draw), juce::MouseCursor::CrosshairCursor); }
juce::MouseCursor paintCursor()   { return makeCursor (toolCursorArt (ToolCursor::paint), juce::MouseCursor::CrosshairCursor); }
juce::MouseCursor sliceCursor()   { return makeCursor (toolCursorArt (ToolCursor::slice), juce::MouseCursor::CrosshairCursor); }
juce::MouseCursor stretchCursor() { return makeCursor (toolCursorArt (ToolCursor::stretch), juce::MouseCursor::LeftRightResizeCursor); }
} // namespace Theme
