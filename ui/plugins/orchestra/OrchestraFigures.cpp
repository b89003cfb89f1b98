/*
 * Draws orchestra instruments as line art, from vector paths to finished pixels. A figure is built
 * in a small space of its own, about one unit in size, with y = 0 near the floor and negative y
 * going up. makeInstrumentIcon() picks a builder, which adds its parts to the five layers of an
 * InstrumentIcon. The caller then scales and moves the icon with applyTransform(), and
 * drawPlayer() paints the layers from back to front. Nothing is kept between calls; makeSheet()
 * runs the whole path for one type after another.
 */
#include "ui/plugins/orchestra/OrchestraFigures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// The layers are drawn over one another and must move as one. A layer left out of this list would
// stay behind at unit size.
void InstrumentIcon::applyTransform (const juce::AffineTransform& t)
{
    for (auto* p : { &depth, &body, &outline, &detail, &highlight })
        p->applyTransform (t);
}

// Starts from the outline and widens the box by the other layers; the highlight is not counted.
// Empty layers are skipped, and while the box itself is empty it is replaced, so an icon without
// an outline still gets a box. Stroke widths are not included.
juce::Rectangle<float> InstrumentIcon::getBox() const
{
    auto box = outline.getBounds();
    for (auto* p : { &depth, &body, &detail })
        if (! p->isEmpty())
            box = box.isEmpty() ? p->getBounds() : box.getUnion (p->getBounds());
    return box;
}

