/*
 * Shows the source and the speakers on a plan of the room and lets the mouse move the source. The
 * position is not stored here: a drag writes the x and y parameters, their attachments ask for a
 * repaint, and paint reads the positions back from the processor. toScreen and dragTo are inverse
 * mappings over the same field, so a change to one needs the same change in the other. A drag
 * opens a gesture on both parameters in mouseDown and closes it in mouseUp.
 */
#include "plugins/gyrane/editor/TopView.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/gyrane/GyraneParameters.h"
#include "plugins/gyrane/GyraneProcessor.h"

namespace
{
using namespace gyrane;
const juce::Colour viewFill (0xff0d0d0f), grid (0xff1e1e23);
} // namespace

TopView::TopView (GyraneProcessor& p)
    : processor (p),
      xParameter (*p.getTree().getParameter (ids::x)),
      yParameter (*p.getTree().getParameter (ids::y)),
      xAttachment (xParameter, [this] (float) { repaint(); }),
      yAttachment (yParameter, [this] (float) { repaint(); })
{
}

TopView::Field TopView::field() const noexcept
{
    // The margins are 44 at each side, 48 above and 40 below. In a view of 470 x 512 this leaves a
    // field of 382 x 424, and a very small view gives zero sizes, not negative ones.
    return { 44.0f, 48.0f, std::max ((float) getWidth() - 88.0f, 0.0f), std::max ((float) getHeight() - 88.0f, 0.0f) };
}

int TopView::format() const noexcept
{
    return (int) processor.getTree().getRawParameterValue (ids::format)->load();
}

// Positions run from -1 to 1, with y pointing to the front while screen y points down, hence the
// minus. In a 470 x 512 view, (0, 0) lands at (235, 260) and (1, 1) at (426, 48).
juce::Point<float> TopView::toScreen (Position p) const noexcept
{
    const auto f = field();
    return { f.left + f.d / 2.0f + p.x * f.d / 2.0f, f.top + f.e / 2.0f - p.y * f.e / 2.0f };
}

int TopView::speakerNear (juce::Point<float> p, float radius) const noexcept
{
    const int fmt = format();
    // Returns the first speaker within the radius in SMPTE order, which need not be the nearest.
    // The LFE is passed over because it is not drawn as a speaker in the field.
    for (const int slot : smpteOrderFor (fmt))
        if (slot != slotLFE && p.getDistanceFrom (toScreen (speakerPosition (slot, fmt))) < radius)
            return slot;
    return -1;
}

juce::String TopView::readoutText() const
{
    return "L/R " + xParameter.getCurrentValueAsText() + juce::String (juce::CharPointer_UTF8 ("   \xc2\xb7   F/B "))
           + yParameter.getCurrentValueAsText();
}

