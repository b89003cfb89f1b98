/*
 * Turns the chosen guitar's measures into vector paths and draws them with vibrating, glowing
 * strings. Each kind's proportions are scaled by a single fit unit; rebuildGeometry sets the
 * measures from it, and buildBody and buildNeck then append shapes to the shared paths. Those two
 * rely on fretX, stringY and toScreen, which read the measures, so the measures must be set first.
 * tick turns the plug-in's string levels and hand position into eased values, and paint reads
 * these together with the paths. Shapes are sorted by how they are painted: filled, stroked as
 * bright outline, stroked as fine detail, heel or highlight.
 */
#include "ui/plugins/guitars/GuitarsStage.h"

#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

namespace
{
const juce::Colour accent { 0xffe8b84a }, gold { 0xffc9a24a }, lightAmber { 0xfff3cf78 }, pale { 0xfffff0c0 },
                   glint { 0xfffff1c8 }, mutedText { 0xff6e6e7c };

/** A uniform Catmull-Rom spline through the points, ten straight steps a
    segment; the ends repeat their point. */
void addCatmullRom (juce::Path& path, const std::vector<juce::Point<float>>& p, bool startNew)
{
    // With fewer than two points there is no segment, so the path is left untouched and not even a
    // sub-path is started.
    if (p.size() < 2)
        return;

    // A continued run is joined by a straight line to its first point. If the previous run ended
    // there the line has no length and leaves a corner; otherwise it becomes a visible edge, as
    // between (508, 226) and (505, 290) on the electric body.
    if (startNew)
        path.startNewSubPath (p.front());
    else
        path.lineTo (p.front());

    const auto n = p.size();
    for (size_t k = 0; k + 1 < n; ++k)
    {
        // The neighbours p0 and p3 shape the tangents at p1 and p2. With three points, the last
        // segment (k = 1) has no p[3], so p[2] is used twice.
        const auto p0 = p[k > 0 ? k - 1 : k], p1 = p[k], p2 = p[k + 1], p3 = p[k + 2 < n ? k + 2 : k + 1];
        // Step 0 is left out because the path already stands at p1. At step 10 the polynomial
        // reduces to p2, so the next segment starts exactly where this one ends.
        for (int step = 1; step <= 10; ++step)
        {
            const auto t = (float) step * 0.1f, t2 = t * t, t3 = t2 * t;
            path.lineTo ((p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2
                          + (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) * 0.5f);
        }
    }
}

void addLine (juce::Path& path, juce::Point<float> a, juce::Point<float> b)
{
    path.startNewSubPath (a);
    path.lineTo (b);
}

void addCircle (juce::Path& path, juce::Point<float> centre, float radius)
{
    path.addEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

// Most solid parts of the guitar go through here with solidPath and one stroked path, so that
// their fill and their edge have the same shape.
void addBoth (juce::Path& a, juce::Path& b, const juce::Path& shape)
{
    a.addPath (shape);
    b.addPath (shape);
}

juce::Path roundedBox (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

// The electric body's outline and pickguard edges on its drawing grid (toScreen).
const std::vector<std::vector<juce::Point<float>>>& electricRuns()
{
    // Every run is splined on its own, so the curve stays smooth inside a run and may turn sharply
    // where two runs meet. The last run returns to the first point (48, 262), which closes the
    // body.
    static const std::vector<std::vector<juce::Point<float>>> runs {
        { { 48, 262 }, { 52, 230 }, { 60, 201 }, { 70, 175 }, { 80, 157 }, { 90, 145 }, { 100, 135 }, { 120, 121 }, { 140, 110 },
          { 160, 104 }, { 185, 101 }, { 210, 104 }, { 240, 111 }, { 270, 122 }, { 300, 134 }, { 330, 144 }, { 360, 151 },
          { 385, 151 }, { 410, 147 }, { 440, 138 }, { 470, 124 }, { 500, 112 }, { 530, 104 }, { 555, 103 }, { 580, 107 },
          { 600, 116 }, { 615, 127 }, { 625, 134 } },
        { { 625, 134 }, { 600, 132 }, { 570, 134 }, { 540, 141 }, { 515, 153 }, { 500, 167 }, { 491, 188 }, { 490, 205 },
          { 496, 218 }, { 508, 226 } },
        { { 505, 290 }, { 488, 300 }, { 480, 315 }, { 478, 335 }, { 482, 352 }, { 490, 368 }, { 510, 388 }, { 530, 398 },
          { 550, 405 }, { 570, 411 } },
        { { 570, 411 }, { 560, 415 }, { 540, 421 }, { 520, 423 }, { 500, 421 }, { 480, 416 }, { 460, 409 }, { 440, 403 },
          { 420, 399 }, { 400, 396 }, { 380, 396 }, { 360, 398 }, { 340, 405 }, { 320, 412 }, { 300, 422 }, { 280, 430 },
          { 260, 439 }, { 240, 446 }, { 219, 453 }, { 197, 457 }, { 174, 460 }, { 151, 459 }, { 130, 455 }, { 113, 449 },
          { 99, 439 }, { 88, 425 }, { 78, 408 }, { 70, 387 }, { 61, 362 }, { 53, 335 }, { 49, 300 }, { 48, 262 } },
    };
    return runs;
}

const std::vector<std::vector<juce::Point<float>>>& electricPickguard()
{
    // Unlike the body's runs these are separate open lines. They are only stroked, so they need
    // not meet.
    static const std::vector<std::vector<juce::Point<float>>> runs {
        { { 285, 148 }, { 300, 157 }, { 320, 168 }, { 345, 175 }, { 370, 175 }, { 390, 168 }, { 410, 159 }, { 430, 150 }, { 452, 137 } },
        { { 225, 308 }, { 260, 318 }, { 300, 330 }, { 340, 341 }, { 380, 338 }, { 425, 330 } },
        { { 118, 412 }, { 108, 400 }, { 118, 388 }, { 140, 383 }, { 170, 388 }, { 200, 400 }, { 240, 408 }, { 290, 411 }, { 320, 412 } },
    };
    return runs;
}

// Half profiles of the acoustic and ukulele bodies: (share of the length, share of the half width).
const std::vector<juce::Point<float>> acousticProfile {
    { 0, 0 }, { 0.005f, 0.3f }, { 0.022f, 0.56f }, { 0.065f, 0.8f }, { 0.15f, 0.96f }, { 0.27f, 1 }, { 0.39f, 0.94f }, { 0.5f, 0.78f },
    { 0.58f, 0.7f }, { 0.67f, 0.71f }, { 0.78f, 0.74f }, { 0.88f, 0.71f }, { 0.95f, 0.6f }, { 0.985f, 0.42f }, { 0.998f, 0.2f }, { 1, 0 }
};
// Both profiles must start and end with a half width of 0: buildBody mirrors them about the centre
// line, and the two halves meet at those points.
const std::vector<juce::Point<float>> ukuleleProfile {
    { 0, 0 }, { 0.006f, 0.32f }, { 0.03f, 0.6f }, { 0.08f, 0.82f }, { 0.16f, 0.96f }, { 0.28f, 1 }, { 0.4f, 0.93f }, { 0.5f, 0.79f },
    { 0.58f, 0.7f }, { 0.66f, 0.71f }, { 0.76f, 0.78f }, { 0.85f, 0.76f }, { 0.92f, 0.66f }, { 0.97f, 0.46f }, { 0.995f, 0.22f }, { 1, 0 }
};

const std::vector<int> guitarMarkers { 3, 5, 7, 9, 12, 15, 17, 19 }, ukuleleMarkers { 5, 7, 10, 12, 15 };
const std::vector<int> guitarNumbers { 3, 5, 7, 9, 12, 15 }, ukuleleNumbers { 3, 5, 7, 10, 12 };
} // namespace

/** A kind's design measures, in units of the fit. */
struct GuitarsEditor::Stage::Kind
{
    // Here share is the part of the body's length that lies left of the neck joint, and jointFret
    // is the fret at that joint. The spreads are the distances between the outer strings; the
    // widths are those of the neck itself.
    float bodyLength, bodyWidth, scale, jointFret, headLength, nutWidth, jointWidth, nutSpread, bridgeSpread, share;
};

// Depends on the electric and ukulele flags, so rebuildGeometry sets them before it asks for the
// kind. Anything that is neither gets the acoustic measures.
const GuitarsEditor::Stage::Kind& GuitarsEditor::Stage::kind() const noexcept
{
    static const Kind electricKind { 20.94f, 13.0f, 29.89f, 19.0f, 7.68f, 1.96f, 2.4f, 1.6f, 2.2f, 0.7665f };
    static const Kind acousticKind { 20.0f, 15.8f, 25.4f, 14.0f, 7.2f, 1.72f, 2.25f, 1.42f, 2.15f, 1.0f };
    static const Kind ukuleleKind { 12.0f, 9.0f, 17.0f, 14.0f, 4.6f, 1.38f, 1.78f, 1.04f, 1.6f, 1.0f };
    return electric ? electricKind : ukulele ? ukuleleKind : acousticKind;
}

GuitarsEditor::Stage::Stage (TolvaGuitarsPlugin& p) : plugin (p)
{
    setTitle ("Guitar");
    // Neither the stage nor its children take clicks, so the mouse reaches whatever lies behind
    // it.
    setInterceptsMouseClicks (false, false);
}

void GuitarsEditor::Stage::resized()
{
    rebuildGeometry();
}

//==============================================================================
float GuitarsEditor::Stage::fretX (float n) const noexcept
{
    // Equal temperament: every 12 frets halve the remaining string. Fret 0 is nutX, fret 12 lies
    // half a scale length to its left and fret 24 three quarters. x therefore falls as the fret
    // number rises.
    return nutX - (1.0f - std::pow (2.0f, -n / 12.0f)) * scaleLength;
}

float GuitarsEditor::Stage::stringY (int s, float x) const noexcept
{
    // m is the middle of the string indices, 2.5 for six strings, so string 0 gets the factor -1
    // and lies lowest on the screen. A single string has m = 0; the floor of 0.5 below avoids
    // dividing by zero and puts it on the centre line.
    const auto m = (float) (strings - 1) / 2.0f;
    // t is 0 at the nut and 1 at the bridge. The clamp keeps the spread constant beyond either
    // end, and the minimum of 1 avoids dividing by zero while no geometry has been built.
    const auto t = juce::jlimit (0.0f, 1.0f, (nutX - x) / std::max (nutX - bridgeX, 1.0f));
    return centreY - (((float) s - m) / std::max (m, 0.5f)) * ((bridgeSpread - nutSpread) * t + nutSpread) * 0.5f;
}

float GuitarsEditor::Stage::inlayWaveY (float x) const noexcept
{
    const auto end = fretX ((float) frets + 0.5f);
    // The inverse of fretX: p is the fret number at x, so the sine below crosses the centre line
    // at every fret and swings to the other side in the next space. The floor of 0.05 keeps the
    // logarithm finite close to the bridge.
    const auto p = -12.0f * std::log2 (std::max (1.0f - (nutX - x) / std::max (scaleLength, 1.0f), 0.05f));
    const auto t = juce::jlimit (0.0f, 1.0f, (nutX - x) / std::max (nutX - end, 1.0f));
    return centreY + std::sin (p * juce::MathConstants<float>::pi) * 0.2f * ((jointHalfWidth - nutHalfWidth) * t + nutHalfWidth);
}

juce::Point<float> GuitarsEditor::Stage::toScreen (float dx, float dy) const noexcept
{
    // Grid x 47 to 625 spans the body's length, and grid y 253 is the strings' centre line rather
    // than the body's middle. The outline reaches from y 101 to 460, about 0.85 half widths above
    // that line and 1.15 below it.
    return { left + (dx - 47.0f) / 578.0f * bodyLength, centreY + (dy - 253.0f) / 179.5f * halfBodyWidth };
}

juce::Rectangle<float> GuitarsEditor::Stage::stringNameBox (int s) const noexcept
{
    return { nameX - 12.0f, stringY (s, bridgeX) - 6.0f, 12.0f, 12.0f };
}

juce::Point<float> GuitarsEditor::Stage::fingerGlowCentre (int s, int fret) const noexcept
{
    // A fretted note glows halfway between its fret and the one before. An open string (0) or no
    // fret (-1) glows 7 pixels to the right of the nut.
    const auto x = fret >= 1 ? (fretX ((float) fret - 1.0f) + fretX ((float) fret)) / 2.0f : nutX + 7.0f;
    return { x, stringY (s, x) };
}

juce::Range<float> GuitarsEditor::Stage::handBand() const noexcept
{
    // The higher fret comes first because it has the smaller x, and a Range needs its start below
    // its end. At position 5 the band runs from fret 8 to fret 4, which covers the spaces of frets
    // 5 to 8; both ends are held on the neck.
    return { fretX (std::min (handPosition + 3.0f, (float) frets)), fretX (std::max (handPosition - 1.0f, 0.0f)) };
}

//==============================================================================
void GuitarsEditor::Stage::rebuildGeometry()
{
    // The builders only append, so without this the previous guitar or size would remain in the
    // drawing.
    for (auto* p : { &heelPath, &solidPath, &outlinePath, &detailPath, &highlightPath })
        p->clear();

    // Stored before the size check below, so that a stage too small to draw on does not make tick
    // rebuild at every call.
    guitarIndex = plugin.getGuitarIndex();
    const auto info = plugin.currentGuitarInfo();
    electric = plugin.isElectric();
    ukulele = ! electric && info.kind.equalsIgnoreCase ("ukulele");
    // The limit of six matches the pegs, level and phase arrays, which are indexed by string.
    strings = juce::jlimit (1, 6, info.strings);
    frets = std::max (1, info.frets);

    const auto W = (float) getWidth(), H = (float) getHeight();
    // Too small to draw: the paths stay empty, which makes hasGuitar false and lets paint stop
    // after the background. The next resize tries again.
    if (W < 50.0f || H < 50.0f)
    {
        repaint();
        return;
    }

    const auto& k = kind();
    // The distance from joint to nut follows from the fret at the joint, by the same formula as
    // fretX. For the electric it is 29.89 * (1 - 2^(-19/12)), about 19.92 units.
    const auto jointRun = k.scale * (1.0f - std::pow (2.0f, -k.jointFret / 12.0f));
    const auto total = k.share * k.bodyLength + jointRun + k.headLength;
    // The tighter of width and height sets the scale. The electric is about 16.05 + 19.92 + 7.68 =
    // 43.65 units long, so a stage of 1000 by 300 allows 21.99 by width and 21.23 by height, and
    // 21.23 is used.
    unit = std::min (0.96f * W / total, 0.92f * H / k.bodyWidth);

    halfBodyWidth = k.bodyWidth * 0.5f * unit;
    // The electric body hangs about 0.15 half widths below the strings' line (see toScreen), so
    // the line is raised by that much to centre the body in the height.
    centreY = H * 0.5f - (electric ? 0.15f * halfBodyWidth : 0.0f);
    bodyLength = k.bodyLength * unit;
    left = (W - unit * total) / 2.0f;
    // On the electric the joint lies inside the body's length, at grid x 47 + 0.7665 * 578, about
    // 490, where the cutaways are deepest. On the other kinds it is the body's right end.
    jointX = left + bodyLength * k.share;
    nutX = jointX + unit * jointRun;
    headEndX = nutX + unit * k.headLength;
    scaleLength = unit * k.scale;
    bridgeX = nutX - scaleLength;
    nutSpread = unit * k.nutSpread;
    bridgeSpread = unit * k.bridgeSpread;
    nutHalfWidth = k.nutWidth * 0.5f * unit;
    jointHalfWidth = k.jointWidth * 0.5f * unit;

    buildBody();
    buildNeck();
    repaint();
}

void GuitarsEditor::Stage::buildBody()
{
    const auto u = unit;
    juce::Path body;

    if (electric)
    {
        // Only the first run opens a sub-path; the others extend it, so that the body is one
        // closed shape that can be filled.
        bool first = true;
        for (const auto& run : electricRuns())
        {
            std::vector<juce::Point<float>> points;
            for (auto p : run)
                points.push_back (toScreen (p.x, p.y));
            addCatmullRom (body, points, first);
            first = false;
        }
    }
    else
    {
        const auto& profile = ukulele ? ukuleleProfile : acousticProfile;
        std::vector<juce::Point<float>> upper, lower;
        for (auto p : profile)
            upper.push_back ({ left + p.x * bodyLength, centreY - p.y * halfBodyWidth });
        // Walked backwards, from the neck end to the tail, so that the lower half continues where
        // the upper one stopped and the outline goes round once.
        for (auto it = profile.rbegin(); it != profile.rend(); ++it)
            lower.push_back ({ left + it->x * bodyLength, centreY + it->y * halfBodyWidth });
        addCatmullRom (body, upper, true);
        addCatmullRom (body, lower, false);
    }
    body.closeSubPath();
    addBoth (solidPath, outlinePath, body);

    const auto area = body.getBounds();
    // A slightly shrunken copy about the body's own centre gives a fine second line just inside
    // the edge.
    detailPath.addPath (body, juce::AffineTransform::scale (0.985f, 0.975f, area.getCentreX(), area.getCentreY()));

    // The angles count clockwise from the top, so roughly -166 to -112 degrees draws a streak
    // along the lower left of the body.
    highlightPath.addCentredArc (left + 0.24f * bodyLength, centreY, 0.22f * bodyLength, 0.93f * halfBodyWidth, 0.0f,
                                 -2.8902655f, -1.9477875f, true);

    if (ukulele)
    {
        // Placed from the last fret, so the hole moves with the fret count. Its right edge stays
        // 0.75 units away from that fret.
        const juce::Point<float> hole (fretX ((float) frets) - 1.75f * u, centreY);
        addCircle (outlinePath, hole, u);
        addCircle (detailPath, hole, 1.14f * u);
        addCircle (detailPath, hole, 1.24f * u);

        const auto b = 0.95f * u;
        const auto h = 1.9f * bridgeSpread;
        addBoth (solidPath, outlinePath, roundedBox ({ bridgeX - 0.75f * b, centreY - h / 2.0f, b, h }, 0.35f * b));
        addLine (detailPath, { bridgeX, centreY - 0.66f * bridgeSpread }, { bridgeX, centreY + 0.66f * bridgeSpread });
        for (int s = 0; s < strings; ++s)
            addCircle (detailPath, { bridgeX - 0.45f * b, stringY (s, bridgeX) }, 1.6f);
        // The strings start at the row of small circles just drawn, so tailX has to keep the same
        // offset as they have.
        tailX = bridgeX - 0.45f * b;
        nameX = bridgeX - 0.75f * b - 6.0f;
    }
    else if (! electric)
    {
        const auto r = 2.0f * u;
        const auto cx = fretX (20.0f) - 2.35f * u;
        addCircle (outlinePath, { cx, centreY }, r);
        for (auto ring : { 1.12f, 1.2f, 1.25f })
            addCircle (detailPath, { cx, centreY }, ring * r);

        detailPath.startNewSubPath (cx - 0.6f * r, centreY + 1.28f * r);
        detailPath.quadraticTo (cx - 1.9f * r, centreY + 2.0f * r, cx - 0.5f * r, centreY + 2.35f * r);
        detailPath.quadraticTo (cx + 0.6f * r, centreY + 2.4f * r, cx + 0.95f * r, centreY + r);

        const auto b = 1.3f * u;
        // The bridge grows with the string spread but is never less than 6 units tall.
        const auto h = std::max (1.5f * bridgeSpread, 6.0f * u);
        addBoth (solidPath, outlinePath, roundedBox ({ bridgeX - 0.8f * b, centreY - h / 2.0f, b, h }, 0.3f * b));
        addLine (detailPath, { bridgeX, centreY - 0.62f * bridgeSpread }, { bridgeX + 2.0f, centreY + 0.62f * bridgeSpread });
        for (int s = 0; s < 6; ++s)
            addCircle (detailPath, { bridgeX - 0.45f * b, stringY (s, bridgeX) }, 1.6f);
        tailX = bridgeX - 0.45f * b;
        nameX = bridgeX - 0.8f * b - 6.0f;
    }
    else
    {
        // Two boxes across the strings, each at a fixed distance from the bridge towards the nut.
        // The circles take their y from stringY at the box's own centre, because the strings are
        // closer together the nearer they are to the nut.
        for (auto offset : { 3.08f, 7.75f })
        {
            const auto px = bridgeX + offset * u;
            addBoth (solidPath, outlinePath, roundedBox (juce::Rectangle<float> (2.0f * u, 3.6f * u).withCentre ({ px, centreY }), 3.0f));
            detailPath.addRoundedRectangle (juce::Rectangle<float> (1.44f * u, 2.88f * u).withCentre ({ px, centreY }), 2.0f);
            for (int s = 0; s < 6; ++s)
                for (auto side : { -0.36f, 0.36f })
                    addCircle (detailPath, { px + side * u, stringY (s, px) }, 1.3f);
        }

        // Grid y 205 to 301 is symmetric about 253, so the plate is centred on the strings. The
        // bridge line falls at about grid x 215, inside the plate.
        const auto plate = juce::Rectangle<float>::leftTopRightBottom (toScreen (200, 205).x, toScreen (200, 205).y,
                                                                        toScreen (258, 301).x, toScreen (258, 301).y);
        addBoth (solidPath, outlinePath, roundedBox (plate, 3.0f));
        // Six strings lie a fifth of the spread apart, while a saddle takes at most 0.8 of a
        // sixth, so neighbouring saddles never touch.
        const auto saddleHeight = std::min (6.0f, bridgeSpread / 6.0f * 0.8f);
        for (int s = 0; s < 6; ++s)
        {
            const auto y = stringY (s, bridgeX);
            detailPath.addRoundedRectangle (juce::Rectangle<float>::leftTopRightBottom (bridgeX - 0.25f * u, y - saddleHeight / 2.0f,
                                                                                        plate.getRight() - 0.15f * u, y + saddleHeight / 2.0f),
                                            1.5f);
        }

        struct ControlKnob { float x, y, radius; };
        for (auto c : { ControlKnob { 197, 368, 0.34f }, ControlKnob { 265, 367, 0.34f }, ControlKnob { 312, 382, 0.16f },
                        ControlKnob { 330, 381, 0.16f } })
        {
            const auto centre = toScreen (c.x, c.y);
            addCircle (outlinePath, centre, c.radius * u);
            // Only the two larger circles, of radius 0.34, get an inner ring; the 0.16 ones stay
            // plain.
            if (c.radius > 0.2f)
                addCircle (detailPath, centre, 0.55f * c.radius * u);
        }

        for (const auto& run : electricPickguard())
        {
            std::vector<juce::Point<float>> points;
            for (auto p : run)
                points.push_back (toScreen (p.x, p.y));
            addCatmullRom (detailPath, points, true);
        }

        tailX = plate.getX() + 0.15f * u;
        nameX = plate.getX() - 6.0f;
    }
}

void GuitarsEditor::Stage::buildNeck()
{
    const auto u = unit, nx = nutX, cy = centreY;
    // The board ends half a fret space beyond the last fret, so that the last fret line does not
    // coincide with its edge.
    const auto end = fretX ((float) frets + 0.5f);
    const auto halfWidthAt = [&] (float x) { return (nutX - x) * (jointHalfWidth - nutHalfWidth) / std::max (nutX - end, 1.0f) + nutHalfWidth; };

    // The heel fills the gap when the neck stops short of 8% of the body's length past the joint.
    // On the electric that limit is 21.59 units from the nut: 21 frets end at 21.26 and get a
    // heel, 22 frets end at 21.74 and do not.
    if (end > jointX - 0.08f * bodyLength)
    {
        const auto x0 = jointX - 0.08f * bodyLength;
        const auto heel = roundedBox ({ x0, cy - 0.92f * jointHalfWidth, end + 2.0f - x0, 1.84f * jointHalfWidth }, 4.0f);
        addBoth (solidPath, heelPath, heel);
    }

    juce::Path board;
    board.startNewSubPath (end, cy - jointHalfWidth);
    board.lineTo (nx, cy - nutHalfWidth);
    board.lineTo (nx, cy + nutHalfWidth);
    board.lineTo (end, cy + jointHalfWidth);
    board.closeSubPath();
    addBoth (solidPath, outlinePath, board);

    for (int n = 1; n <= frets; ++n)
    {
        const auto x = fretX ((float) n), hw = halfWidthAt (x);
        addLine (detailPath, { x, cy - hw }, { x, cy + hw });
    }

    const auto& markers = ukulele ? ukuleleMarkers : guitarMarkers;
    for (auto f : markers)
    {
        // The inlay belongs to the space before fret f, whose right edge is fret f - 1; a is
        // therefore the larger x and gap is positive.
        const auto a = fretX ((float) f - 1.0f), b = fretX ((float) f);
        const auto cx = (a + b) / 2.0f, gap = a - b;

        if (electric)
        {
            const auto s = (f == 12 ? 1.0f : 0.85f) * gap;
            const auto l = std::max (0.5f * s, 3.0f), w = std::max (0.2f * s, 1.6f);
            juce::Path leaf;
            leaf.startNewSubPath (0.0f, 0.0f);
            leaf.quadraticTo (l / 2.0f, -w, l, 0.0f);
            leaf.quadraticTo (l / 2.0f, w, 0.0f, 0.0f);
            leaf.closeSubPath();
            const auto y = inlayWaveY (cx);
            // The second angle is pi + 0.7, which mirrors the first. Both leaves grow from the
            // same point on the wave line and rise to the right and to the left as a V.
            for (auto angle : { -0.7f, 3.8415928f })
                outlinePath.addPath (leaf, juce::AffineTransform::rotation (angle).translated (cx, y));
        }
        else
        {
            // The dots shrink with the fret spaces up the neck and are capped at a radius of 5
            // pixels. Fret 12 gets two, either side of the centre line.
            const auto r = std::min (0.16f * gap, 5.0f);
            if (f == 12)
            {
                addCircle (outlinePath, { cx, cy - 0.33f * nutSpread }, r);
                addCircle (outlinePath, { cx, cy + 0.33f * nutSpread }, r);
            }
            else
                addCircle (outlinePath, { cx, cy }, r);
        }
    }

    if (electric)
    {
        const auto x0 = nx - 4.0f;
        detailPath.startNewSubPath (x0, inlayWaveY (x0));
        for (int i = 1; i <= 160; ++i)
        {
            const auto x = x0 + (end - x0) * (float) i / 160.0f;
            detailPath.lineTo (x, inlayWaveY (x));
        }
    }

    addBoth (solidPath, outlinePath, roundedBox ({ nx - 2.0f, cy - nutHalfWidth - 1.0f, 5.0f, 2.0f * nutHalfWidth + 2.0f }, 2.0f));

    juce::Path head;
    const auto hl = headEndX - nx;
    // Half the head's width on the acoustic and ukulele. The electric head has its own corners
    // below, measured in units from the nut.
    const auto k = std::max ((ukulele ? 1.2f : 1.75f) * u, 1.3f * nutHalfWidth);
    if (electric)
    {
        head.startNewSubPath (nx + 0.12f * u, cy - 0.98f * u);
        head.quadraticTo (nx + u, cy - 1.05f * u, nx + 1.7f * u, cy - 2.14f * u);
        head.lineTo (nx + 6.81f * u, cy - 0.58f * u);
        head.lineTo (nx + 7.68f * u, cy + 0.87f * u);
        head.lineTo (nx + 7.25f * u, cy + 1.05f * u);
        head.lineTo (nx + 1.81f * u, cy + 1.88f * u);
        head.quadraticTo (nx + u, cy + u, nx + 0.12f * u, cy + 0.98f * u);
    }
    else
    {
        const auto e = 1.05f * nutHalfWidth;
        head.startNewSubPath (nx + 3.0f, cy - nutHalfWidth);
        head.quadraticTo (nx + 0.25f * hl, cy - e, nx + 0.35f * hl, cy - k);
        head.lineTo (headEndX - 0.06f * hl, cy - 1.02f * k);
        head.quadraticTo (headEndX, cy - 0.9f * k, headEndX, cy - 0.55f * k);
        head.lineTo (headEndX, cy + 0.55f * k);
        head.quadraticTo (headEndX, cy + 0.9f * k, headEndX - 0.06f * hl, cy + 1.02f * k);
        head.lineTo (nx + 0.35f * hl, cy + k);
        head.quadraticTo (nx + 0.25f * hl, cy + e, nx + 3.0f, cy + nutHalfWidth);
    }
    head.closeSubPath();
    addBoth (solidPath, outlinePath, head);

    // The electric's head edges: the upper one rises towards the tip, the lower one falls.
    const auto upperEdge = [&] (float q) { return cy + ((q - 1.7f) * 0.305f - 2.14f) * u; };
    // q is the distance from the nut in units. Both edges retrace corners of the head drawn above,
    // so they must change along with it: this one gives 1.88 at q = 1.81 and about 1.05 at q =
    // 7.25.
    const auto lowerEdge = [&] (float q) { return cy + (1.88f - (q - 1.81f) * 0.153f) * u; };

    // All six are reset, so that strings the current guitar lacks do not keep peg positions from
    // an earlier one.
    for (int s = 0; s < 6; ++s)
        pegs[s] = { nx, cy };

    for (int s = 0; s < strings; ++s)
    {
        // Pairs the strings from the outside in: 0, 1, 2, 2, 1, 0 for six strings. The outer
        // strings get the pegs nearest the nut, so strings on the same side do not cross.
        const auto d = (float) (s <= 2 ? s : 5 - s);
        float px = nx, py = cy, q = 0.0f;

        if (electric)
        {
            px = nx + (1.4f * d + 2.5f) * u;
            q = (px - nx) / u;
            py = s > 2 ? upperEdge (q) + 0.45f * u : lowerEdge (q) - 0.45f * u;
        }
        else if (ukulele)
        {
            // The outer two strings go to the far pegs and the inner ones to the near pegs, with
            // the lower-numbered half below the centre line.
            const bool edge = s == 0 || s == strings - 1;
            const auto side = (float) s < (float) strings / 2.0f ? 1.0f : -1.0f;
            px = nx + (edge ? 0.72f : 0.42f) * hl;
            py = cy + side * nutHalfWidth * (edge ? 0.85f : 0.55f);
        }
        else
        {
            const auto side = s <= 2 ? 1.0f : -1.0f;
            px = nx + (0.22f * d + 0.34f) * hl;
            py = cy + side * nutHalfWidth * (0.22f * d + 0.62f);
        }

        pegs[s] = { px, py };
        addCircle (detailPath, { px, py }, 3.0f);

        const auto t = (float) s < (float) strings / 2.0f ? 1.0f : -1.0f;
        const auto edgeY = electric ? (t > 0.0f ? lowerEdge (q) : upperEdge (q)) : cy + t * k;
        // The button is 10 pixels tall and centred 9 outside the head's edge, so it starts 4
        // pixels away; the short line below bridges that gap.
        addBoth (solidPath, outlinePath, roundedBox (juce::Rectangle<float> (12.0f, 10.0f).withCentre ({ px, edgeY + 9.0f * t }), 3.0f));
        addLine (detailPath, { px, edgeY }, { px, edgeY + 4.0f * t });
    }
}

//==============================================================================
bool GuitarsEditor::Stage::tick (float dt)
{
    // A guitar change is noticed by polling the index here. rebuildGeometry asks for its own
    // repaint, so the result of tick depends on the animation alone.
    if (plugin.getGuitarIndex() != guitarIndex)
        rebuildGeometry();

    float largest = 0.0f;
    bool sounding = false;
    for (int s = 0; s < 6; ++s)
    {
        // The square root lifts quiet notes: a level of 0.01 shows as 0.22, and anything from
        // about 0.21 upwards shows as 1. Negative levels count as silence.
        const auto target = juce::jlimit (0.0f, 1.0f, 2.2f * std::sqrt (std::max (0.0f, plugin.getStringLevel (s))));
        // Rises at once and decays to 4% per second. The power of dt makes the decay independent
        // of the timer's rate; from 1 it takes about 1.8 seconds to reach the cut-off below.
        level[s] = target > level[s] ? target : level[s] * std::pow (0.04f, dt);
        // Decay alone would hardly ever reach zero, and paint and the repaint test treat every
        // level above 0 as a sounding string.
        if (level[s] < 0.003f)
            level[s] = 0.0f;
        // A swing slow enough to see, 34 to 59 radians per second from string 0 to 5, unrelated to
        // the note's pitch.
        phase[s] += (34.0f + 5.0f * (float) s) * dt;
        largest = std::max (largest, level[s]);
        sounding = sounding || level[s] > 0.0f;
    }

    const auto peak = 0.6f * largest;
    glow = glow < peak ? peak : glow * std::pow (0.1f, dt);

    const auto before = handPosition;
    // Closes a share of the remaining distance at each tick. The cap at 1 stops a long pause
    // between ticks from carrying the hand past its target.
    handPosition += ((float) plugin.getHandPosition() - handPosition) * std::min (10.0f * dt, 1.0f);

    if (sounding || std::abs (handPosition - before) > 0.01f || glow > 0.003f)
    {
        repaint();
        return true;
    }
    return false;
}

//==============================================================================
void GuitarsEditor::Stage::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    Theme::fillGlossy (g, bounds, 12.0f, juce::Colour (0xff060607));

    juce::ColourGradient spot (accent.withAlpha (0.07f + 0.05f * glow), bounds.getWidth() / 2.0f * 0.7f, bounds.getCentreY(),
                               accent.withAlpha (0.0f), bounds.getWidth() / 2.0f * 0.7f + 0.55f * bounds.getWidth(), bounds.getCentreY(),
                               true);
    g.setGradientFill (spot);
    g.fillRoundedRectangle (bounds.reduced (2.0f), 11.0f);

    // Without geometry the measures below mean nothing, so only the background is shown.
    if (outlinePath.isEmpty())
        return;

    paintGuitar (g);

    const auto band = handBand();
    // Both ends are transparent and the colour sits between 30% and 70%, so the band has no hard
    // edges along the neck.
    juce::ColourGradient hand (accent.withAlpha (0.0f), band.getStart(), 0.0f, accent.withAlpha (0.0f), band.getEnd(), 0.0f, false);
    hand.addColour (0.3, accent.withAlpha (0.06f));
    hand.addColour (0.7, accent.withAlpha (0.06f));
    g.setGradientFill (hand);
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (band.getStart(), centreY - jointHalfWidth, band.getEnd(), centreY + jointHalfWidth));

    paintStrings (g);

    static const char* const guitarNames[] { "E", "A", "D", "G", "B", "e" };
    static const char* const ukuleleNames[] { "G", "C", "E", "A" };
    g.setFont (Theme::monoFont (10.0f));
    for (int s = 0; s < strings; ++s)
    {
        g.setColour (level[s] > 0.0f ? accent : mutedText);
        // The ukulele table has four names while up to six strings are allowed, so the index is
        // held at 3.
        g.drawText (ukulele ? ukuleleNames[std::min (s, 3)] : guitarNames[s], stringNameBox (s), juce::Justification::centredRight, false);
    }

    g.setFont (Theme::monoFont (9.5f));
    g.setColour (mutedText);
    const auto& numbers = ukulele ? ukuleleNumbers : guitarNumbers;
    for (auto f : numbers)
    {
        const auto cx = (fretX ((float) f - 1.0f) + fretX ((float) f)) / 2.0f;
        g.drawText (juce::String (f), juce::Rectangle<float> (cx - 10.0f, centreY + jointHalfWidth + 6.0f, 20.0f, 12.0f),
                    juce::Justification::centred, false);
    }
}

void GuitarsEditor::Stage::paintGuitar (juce::Graphics& g) const
{
    // The gold fill's gradient runs from corner to corner of the whole guitar, so its area has to
    // cover all the large paths. heelPath may be empty and is then left out.
    auto area = outlinePath.getBounds();
    for (const auto* p : { &heelPath, &solidPath, &detailPath })
        if (! p->getBounds().isEmpty())
            area = area.getUnion (p->getBounds());

    const auto gl = glow;
    const auto line = gold.interpolatedWith (lightAmber, gl), hot = accent.interpolatedWith (pale, gl);
    // tick keeps the glow at or below 0.6, so a runs from 0.55 to 1.09, b from 0.8 to 0.92 and c
    // from 0.65 to 1.07.
    const auto a = 0.55f + 0.9f * gl, b = 0.8f + 0.2f * gl, c = 0.65f + 0.7f * gl;
    const auto stroke = [&g] (const juce::Path& p, float width, juce::Colour colour)
    {
        g.setColour (colour);
        g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    // Stroked before the dark fill, which then dims the part of the heel's edge that lies under
    // the body and neck.
    stroke (heelPath, 2.4f, line.withMultipliedAlpha (0.1f * a));
    stroke (heelPath, 0.7f, line.withMultipliedAlpha (0.4f * b));

    // Nearly opaque, so the background's light hardly shows through the guitar; the gold tint goes
    // on top.
    g.setColour (juce::Colour (0xff07070a).withAlpha (0.88f));
    g.fillPath (solidPath);
    juce::ColourGradient fill (line.withMultipliedAlpha (std::min (1.0f, 0.26f * c)), area.getX(), area.getY(),
                               line.withMultipliedAlpha (0.03f * c), area.getRight(), area.getBottom(), false);
    fill.addColour (0.45, line.withMultipliedAlpha (0.09f * c));
    g.setGradientFill (fill);
    g.fillPath (solidPath);

    // Wide faint strokes under a narrow bright one make the line look lit. The order matters,
    // since the sharp line has to end up on top.
    stroke (outlinePath, 6.0f, line.withMultipliedAlpha (0.05f * a));
    stroke (outlinePath, 3.2f, line.withMultipliedAlpha (0.11f * a));
    stroke (outlinePath, 1.8f, line.withMultipliedAlpha (std::min (1.0f, 0.24f * a)));
    stroke (outlinePath, 0.95f, hot.withMultipliedAlpha (b));

    stroke (detailPath, 1.8f, line.withMultipliedAlpha (0.13f * a));
    stroke (detailPath, 0.6f, hot.withMultipliedAlpha (0.65f * b));

    stroke (highlightPath, 0.9f, glint.withMultipliedAlpha (std::min (1.0f, 0.45f * a)));
    stroke (highlightPath, 3.0f, glint.withMultipliedAlpha (0.1f * a));
}

void GuitarsEditor::Stage::paintStrings (juce::Graphics& g) const
{
    static const float ukuleleWidths[] { 1.05f, 1.55f, 1.3f, 1.0f };

    for (int s = 0; s < strings; ++s)
    {
        const auto k = level[s];
        const auto f = s <= 5 ? plugin.getStringFret (s) : -1;
        // String 0 is the thickest: 1.9 pixels on a guitar, falling by 0.22 a string to 0.8.
        const auto w = ukulele ? ukuleleWidths[std::min (s, 3)] : 0.8f + 0.22f * (float) (5 - s);
        const auto frettedX = k > 0.0f && f >= 1 ? fretX ((float) f) : nutX;
        const auto bridgeY = stringY (s, bridgeX);

        juce::Path resting;
        resting.startNewSubPath (tailX, bridgeY);
        resting.lineTo (bridgeX, bridgeY);
        // A sounding string rests only between its fret and the nut, as the part from the bridge
        // to the fret is drawn vibrating below. A silent one rests along its whole length.
        if (k > 0.0f)
            resting.startNewSubPath (frettedX, stringY (s, frettedX));
        else
            resting.startNewSubPath (bridgeX, bridgeY);
        resting.lineTo (nutX, stringY (s, nutX));
        resting.lineTo (pegs[s]);

        g.setColour (gold.withAlpha (0.55f));
        g.strokePath (resting, juce::PathStrokeType (w));

        if (k <= 0.0f)
        {
            g.strokePath (resting, juce::PathStrokeType (w));
            continue;
        }

        juce::Path vibrating;
        vibrating.startNewSubPath (bridgeX, bridgeY);
        // Lower strings swing wider: of six, string 0 reaches 4.2 pixels at full level and string
        // 5 reaches 2.2. The sine of the phase takes the string through its rest line to the other
        // side.
        const auto amplitude = (2.2f + 0.4f * (float) (strings - 1 - s)) * k * std::sin (phase[s]);
        for (int j = 1; j <= 48; ++j)
        {
            const auto x = bridgeX + (frettedX - bridgeX) * (float) j / 48.0f;
            // Half a sine wave along the string, largest midway at j = 24 and zero at the bridge
            // and the fret, so the ends stay attached.
            vibrating.lineTo (x, stringY (s, x) + std::sin (juce::MathConstants<float>::pi * (float) j / 48.0f) * amplitude);
        }

        for (auto [extra, alpha] : { std::pair { 9.0f, 0.06f }, std::pair { 4.5f, 0.16f }, std::pair { 2.2f, 0.45f } })
        {
            g.setColour (accent.withAlpha (alpha * k));
            g.strokePath (vibrating, juce::PathStrokeType (w + extra));
        }
        g.setColour (gold.interpolatedWith (pale, k));
        g.strokePath (vibrating, juce::PathStrokeType (w + 0.3f));

        const auto centre = fingerGlowCentre (s, f);
        // The gradient fades out at 2.6 * r, which is also the ellipse's radius, so the spark has
        // no visible rim. At full level r is 7 and the spark reaches 18.2 pixels.
        const auto r = 2.5f * k + 4.5f;
        juce::ColourGradient spark (glint.withAlpha (0.95f * k), centre.x, centre.y, accent.withAlpha (0.0f), centre.x + 2.6f * r,
                                    centre.y, true);
        spark.addColour (0.35, accent.withAlpha (0.75f * k));
        g.setGradientFill (spark);
        g.fillEllipse (centre.x - 2.6f * r, centre.y - 2.6f * r, 5.2f * r, 5.2f * r);
    }
}