namespace OrchestraFigures
{
namespace
{
using P = juce::Point<float>;

// Opens its own sub-path, so a line can be added to a layer without being joined to what is
// already there.
void line (juce::Path& p, float x0, float y0, float x1, float y1)
{
    p.startNewSubPath (x0, y0);
    p.lineTo (x1, y1);
}

void ellipse (juce::Path& p, float x, float y, float w, float h)    { p.addEllipse (x, y, w, h); }
void rr (juce::Path& p, float x, float y, float w, float h, float r) { p.addRoundedRectangle (x, y, w, h, r); }

void polygon (juce::Path& p, std::initializer_list<P> points, bool close = true)
{
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    if (close)
        p.closeSubPath();
}

/** A line (or any open path) stroked to the width and turned into a closed shape. */
juce::Path outlineOf (const juce::Path& open, float width)
{
    juce::Path out;
    // In the outline layer the result appears as the two edges of a tube. Butt ends keep the tube
    // at the length of its centre line. The high accuracy is needed because the figures are about
    // one unit large and are enlarged a few hundred times later, when coarse curve segments would
    // show.
    juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::butt)
        .createStrokedPath (out, open, {}, 400.0f);
    return out;
}

// A straight tube or rod given by its centre line; width is the full thickness, not half of it.
juce::Path lineOutline (float x0, float y0, float x1, float y1, float width)
{
    juce::Path l;
    line (l, x0, y0, x1, y1);
    return outlineOf (l, width);
}

// A horn-shaped bell standing upright. w0 and w1 are half widths, and the control points at 55 and
// 85 percent of the length keep it narrow before it opens. It may open upwards: from -0.7 to -1.0,
// dy is -0.3 and the control points lie at -0.865 and -0.955.
juce::Path flareUpright (float cx, float y0, float w0, float y1, float w1)
{
    juce::Path p;
    const auto dy = y1 - y0;
    p.startNewSubPath (cx - w0, y0);
    p.cubicTo (cx - w0, y0 + 0.55f * dy, cx - 0.55f * w1, y0 + 0.85f * dy, cx - w1, y1);
    p.lineTo (cx + w1, y1);
    p.cubicTo (cx + 0.55f * w1, y0 + 0.85f * dy, cx + w0, y0 + 0.55f * dy, cx + w0, y0);
    p.closeSubPath();
    return p;
}

// The same bell lying on its side, with half heights h0 and h1 around cy. With x1 smaller than x0
// it opens to the left, as the trombone's does.
juce::Path flareAcross (float x0, float h0, float x1, float h1, float cy)
{
    juce::Path p;
    const auto dx = x1 - x0;
    p.startNewSubPath (x0, cy - h0);
    p.cubicTo (x0 + 0.55f * dx, cy - h0, x0 + 0.85f * dx, cy - 0.55f * h1, x1, cy - h1);
    p.lineTo (x1, cy + h1);
    p.cubicTo (x0 + 0.85f * dx, cy + 0.55f * h1, x0 + 0.55f * dx, cy + h0, x0, cy + h0);
    p.closeSubPath();
    return p;
}

//==============================================================================
void bowed (InstrumentIcon& icon, float s, bool chinRest, bool endpin)
{
    // The body's right half, from the bottom centre round to the top centre.
    const float half[][6] {
        { 0.22f, 0.0f, 0.31f, -0.08f, 0.31f, -0.22f },
        { 0.31f, -0.36f, 0.21f, -0.4f, 0.2f, -0.46f },
        { 0.16f, -0.5f, 0.16f, -0.57f, 0.2f, -0.61f },
        { 0.26f, -0.65f, 0.26f, -0.73f, 0.25f, -0.8f },
        { 0.24f, -0.94f, 0.12f, -1.0f, 0.0f, -1.0f },
    };
    // s is the height of the body. Body parts scale with it, while the neck's top, the pegbox and
    // the scroll sit at fixed heights, so the whole figure stays about one unit tall and a larger
    // s leaves a shorter neck.
    juce::Path body;
    body.startNewSubPath (0.0f, 0.0f);
    // Each row holds two control points and an end point; the curve starts where the previous row
    // ended.
    for (const auto& c : half)
        body.cubicTo (c[0] * s, c[1] * s, c[2] * s, c[3] * s, c[4] * s, c[5] * s);
    // The mirror half, from the top back down.
    for (int i = 4; i >= 0; --i)
    {
        // Running a curve backwards swaps its two control points, and negating x mirrors it. The
        // end point is the mirrored end of the row before: for i = 4 the curve goes from (0, -1)
        // to (-0.25, -0.8), and for i = 0 it returns to the origin.
        const auto& c = half[i];
        const float endX = i > 0 ? -half[i - 1][4] * s : 0.0f, endY = i > 0 ? half[i - 1][5] * s : 0.0f;
        body.cubicTo (-c[2] * s, c[3] * s, -c[0] * s, c[1] * s, endX, endY);
    }
    body.closeSubPath();
    icon.body.addPath (body);
    icon.outline.addPath (body);

    // A copy moved right and down stands for the far side of the body and gives it thickness.
    juce::Path shifted (body);
    shifted.applyTransform (juce::AffineTransform::translation (0.05f * s, 0.03f * s));
    icon.depth.addPath (shifted);
    // Joins front and back at the widest points of the lower and upper body and at the bottom. The
    // coordinates repeat end points from the table above, so they have to change with it.
    for (auto pt : { P (0.31f * s, -0.22f * s), P (-0.31f * s, -0.22f * s), P (0.25f * s, -0.8f * s),
                     P (-0.25f * s, -0.8f * s), P (0.0f, 0.0f) })
        line (icon.depth, pt.x, pt.y, pt.x + 0.05f * s, pt.y + 0.03f * s);

    juce::Path purfling (body);
    // Shrinks around the middle of the body, not the origin, so the inner line keeps an even
    // margin: the top moves from -1.0 to -0.965 and the bottom from 0 to -0.035, in units of s.
    purfling.applyTransform (juce::AffineTransform::scale (0.92f, 0.93f, 0.0f, -0.5f * s));
    icon.detail.addPath (purfling);

    juce::Path neck;
    // The foot follows the body's scale and the top does not, so the neck bridges whatever height
    // is left.
    polygon (neck, { { -0.042f * s, -0.385f * s }, { -0.016f, -0.88f }, { 0.016f, -0.88f }, { 0.042f * s, -0.385f * s } });
    icon.body.addPath (neck);
    icon.outline.addPath (neck);

    juce::Path pegbox;
    rr (pegbox, -0.014f, -0.96f, 0.028f, 0.08f, 0.008f);
    icon.body.addPath (pegbox);
    icon.outline.addPath (pegbox);
    // The pegs alternate between left and right, each 0.018 higher than the last. Both x values
    // make a peg touch the pegbox edge at -0.014 or 0.014.
    for (int k = 0; k < 4; ++k)
        rr (icon.outline, k % 2 == 0 ? -0.034f : 0.014f, -0.899f - 0.018f * (float) k, 0.02f, 0.008f, 0.003f);

    juce::Path scroll;
    ellipse (scroll, -0.022f, -1.005f, 0.044f, 0.046f);
    icon.body.addPath (scroll);
    icon.outline.addPath (scroll);
    // The arc covers about 306 degrees, not a full circle; the gap makes it read as a curl.
    icon.detail.addCentredArc (0.0f, -0.982f, 0.013f, 0.013f, 0.0f, 0.0f, 5.3407f, true);
    ellipse (icon.detail, -0.005f, -0.987f, 0.01f, 0.01f);

    // d mirrors the curved sound holes about the centre line; y stays the same on both sides.
    for (float d : { -1.0f, 1.0f })
    {
        icon.outline.startNewSubPath (0.1f * d * s, -0.36f * s);
        icon.outline.cubicTo (0.15f * d * s, -0.43f * s, 0.06f * d * s, -0.55f * s, 0.11f * d * s, -0.63f * s);
        const auto dot = 0.028f * s;
        ellipse (icon.detail, 0.1f * d * s - dot / 2, -0.36f * s - dot / 2, dot, dot);
        ellipse (icon.detail, 0.11f * d * s - dot / 2, -0.63f * s - dot / 2, dot, dot);
        line (icon.detail, 0.09f * d * s, -0.495f * s, 0.12f * d * s, -0.49f * s);
    }

    // Upper and lower curve joined into one thin arched band, across which the strings run.
    icon.outline.startNewSubPath (-0.1f * s, -0.4f * s);
    icon.outline.quadraticTo (0.0f, -0.46f * s, 0.1f * s, -0.4f * s);
    icon.outline.lineTo (0.085f * s, -0.385f * s);
    icon.outline.quadraticTo (0.0f, -0.43f * s, -0.085f * s, -0.385f * s);
    icon.outline.closeSubPath();

    juce::Path tail;
    tail.startNewSubPath (-0.045f * s, -0.03f * s);
    tail.lineTo (-0.075f * s, -0.25f * s);
    tail.quadraticTo (0.0f, -0.27f * s, 0.075f * s, -0.25f * s);
    tail.lineTo (0.045f * s, -0.03f * s);
    tail.closeSubPath();
    icon.body.addPath (tail);
    icon.outline.addPath (tail);

    // Four strings at equal spacing. They converge on the way up: for s = 0.58 an outer string
    // starts 0.028 from the centre and ends 0.011 from it, inside the neck's half width of 0.016.
    for (float g : { -1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f })
    {
        line (icon.detail, 0.048f * g * s, -0.235f * s, 0.011f * g, -0.88f);
        const auto dot = 0.012f * s;
        ellipse (icon.detail, 0.05f * g * s - dot / 2, -0.209f * s - dot / 2, dot, dot);
    }

    if (chinRest)
        ellipse (icon.outline, -0.24f * s, -0.12f * s, 0.17f * s, 0.1f * s);
    // The pin reaches down to y = 0.09, below the floor line of the other parts, so getBox() gives
    // the two large string instruments a box that extends under y = 0.
    if (endpin)
    {
        icon.outline.addPath (lineOutline (0.0f, -0.01f, 0.0f, 0.09f, 0.006f));
        ellipse (icon.detail, -0.01f, -0.01f, 0.02f, 0.012f);
    }

    line (icon.highlight, -0.034f * s, -0.425f * s, -0.014f, -0.87f);
    icon.highlight.startNewSubPath (-0.29f * s, -0.12f * s);
    icon.highlight.cubicTo (-0.31f * s, -0.25f * s, -0.27f * s, -0.36f * s, -0.21f * s, -0.42f * s);
    icon.highlight.startNewSubPath (-0.24f * s, -0.7f * s);
    icon.highlight.cubicTo (-0.24f * s, -0.82f * s, -0.18f * s, -0.93f * s, -0.08f * s, -0.98f * s);
}

void fluteFigure (InstrumentIcon& icon)
{
    // Lies flat across the full unit, from x = -0.5 to 0.5, and is just 0.034 high.
    juce::Path body;
    rr (body, -0.5f, -0.04f, 1.0f, 0.034f, 0.014f);
    icon.body.addPath (body);
    icon.outline.addPath (body);
    line (icon.highlight, -0.48f, -0.034f, 0.47f, -0.034f);
    ellipse (icon.outline, -0.4f, -0.058f, 0.06f, 0.028f);
    ellipse (icon.detail, -0.385f, -0.05f, 0.03f, 0.012f);
    for (float x : { -0.2f, 0.12f })
        line (icon.detail, x, -0.04f, x, -0.006f);
    for (int k = 0; k < 10; ++k)
    {
        // Ten keys from x = -0.12 to 0.375. The inner dot is shifted by 0.007, half the difference
        // between 0.022 and 0.008, which centres it in its ring.
        const auto x = -0.12f + 0.055f * (float) k;
        ellipse (icon.outline, x, -0.034f, 0.022f, 0.022f);
        ellipse (icon.detail, x + 0.007f, -0.027f, 0.008f, 0.008f);
    }
    line (icon.detail, -0.13f, -0.046f, 0.44f, -0.046f);
}

void reedPipe (InstrumentIcon& icon, float a, float b, bool doubleReed)
{
    // a is the width of the tube and b that of the bell, h half the tube. The tube narrows to 0.85
    // h at the top, and b must exceed a for the lower end to flare: the oboe goes from 0.07 to
    // 0.12.
    const auto h = a / 2.0f;
    juce::Path body;
    body.startNewSubPath (-0.85f * h, -0.88f);
    body.lineTo (-h, -0.15f);
    body.cubicTo (-h, -0.06f, -b / 2.0f, -0.03f, -b / 2.0f, 0.0f);
    body.lineTo (b / 2.0f, 0.0f);
    body.cubicTo (b / 2.0f, -0.03f, h, -0.06f, h, -0.15f);
    body.lineTo (0.85f * h, -0.88f);
    body.closeSubPath();
    icon.body.addPath (body);
    icon.outline.addPath (body);
    ellipse (icon.detail, -b / 2.0f, -0.012f, b, 0.024f);
    line (icon.highlight, -0.55f * h, -0.84f, -0.65f * h, -0.18f);

    // The double reed goes to the outline alone and so gets no dark fill behind it. The other
    // mouthpiece is a solid part, in body and outline.
    if (doubleReed)
    {
        polygon (icon.outline, { { -0.35f * h, -0.88f }, { -0.18f * h, -1.0f }, { 0.18f * h, -1.0f }, { 0.35f * h, -0.88f } });
    }
    else
    {
        juce::Path mouth;
        polygon (mouth, { { -0.85f * h, -0.88f }, { -0.95f * h, -0.93f }, { -0.45f * h, -1.0f }, { 0.45f * h, -1.0f },
                          { 0.95f * h, -0.93f }, { 0.85f * h, -0.88f } });
        icon.body.addPath (mouth);
        icon.outline.addPath (mouth);
    }

    // The rings are 2.1 h wide against a tube of at most 2 h, so they stand out slightly on both
    // sides.
    for (float y : { -0.84f, -0.56f, -0.24f })
        icon.outline.addRectangle (-1.05f * h, y - 0.008f, 2.1f * h, 0.016f);

    for (int k = 0; k < 7; ++k)
    {
        // Seven holes from y = -0.78 down to -0.30. Their size follows a, so a wider tube gets
        // larger ones.
        const auto y = -0.78f + 0.08f * (float) k;
        ellipse (icon.outline, -0.2f * a, y - 0.2f * a, 0.4f * a, 0.4f * a);
        line (icon.detail, 0.7f * h, y - 0.02f, 0.7f * h, y + 0.06f);
    }
}

void bassoonFigure (InstrumentIcon& icon)
{
    juce::Path body;
    // The four tubes overlap within one path. Paths fill by non-zero winding unless told
    // otherwise, so the overlaps are filled too, while each tube keeps its own edges in the
    // outline.
    rr (body, -0.02f, -0.92f, 0.07f, 0.9f, 0.02f);
    rr (body, -0.075f, -0.64f, 0.06f, 0.62f, 0.02f);
    rr (body, -0.08f, -0.1f, 0.14f, 0.1f, 0.03f);
    rr (body, -0.03f, -1.0f, 0.09f, 0.09f, 0.015f);
    icon.body.addPath (body);
    icon.outline.addPath (body);
    line (icon.highlight, -0.01f, -0.88f, -0.01f, -0.06f);
    // Starts on the left edge of the shorter tube at x = -0.075, so the thin pipe appears to grow
    // out of it.
    juce::Path crook;
    crook.startNewSubPath (-0.075f, -0.6f);
    crook.cubicTo (-0.16f, -0.62f, -0.24f, -0.7f, -0.31f, -0.66f);
    icon.outline.addPath (outlineOf (crook, 0.014f));
    ellipse (icon.outline, -0.34f, -0.675f, 0.03f, 0.02f);
    for (float y : { -0.64f, -0.3f, -0.1f })
        line (icon.detail, -0.075f, y, 0.05f, y);
    for (int k = 0; k < 6; ++k)
        ellipse (icon.outline, -0.06f, -0.52f + 0.07f * (float) k, 0.028f, 0.028f);
}

// The diameter runs to the middle of the tube wall: 0.68 with a width of 0.03 gives an outer
// circle of 0.71 and an inner one of 0.65.
juce::Path circleOutline (float cx, float cy, float diameter, float width)
{
    juce::Path c;
    c.addEllipse (cx - diameter / 2, cy - diameter / 2, diameter, diameter);
    return outlineOf (c, width);
}

void hornFigure (InstrumentIcon& icon)
{
    // The rings have no body part, so they get no dark fill and the space inside them stays open.
    icon.outline.addPath (circleOutline (0.0f, -0.48f, 0.68f, 0.03f));
    icon.outline.addPath (circleOutline (0.0f, -0.48f, 0.5f, 0.024f));
    icon.detail.addPath (circleOutline (0.0f, -0.48f, 0.32f, 0.018f));
    // The radius 0.34 is half the outer ring's diameter, which puts the shine on the middle of
    // that tube.
    icon.highlight.addCentredArc (0.0f, -0.48f, 0.34f, 0.34f, 0.0f, -2.4f, -1.0f, true);

    for (float x : { -0.1f, -0.025f, 0.05f })
    {
        juce::Path valve;
        ellipse (valve, x, -0.52f, 0.06f, 0.06f);
        icon.body.addPath (valve);
        icon.outline.addPath (valve);
        ellipse (icon.detail, x + 0.018f, -0.502f, 0.024f, 0.024f);
        line (icon.detail, x + 0.03f, -0.52f, x + 0.01f, -0.62f);
    }

    juce::Path lead;
    lead.startNewSubPath (-0.2f, -0.76f);
    lead.quadraticTo (-0.38f, -0.92f, -0.52f, -0.94f);
    icon.outline.addPath (outlineOf (lead, 0.021f));
    ellipse (icon.outline, -0.56f, -0.955f, 0.04f, 0.03f);

    auto bell = flareAcross (0.22f, 0.015f, 0.56f, 0.2f, -0.22f);
    // Turns the bell around its narrow end, so that end stays in place. A negative angle turns
    // anticlockwise on screen: the wide end moves from (0.56, -0.22) to about (0.53, -0.37).
    bell.applyTransform (juce::AffineTransform::rotation (-0.45f, 0.22f, -0.22f));
    icon.body.addPath (bell);
    icon.outline.addPath (bell);

    juce::Path mouth, inner;
    // Both ellipses are drawn centred on the origin, turned by the bell's angle and then moved to
    // its wide end. Moving them first would swing them away from it. The height of 0.4 is twice
    // the bell's half height of 0.2.
    ellipse (mouth, -0.035f, -0.2f, 0.07f, 0.4f);
    mouth.applyTransform (juce::AffineTransform::rotation (-0.45f).translated (0.55f, -0.37f));
    ellipse (inner, -0.02f, -0.12f, 0.04f, 0.24f);
    inner.applyTransform (juce::AffineTransform::rotation (-0.45f).translated (0.56f, -0.37f));
    icon.outline.addPath (mouth);
    icon.detail.addPath (inner);
}

void trumpetFigure (InstrumentIcon& icon)
{
    juce::Path mouthpiece;
    polygon (mouthpiece, { { -0.52f, -0.215f }, { -0.46f, -0.205f }, { -0.46f, -0.195f }, { -0.52f, -0.185f } });
    icon.body.addPath (mouthpiece);
    icon.outline.addPath (mouthpiece);
    icon.outline.addPath (lineOutline (-0.46f, -0.2f, -0.16f, -0.2f, 0.0272f));

    // One open line bent round both ends, thickened into a tube as a whole so that the bends have
    // no seams.
    juce::Path loop;
    loop.startNewSubPath (-0.15f, -0.1f);
    loop.lineTo (-0.3f, -0.1f);
    loop.quadraticTo (-0.36f, -0.1f, -0.36f, -0.06f);
    loop.quadraticTo (-0.36f, -0.02f, -0.3f, -0.02f);
    loop.lineTo (0.12f, -0.02f);
    loop.quadraticTo (0.17f, -0.02f, 0.17f, -0.07f);
    loop.quadraticTo (0.17f, -0.12f, 0.12f, -0.12f);
    loop.lineTo (0.08f, -0.12f);
    icon.outline.addPath (outlineOf (loop, 0.034f));
    line (icon.highlight, -0.28f, -0.035f, 0.1f, -0.035f);
    icon.outline.addPath (lineOutline (0.06f, -0.27f, 0.14f, -0.27f, 0.034f));

    // Three valves 0.075 apart. Each casing is 0.052 wide, which leaves gaps of 0.023 between
    // them.
    for (float x : { -0.13f, -0.055f, 0.02f })
    {
        juce::Path casing;
        rr (casing, x, -0.31f, 0.052f, 0.25f, 0.01f);
        // drawPlayer() fills the whole body layer before it strokes any outline, so the tubes
        // drawn above still show as lines across the casings.
        icon.body.addPath (casing);
        icon.outline.addPath (casing);
        for (float y : { -0.27f, -0.1f })
            line (icon.detail, x, y, x + 0.052f, y);
        ellipse (icon.outline, x - 0.004f, -0.325f, 0.06f, 0.022f);
        icon.outline.addPath (lineOutline (x + 0.026f, -0.33f, x + 0.026f, -0.38f, 0.01f));
        ellipse (icon.outline, x + 0.006f, -0.395f, 0.04f, 0.018f);
        line (icon.highlight, x, -0.3f, x, -0.08f);
    }

    auto bell = flareAcross (0.14f, 0.017f, 0.52f, 0.15f, -0.27f);
    icon.body.addPath (bell);
    icon.outline.addPath (bell);
    // The ellipse closes the bell's mouth and has to match it: centre -0.27 and half height 0.15
    // give y from -0.42 to -0.12.
    ellipse (icon.outline, 0.495f, -0.42f, 0.055f, 0.3f);
    ellipse (icon.detail, 0.505f, -0.36f, 0.03f, 0.18f);
    line (icon.highlight, 0.25f, -0.3f, 0.45f, -0.38f);
}

void tromboneFigure (InstrumentIcon& icon)
{
    // A long U lying on its side, closed by the bend on the left and open at x = 0.32, where the
    // next tube takes over.
    juce::Path slide;
    slide.startNewSubPath (0.32f, -0.12f);
    slide.lineTo (-0.48f, -0.12f);
    slide.quadraticTo (-0.54f, -0.12f, -0.54f, -0.08f);
    slide.quadraticTo (-0.54f, -0.04f, -0.48f, -0.04f);
    slide.lineTo (0.32f, -0.04f);
    icon.outline.addPath (outlineOf (slide, 0.024f));
    icon.outline.addPath (lineOutline (0.06f, -0.12f, 0.06f, -0.04f, 0.012f));
    icon.outline.addPath (lineOutline (0.3f, -0.12f, 0.3f, -0.04f, 0.012f));
    line (icon.highlight, -0.46f, -0.128f, 0.28f, -0.128f);

    juce::Path upper;
    // Begins where the slide ends and bends back to the left at y = -0.26, the centre height of
    // the bell, which starts at this tube's last point.
    upper.startNewSubPath (0.32f, -0.12f);
    upper.quadraticTo (0.39f, -0.12f, 0.39f, -0.19f);
    upper.quadraticTo (0.39f, -0.26f, 0.32f, -0.26f);
    upper.lineTo (-0.08f, -0.26f);
    icon.outline.addPath (outlineOf (upper, 0.024f));
    icon.outline.addPath (lineOutline (0.18f, -0.26f, 0.18f, -0.12f, 0.01f));

    // The end lies left of the start, so the flare opens to the left. Its half height of 0.14 fits
    // the 0.28 high mouth ellipse below.
    auto bell = flareAcross (-0.08f, 0.012f, -0.38f, 0.14f, -0.26f);
    icon.body.addPath (bell);
    icon.outline.addPath (bell);
    ellipse (icon.outline, -0.41f, -0.4f, 0.06f, 0.28f);
    ellipse (icon.detail, -0.4f, -0.34f, 0.035f, 0.16f);
    ellipse (icon.outline, 0.32f, -0.06f, 0.05f, 0.04f);
}

void tubaFigure (InstrumentIcon& icon)
{
    juce::Path tube;
    tube.startNewSubPath (0.0f, -0.7f);
    tube.lineTo (0.0f, -0.16f);
    tube.quadraticTo (0.0f, -0.02f, 0.13f, -0.02f);
    tube.quadraticTo (0.26f, -0.02f, 0.26f, -0.16f);
    tube.lineTo (0.26f, -0.4f);
    // The thickness of 0.119 is twice the bell's narrow half width of 0.0595, so the edges of tube
    // and bell meet at y = -0.7 without a step.
    const auto tubeShape = outlineOf (tube, 0.119f);
    icon.body.addPath (tubeShape);
    icon.outline.addPath (tubeShape);
    line (icon.highlight, -0.05f, -0.66f, -0.05f, -0.18f);

    auto bell = flareUpright (0.0f, -0.7f, 0.0595f, -1.0f, 0.24f);
    icon.body.addPath (bell);
    icon.outline.addPath (bell);
    juce::Path rim;
    // As wide as the bell's upper end, from -0.24 to 0.24, and laid over its straight top edge so
    // that the opening looks round.
    ellipse (rim, -0.24f, -1.04f, 0.48f, 0.09f);
    icon.body.addPath (rim);
    icon.outline.addPath (rim);
    ellipse (icon.detail, -0.17f, -1.025f, 0.34f, 0.055f);

    juce::Path coil;
    ellipse (coil, -0.22f, -0.56f, 0.46f, 0.26f);
    icon.outline.addPath (outlineOf (coil, 0.03f));

    for (int k = 0; k < 4; ++k)
    {
        const auto x = 0.09f + 0.05f * (float) k;
        juce::Path valve;
        rr (valve, x, -0.66f, 0.04f, 0.22f, 0.01f);
        icon.body.addPath (valve);
        icon.outline.addPath (valve);
        ellipse (icon.outline, x + 0.005f, -0.7f, 0.03f, 0.02f);
    }
    icon.outline.addPath (lineOutline (-0.07f, -0.6f, -0.3f, -0.66f, 0.025f));
}

void timpaniFigure (InstrumentIcon& icon)
{
    juce::Path kettle;
    kettle.startNewSubPath (-0.5f, -0.74f);
    kettle.cubicTo (-0.49f, -0.4f, -0.26f, -0.3f, 0.0f, -0.3f);
    kettle.cubicTo (0.26f, -0.3f, 0.49f, -0.4f, 0.5f, -0.74f);
    kettle.closeSubPath();
    icon.body.addPath (kettle);
    icon.outline.addPath (kettle);

    juce::Path head;
    // Centred on y = -0.74 and one unit wide, so its left and right ends fall on the upper corners
    // of the kettle.
    ellipse (head, -0.5f, -0.86f, 1.0f, 0.24f);
    icon.body.addPath (head);
    icon.outline.addPath (head);
    ellipse (icon.detail, -0.45f, -0.84f, 0.9f, 0.2f);
    line (icon.outline, -0.51f, -0.72f, -0.48f, -0.7f);

    for (float x : { -0.42f, -0.24f, 0.0f, 0.24f, 0.42f })
    {
        // Lets the rods follow the curve of the rim as seen from the front: the middle one starts
        // lowest, at -0.69, and the outer ones at -0.732. Their lower ends are drawn in to 0.92 x,
        // as the kettle narrows.
        const auto y = -0.74f + 0.1f * (0.5f - std::abs (x));
        icon.outline.addPath (lineOutline (x, y, 0.92f * x, y + 0.16f, 0.012f));
        ellipse (icon.detail, x - 0.012f, y - 0.012f, 0.024f, 0.016f);
    }
    line (icon.highlight, -0.4f, -0.66f, -0.3f, -0.42f);
    ellipse (icon.outline, -0.16f, -0.34f, 0.32f, 0.07f);
    for (float x : { -0.36f, 0.0f, 0.36f })
    {
        // The legs start close together, at 0.35 of their final x, and spread towards the floor.
        icon.outline.addPath (lineOutline (0.35f * x, -0.3f, x, -0.01f, 0.018f));
        ellipse (icon.outline, x - 0.03f, -0.02f, 0.06f, 0.025f);
    }
}

void bassDrumFigure (InstrumentIcon& icon)
{
    juce::Path front;
    ellipse (front, -0.4f, -0.98f, 0.6f, 0.88f);
    icon.body.addPath (front);
    icon.outline.addPath (front);
    // The rear rim is the front one moved right by 0.18. It lies in the depth layer, so the dark
    // fill of the front covers the part behind it; the two short lines below join the rims at top
    // and bottom.
    ellipse (icon.depth, -0.22f, -0.98f, 0.6f, 0.88f);
    line (icon.outline, -0.1f, -0.98f, 0.08f, -0.98f);
    line (icon.outline, -0.1f, -0.1f, 0.08f, -0.1f);
    ellipse (icon.detail, -0.36f, -0.92f, 0.52f, 0.76f);
    for (int k = 0; k < 8; ++k)
    {
        // Eight points 45 degrees apart on the front rim, starting at the top: k = 0 gives (-0.1,
        // -0.98). The lines run 0.12 to the right, short of the rear rim's offset of 0.18.
        const auto t = (float) k * juce::MathConstants<float>::pi / 4.0f;
        const auto x = 0.3f * std::sin (t) - 0.1f, y = -0.54f - 0.44f * std::cos (t);
        line (icon.detail, x, y, x + 0.12f, y);
    }
    icon.highlight.addCentredArc (-0.1f, -0.54f, 0.27f, 0.4f, 0.0f, -2.2f, -0.9f, true);
    icon.outline.addPath (lineOutline (-0.3f, -0.2f, -0.4f, 0.0f, 0.02f));
    icon.outline.addPath (lineOutline (0.25f, -0.2f, 0.36f, 0.0f, 0.02f));
    icon.outline.addPath (lineOutline (-0.42f, 0.0f, 0.38f, 0.0f, 0.02f));
}

void cymbalFigure (InstrumentIcon& icon)
{
    icon.outline.addPath (lineOutline (0.0f, 0.0f, 0.0f, -0.8f, 0.02f));
    icon.outline.addPath (lineOutline (0.0f, -0.14f, -0.22f, 0.0f, 0.015f));
    icon.outline.addPath (lineOutline (0.0f, -0.14f, 0.22f, 0.0f, 0.015f));
    icon.outline.addPath (lineOutline (0.0f, -0.14f, 0.0f, 0.02f, 0.015f));
    juce::Path plate;
    ellipse (plate, -0.46f, -0.9f, 0.92f, 0.14f);
    // The dome shares a path with the plate, so both are filled together and each keeps its own
    // edge.
    ellipse (plate, -0.09f, -0.89f, 0.18f, 0.07f);
    icon.body.addPath (plate);
    icon.outline.addPath (plate);
    ellipse (icon.detail, -0.32f, -0.87f, 0.64f, 0.09f);
    ellipse (icon.detail, -0.2f, -0.85f, 0.4f, 0.055f);
    line (icon.highlight, -0.38f, -0.86f, -0.12f, -0.89f);
}

void malletsFigure (InstrumentIcon& icon)
{
    polygon (icon.depth, { { -0.5f, -0.5f }, { 0.5f, -0.42f }, { 0.5f, -0.3f }, { -0.5f, -0.2f } });
    for (int k = 0; k < 12; ++k)
    {
        // Twelve bars whose upper ends sink and whose lengths shrink to the right, following the
        // frame above. The first is 0.276 long and ends at y = -0.212; the last, at x = 0.432, is
        // 0.111 long and ends at about -0.303.
        const auto t = -0.5f + 0.0067f * (float) k, x = -0.47f + 0.082f * (float) k;
        juce::Path bar;
        rr (bar, x, t + 0.012f, 0.06f, 0.276f - 0.015f * (float) k, 0.01f);
        icon.body.addPath (bar);
        icon.outline.addPath (bar);
        ellipse (icon.detail, x + 0.024f, t + 0.03f, 0.012f, 0.012f);
    }
    icon.outline.addPath (lineOutline (-0.44f, -0.2f, -0.46f, 0.0f, 0.018f));
    icon.outline.addPath (lineOutline (0.44f, -0.31f, 0.46f, 0.0f, 0.018f));
    icon.outline.addPath (lineOutline (-0.46f, -0.02f, 0.46f, -0.02f, 0.012f));
}

void harpFigure (InstrumentIcon& icon)
{
    const P foot (0.12f, -0.07f), top (-0.34f, -0.8f);
    const auto dir = top - foot;
    // u points along the sounding board from foot to top and n square to it. Edges are given as
    // distances along n, so the board tapers from a half width of 0.065 to 0.02 whatever its
    // slope.
    const auto u = dir / dir.getDistanceFromOrigin();
    const P n (-u.y, u.x);

    juce::Path board;
    board.startNewSubPath (foot + n * 0.065f);
    board.lineTo (top + n * 0.02f);
    board.quadraticTo (top + u * 0.03f, top - n * 0.02f);
    board.lineTo (foot - n * 0.065f);
    board.closeSubPath();
    icon.body.addPath (board);
    icon.outline.addPath (board);
    juce::Path boardDepth (board);
    boardDepth.applyTransform (juce::AffineTransform::translation (-0.05f, 0.015f));
    icon.depth.addPath (boardDepth);
    for (auto from : { foot + n * 0.065f, top + n * 0.02f })
        line (icon.depth, from.x, from.y, from.x - 0.05f, from.y + 0.015f);
    line (icon.detail, foot.x, foot.y, top.x, top.y);
    const auto a = foot + n * 0.045f, b = top + n * 0.015f;
    line (icon.highlight, a.x, a.y, b.x, b.y);

    juce::Path outerNeck, innerNeck;
    // The neck is two open curves with no fill between them. The inner one is used again below to
    // find where the strings begin.
    outerNeck.startNewSubPath (0.2f, -0.99f);
    outerNeck.cubicTo (0.1f, -1.02f, 0.02f, -0.84f, -0.1f, -0.86f);
    outerNeck.cubicTo (-0.2f, -0.88f, -0.3f, -0.95f, -0.38f, -0.86f);
    innerNeck.startNewSubPath (0.2f, -0.93f);
    innerNeck.cubicTo (0.1f, -0.96f, 0.02f, -0.78f, -0.1f, -0.8f);
    innerNeck.cubicTo (-0.19f, -0.82f, -0.28f, -0.88f, -0.33f, -0.8f);
    icon.outline.addPath (outerNeck);
    icon.outline.addPath (innerNeck);
    icon.highlight.addPath (outerNeck);
    juce::Path neckDepth (outerNeck);
    neckDepth.applyTransform (juce::AffineTransform::translation (-0.03f, 0.012f));
    icon.depth.addPath (neckDepth);

    juce::Path column;
    rr (column, 0.18f, -0.93f, 0.05f, 0.88f, 0.01f);
    icon.body.addPath (column);
    icon.outline.addPath (column);
    juce::Path columnDepth (column);
    columnDepth.applyTransform (juce::AffineTransform::translation (-0.025f, 0.01f));
    icon.depth.addPath (columnDepth);
    for (float y : { -0.86f, -0.12f })
        line (icon.detail, 0.175f, y, 0.235f, y);

    juce::Path crown;
    rr (crown, 0.15f, -1.01f, 0.1f, 0.09f, 0.025f);
    icon.body.addPath (crown);
    icon.outline.addPath (crown);
    ellipse (icon.detail, 0.175f, -0.995f, 0.05f, 0.05f);

    juce::Path base;
    rr (base, 0.0f, -0.06f, 0.28f, 0.06f, 0.02f);
    icon.body.addPath (base);
    icon.outline.addPath (base);
    juce::Path baseDepth (base);
    baseDepth.applyTransform (juce::AffineTransform::translation (-0.03f, 0.012f));
    icon.depth.addPath (baseDepth);
    for (int k = 0; k < 4; ++k)
        line (icon.detail, 0.06f * (float) k, -0.01f, 0.06f * (float) k + 0.02f, 0.02f);

    // The strings hang from the inner neck curve down to the board.
    std::vector<P> curve;
    // Breaks the inner curve into short straight pieces, so the height of the neck at a given x
    // can be looked up from points. Neighbouring pieces share an end point; the duplicates do not
    // affect the search for the nearest.
    for (juce::PathFlatteningIterator it (innerNeck, {}, 0.002f); it.next();)
    {
        curve.push_back ({ it.x1, it.y1 });
        curve.push_back ({ it.x2, it.y2 });
    }

    for (int k = 0; k < 26; ++k)
    {
        // Spreads 26 strings evenly and leaves both ends of the span free: dividing by 27 puts the
        // first at x = -0.294 and the last at 0.099.
        const auto x = -0.31f + 0.425f * (float) (k + 1) / 27.0f;
        // A negative distance means that no point has been looked at yet; the first point then
        // replaces it and the starting height.
        float yTop = -0.85f, nearest = -1.0f;
        for (auto pt : curve)
            if (nearest < 0.0f || std::abs (pt.x - x) < nearest)
            {
                nearest = std::abs (pt.x - x);
                yTop = pt.y + 0.005f;
            }
        // The height on the board's centre line at this x: -0.07 at the foot, -0.80 at the top,
        // and -0.435 halfway at x = -0.11. The numbers repeat foot and top from above and must
        // change with them.
        const auto yBottom = -0.07f - 0.73f * juce::jlimit (0.0f, 1.0f, (x - 0.12f) / -0.46f);
        // Leaves out a string shorter than 0.02, which also covers one whose lower end would lie
        // above the neck. Every seventh string goes to the outline layer, where it is stroked more
        // strongly than the rest.
        if (yBottom - yTop >= 0.02f)
            line (k % 7 == 0 ? icon.outline : icon.detail, x, yTop, x, yBottom);
    }
}
} // namespace

