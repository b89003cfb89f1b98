/*
 * Draws the room to scale from above and turns mouse drags on that picture into parameter changes.
 * Hit-testing and painting both read the processor's current settings, get the effective size from
 * roomAcoustics and fit it with roomRect, so what is grabbed is what is seen. A press freezes the
 * fitted rectangle and its scale, dragging computes new values from that snapshot, and the next
 * paint shows the room the parameters then give. The press opens a host change gesture and the
 * release closes it, which relies on the dragged handle staying the same in between.
 */
#include "plugins/halvex/editor/PlanView.h"

#include "plugins/halvex/editor/HxLookAndFeel.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"

#include <cmath>

namespace halvex
{
namespace
{
// The material is recognised by its name, so this text must match the entry in kMaterials exactly.
// The range test comes before the lookup, and an index outside the table counts as not open air.
bool isOpenAir (int material) noexcept
{
    return material >= 0 && material < (int) kMaterials.size() && juce::String (kMaterials[(size_t) material].name) == "Open air";
}

juce::String metres (double m) { return juce::String (m, m < 10.0 ? 1 : 0); }
} // namespace

PlanView::PlanView (HalvexProcessor& p) : processor (p)
{
    setTooltip ("The room from above (the front wall at the top). Drag the speaker (source) and the head (listener); drag "
                "the right or the front edge to make the room wider or longer.");
}

// The smaller of the two scales is used, so the whole room fits and keeps its proportions. Margins
// are 30 px at the sides, 28 px above and 24 px below, which leaves space for the labels. In a 360
// by 252 px view, 300 by 200 px are free; a 6 by 5 m room gets min(200 / 5, 300 / 6) = 40 px per
// metre and lies at (60, 28), 240 by 200 px. Both dimensions must be above zero, since they
// divide.
juce::Rectangle<float> PlanView::roomRect (double width, double length) const
{
    const auto aw = (float) juce::jmax (getWidth() - 60, 0), ah = (float) juce::jmax (juce::jmax (getHeight() - 48, 0) - 4, 0);
    const auto s = juce::jmin (ah / (float) length, aw / (float) width);
    return { 30.0f + aw / 2.0f - s * (float) width / 2.0f, 28.0f + ah / 2.0f - s * (float) length / 2.0f, s * (float) width,
             s * (float) length };
}

// The longer side decides, and the limits themselves belong to the finer step: a 12 by 8 m room
// has a 1 m grid, a 12.5 by 8 m room a 5 m one.
double PlanView::gridStep (double width, double length) noexcept
{
    if (width > 40.0 || length > 40.0)
        return 10.0;
    if (width > 12.0 || length > 12.0)
        return 5.0;
    return 1.0;
}

// The two round handles are tested before the edges, so a source or listener placed against a wall
// can still be picked up. Where the edge zones overlap just inside the front right corner, the
// right edge wins.
int PlanView::handleAt (juce::Point<float> m) const
{
    const auto s = processor.readSettings();
    if (s.mode == modePlate)
        return none;
    const auto room = roomAcoustics (s);
    const auto r = roomRect (room.width, room.length);
    // Positions in the settings are fractions of the room, with y counted from the back wall at
    // the bottom of the view, hence the subtraction. paint places the two symbols by the same
    // formula.
    const juce::Point<float> src (r.getX() + r.getWidth() * s.srcX, r.getBottom() - r.getHeight() * s.srcY);
    const juce::Point<float> lis (r.getX() + r.getWidth() * s.lisX, r.getBottom() - r.getHeight() * s.lisY);
    if (m.getDistanceFrom (lis) < 11.0f)
        return listener;
    if (m.getDistanceFrom (src) < 11.0f)
        return source;
    if (std::abs (m.x - r.getRight()) < 7.0f && m.y > r.getY() && m.y < r.getBottom())
        return rightEdge;
    if (std::abs (m.y - r.getY()) < 7.0f && m.x > r.getX() && m.x < r.getRight())
        return frontEdge;
    return none;
}

// Begin and end of a gesture both take their parameters from here, so a handle must give the same
// list each time. An id missing from the tree is left out, and none gives an empty list.
juce::Array<juce::RangedAudioParameter*> PlanView::parametersOf (int handle) const
{
    juce::Array<juce::RangedAudioParameter*> list;
    auto& tree = processor.getTree();
    const auto add = [&] (const char* id) {
        if (auto* p = tree.getParameter (id))
            list.add (p);
    };
    switch (handle)
    {
        case source: add ("srcX"); add ("srcY"); break;
        case listener: add ("lisX"); add ("lisY"); break;
        case rightEdge: add ("roomW"); break;
        case frontEdge: add ("roomL"); break;
        default: break;
    }
    return list;
}

// Takes the value in the parameter's own units; convertTo0to1 also snaps it to the legal range, so
// callers need not know the parameter's limits.
void PlanView::write (const char* id, float plainValue)
{
    if (auto* p = processor.getTree().getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

void PlanView::mouseMove (const juce::MouseEvent& e)
{
    const auto now = handleAt (e.position);
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
    setMouseCursor (now == rightEdge ? juce::MouseCursor::LeftRightResizeCursor
                    : now == frontEdge ? juce::MouseCursor::UpDownResizeCursor
                    : now != none      ? juce::MouseCursor::DraggingHandCursor
                                       : juce::MouseCursor::NormalCursor);
}

void PlanView::mouseExit (const juce::MouseEvent&)
{
    hovered = none;
    repaint();
}

void PlanView::mouseDown (const juce::MouseEvent& e)
{
    dragged = handleAt (e.position);
    if (dragged == none)
        return;
    const auto s = processor.readSettings();
    const auto room = roomAcoustics (s);
    // Kept for the whole drag. Changing the width or length refits the room on screen, and
    // measuring against the live rectangle would make the edge run away from the pointer.
    dragRoom = roomRect (room.width, room.length);
    pixelsPerMetre = dragRoom.getWidth() / (float) room.width;
    // The factor by which the size setting stretches the room: 70 gives (0.91 + 0.35) / 1.26 = 1,
    // and 0 gives about 0.28. Edge drags divide by it, because the pointer shows effective metres
    // while roomW and roomL hold the width and length before this scaling.
    sizeScale = (juce::jlimit (0.0f, 100.0f, s.size) * 1.3f / 100.0f + 0.35f) / 1.26f;
    for (auto* p : parametersOf (dragged))
        p->beginChangeGesture();
}

void PlanView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragged == none)
        return;
    const auto x0 = dragRoom.getX(), w = dragRoom.getWidth(), h = dragRoom.getHeight(), bottom = dragRoom.getBottom();
    switch (dragged)
    {
        case source:
        case listener:
        {
            // The position parameters run from 0 to 100, unlike the fractions in the settings.
            // Clamping keeps the handle inside the room when the pointer leaves it, and an empty
            // rectangle gives 0 instead of a division by zero.
            const auto x = w > 0.0f ? juce::jlimit (0.0f, 100.0f, (e.position.x - x0) / w * 100.0f) : 0.0f;
            const auto y = h > 0.0f ? juce::jlimit (0.0f, 100.0f, (bottom - e.position.y) / h * 100.0f) : 0.0f;
            write (dragged == source ? "srcX" : "lisX", x);
            write (dragged == source ? "srcY" : "lisY", y);
            break;
        }
        // Since both side walls move, the width is twice the distance from the centre line. With
        // the centre at x = 180 and 40 px per metre, a pointer at 320 means 2 * 140 / 40 = 7 m.
        // The 1 m minimum applies to the effective width, before the size scaling is divided out.
        case rightEdge:
            // The room stays centred on screen.
            write ("roomW", juce::jmax (1.0f, 2.0f * (e.position.x - (x0 + w / 2.0f)) / pixelsPerMetre) / sizeScale);
            break;
        case frontEdge:
            // The back wall stays put.
            write ("roomL", juce::jmax (1.0f, (bottom - e.position.y) / pixelsPerMetre) / sizeScale);
            break;
        default: break;
    }
    repaint();
}

void PlanView::mouseUp (const juce::MouseEvent&)
{
    // The list is empty when the press hit nothing, so no gesture is ended that was never begun.
    // dragged may only be cleared after this loop, which needs it.
    for (auto* p : parametersOf (dragged))
        p->endChangeGesture();
    dragged = none;
    repaint();
}

void PlanView::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE reports the double click after the second mouseUp, so the gesture of that press is
    // already closed and these do not nest. getDefaultValue is already normalised, which is why
    // write is not used.
    for (auto* p : parametersOf (handleAt (e.position)))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->getDefaultValue());
        p->endChangeGesture();
    }
    repaint();
}