void TopView::paint (juce::Graphics& g)
{
    using namespace tolva;
    const auto bounds = getLocalBounds().toFloat();
    const auto f = field();
    const int fmt = format();
    const float W = bounds.getWidth(), H = bounds.getHeight();

    drawTrack (g, bounds, 10.0f, viewFill);

    g.setColour (grid);
    for (int i = 1; i <= 3; ++i)
    {
        // Rounding puts the one-pixel lines on whole pixels, so they are not smeared over two.
        const float yy = std::round (f.top + (float) i * f.e / 4.0f), xx = std::round (f.left + (float) i * f.d / 4.0f);
        g.fillRect (juce::Rectangle<float> (f.left, yy, f.d, 1.0f));
        g.fillRect (juce::Rectangle<float> (xx, f.top, 1.0f, f.e));
    }
    g.setColour (palette::outline);
    g.drawRect (juce::Rectangle<float> (f.left, f.top, f.d, f.e), 1.0f);

    // The listener, facing the screen.
    const auto centre = toScreen ({ 0.0f, 0.0f });
    g.setColour (palette::outline.brighter (0.2f));
    g.drawEllipse (centre.x - 6.0f, centre.y - 6.0f, 12.0f, 12.0f, 1.0f);
    g.fillRect (juce::Rectangle<float> (centre.x - 0.5f, centre.y - 11.0f, 1.0f, 5.0f));

    g.setColour (palette::brightText.withAlpha (0.5f));
    g.fillRect (juce::Rectangle<float> (f.left + 0.12f * f.d, f.top - 8.0f, 0.76f * f.d, 3.0f));
    g.setColour (palette::mutedText);
    g.setFont (getFont (9.0f, true, 0.22f));
    g.drawText ("SCREEN", juce::Rectangle<float> (f.left + f.d / 2.0f - 40.0f, f.top - 22.0f, 80.0f, 11.0f), juce::Justification::centred, false);

    for (const int slot : smpteOrderFor (fmt))
    {
        if (slot == slotLFE)
            continue;
        const auto s = toScreen (speakerPosition (slot, fmt));
        const float level = processor.speakerLevels[(size_t) slot].load();
        // The glow's opacity follows the level, up to a quarter at level 1; below 0.02 it would
        // hardly be seen and is not drawn.
        if (level > 0.02f)
        {
            g.setColour (palette::accent.withAlpha (level * 0.25f));
            g.fillEllipse (s.x - 28.0f, s.y - 28.0f, 56.0f, 56.0f);
        }
        const juce::Rectangle<float> box (s.x - 15.0f, s.y - 12.0f, 30.0f, 24.0f);
        drawTrack (g, box, 5.0f, viewFill);
        const bool loud = level > 0.5f;
        if (loud)
        {
            // A speaker carrying most of the source is ringed in the accent.
            g.setColour (palette::accent.withAlpha (0.55f));
            g.drawRoundedRectangle (box.reduced (0.5f), 5.0f, 1.0f);
        }
        g.setColour (loud ? palette::brightText : palette::secondaryText);
        g.setFont (getFont (10.5f, true));
        g.drawText (slotName (slot), box, juce::Justification::centred, false);
    }

    if (fmt == format51 || fmt == format71)
    {
        const juce::Rectangle<float> badge (f.left + 0.27f * f.d - 16.0f, f.top + 18.0f, 32.0f, 16.0f);
        drawTrack (g, badge, 3.0f, viewFill);
        // An LFE send that is clearly on lights the badge's text.
        const bool active = processor.getTree().getRawParameterValue (ids::lfe)->load() > -30.0f;
        g.setColour (active ? palette::accent : palette::mutedText);
        g.setFont (getFont (8.5f, true));
        g.drawText ("LFE", badge, juce::Justification::centred, false);
    }

    // The centre, left and right points come from one call, so the pair and the handle drawn below
    // belong to the same moment.
    const auto points = processor.sourcePositions();
    const auto c = toScreen (points.centre);
    const float dv = processor.getTree().getRawParameterValue (ids::divergence)->load() / 100.0f;
    // The circle shrinks as divergence rises: at 25 percent its radius is 0.75 of the field's
    // width, 286.5 pixels for a width of 382, and near 100 percent it is left out.
    if (dv < 0.999f)
    {
        const float r = (1.0f - dv) * f.d;
        g.setColour (palette::accent.withAlpha (0.1f));
        g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        g.setColour (palette::accent.withAlpha (0.35f));
        g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, 1.0f);
    }

    if (processor.stereo.load())
    {
        const auto l = toScreen (points.left), r = toScreen (points.right);
        g.setColour (palette::accent.withAlpha (0.5f));
        g.drawLine ({ l, r }, 1.5f);
        g.setFont (getFont (9.5f, true));
        for (const auto& [point, name] : { std::pair { l, "L" }, std::pair { r, "R" } })
        {
            g.setColour (palette::brightText);
            g.fillEllipse (point.x - 8.0f, point.y - 8.0f, 16.0f, 16.0f);
            g.setColour (palette::background);
            g.drawText (name, juce::Rectangle<float> (point.x - 8.0f, point.y - 8.0f, 16.0f, 16.0f), juce::Justification::centred, false);
        }
    }

    // The handle is drawn after the pair and is larger than its dots, so it covers them when the
    // points coincide.
    g.setColour (palette::accent.withAlpha (dragging ? 0.35f : 0.22f));
    g.fillEllipse (c.x - 18.0f, c.y - 18.0f, 36.0f, 36.0f);
    g.setColour (palette::accent);
    g.fillEllipse (c.x - 11.0f, c.y - 11.0f, 22.0f, 22.0f);

    g.setColour (palette::secondaryText);
    g.setFont (getFont (10.0f));
    g.drawText (readoutText(), juce::Rectangle<float> (16.0f, 10.0f, 260.0f, 12.0f), juce::Justification::centredLeft, false);

    g.setColour (palette::mutedText);
    g.setFont (getFont (9.5f));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("drag  \xc2\xb7  click a speaker to jump  \xc2\xb7  Alt = no snap  \xc2\xb7  double-click = screen centre")),
                juce::Rectangle<float> (0.0f, H - 18.0f, W, 12.0f), juce::Justification::centred, false);
}