// Names the figures drawn wide rather than tall. makeSheet() scales them by 230 instead of 240,
// which leaves them more space within a 300 px column.
bool liesLow (int type) noexcept
{
    return type == flute || type == trumpet || type == trombone || type == timpani || type == cymbal || type == mallets;
}

InstrumentIcon makeInstrumentIcon (int type)
{
    InstrumentIcon icon;

    switch (type)
    {
        // The four bowed instruments share one builder. The body grows from 0.58 to 0.64, the
        // first two get a chin rest and the last two a pin. Real size differences are left to the
        // caller's scaling.
        case violin:     bowed (icon, 0.58f, true, false); break;
        case viola:      bowed (icon, 0.60f, true, false); break;
        case cello:      bowed (icon, 0.62f, false, true); break;
        case doubleBass: bowed (icon, 0.64f, false, true); break;
        case flute:      fluteFigure (icon); break;
        case oboe:       reedPipe (icon, 0.07f, 0.12f, true); break;
        case clarinet:   reedPipe (icon, 0.09f, 0.18f, false); break;
        case bassoon:    bassoonFigure (icon); break;
        case horn:       hornFigure (icon); break;
        case trumpet:    trumpetFigure (icon); break;
        case trombone:   tromboneFigure (icon); break;
        case tuba:       tubaFigure (icon); break;
        case timpani:    timpaniFigure (icon); break;
        case bassDrum:   bassDrumFigure (icon); break;
        case cymbal:     cymbalFigure (icon); break;
        case mallets:    malletsFigure (icon); break;
        case harp:       harpFigure (icon); break;
        // An unknown type gives an icon with five empty paths, for which drawPlayer() paints
        // nothing.
        default:         break;
    }

    return icon;
}

