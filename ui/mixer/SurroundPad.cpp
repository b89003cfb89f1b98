/*
 * Turns mouse positions into a pan position and paints the field that shows it. The mouse handlers
 * go through placeSource, which maps pixels to field coordinates and passes them to the Session.
 * paint reads the strip plug-in back and maps field coordinates to pixels with toPixel. Both
 * directions build on padArea and have to stay inverse to each other, or the source dot would not
 * land under the pointer.
 */
#include "ui/mixer/SurroundPad.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "ui/kit/Theme.h"

#include <array>

namespace
{
const juce::Colour padFill (0xff141417), line (0xff222228), faint (0xff6e6e7c), accent (0xffe8b84a),
                   dim (0xffa2a2ac), background (0xff0b0b0d);

/** Where speaker `index` of a `count`-channel layout sits; the table the pad
    draws by (the strip's own positions for the layouts it names). */
juce::Point<float> speakerAt (int count, int index)
{
    if (count == 1 || count == 2 || count == 6 || count == 8)
        return TolvaStripPlugin::speakerPosition (count, index);
    static const juce::Point<float> numbered[] { { -1, 1 }, { 1, 1 }, { 0, 1 }, { 0, 0 }, { -1, -1 }, { 1, -1 }, { -1, -1 }, { 1, -1 } };
    // From index 8 on, speakers fall back to the middle of the field, which also keeps the index
    // inside the eight-entry table.
    return index < 8 ? numbered[index] : juce::Point<float> { 0, 0 };
}
} // namespace

SurroundPad::SurroundPad (Session& s, int i, bool small)
    : session (s), insert (i), inStrip (small)
{
    setTooltip (inStrip ? "Surround panner: drag to place it, double-click for the big panner, right-click for more"
                        : "Drag the source. Double-click: front centre");
}

TolvaStripPlugin* SurroundPad::strip() const
{
    // Looked up afresh on each call, so no plug-in pointer is kept between calls. Callers must
    // test for null, which the cast also gives for a plug-in of another type.
    return dynamic_cast<TolvaStripPlugin*> (session.getMixer().getInsertStripPlugin (insert));
}

juce::Rectangle<float> SurroundPad::padArea() const
{
    // The 22 px round the large pad hold what paint draws outside the field: the front bar centred
    // 19 px above it and the LFE text reaching 18 px below it.
    const float inset = inStrip ? 4.0f : 22.0f;
    auto area = getLocalBounds().toFloat();
    // The inset is capped at half the size, so a tiny component gives an empty area and not a
    // negative one: 30 px of width lose 15 on each side.
    area = area.reduced (juce::jmin (inset, area.getWidth() / 2.0f), juce::jmin (inset, area.getHeight() / 2.0f));
    if (! inStrip)
    {
        const float side = juce::jmin (area.getWidth(), area.getHeight());
        area = area.withSizeKeepingCentre (side, side);
    }
    return area;
}

juce::Point<float> SurroundPad::toPixel (juce::Point<float> p) const
{
    const auto a = padArea();
    // Field y points up and pixel y points down, hence 1 - y. On an area 200 px high, y = 1 is the
    // top edge, 0 lies 100 px down and -1 is the bottom.
    return { a.getX() + (p.x + 1.0f) / 2.0f * a.getWidth(), a.getY() + (1.0f - p.y) / 2.0f * a.getHeight() };
}

void SurroundPad::placeSource (juce::Point<float> pixel)
{
    const auto a = padArea();
    // Both axes are divided by the area's size below.
    if (a.getWidth() <= 0.0f || a.getHeight() <= 0.0f)
        return;
    // Clamping lets a drag that leaves the pad slide along its edge. With the area at x 22 and 200
    // px wide, pixel 72 gives 50 / 200 * 2 - 1 = -0.5.
    const float x = juce::jlimit (-1.0f, 1.0f, (pixel.x - a.getX()) / a.getWidth() * 2.0f - 1.0f);
    const float y = juce::jlimit (-1.0f, 1.0f, 1.0f - (pixel.y - a.getY()) / a.getHeight() * 2.0f);
    session.getInserts().setInsertSurroundPan (insert, x, y);
    repaint();
}

void SurroundPad::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onMenu)
            onMenu (e);
        return;
    }
    placeSource (e.position);
}

void SurroundPad::mouseDrag (const juce::MouseEvent& e)
{
    // The right button belongs to the menu, so moving it must not pan.
    if (! e.mods.isPopupMenu())
        placeSource (e.position);
}

void SurroundPad::mouseDoubleClick (const juce::MouseEvent&)
{
    if (inStrip && onOpen)
    {
        onOpen();
        return;
    }
    // The presses of the double-click have already moved the source through mouseDown; this
    // overrides that with the front centre.
    session.getInserts().setInsertSurroundPan (insert, 0.0f, 1.0f);
    repaint();
}

