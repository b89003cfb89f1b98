/*
 * Paints the themed surfaces as layers whose order matters: first a gradient or flat fill, then a
 * highlight or glow, and last the thin edges that must stay visible on top. The small helpers at
 * the top supply the gradient, the highlight strip and an inset that never goes negative. The
 * highlight and outline helpers paint in whatever colour is current, so callers set the colour
 * just before each call. Larger painters reuse smaller ones: an off switch is a neutral button,
 * and the indicator light sits on the glossy well.
 */
#include "ui/kit/ThemePainting.h"

#include "ui/kit/Theme.h"

#include <cmath>

namespace Theme
{
namespace
{
juce::ColourGradient vertical (juce::Colour top, juce::Colour bottom, juce::Rectangle<float> area)
{
    // Both points share x = 0, so the colour depends on y alone, whatever the area's x.
    return juce::ColourGradient (top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false);
}

void fillTopHighlight (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    // The strip lies just under the outline's own pixel row and stops short of the curved corners.
    // With width 10 and corner 8 the sum is -6, which clamps to 0 and paints nothing.
    g.fillRect (juce::Rectangle<float> (area.getX() + corner, area.getY() + 1.0f,
                                        juce::jmax (0.0f, area.getWidth() - 2.0f * corner), 1.0f));
}

juce::Rectangle<float> insetClamped (juce::Rectangle<float> area, float by)
{
    return { area.getX() + by, area.getY() + by, juce::jmax (0.0f, area.getWidth() - 2.0f * by),
             juce::jmax (0.0f, area.getHeight() - 2.0f * by) };
}
} // namespace

void strokeOutline (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    // A 1 px stroke is centred on its path, so the half-pixel inset keeps it inside the area: for
    // a top edge at y = 10 it covers 10 to 11 exactly.
    g.drawRoundedRectangle (insetClamped (area, 0.5f), corner, 1.0f);
}

void fillPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setGradientFill (vertical (juce::Colour (0xff141413), juce::Colour (0xff0b0b0c), area));
    g.fillRect (area);
    g.setColour (accent.withAlpha (0.1f));
    g.fillRect (area.withHeight (1.0f));
    g.setColour (juce::Colours::black);
    g.fillRect (area.withY (area.getBottom() - 1.0f).withHeight (1.0f));
}

void fillCard (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool warm)
{
    const auto top = juce::Colour (warm ? 0xff1a160cu : 0xff131314u);
    const auto bottom = juce::Colour (warm ? 0xff0b0a06u : 0xff080809u);
    // A 200 px card runs through the whole gradient in its own height; a 600 px card reaches the
    // bottom colour at 420 and stays flat below.
    g.setGradientFill (juce::ColourGradient (top, 0.0f, area.getY(), bottom, 0.0f,
                                             area.getY() + juce::jmin (area.getHeight(), 420.0f), false));
    g.fillRoundedRectangle (area, corner);
    g.setColour (accent.withAlpha (warm ? 0.22f : 0.12f));
    fillTopHighlight (g, area, corner);
    g.setColour (juce::Colours::black);
    strokeOutline (g, area, corner);
}

void fillButton (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool lit, bool down)
{
    auto top = juce::Colour (lit ? 0xff23211du : 0xff1b1a18u);
    auto bottom = juce::Colour (0xff0b0b0c);
    // The swap follows the choice of `lit`, so a pressed button under the mouse carries the lit
    // shade at its bottom.
    if (down)
        std::swap (top, bottom);
    g.setGradientFill (vertical (top, bottom, area));
    g.fillRoundedRectangle (area, corner);
    if (! down && area.getHeight() > 6.0f)
    {
        g.setColour (accent.withAlpha (lit ? 0.16f : 0.09f));
        fillTopHighlight (g, area, corner);
    }
    g.setColour (juce::Colours::black);
    strokeOutline (g, area, corner);
}