void TopView::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto c = toScreen (processor.sourcePositions().centre);
    // A press within 16 pixels of the handle always grabs it, even over a speaker; otherwise a
    // source resting on a speaker could not be dragged away.
    if (p.getDistanceFrom (c) > 16.0f)
    {
        const int slot = speakerNear (p, 15.0f);
        if (slot >= 0)
        {
            const auto s = speakerPosition (slot, format());
            xAttachment.setValueAsCompleteGesture (s.x);
            yAttachment.setValueAsCompleteGesture (s.y);
            // A jump is complete in itself. Since dragging stays false, the drag and release that
            // follow change nothing and end no gesture.
            return;
        }
    }
    // A press on the handle or on empty field starts a drag, and the source moves to the pointer
    // at once, before the mouse moves.
    dragging = true;
    xAttachment.beginGesture();
    yAttachment.beginGesture();
    dragTo (p, ! e.mods.isAltDown());
}

void TopView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        dragTo (e.position, ! e.mods.isAltDown());
}

// Needs the gestures opened by mouseDown, as it sends its values as part of them. Alt is read on
// each event, so snapping can be switched during a drag.
void TopView::dragTo (juce::Point<float> p, bool snap)
{
    const auto f = field();
    const float halfD = f.d / 2.0f, halfE = f.e / 2.0f;
    // Undoes toScreen: in a 470 x 512 view the point (330.5, 154) gives 95.5 / 191 = 0.5 and 106 /
    // 212 = 0.5. Points outside the field are held to its edge, and a field without size gives 0
    // instead of a division by zero.
    Position at { halfD > 0.0f ? juce::jlimit (-1.0f, 1.0f, (p.x - (f.left + halfD)) / halfD) : 0.0f,
                  halfE > 0.0f ? juce::jlimit (-1.0f, 1.0f, ((f.top + halfE) - p.y) / halfE) : 0.0f };
    if (snap)
        if (const int slot = speakerNear (p, 12.0f); slot >= 0)
            at = speakerPosition (slot, format());
    xAttachment.setValueAsPartOfGesture (at.x);
    yAttachment.setValueAsPartOfGesture (at.y);
    repaint();
}

void TopView::mouseUp (const juce::MouseEvent&)
{
    // Ends only what mouseDown began, as each beginGesture needs exactly one endGesture.
    if (dragging)
    {
        xAttachment.endGesture();
        yAttachment.endGesture();
    }
    dragging = false;
    repaint();
}

// JUCE calls this after the second mouseUp, so the gestures of the presses are already closed and
// these two stand alone. The point (0, 1) is the middle of the field's top edge.
void TopView::mouseDoubleClick (const juce::MouseEvent&)
{
    xAttachment.setValueAsCompleteGesture (0.0f);
    yAttachment.setValueAsCompleteGesture (1.0f);
}