void SurroundPad::paint (juce::Graphics& g)
{
    const bool s = inStrip;
    auto* st = strip();
    const auto a = padArea();

    g.setColour (padFill);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), s ? 4.0f : 8.0f);
    g.setColour (line.brighter (0.15f));
    g.drawRoundedRectangle (a, s ? 2.0f : 6.0f, 1.0f);

    g.setColour (faint);
    const float barHeight = s ? 1.5f : 3.0f;
    const float barCentreY = a.getY() - (s ? 2.5f : 19.0f);
    g.fillRect (juce::Rectangle<float> (a.getWidth() / 2.0f, barHeight).withCentre ({ a.getCentreX(), barCentreY }));

    if (! s)
    {
        g.setColour (line);
        for (int i = 1; i <= 3; ++i)
        {
            const float y = std::floor (a.getY() + a.getHeight() * (float) i / 4.0f);
            const float x = std::floor (a.getX() + a.getWidth() * (float) i / 4.0f);
            g.fillRect (a.getX(), y, a.getWidth(), 1.0f);
            g.fillRect (x, a.getY(), 1.0f, a.getHeight());
        }
    }

    // Without a strip the pad still shows the speakers of a six-channel layout, all unlit because
    // the gains stay 0.
    const int layout = st != nullptr ? juce::jmax (1, st->stripOut.get()) : 6;
    const float px = st != nullptr && st->panXParam != nullptr ? st->panXParam->getCurrentValue() : 0.0f;
    const float py = st != nullptr && st->panYParam != nullptr ? st->panYParam->getCurrentValue() : 1.0f;

    std::vector<float> gains ((size_t) layout, 0.0f);
    if (st != nullptr)
    {
        std::array<float, 64> room {};
        // The channel count is capped to the buffer's 64 entries; speakers beyond that keep gain
        // 0.
        TolvaStripPlugin::panGains (px, py, st->panDivergence.get(), st->panCentre.get(), juce::jmin (layout, 64), room.data());
        for (int c = 0; c < juce::jmin (layout, 64); ++c)
            gains[(size_t) c] = room[(size_t) c];
    }
    const auto names = TolvaStripPlugin::speakerNames (layout);
    const float side = s ? 5.0f : 14.0f;
    for (int c = 0; c < layout; ++c)
    {
        // Channel 3 gets no square in any layout, so six channels show five speakers.
        if (c == 3)
            continue;
        const auto p = toPixel (speakerAt (layout, c));
        g.setColour (faint.interpolatedWith (accent, juce::jlimit (0.0f, 1.0f, gains[(size_t) c])));
        g.fillRoundedRectangle (juce::Rectangle<float> (side, side).withCentre (p), s ? 1.0f : 3.0f);
        if (! s)
        {
            g.setColour (dim);
            g.setFont (Theme::font (10.0f, true));
            // Names go on the outer side of their speaker: above in the front half, below from the
            // middle line on.
            const float cy = p.y < a.getCentreY() ? p.y - 15.0f : p.y + 15.0f;
            g.drawText (names[c], juce::Rectangle<float> (40.0f, 14.0f).withCentre ({ p.x, cy }), juce::Justification::centred, false);
        }
    }

    if (st == nullptr)
        return;

    const auto source = toPixel ({ px, py });
    if (st->stripIn.get() >= 2)
    {
        const float w = st->panWidth.get();
        // L and R are clamped separately, so near an edge the pair is no longer symmetrical: x 0.8
        // with width 0.5 gives 0.3 and 1.0.
        const auto left = toPixel ({ juce::jlimit (-1.0f, 1.0f, px - w), py });
        const auto right = toPixel ({ juce::jlimit (-1.0f, 1.0f, px + w), py });
        g.setColour (accent.withAlpha (0.45f));
        g.drawLine ({ left, right }, s ? 1.0f : 1.5f);
        const float d = s ? 4.0f : 9.0f;
        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (left));
        g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (right));
        if (! s)
        {
            g.setColour (background);
            g.setFont (Theme::font (7.5f, true));
            g.drawText ("L", juce::Rectangle<float> (d, d).withCentre (left), juce::Justification::centred, false);
            g.drawText ("R", juce::Rectangle<float> (d, d).withCentre (right), juce::Justification::centred, false);
        }
    }
    // Drawn after the width line, so the source dot stays on top.
    const float d = s ? 7.0f : 16.0f;
    g.setColour (accent);
    g.fillEllipse (juce::Rectangle<float> (d, d).withCentre (source));
    g.setColour (background);
    g.drawEllipse (juce::Rectangle<float> (d, d).withCentre (source), 1.0f);

    if (! s && st->panLfe.get() > -59.0f)
    {
        g.setColour (accent.withAlpha (0.7f));
        g.setFont (Theme::font (10.0f, true));
        g.drawText ("LFE " + juce::String (st->panLfe.get()) + " dB",
                    juce::Rectangle<float> (a.getX(), a.getBottom() + 2.0f, a.getWidth(), 16.0f), juce::Justification::centred, false);
    }
}