void fillColouredButton (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool lit, bool down,
                         juce::Colour colour)
{
    auto top = colour.interpolatedWith (juce::Colours::white, lit ? 0.32f : 0.22f);
    auto bottom = colour.darker (0.5f);
    if (down)
        std::swap (top, bottom);
    auto gradient = vertical (top, bottom, area);
    // The pure colour sits halfway down. The swap above exchanges only the ends, so the middle is
    // the same pressed or not.
    gradient.addColour (0.5, colour);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (area, corner);
    if (! down && area.getHeight() > 6.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        fillTopHighlight (g, area, corner);
    }
    g.setColour (colour.darker (1.2f));
    strokeOutline (g, area, corner);
}

void fillToggleButton (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool on, juce::Colour colour)
{
    // An off switch ignores `colour` and passes false for both states, so it does not react to the
    // mouse.
    if (! on)
    {
        fillButton (g, area, corner, false, false);
        return;
    }
    g.setGradientFill (vertical (colour.darker (0.45f), colour.brighter (0.2f), area));
    g.fillRoundedRectangle (area, corner);
    // The comparison is exact, alpha included: a shade merely close to accentDark gets the
    // brightened rim.
    g.setColour (colour == accentDark ? accent.withAlpha (0.55f) : colour.brighter (0.8f).withAlpha (0.55f));
    strokeOutline (g, area, corner);
}

void fillColouredPanel (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour)
{
    g.setGradientFill (vertical (colour.brighter (0.12f), colour.darker (0.35f), area));
    g.fillRoundedRectangle (area, corner);
    g.setColour (accent.withAlpha (0.08f));
    fillTopHighlight (g, area, corner);
    g.setColour (juce::Colour (0xff050506));
    strokeOutline (g, area, corner);
}

void fillColouredBlock (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour,
                        bool selected)
{
    // Saturation and brightness are replaced, not scaled, so only the hue and alpha of `colour`
    // survive. Dark and bright colours of one hue therefore give the same face.
    g.setGradientFill (vertical (colour.withSaturation (0.35f).withBrightness (0.26f),
                                 colour.withSaturation (0.3f).withBrightness (0.1f), area));
    g.fillRoundedRectangle (area, corner);
    // Past the two corners more than 2 px must remain for the highlight: with corner 4, the block
    // must be wider than 10.
    if (area.getHeight() > 8.0f && area.getWidth() > 2.0f * corner + 2.0f)
    {
        g.setColour (colour.withSaturation (0.45f).withBrightness (0.85f).withAlpha (0.35f));
        fillTopHighlight (g, area, corner);
    }
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    // This stroke is centred on the area's edge, not inset, so half a pixel falls outside the
    // area. The unselected rim below, inset by 1, covers 0.5 to 1.5 px inside and so meets it
    // without a gap.
    g.drawRoundedRectangle (area, corner, 1.0f);

    const auto rim = insetClamped (area, 1.0f);
    const auto rimCorner = juce::jmax (corner - 1.0f, 1.0f);
    if (selected)
    {
        g.setColour (colour.withBrightness (0.8f));
        g.drawRoundedRectangle (rim, rimCorner, 1.5f);
    }
    else
    {
        g.setColour (colour.withSaturation (0.4f).withBrightness (0.38f));
        g.drawRoundedRectangle (rim, rimCorner, 1.0f);
    }
}

void fillGlossy (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRoundedRectangle (area, corner);

    // The clip keeps the square shadow band inside the rounded shape. Leaving the scope restores
    // both clip and fill, so the caller's graphics is left with `colour` current.
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path shape;
    shape.addRoundedRectangle (area, corner);
    g.reduceClipRegion (shape);

    // The shadow never passes the middle: a well 20 px high gets 6 px, one 8 px high gets 4.
    const auto band = juce::jmin (area.getHeight() / 2.0f, 6.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.55f), 0.0f, area.getY(),
                                             juce::Colours::transparentBlack, 0.0f, area.getY() + band, false));
    g.fillRect (area.withHeight (band));

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    strokeOutline (g, area, corner);
    // This line shares the bottom pixel row with the outline, so it has to be painted after it.
    g.setColour (juce::Colours::white.withAlpha (0.045f));
    g.fillRect (juce::Rectangle<float> (area.getX() + corner, area.getBottom() - 1.0f,
                                        juce::jmax (0.0f, area.getWidth() - 2.0f * corner), 1.0f));
}

