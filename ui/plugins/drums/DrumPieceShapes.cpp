// The sixteen kinds of drum piece as vector line art in metres, how a placed
// shape is painted unlit or lit, and the sheet of them all.
//
// Strokes that must scale with the piece (legs, rods, booms) are turned into
// filled outlines here, in metres; the painter's own strokes (the glow) keep
// their pixel widths whatever the scale, so small pieces stay readable.

#include "ui/plugins/drums/DrumsEditor.h"

#include <cmath>

namespace
{
using Shape = DrumsEditor::PieceShape;
constexpr float pi = juce::MathConstants<float>::pi;

/** A segment stroked t metres wide (curved joints, butt ends), as a filled outline. */
void line (juce::Path& layer, float x1, float y1, float x2, float y2, float t)
{
    // The two-point path is only a centre line; createStrokedPath turns it into an outline, which
    // joins the sub-paths already in layer. The 400 asks JUCE for extra accuracy: it would
    // otherwise work as if a unit were about a pixel, and here a whole drum is less than one unit
    // wide.
    juce::Path segment;
    segment.startNewSubPath (x1, y1);
    segment.lineTo (x2, y2);
    juce::Path stroked;
    juce::PathStrokeType (t, juce::PathStrokeType::curved, juce::PathStrokeType::butt)
        .createStrokedPath (stroked, segment, {}, 400.0f);
    layer.addPath (stroked);
}

/** A two-point sub-path, left for the painter to stroke. */
void plainLine (juce::Path& layer, float x1, float y1, float x2, float y2)
{
    layer.startNewSubPath (x1, y1);
    layer.lineTo (x2, y2);
}

/** An arc of the ellipse about (cx, cy) with radii rx, ry; angles clockwise from
    12 o'clock. A radius that is not above 0 adds nothing. */
void arc (juce::Path& layer, float cx, float cy, float rx, float ry, float from, float to, bool newSubPath)
{
    // With newSubPath false, JUCE first draws a straight line from the current point to the start
    // of the arc, which is how callers join arcs to straight sides.
    if (rx > 0.0f && ry > 0.0f)
        layer.addCentredArc (cx, cy, rx, ry, 0.0f, from, to, newSubPath);
}

// The half nearer the viewer, which is the lower one because y grows downwards. The angle falls
// from 9 o'clock through 6 to 3, so the arc runs left to right, and callers that pass newSubPath
// false rely on that direction.
void frontHalf (juce::Path& layer, float cx, float cy, float rx, float ry, bool newSubPath = true)
{
    arc (layer, cx, cy, rx, ry, 1.5f * pi, 0.5f * pi, newSubPath);
}

// The farther, upper half, running right to left from 3 o'clock through 12 to 9. It therefore
// carries on round a closed outline after frontHalf(); drawn the other way it would make the
// outline cross itself.
void backHalf (juce::Path& layer, float cx, float cy, float rx, float ry, bool newSubPath = true)
{
    arc (layer, cx, cy, rx, ry, 0.5f * pi, -0.5f * pi, newSubPath);
}

void circle (juce::Path& layer, float cx, float cy, float radius)
{
    layer.addEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

// Closing the sub-path adds the last edge, so callers don't repeat the first point.
juce::Path closedOutline (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    p.closeSubPath();
    return p;
}

// A tripod whose legs meet at (x, top) and whose two front feet stand spread to either side on the
// floor, y = 0. Heights are negative, so top must be less than 0.
void standBase (Shape& s, float x, float top, float spread)
{
    line (s.outline, x, top, x - spread, 0.0f, 0.014f);
    line (s.outline, x, top, x + spread, 0.0f, 0.014f);
    // The third leg goes into the fainter back layer and stops 35 mm above the floor line, so it
    // reads as standing farther away.
    line (s.back, x, top, x + 0.18f * spread, -0.035f, 0.012f);
    // The brace meets both legs exactly: at 0.55 of the height a leg has gone 0.45 of the way out,
    // and the two factors must add up to 1. With top -0.3 and spread 0.2 it lies at y = -0.165,
    // from x - 0.09 to x + 0.09.
    line (s.outline, x - 0.45f * spread, 0.55f * top, x + 0.45f * spread, 0.55f * top, 0.008f);
    s.detail.addEllipse (x - spread - 0.015f, -0.008f, 0.03f, 0.012f);
    s.detail.addEllipse (x + spread - 0.015f, -0.008f, 0.03f, 0.012f);
}

/** A cylinder seen from the front and a little above. */
void drumShell (Shape& s, float cx, float top, float diameter, float depth, float ratio, int lugs, bool twoHeads)
{
    // top and bottom are the centres of the two head ellipses, so the drawing reaches g above top
    // and g below bottom. Callers that fix hardware under a drum work out g themselves and must
    // use the same ratio as they pass here.
    const auto R = diameter / 2.0f, g = R * ratio, bottom = top + depth;
    // Hoops are 22 mm deep on shells from 0.1375 m up; a shallower one gets 16% of its depth, so
    // that two hoops can't fill it.
    const auto hoop = std::min (0.16f * depth, 0.022f);

    // The silhouette in one closed run: down the left side, along the front of the bottom, up the
    // right side and back along the far edge of the top. The near edge of the top lies inside it
    // and is added on its own below.
    juce::Path side;
    side.startNewSubPath (cx - R, top);
    side.lineTo (cx - R, bottom);
    frontHalf (side, cx, bottom, R, g, false);
    side.lineTo (cx + R, top);
    backHalf (side, cx, top, R, g, false);
    side.closeSubPath();
    s.body.addPath (side);
    s.outline.addPath (side);

    frontHalf (s.outline, cx, top, R, g);
    if (R > 0.0f && g > 0.0f)
        s.detail.addEllipse (cx - 0.9f * R, top - 0.9f * g, 1.8f * R, 1.8f * g);
    // The far edge of the bottom goes into back, which is painted before the body fill and so
    // shows only dimly through the shell.
    backHalf (s.back, cx, bottom, R, g);
    frontHalf (s.detail, cx, top + hoop, R, g);
    if (twoHeads)
        frontHalf (s.detail, cx, bottom - hoop, R, g);

    // Lugs sit at equal angles round the visible half, each in the middle of its share, so none
    // falls on the silhouette. With 8 lugs the first is at 11.25 degrees, 0.98 R left of centre.
    // With no lugs the loop, and so the division, never runs.
    for (int i = 0; i < lugs; ++i)
    {
        const auto a = ((float) i + 0.5f) * pi / (float) lugs;
        const auto x = cx - R * std::cos (a);
        const auto sa = std::sin (a);
        const auto upper = top + hoop + sa * g;
        const auto lower = bottom - (twoHeads ? hoop : 0.0f) + sa * g;
        const auto mid = (upper + lower) / 2.0f;
        // The curve's offset cancels in lower - upper, so the lugs of one drum are equally long. A
        // two-headed shell 0.14 deep leaves 0.096 between its hoops, which gives 0.043.
        const auto length = std::min (0.45f * (lower - upper), 0.055f);
        // Lugs narrow towards the sides as if turned away: 11 mm at the centre, about 7 mm at
        // 11.25 degrees.
        const auto width = (0.45f * sa + 0.55f) * 0.011f;
        s.detail.addRoundedRectangle (x - width / 2.0f, mid - length / 2.0f, width, length, 0.4f * width);
        plainLine (s.detail, x, upper, x, mid - length / 2.0f);
        if (twoHeads)
            plainLine (s.detail, x, mid + length / 2.0f, x, lower);
    }

    arc (s.glint, cx, top, R, g, -1.3823f, -0.37699f, true);
    // At 0.84 R from the centre the front curve has dropped by about 0.54 g, so offsets near that
    // value keep the highlight's ends just inside the hoops.
    plainLine (s.glint, cx - 0.84f * R, top + hoop + 0.62f * g + 0.01f, cx - 0.84f * R, bottom - hoop + 0.55f * g - 0.01f);
}

/** A cymbal, turned by tilt about its centre. */
void cymbalDisc (Shape& s, float cx, float cy, float diameter, float ratio, float tilt, bool inverted)
{
    const auto R = diameter / 2.0f, g = R * ratio;
    const auto turn = juce::AffineTransform::rotation (tilt, cx, cy);
    // The path is taken by value, so turning it leaves the caller's copy level and fit for further
    // use, as with disc below.
    auto add = [&] (juce::Path& layer, juce::Path p) { p.applyTransform (turn); layer.addPath (p); };

    if (R > 0.0f && g > 0.0f)
    {
        juce::Path disc;
        disc.addEllipse (cx - R, cy - g, 2.0f * R, 2.0f * g);
        add (s.body, disc);
        add (s.outline, disc);
        // The lower edge is shifted before add() turns it, so the 6 mm of thickness tilts along
        // with the cymbal.
        auto edge = disc;
        edge.applyTransform (juce::AffineTransform::translation (0.0f, 0.006f));
        add (s.back, edge);

        for (auto k : { 0.74f, 0.5f })
        {
            juce::Path groove;
            groove.addEllipse (cx - k * R, cy - k * g - (inverted ? 0.0f : 0.004f), 2.0f * k * R, 2.0f * k * g);
            add (s.detail, groove);
        }

        juce::Path bell;
        // Upright, the bell reaches from 0.855 g above the centre to 0.095 g below it; inverted,
        // those two distances swap and it hangs down.
        bell.addEllipse (cx - 0.19f * R, cy - 0.95f * g * (inverted ? 0.1f : 0.9f), 0.38f * R, 0.95f * g);
        add (s.body, bell);
        add (s.outline, bell);
    }

    juce::Path glint;
    arc (glint, cx, cy, R, g, -1.44513f, -0.502655f, true);
    add (s.glint, glint);
}

void kick (Shape& s, float d, float r)
{
    // The front head's lowest point is 20 mm off the floor. The back head is smaller and 0.1 d
    // higher, which gives the view from slightly above: at 22 inches, r is 0.279, c is -0.299 and
    // backY is -0.355.
    const auto c = -r - 0.02f, backY = c - 0.1f * d, rb = 0.965f * r;

    circle (s.body, 0.0f, backY, rb);
    s.body.addPath (closedOutline ({ { -r, c }, { -rb, backY }, { rb, backY }, { r, c } }));
    circle (s.body, 0.0f, c, r);
    circle (s.back, 0.0f, backY, rb);

    circle (s.outline, 0.0f, c, r);
    // Only the top 130 degrees or so of the back rim are drawn bright, where it rises above the
    // front head; the full circle is in the back layer alone.
    arc (s.outline, 0.0f, backY, rb, rb, -1.13097f, 1.13097f, true);
    plainLine (s.outline, -r, c, -rb, backY);
    plainLine (s.outline, r, c, rb, backY);

    circle (s.detail, 0.0f, c, 0.92f * r);
    for (int i = 0; i < 10; ++i)
    {
        const auto a = ((float) i + 0.5f) * 2.0f * pi / 10.0f;
        plainLine (s.detail, 0.9f * r * std::sin (a), c - 0.9f * r * std::cos (a), 1.035f * r * std::sin (a), c - 1.035f * r * std::cos (a));
    }
    // Lines along the top of the shell from the front rim towards the back one. The 0.965 and 0.1
    // d repeat the factors behind rb and backY, so they have to change together.
    for (auto k : { -0.26f, -0.13f, 0.0f, 0.13f, 0.26f })
    {
        const auto a = k * pi;
        plainLine (s.detail, r * std::sin (a), c - r * std::cos (a),
                   0.965f * r * std::sin (a), c - r * std::cos (a) - 0.1f * d + 0.01f * (1.0f - std::cos (a)));
    }

    // The farthest point of this circle is about 0.78 r from the middle, so it stays inside the
    // head ring at 0.92 r.
    s.outline.addEllipse (0.3f * r, c + 0.22f * r, 0.34f * r, 0.34f * r);
    circle (s.detail, 0.0f, c, 0.22f * r);
    circle (s.detail, 0.0f, c, 0.16f * r);

    line (s.outline, -0.78f * r, c + 0.5f * r, -1.14f * r, 0.0f, 0.014f);
    line (s.outline, 0.78f * r, c + 0.5f * r, 1.14f * r, 0.0f, 0.014f);

    arc (s.glint, 0.0f, c, r, r, -1.31947f, -0.376991f, true);
    arc (s.glint, 0.0f, c, 0.92f * r, 0.92f * r, -1.25664f, -0.69115f, true);
}

void snare (Shape& s, float d, float r)
{
    const auto g = 0.33f * r;
    // The shell below has its bottom at -0.64 + 0.14 = -0.5, so the hub touches the lowest point
    // of its front curve. The 0.33 in g must equal the ratio given to drumShell().
    const juce::Point<float> hub (0.0f, -0.5f + g);
    line (s.outline, hub.x, hub.y, 0.0f, -0.33f, 0.016f);
    line (s.outline, hub.x, hub.y, -0.72f * r, -0.5f + 0.4f * g, 0.01f);
    line (s.outline, hub.x, hub.y, 0.72f * r, -0.5f + 0.4f * g, 0.01f);
    line (s.back, hub.x, hub.y, 0.0f, -0.5f - 0.2f * g, 0.01f);
    standBase (s, 0.0f, -0.33f, 0.22f);
    drumShell (s, 0.0f, -0.64f, d, 0.14f, 0.33f, 8, true);
    s.detail.addRoundedRectangle (r - 0.004f, -0.591f, 0.018f, 0.049f, 0.004f);
}

void tom (Shape& s, float d, float sizeInches, bool onOwnStand)
{
    // g equals 0.36 r, the ratio passed to drumShell(), and the rods below repeat 0.78 d as the
    // depth. Changing one without the others parts the rod from the shell.
    const auto g = 0.18f * d, depth = 0.78f * d;
    // Smaller toms hang higher, by 12 mm for each inch under 14: a 12 inch tom has its top at
    // 0.824 m. From 14 inches up it stays at 0.8, from 4 inches down at 0.92.
    const auto H = 0.8f + juce::jlimit (0.0f, 0.12f, 0.012f * (14.0f - sizeInches));

    if (onOwnStand)
    {
        line (s.outline, 0.0f, -H + 0.78f * d + g, 0.0f, 0.0f, 0.016f);
        standBase (s, 0.0f, -0.3f, 0.22f);
    }
    else
    {
        line (s.outline, 0.0f, -H + 0.78f * d + 0.4f * g, 0.0f, -0.62f, 0.018f);
        s.detail.addEllipse (-0.02f, -H + 0.78f * d + 0.4f * g - 0.01f, 0.04f, 0.025f);
    }

    drumShell (s, 0.0f, -H, d, depth, 0.36f, 6, true);
}

void floorTom (Shape& s, float d, float r)
{
    // The depth stops growing at 0.48 so that a very wide drum, with its top fixed at 0.58, still
    // ends above the floor. A 16 inch one is 0.345 deep.
    const auto depth = std::min (0.48f, 0.85f * d), g = 0.34f * r;

    for (auto side : { -1.0f, 1.0f })
    {
        line (s.outline, side * (r + 0.012f), -0.52f, side * (r + 0.075f), 0.0f, 0.014f);
        s.detail.addRoundedRectangle (side * (r + 0.006f) - 0.012f, -0.535f, 0.024f, 0.03f, 0.006f);
    }

    line (s.back, 0.02f, depth - 0.58f + 0.5f * g, 0.05f, -0.02f, 0.012f);
    drumShell (s, 0.0f, -0.58f, d, depth, 0.34f, 8, true);
}

void hihat (Shape& s, float d)
{
    standBase (s, 0.0f, -0.32f, 0.24f);
    line (s.outline, 0.0f, 0.0f, 0.0f, -1.05f, 0.016f);
    // Being in back, the foot plate shows fainter than the stand in front of it.
    s.back.addPath (closedOutline ({ { -0.05f, -0.005f }, { -0.035f, -0.045f }, { 0.035f, -0.045f }, { 0.05f, -0.005f } }));
    cymbalDisc (s, 0.0f, -0.962f, d, 0.15f, 0.0f, true);
    cymbalDisc (s, 0.0f, -0.998f, d, 0.15f, 0.0f, false);
    s.outline.addRoundedRectangle (-0.016f, -1.052f, 0.032f, 0.026f, 0.006f);
}

void boomCymbal (Shape& s, int kind, float d, float r, float side)
{
    static constexpr float heights[] { 1.32f, 1.1f, 1.4f, 1.38f, 1.22f };   // crash, ride, china, splash, stack
    // The table starts at kind 5 and has five entries, so kind must be 5 to 9, which
    // buildPieceShape() sees to.
    const auto h = heights[kind - 5];
    const bool ride = kind == 6;
    // side is -1 or 1 and sets both the way the arm leans and the sign of the tilt, so the outer
    // edge of the cymbal dips on either side.
    const auto arm = side * (ride ? 0.12f : 0.18f);
    const auto tilt = side * (ride ? 0.05f : 0.1f);

    standBase (s, 0.0f, -0.34f, 0.25f);
    line (s.outline, 0.0f, 0.0f, 0.0f, 0.3f - h, 0.018f);
    line (s.outline, 0.0f, 0.3f - h, arm, 0.02f - h, 0.014f);
    s.detail.addEllipse (-0.016f, 0.288f - h, 0.032f, 0.024f);
    s.detail.addEllipse (-0.012f, -0.5f, 0.024f, 0.02f);

    if (kind == 7)
    {
        cymbalDisc (s, arm, -h, 0.86f * d, 0.2f, tilt, true);
        // The rim and inner arc turn about the same point and by the same angle as the disc, which
        // keeps the three in line.
        const auto turn = juce::AffineTransform::rotation (tilt, arm, -h);
        juce::Path rim, inner;
        if (r > 0.0f)
            rim.addEllipse (arm - r, -h - 0.2f * r - 0.012f, 2.0f * r, 0.4f * r);
        frontHalf (inner, arm, -h - 0.006f, 0.93f * r, 0.186f * r);
        s.outline.addPath (rim, turn);
        s.detail.addPath (inner, turn);
    }
    else if (kind == 9)
    {
        // The inverted disc lies 36 mm below the smaller upright one. Both turn by the same tilt
        // about their own centres, so they stay parallel.
        cymbalDisc (s, arm, 0.016f - h, d, 0.2f, tilt, true);
        cymbalDisc (s, arm, -h - 0.02f, 0.82f * d, 0.2f, tilt, false);
        s.outline.addRoundedRectangle (arm - 0.012f, -h - 0.06f, 0.024f, 0.022f, 0.005f);
    }
    else
    {
        cymbalDisc (s, arm, -h, d, ride ? 0.21f : 0.23f, tilt, false);
        // 0.115 d is the vertical radius of a disc with ratio 0.23, so the nut clears the top edge
        // by 18 mm before tilting; the flatter ride leaves a little more.
        s.detail.addRoundedRectangle (arm - 0.012f, -h - 0.115f * d - 0.04f, 0.024f, 0.022f, 0.005f);
    }
}

void cowbell (Shape& s)
{
    standBase (s, 0.0f, -0.3f, 0.2f);
    line (s.outline, 0.0f, 0.0f, 0.0f, -0.8f, 0.016f);
    line (s.outline, 0.0f, -0.8f, 0.05f, -0.84f, 0.012f);
    const auto bell = closedOutline ({ { 0.02f, -0.81f }, { 0.1f, -0.83f }, { 0.135f, -0.93f }, { 0.035f, -0.96f } });
    s.body.addPath (bell);
    // The whole bell is traced faintly in back, while outline takes just the mouth and two long
    // edges.
    s.back.addPath (bell);
    juce::Path mouth;
    mouth.addRoundedRectangle (0.03f, -0.965f, 0.11f, 0.06f, 0.012f);
    s.body.addPath (mouth);
    s.outline.addPath (mouth);
    plainLine (s.outline, 0.02f, -0.81f, 0.03f, -0.91f);
    plainLine (s.outline, 0.1f, -0.83f, 0.14f, -0.92f);
    s.detail.addRoundedRectangle (0.045f, -0.955f, 0.08f, 0.04f, 0.008f);
    plainLine (s.glint, 0.04f, -0.96f, 0.1f, -0.965f);
}

void bongos (Shape& s, float d)
{
    standBase (s, 0.0f, -0.3f, 0.2f);
    line (s.outline, 0.0f, 0.0f, 0.0f, -0.66f, 0.016f);
    s.outline.addRoundedRectangle (-0.015f, -0.76f, 0.03f, 0.07f, 0.006f);
    // The diameters average d. The facing edges lie at -0.015 and 0.015, so the 30 mm block above
    // fills the gap whatever the size.
    drumShell (s, -0.015f - 0.56f * d, -0.8f, 1.12f * d, 0.15f, 0.34f, 4, false);
    drumShell (s, 0.015f + 0.44f * d, -0.81f, 0.88f * d, 0.14f, 0.34f, 4, false);
}

void goblet (Shape& s, float r, bool djembe)
{
    // c is the full height, and the drum stands on the floor without a stand. Waist and foot
    // follow the radius on the djembe but are fixed at 35 and 75 mm on the other.
    const auto c = djembe ? 0.62f : 0.44f;
    const auto top = -c, g = 0.32f * r;
    const auto waist = -c + (djembe ? 0.56f : 0.62f) * c;
    const auto n = djembe ? 0.42f * r : 0.035f;
    const auto f = djembe ? 0.72f * r : 0.075f;
    const auto k = djembe ? 1.02f : 1.22f, q = djembe ? 0.25f : 0.22f, p = djembe ? 0.15f : 0.1f;
    const auto e = djembe ? 1.1f * n : 0.55f * r;

    juce::Path body;
    // The right side repeats the left one's control points mirrored and in reverse order, so an
    // edit to one curve needs the same edit in its partner.
    body.startNewSubPath (-r, top);
    body.cubicTo (-k * r, top + q * c, -e, waist - p * c, -n, waist);
    body.cubicTo (-n, waist + 0.2f * c, -f, -0.04f, -f, 0.0f);
    body.lineTo (f, 0.0f);
    body.cubicTo (f, -0.04f, n, waist + 0.2f * c, n, waist);
    body.cubicTo (e, waist - p * c, k * r, top + q * c, r, top);
    backHalf (body, 0.0f, top, r, g, false);
    body.closeSubPath();
    s.body.addPath (body);
    s.outline.addPath (body);

    frontHalf (s.outline, 0.0f, top, r, g);
    if (r > 0.0f)
        s.detail.addEllipse (-0.88f * r, top - 0.88f * g, 1.76f * r, 1.76f * g);
    frontHalf (s.detail, 0.0f, top + 0.025f, r, g);

    if (djembe)
        for (int i = 0; i <= 12; ++i)
        {
            // Thirteen points across the front make a zigzag: even ones follow the rim, odd ones
            // sit 0.18 c (about 0.11 m) lower and drawn in to 0.8 of the radius.
            const auto a = (float) i * pi / 12.0f;
            const bool odd = (i % 2) == 1;
            const auto K = odd ? 0.8f : 1.0f, J = odd ? 0.18f * c : 0.0f;
            const juce::Point<float> pt (-r * K * std::cos (a), top + 0.03f + J + g * K * std::sin (a));
            if (i == 0)
                s.detail.startNewSubPath (pt);
            else
                s.detail.lineTo (pt);
        }

    plainLine (s.glint, -0.72f * r, top + 0.9f * g + 0.03f, -0.62f * r, top + 0.35f * c);
}

void cajon (Shape& s)
{
    juce::Path front;
    front.addRectangle (-0.15f, -0.48f, 0.3f, 0.48f);
    // The top and side faces share their corners with the front and use one offset, 0.07 right and
    // 0.045 up, so the three close into a box without gaps.
    for (auto& face : { front,
                        closedOutline ({ { -0.15f, -0.48f }, { -0.08f, -0.525f }, { 0.22f, -0.525f }, { 0.15f, -0.48f } }),
                        closedOutline ({ { 0.15f, -0.48f }, { 0.22f, -0.525f }, { 0.22f, -0.045f }, { 0.15f, 0.0f } }) })
    {
        s.body.addPath (face);
        s.outline.addPath (face);
    }

    s.detail.addRectangle (-0.135f, -0.465f, 0.27f, 0.45f);
    for (auto x : { -0.12f, 0.12f })
        for (auto y : { -0.45f, -0.38f, -0.03f })
            circle (s.detail, x, y, 0.005f);
    plainLine (s.glint, -0.15f, -0.47f, -0.15f, -0.02f);
}

void woodblock (Shape& s)
{
    standBase (s, 0.0f, -0.3f, 0.2f);
    line (s.outline, 0.0f, 0.0f, 0.0f, -0.8f, 0.016f);
    line (s.outline, -0.13f, -0.8f, 0.13f, -0.8f, 0.012f);

    struct Block { float x, w, h; };
    for (const auto& b : { Block { -0.14f, 0.12f, 0.065f }, Block { 0.02f, 0.105f, 0.055f } })
    {
        juce::Path block;
        block.addRoundedRectangle (b.x, -0.81f - b.h, b.w, b.h, 0.35f * b.h);
        s.body.addPath (block);
        s.outline.addPath (block);
        // A copy moved right and up stands for the far side of the block, giving depth without a
        // drawn side face.
        s.back.addPath (block, juce::AffineTransform::translation (0.02f, -0.012f));
        plainLine (s.detail, b.x + 0.15f * b.w, -0.81f - 0.55f * b.h, b.x + 0.85f * b.w, -0.81f - 0.55f * b.h);
        plainLine (s.glint, b.x + 0.12f * b.w, -0.804f - b.h, b.x + 0.6f * b.w, -0.804f - b.h);
    }
}

juce::Colour alpha (juce::Colour c, float a)   { return c.withAlpha (juce::jlimit (0.0f, 1.0f, a)); }
} // namespace

//==============================================================================
void DrumsEditor::PieceShape::applyTransform (const juce::AffineTransform& t)
{
    for (auto* p : { &back, &body, &outline, &detail, &glint })
        p->applyTransform (t);
}

juce::Rectangle<float> DrumsEditor::PieceShape::getArea() const
{
    // An empty path reports bounds at the origin, which would stretch the union there once the
    // shape has been moved. Stroke widths aren't counted, so the glow reaches beyond this area.
    auto area = outline.getBounds();
    for (auto* p : { &back, &body, &detail })
        if (! p->isEmpty())
            area = area.getUnion (p->getBounds());
    return area;
}

// Builds a piece in metres with the floor at y = 0 and up negative; 22 inches becomes 0.5588. Only
// the boom cymbals use side, only the tom uses onOwnStand, and the cowbell, cajon and woodblock
// ignore the size. An unknown kind gives an empty shape.
DrumsEditor::PieceShape DrumsEditor::buildPieceShape (int kind, float sizeInches, float side, bool onOwnStand)
{
    PieceShape s;
    const auto d = sizeInches * 0.0254f, r = d / 2.0f;

    switch (kind)
    {
        case 0:  kick (s, d, r); break;
        case 1:  snare (s, d, r); break;
        case 2:  tom (s, d, sizeInches, onOwnStand); break;
        case 3:  floorTom (s, d, r); break;
        case 4:  hihat (s, d); break;
        case 5: case 6: case 7: case 8: case 9:
                 boomCymbal (s, kind, d, r, side); break;
        case 10: cowbell (s); break;
        case 11: bongos (s, d); break;
        case 12: goblet (s, r, true); break;
        case 13: goblet (s, r, false); break;
        case 14: cajon (s); break;
        case 15: woodblock (s); break;
        default: break;
    }

    return s;
}

// Expects shape already scaled to pixels and area in the same coordinates. Parts within one layer
// don't hide each other; hiding comes only from the order of the layers.
void DrumsEditor::paintPiece (juce::Graphics& g, const PieceShape& shape, juce::Rectangle<float> area, bool lit,
                              float pixelsPerMetre)
{
    const juce::Colour base (lit ? 0xfff3cf78 : 0xffc9a24a), lineColour (lit ? 0xfffff0c0 : 0xffe8b84a), glintColour (0xfffff1c8);
    const auto G = lit ? 1.6f : 0.55f, L = lit ? 1.0f : 0.8f, F = lit ? 1.5f : 0.65f;
    // Stroke widths follow the scale only between 156 and 338 pixels per metre and stay fixed
    // outside that range.
    const auto u = juce::jlimit (0.6f, 1.3f, pixelsPerMetre / 260.0f);

    auto stroke = [&] (const juce::Path& p, juce::Colour c, float a, float w)
    {
        g.setColour (alpha (c, a));
        g.strokePath (p, juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    stroke (shape.back, base, 0.1f * G, 2.4f * u);
    stroke (shape.back, base, 0.42f * L, 0.7f * u);

    // The nearly opaque dark fill has to come after back and before the rest: it dims what lies
    // behind the drum, and the tint and lines then go on top.
    g.setColour (juce::Colour (0xff07070a).withAlpha (0.86f));
    g.fillPath (shape.body);
    juce::ColourGradient tint (alpha (base, 0.3f * F), area.getX(), area.getY(), alpha (base, 0.03f * F), area.getRight(),
                               area.getBottom(), false);
    tint.addColour (0.45, alpha (base, 0.1f * F));
    g.setGradientFill (tint);
    g.fillPath (shape.body);

    // The glow is built from wide, faint strokes up to a narrow, bright one; in the other order
    // the haze would veil the line.
    stroke (shape.outline, base, 0.05f * G, 6.0f * u);
    stroke (shape.outline, base, 0.11f * G, 3.2f * u);
    stroke (shape.outline, base, 0.24f * G, 1.8f * u);
    stroke (shape.outline, lineColour, L, 0.95f * u);
    stroke (shape.detail, base, 0.14f * G, 1.8f * u);
    stroke (shape.detail, lineColour, 0.7f * L, 0.6f * u);
    stroke (shape.glint, glintColour, 0.5f * G, 0.9f * u);
    stroke (shape.glint, glintColour, 0.12f * G, 3.0f * u);
}

juce::Image DrumsEditor::makeRoomSheet()
{
    // Indexed by kind, in inches, so the order must match the switch in buildPieceShape().
    static constexpr float sizes[] { 22, 14, 12, 16, 14, 17, 21, 18, 10, 12, 6, 8, 12, 9, 12, 6 };
    constexpr float cell = 260.0f, pixelsPerMetre = 165.0f;

    juce::Image image (juce::Image::ARGB, 2080, 1040, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff060607));

    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < 16; ++k)
        {
            auto shape = buildPieceShape (k, sizes[k], -1.0f, k == 2 && b == 1);
            // Eight cells to a row: unlit pieces fill the first two rows, lit ones the last two.
            // Kind 10 lit is n = 26, so column 2, row 3, with its floor point at (650, 1024).
            const auto n = k + 16 * b;
            const auto column = (float) (n % 8), row = (float) (n / 8);
            shape.applyTransform (juce::AffineTransform::scale (pixelsPerMetre)
                                      .translated (cell * column + 130.0f, cell * row + 244.0f));
            paintPiece (g, shape, shape.getArea(), b == 1, pixelsPerMetre);
        }

    return image;
}

bool DrumsEditor::saveRoomPng (const juce::File& file)
{
    const auto image = makeRoomSheet();
    // FileOutputStream appends to an existing file, so the old one is removed first; otherwise the
    // new image would land behind the old data.
    file.deleteFile();
    juce::FileOutputStream out (file, 16384);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}
