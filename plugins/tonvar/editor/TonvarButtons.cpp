/*
 * Draws the editor's three kinds of button and builds the line icons for the band shapes. Each
 * paintButton insets its bounds through insetBounds, draws a panel, then puts its mark on top in a
 * colour picked from the toggle and hover states. Nothing is cached between paints, so a change of
 * state needs only a repaint.
 */
#include "plugins/tonvar/editor/TonvarButtons.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

using namespace tolva;

namespace
{
juce::Rectangle<float> insetBounds (const juce::Component& c) { return insetHalfPixel (c.getLocalBounds().toFloat()); }
const juce::PathStrokeType roundStroke (float w) { return { w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded }; }
} // namespace

void ChevronButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto r = insetBounds (*this);
    drawRaisedPanel (g, r, 6.0f, highlighted, false);
    const auto c = r.getCentre();
    // The sign of d mirrors the chevron: with 2 the tip lies 2 pixels right of centre and the ends
    // 2 pixels left, with -2 the other way round.
    const auto d = right ? 2.0f : -2.0f;
    juce::Path p;
    p.startNewSubPath (c.x - d, c.y - 4.0f);
    p.lineTo (c.x + d, c.y);
    p.lineTo (c.x - d, c.y + 4.0f);
    g.setColour (highlighted ? palette::brightText : palette::secondaryText);
    g.strokePath (p, roundStroke (1.6f));
}

void ShapeButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto r = insetBounds (*this);
    drawSelectablePanel (g, r, 6.0f, getToggleState(), highlighted);
    auto icon = makeShapeIcon (shape);
    // Scaling by 5/6 turns the 24-unit canvas into 20 pixels, so canvas point (12, 12) becomes
    // (10, 10) and the shift puts it on the button's centre.
    icon.applyTransform (juce::AffineTransform::scale (0.8333333f)
                             .translated (r.getCentreX() - 10.0f, r.getCentreY() - 10.0f));
    g.setColour (getToggleState() ? palette::accent : (highlighted ? palette::brightText : palette::secondaryText));
    g.strokePath (icon, roundStroke (1.5f));
}

void PillButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    g.setOpacity (1.0f);
    const auto r = insetBounds (*this);
    const auto radius = r.getHeight() / 2.0f;
    auto colour = getToggleState() ? palette::accent
                                   : ((highlighted && isEnabled()) ? palette::brightText : palette::secondaryText);
    // A disabled pill is painted here at 35 % strength and ignores hover. If it is still toggled
    // on, its text keeps the accent colour, faded by the same factor.
    if (isEnabled())
    {
        drawSelectablePanel (g, r, radius, getToggleState(), highlighted);
    }
    else
    {
        g.setColour (palette::panel.withAlpha (0.35f));
        g.fillRoundedRectangle (r, radius);
        g.setColour (palette::outline.withMultipliedAlpha (0.35f));
        g.drawRoundedRectangle (r, radius, 1.0f);
        colour = colour.withMultipliedAlpha (0.35f);
    }
    g.setColour (colour);
    g.setFont (getFont (textHeight));
    g.drawText (getButtonText(), r, juce::Justification::centred, true);
}

// The case numbers are the band's type values, which also index the editor's shapeNames, so the
// orders must change together. Any value outside 0 to 4 gives the high cut icon. The paths are
// open lines, meant to be stroked.
juce::Path makeShapeIcon (int shape)
{
    juce::Path p;
    switch (shape)
    {
        case 0: // low cut
            p.startNewSubPath (3, 19);
            p.cubicTo (6, 19, 7, 7, 11, 6);
            p.lineTo (21, 6);
            break;
        case 1: // low shelf
            p.startNewSubPath (3, 8);
            p.lineTo (8, 8);
            p.cubicTo (11, 8, 12, 15, 15, 15);
            p.lineTo (21, 15);
            break;
        case 2: // bell
            p.startNewSubPath (3, 15);
            p.lineTo (7, 15);
            p.cubicTo (10, 15, 10, 6, 12, 6);
            p.cubicTo (14, 6, 14, 15, 17, 15);
            p.lineTo (21, 15);
            break;
        case 3: // notch
            p.startNewSubPath (3, 8);
            p.lineTo (9, 8);
            p.cubicTo (11, 8, 11, 19, 12, 19);
            p.cubicTo (13, 19, 13, 8, 15, 8);
            p.lineTo (21, 8);
            break;
        case 4: // high shelf
            p.startNewSubPath (3, 15);
            p.lineTo (9, 15);
            p.cubicTo (12, 15, 13, 8, 16, 8);
            p.lineTo (21, 8);
            break;
        default: // high cut
            p.startNewSubPath (3, 6);
            p.lineTo (13, 6);
            p.cubicTo (17, 7, 18, 19, 21, 19);
            break;
    }
    return p;
}