void drawLed (juce::Graphics& g, juce::Rectangle<float> area, bool on)
{
    fillGlossy (g, area.expanded (2.5f), 8.0f, juce::Colour (0xff050506));

    const auto c = area.getCentre();
    // The glow comes after the bezel, whose opaque fill would hide it, and before the lamp. It
    // extends 7 px beyond the area, so the caller must leave that much room. For a 12 px square
    // light the gradient radius is 6 + 7 = 13, the same as the ellipse's, so it fades out exactly
    // at the rim.
    if (on)
    {
        const auto glow = juce::Colour (0xffffd24a);
        g.setGradientFill (juce::ColourGradient (glow.withAlpha (0.45f), c.x, c.y, glow.withAlpha (0.0f), c.x,
                                                 c.y + area.getHeight() / 2.0f + 7.0f, true));
        g.fillEllipse (area.expanded (7.0f));
    }
    const auto inner = juce::Colour (on ? 0xfffff1b8u : 0xff3a3220u);
    const auto outer = juce::Colour (on ? 0xffd9a019u : 0xff120f09u);
    // The bright centre is shifted up and left, so the lamp looks lit from that side.
    g.setGradientFill (juce::ColourGradient (inner, c.x - 1.5f, c.y - 2.0f, outer, area.getRight(), area.getBottom(),
                                             true));
    g.fillEllipse (area);

    g.setColour (juce::Colours::white.withAlpha (on ? 0.7f : 0.12f));
    // The glint is 7 px smaller than the light: 5 px across on a 12 px one, and absent at 7 px or
    // less.
    g.fillEllipse (area.getX() + 2.3f, area.getY() + 2.0f, juce::jmax (0.0f, area.getWidth() - 7.0f),
                   juce::jmax (0.0f, area.getHeight() - 7.0f));

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawEllipse (area, 0.8f);
}

void fillMeterBar (juce::Graphics& g, juce::Rectangle<float> area, float top, float bottom, juce::Colour fromColour,
                   juce::Colour toColour, float alpha, bool glowCap, float gradientFromY, float gradientToY)
{
    // This also rejects a segment whose bottom lies above its top.
    if (bottom - top < 0.25f)
        return;
    // Gradient ends that nearly coincide would give no usable direction, so the far end moves to 1
    // px above the near one: 100 and 100.4 become 100 and 99.
    if (std::abs (gradientToY - gradientFromY) < 1.0f)
        gradientToY = gradientFromY - 1.0f;

    const auto from = fromColour.withMultipliedAlpha (alpha);
    const auto to = toColour.withMultipliedAlpha (alpha);
    const juce::Rectangle<float> bar (area.getX(), top, area.getWidth(), bottom - top);
    // The gradient is placed by its own y values, not by the segment, so segments drawn with the
    // same values share one continuous run of colour.
    g.setGradientFill (juce::ColourGradient (from, 0.0f, gradientFromY, to, 0.0f, gradientToY, false));
    g.fillRect (bar);

    if (area.getWidth() >= 3.0f)
    {
        const auto edge = juce::Colours::black.withAlpha (0.5f * alpha);
        // Dark sides and a bright middle make the bar look rounded. On a 10 px bar the sheen is
        // clear at 3 and 7 px and brightest at 5.
        juce::ColourGradient sheen (edge, area.getX(), 0.0f, edge, area.getRight(), 0.0f, false);
        sheen.addColour (0.3, juce::Colours::transparentBlack);
        sheen.addColour (0.5, juce::Colours::white.withAlpha (0.16f * alpha));
        sheen.addColour (0.7, juce::Colours::transparentBlack);
        g.setGradientFill (sheen);
        g.fillRect (bar);
    }

    if (glowCap)
    {
        // The glow is 4% of the track's height, held within 3 to 10 px: 8 px on a 200 px track, 3
        // px on a 50 px one. Near the top of the track it is cut off at the area's edge; the
        // gradient still aims at glowTop, so the fade is not squeezed.
        const auto glowTop = top - juce::jlimit (3.0f, 10.0f, area.getHeight() * 0.04f);
        const auto capTop = juce::jmax (glowTop, area.getY());
        g.setGradientFill (juce::ColourGradient (toColour.withMultipliedAlpha (0.45f * alpha), 0.0f, top,
                                                 toColour.withAlpha (0.0f), 0.0f, glowTop, false));
        g.fillRect (juce::Rectangle<float> (area.getX(), capTop, area.getWidth(), juce::jmax (0.0f, top - capTop)));
        g.setColour (juce::Colours::white.withAlpha (0.35f * alpha));
        g.fillRect (juce::Rectangle<float> (area.getX(), top, area.getWidth(), 1.0f));
    }
}