juce::String PlanView::readOut() const
{
    if (dragged == none)
        return {};
    // Read afresh rather than taken from the pointer, so the bubble shows what the parameters
    // accepted. In a 6 by 5 m room, a source at srcY 0.7 reads 1.5 m from the front; a listener
    // straight behind it at lisY 0.3 reads 2.0 m from the source.
    const auto s = processor.readSettings();
    const auto room = roomAcoustics (s);
    const double W = room.width, L = room.length;
    switch (dragged)
    {
        case source:
            return "source " + juce::String (s.srcX * W, 1) + " m, " + juce::String ((1.0 - s.srcY) * L, 1) + " m from the front";
        case listener:
            return "listener " + juce::String (std::hypot ((s.srcX - s.lisX) * W, (s.srcY - s.lisY) * L), 1) + " m from the source";
        case rightEdge: return "width " + juce::String (W, 1) + " m";
        case frontEdge: return "length " + juce::String (L, 1) + " m";
        default: return {};
    }
}

void PlanView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    tolva::drawTrack (g, bounds, 7.0f, juce::Colour (0xff0f0f12));
    const auto s = processor.readSettings();
    if (s.mode == modePlate)
    {
        g.setColour (colours::dim);
        g.setFont (tolva::getFont (12.0f));
        g.drawFittedText ("A plate has no room:\nthe sound goes into a steel sheet.\nPick another type to design a room.",
                          bounds.reduced (20.0f).toNearestInt(), juce::Justification::centred, 4);
        return;
    }
    const bool bypassed = processor.getTree().getRawParameterValue ("bypass")->load() > 0.5f;
    const auto highlight = bypassed ? colours::dim : colours::accent;
    const auto room = roomAcoustics (s);
    const double W = room.width, L = room.length, H = room.height;
    const auto r = roomRect (W, L);
    const auto px = r.getWidth() / (float) W;
    const bool openWalls = isOpenAir (s.walls);

    g.setColour (juce::Colour (0xff15151a));
    g.fillRect (r);
    if (openWalls)
    {
        juce::Path outline, dashed;
        outline.addRectangle (r);
        const float dashes[] { 4.0f, 4.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (colours::viewLine);
        g.fillPath (dashed);
    }
    else
    {
        g.setColour (colours::editorOutline);
        g.drawRect (r, 2.0f);
    }

    const auto step = gridStep (W, L);
    g.setColour (colours::viewFill.withAlpha (0.6f));
    // Lines are counted from the left wall and, below, from the back wall, and stop short of the
    // opposite wall: a 14 m width with a 5 m step has lines at 5 and 10 m. Rounding to whole
    // pixels keeps their spacing from blurring.
    for (int k = 1; k * step < W; ++k)
    {
        const auto gx = (float) juce::roundToInt (r.getX() + (float) (k * step) * px);
        g.drawLine (gx, r.getY() + 1.0f, gx, r.getBottom() - 1.0f, 1.0f);
    }
    for (int k = 1; k * step < L; ++k)
    {
        const auto gy = (float) juce::roundToInt (r.getBottom() - (float) (k * step) * px);
        g.drawLine (r.getX() + 1.0f, gy, r.getRight() - 1.0f, gy, 1.0f);
    }

    const auto handleAlpha = [this] (int h) { return (hovered == h || dragged == h) ? 0.9f : 0.35f; };
    g.setColour (highlight.withAlpha (handleAlpha (rightEdge)));
    g.fillRoundedRectangle (r.getRight() - 2.5f, r.getCentreY() - 14.0f, 5.0f, 28.0f, 2.5f);
    g.setColour (highlight.withAlpha (handleAlpha (frontEdge)));
    g.fillRoundedRectangle (r.getCentreX() - 14.0f, r.getY() - 2.5f, 28.0f, 5.0f, 2.5f);

    g.setColour (colours::secondary);
    g.setFont (tolva::getFont (10.0f));
    g.drawText (metres (W) + " m", juce::Rectangle<float> (r.getX(), r.getBottom() + 2.0f, r.getWidth(), 14.0f), juce::Justification::centred, false);
    {
        // The rotation turns the text about its own centre so that it reads upwards beside the
        // left wall. The saved state must be restored before the next label, or that would be
        // rotated too.
        juce::Graphics::ScopedSaveState save (g);
        const juce::Point<float> pivot (r.getX() - 8.0f, r.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, pivot.x, pivot.y));
        g.drawText (metres (L) + " m", juce::Rectangle<float> (120.0f, 14.0f).withCentre (pivot), juce::Justification::centred, false);
    }
    g.setColour (colours::dim);
    g.setFont (tolva::getFont (9.0f, true, 0.16f));
    g.drawText ("FRONT", juce::Rectangle<float> (r.getX(), r.getY() - 16.0f, r.getWidth(), 14.0f), juce::Justification::centred, false);
    g.drawText (metres (H) + " m high", juce::Rectangle<float> (r.getRight() - 90.0f, r.getBottom() + 2.0f, 90.0f, 14.0f),
                juce::Justification::centredRight, false);

    const juce::Point<float> S (r.getX() + r.getWidth() * s.srcX, r.getBottom() - r.getHeight() * s.srcY);
    const juce::Point<float> P (r.getX() + r.getWidth() * s.lisX, r.getBottom() - r.getHeight() * s.lisY);

    if (roomView != nullptr)
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (r.toNearestInt());
        // Freeze replaces the decay by a huge time, so the rings hardly fade; the lower limit
        // keeps the division below finite. At an age equal to t a ring is down to 10^-1.4, about 4
        // % of its start, and one of strength 1 is dropped at about 1.1 t.
        const auto t = juce::jmax (s.freeze != 0 ? 1000000.0f : s.decay, 0.1f);
        for (const auto& ring : roomView->getRings())
        {
            const auto amplitude = 0.7f * ring.strength * std::pow (10.0f, -1.4f * ring.age / t);
            if (amplitude < 0.02f)
                continue;
            // Growth is tied to the drawn width, not to metres: after one unit of age the radius
            // is 0.375 of the room's width, whatever its size.
            const auto radius = 0.375f * ring.age * r.getWidth();
            g.setColour (highlight.withAlpha (juce::jmin (amplitude, 0.8f)));
            g.drawEllipse (S.x - radius, S.y - radius, 2.0f * radius, 2.0f * radius, 1.2f);
        }
    }

    if (! openWalls)
    {
        // First-order reflections: S mirrored in each wall, the path through the wall's point on the line to P.
        const auto flash = roomView != nullptr ? roomView->getFlash() : 0.0f;
        // The early setting, in percent, sets how visible the paths are and the flash brightens
        // them: early 100 gives 0.52 at a flash of 1 and 0.208 at 0. Even early 0 leaves a faint
        // trace.
        const auto alpha = (s.early * 0.4f / 100.0f + 0.12f) * (0.6f * flash + 0.4f);
        // Finds where the straight line from P to the mirrored source crosses the wall. With the
        // wall at x = 60, S at (100, 100) and P at (180, 180), the image is at (20, 100) and the
        // crossing at y = 180 + 0.75 * -80 = 120. The tiny term avoids 0 / 0 when source and
        // listener both lie on the wall; the point then falls on P.
        const auto throughSide = [&] (float wallX, juce::Point<float> image) {
            return juce::Point<float> (wallX, P.y + (wallX - P.x) / (image.x - P.x + 0.000001f) * (image.y - P.y));
        };
        const auto throughFront = [&] (float wallY, juce::Point<float> image) {
            return juce::Point<float> (P.x + (wallY - P.y) / (image.y - P.y + 0.000001f) * (image.x - P.x), wallY);
        };
        const juce::Point<float> hits[] {
            throughSide (r.getX(), { 2.0f * r.getX() - S.x, S.y }),
            throughSide (r.getRight(), { 2.0f * r.getRight() - S.x, S.y }),
            throughFront (r.getY(), { S.x, 2.0f * r.getY() - S.y }),
            throughFront (r.getBottom(), { S.x, 2.0f * r.getBottom() - S.y }),
        };
        g.setColour (highlight.withAlpha (alpha));
        for (const auto& hit : hits)
        {
            juce::Path path;
            path.startNewSubPath (S);
            path.lineTo (hit);
            path.lineTo (P);
            g.strokePath (path, juce::PathStrokeType (1.1f));
            g.fillEllipse (hit.x - 2.0f, hit.y - 2.0f, 4.0f, 4.0f);
        }
        juce::Path direct, dashed;
        direct.startNewSubPath (S);
        direct.lineTo (P);
        const float dashes[] { 3.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, direct, dashes, 2);
        g.setColour (colours::secondary.withAlpha (0.7f));
        g.fillPath (dashed);
    }

    if (processor.surroundOut.load())
    {
        const std::pair<float, const char*> speakers[] { { -30.0f, "L" }, { 30.0f, "R" }, { 0.0f, "C" }, { -110.0f, "Ls" }, { 110.0f, "Rs" } };
        for (const auto& [degrees, label] : speakers)
        {
            const auto a = juce::degreesToRadians (degrees);
            // Angles count clockwise from the front, which is up on screen, so y takes minus the
            // cosine. L at -30 degrees lands 13 px left and 22.5 px above the listener, Ls at -110
            // degrees slightly behind. The 26 px radius is symbolic and does not follow the room's
            // scale.
            const juce::Point<float> c (P.x + 26.0f * std::sin (a), P.y - 26.0f * std::cos (a));
            g.setColour (colours::buttonFace);
            g.fillEllipse (c.x - 5.0f, c.y - 5.0f, 10.0f, 10.0f);
            g.setColour (highlight.withAlpha (0.7f));
            g.drawEllipse (c.x - 5.0f, c.y - 5.0f, 10.0f, 10.0f, 1.0f);
            g.setColour (colours::secondary);
            g.setFont (tolva::getFont (7.5f, true));
            g.drawText (label, juce::Rectangle<float> (c.x - 9.0f, c.y - 4.0f, 18.0f, 8.0f), juce::Justification::centred, false);
        }
    }

    if (processor.engineInputCount.load() >= 2)
    {
        // Half the spacing of the stereo pair: 12 % of the width, held between 0.3 and 6 m and
        // then turned into pixels. A 6 m room puts each letter 0.72 m from the source.
        const auto d = juce::jlimit (0.3f, 6.0f, (float) W * 0.12f) * px;
        g.setColour (highlight.withAlpha (0.5f));
        g.setFont (tolva::getFont (8.0f, true));
        g.drawText ("L", juce::Rectangle<float> (S.x - d - 6.0f, S.y - 5.0f, 12.0f, 10.0f), juce::Justification::centred, false);
        g.drawText ("R", juce::Rectangle<float> (S.x + d - 6.0f, S.y - 5.0f, 12.0f, 10.0f), juce::Justification::centred, false);
    }
    const auto sourceColour = (hovered == source || dragged == source) ? colours::text : highlight;
    g.setColour (colours::buttonFace);
    g.fillRoundedRectangle (S.x - 7.0f, S.y - 9.0f, 14.0f, 18.0f, 2.5f);
    g.setColour (sourceColour);
    g.drawRoundedRectangle (S.x - 7.0f, S.y - 9.0f, 14.0f, 18.0f, 2.5f, 1.5f);
    g.drawEllipse (S.x - 3.5f, S.y - 0.5f, 7.0f, 7.0f, 1.2f);
    g.fillEllipse (S.x - 1.5f, S.y - 6.5f, 3.0f, 3.0f);

    // Painted after the source so that it lies on top when the two overlap, in step with handleAt,
    // which also prefers the listener.
    const auto listenerColour = (hovered == listener || dragged == listener) ? colours::accent : colours::text;
    g.setColour (colours::buttonFace);
    g.fillEllipse (P.x - 8.0f, P.y - 8.0f, 16.0f, 16.0f);
    g.setColour (listenerColour);
    g.drawEllipse (P.x - 8.0f, P.y - 8.0f, 16.0f, 16.0f, 1.5f);
    juce::Path nose;
    nose.addTriangle (P.x - 3.5f, P.y - 7.5f, P.x + 3.5f, P.y - 7.5f, P.x, P.y - 12.5f);
    g.fillPath (nose);
    g.fillEllipse (P.x - 10.5f, P.y - 2.5f, 3.0f, 5.0f);
    g.fillEllipse (P.x + 7.5f, P.y - 2.5f, 3.0f, 5.0f);

    const auto text = readOut();
    if (text.isNotEmpty())
    {
        const auto font = tolva::getFont (10.0f);
        const auto width = font.getStringWidthFloat (text) + 14.0f;
        // Starts 23 px above the bottom edge, just inside the 24 px that roomRect leaves free, so
        // it does not cover the room. It can cover the width label, which is why it is drawn last.
        const juce::Rectangle<float> bubble ((float) getWidth() / 2.0f - width / 2.0f, (float) getHeight() - 23.0f, width, 18.0f);
        g.setColour (colours::background.withAlpha (0.85f));
        g.fillRoundedRectangle (bubble, 4.0f);
        g.setColour (colours::text);
        g.setFont (font);
        g.drawText (text, bubble, juce::Justification::centred, false);
    }
}
} // namespace halvex