// The icon must already be in its final place: box moves nothing and just sets line widths and
// gradient positions. State 2 is the brightest look, 1 the middle one, and other values fall to
// the dim one.
void drawPlayer (juce::Graphics& g, const InstrumentIcon& icon, juce::Rectangle<float> box, int state)
{
    const juce::Colour gold (0xffc9a24a);
    juce::Colour c, c2;
    // k scales the sheen on the body, b the crisp lines, and a the soft glow and the highlights.
    // The dim state lowers a most, to 0.16, so its lines stay readable almost without glow.
    float k, b, a;

    if (state == 2)
    {
        c = juce::Colour (0xffe8b84a); c2 = juce::Colour (0xfff3cf78); k = 1.0f; b = 0.95f; a = 1.0f;
    }
    else if (state == 1)
    {
        c = c2 = gold; k = 0.6f; b = 0.72f; a = 0.55f;
    }
    else
    {
        c = c2 = gold.withSaturation (0.35f).darker (0.35f); k = 0.3f; b = 0.48f; a = 0.16f;
    }

    // Line widths follow the figure's height: 90 px gives 1. The limits hold them steady below 54
    // px and above 126 px.
    const auto d = juce::jlimit (0.6f, 1.4f, box.getHeight() / 90.0f);
    const auto stroke = [&] (const juce::Path& p, juce::Colour colour, float width)
    {
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    // The depth comes first so that the body's dark fill covers it, leaving just the part that
    // sticks out.
    if (! icon.depth.isEmpty())
    {
        stroke (icon.depth, c.withAlpha (0.1f * a), 2.6f * d);
        stroke (icon.depth, c.withAlpha (0.45f * b), 0.7f * d);
    }

    if (! icon.body.isEmpty())
    {
        // Mostly opaque, so that whatever was painted earlier behind this figure hardly shows
        // through. Callers that overlap figures should therefore draw the rear ones first.
        g.setColour (juce::Colour (0xff07070a).withAlpha (0.82f));
        g.fillPath (icon.body);
        juce::ColourGradient sheen (c.withAlpha (0.3f * k), box.getTopLeft(), c.withAlpha (0.03f * k), box.getBottomRight(), false);
        sheen.addColour (0.45, c.withAlpha (0.1f * k));
        g.setGradientFill (sheen);
        g.fillPath (icon.body);
        // A round shadow centred on the box, gone at 60 percent of the way to its right edge,
        // which darkens the middle of the body and leaves the rim as it was.
        juce::ColourGradient shade (juce::Colours::black.withAlpha (0.35f), box.getCentre(), juce::Colours::black.withAlpha (0.0f),
                                    { box.getRight(), box.getCentreY() }, true);
        shade.addColour (0.6, juce::Colours::black.withAlpha (0.0f));
        g.setGradientFill (shade);
        g.fillPath (icon.body);
    }

    if (! icon.outline.isEmpty())
    {
        // Four strokes of the same path, from wide and faint to narrow and bright, add up to a
        // glow without a blur. The crisp line comes last so that it lies on top.
        stroke (icon.outline, c.withAlpha (0.05f * a), 6.0f * d);
        stroke (icon.outline, c.withAlpha (0.11f * a), 3.2f * d);
        stroke (icon.outline, c.withAlpha (0.24f * a), 1.8f * d);
        stroke (icon.outline, c2.withAlpha (b), 0.95f * d);
    }

    if (! icon.detail.isEmpty())
    {
        stroke (icon.detail, c.withAlpha (0.14f * a), 1.8f * d);
        stroke (icon.detail, c2.withAlpha (0.7f * b), 0.6f * d);
    }

    if (! icon.highlight.isEmpty())
    {
        stroke (icon.highlight, juce::Colour (0xfffff1c8).withAlpha (0.55f * a), 0.9f * d);
        stroke (icon.highlight, juce::Colour (0xfffff1c8).withAlpha (0.12f * a), 3.0f * d);
    }
}

juce::Image makeSheet()
{
    juce::Image image (juce::Image::ARGB, 1800, 900, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff060607));

    // Six columns of 300 px and three rows fill the 1800 by 900 image, so there is room for 18
    // figures. Type 8 lands in column 2, row 1, with its origin at (750, 570), 30 px above the
    // lower edge of its cell.
    for (int i = 0; i < numTypes; ++i)
    {
        auto icon = makeInstrumentIcon (i);
        const auto scale = liesLow (i) ? 230.0f : 240.0f;
        // Scales first and moves afterwards; the other way round the offsets would be multiplied
        // as well.
        icon.applyTransform (juce::AffineTransform::scale (scale)
                                 .translated (150.0f + 300.0f * (float) (i % 6), 270.0f + 300.0f * (float) (i / 6)));
        drawPlayer (g, icon, icon.getBox(), 2);
    }

    return image;
}

bool saveSheetPng (const juce::File& file)
{
    const auto image = makeSheet();
    // A FileOutputStream opened on an existing file writes at its end, so without this the new
    // picture would follow the old bytes.
    file.deleteFile();
    juce::FileOutputStream out (file, 16384);
    // Returns false when the file cannot be opened, for instance in a folder without write access;
    // otherwise the result is that of the PNG writer.
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}
} // namespace OrchestraFigures