void fillMeterBackground (juce::Graphics& g, juce::Rectangle<float> area)
{
    juce::ColourGradient glow (juce::Colours::transparentBlack, area.getX(), 0.0f, juce::Colours::transparentBlack,
                               area.getRight(), 0.0f, false);
    glow.addColour (0.5, accent.withAlpha (0.07f));
    g.setGradientFill (glow);
    g.fillRect (area);
}

void drawPlayhead (juce::Graphics& g, float x, float top, float bottom, juce::Colour colour, bool playing,
                   double phase, float width)
{
    const auto height = bottom - top;
    // Written as a negation so that a NaN height is rejected too.
    if (! (height > 0.0f))
        return;
    if (! playing)
    {
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (x, top, width, height));
        return;
    }

    // f drops from 1 towards 0 between whole numbers of `phase`, then jumps back. Phase 2.25 gives
    // f = 0.75, k of about 0.93 and a reach of 22.25 px. Using floor keeps this true for negative
    // phases: -0.25 gives f = 0.25.
    const auto f = (float) (1.0 - (phase - std::floor (phase)));
    const auto k = 0.85f + 0.15f * f * f;
    const auto reach = 20.0f + 4.0f * f * f;
    const auto c = x + width / 2.0f;

    // Each side has its own gradient, starting at the line's centre. The glow reaches up to 24 px
    // either way, so a repaint for a moving playhead has to cover that as well as the line.
    for (const auto side : { -1.0f, 1.0f })
    {
        const auto end = c + side * reach;
        juce::ColourGradient glow (colour.withAlpha (0.55f * k), c, 0.0f, colour.withAlpha (0.0f), end, 0.0f, false);
        glow.addColour (0.12, colour.withAlpha (0.36f * k));
        glow.addColour (0.35, colour.withAlpha (0.14f * k));
        glow.addColour (0.65, colour.withAlpha (0.04f * k));
        g.setGradientFill (glow);
        g.fillRect (juce::Rectangle<float> (juce::jmin (c, end), top, reach, height));
    }

    // The core goes over the halo from widest to narrowest; for a width of 2 the strips are 6, 2
    // and 1 px. Reversing the order would bury the bright centre.
    g.setColour (colour.withAlpha (0.5f * k));
    g.fillRect (juce::Rectangle<float> (x - 2.0f, top, width + 4.0f, height));
    g.setColour (colour.brighter (0.35f));
    g.fillRect (juce::Rectangle<float> (x, top, width, height));
    g.setColour (colour.interpolatedWith (juce::Colours::white, 0.55f).withAlpha (0.9f));
    g.fillRect (juce::Rectangle<float> (c - 0.5f, top, 1.0f, height));
}

void drawSectionLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (textMuted);
    // The kerning factor is a share of the font's height, so 0.08 at height 10 adds 0.8 px between
    // letters.
    g.setFont (font (10.0f).withExtraKerningFactor (0.08f));
    g.drawText (text, area, juce::Justification::centredLeft, false);
}
} // namespace Theme
