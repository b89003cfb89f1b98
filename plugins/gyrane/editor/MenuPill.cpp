/*
 * Draws a caption, a value and a chevron in a rounded panel, and calls onClick when pressed. The
 * pill holds no choice of its own: its owner pushes the text in through setValueText and decides
 * what a press does.
 */
#include "plugins/gyrane/editor/MenuPill.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

MenuPill::MenuPill (const juce::String& captionText) : caption (captionText) {}

void MenuPill::setValueText (const juce::String& text)
{
    // The editor's timer sets the text 30 times a second, so an unchanged value must not cause a
    // repaint.
    if (text == valueText)
        return;
    valueText = text;
    repaint();
}

void MenuPill::paint (juce::Graphics& g)
{
    using namespace tolva;
    const auto area = insetHalfPixel (getLocalBounds().toFloat());
    const float radius = area.getHeight() / 2.0f, r = area.getRight(), m = area.getCentreY();
    drawRaisedPanel (g, area, radius, hover, false);
    g.setColour (palette::accent.withAlpha (hover ? 0.6f : 0.35f));
    g.drawRoundedRectangle (area, radius, 1.0f);

    float valueLeft = area.getX() + 16.0f;
    if (caption.isNotEmpty())
    {
        const auto font = getFont (9.5f, true, 0.18f);
        const auto text = caption.toUpperCase();
        // The width is measured in the font it is drawn with, and the value starts after it;
        // without a caption the value moves to the left inset.
        const float w = font.getStringWidthFloat (text) + 4.0f;
        g.setFont (font);
        g.setColour (palette::mutedText);
        g.drawText (text, juce::Rectangle<float> (valueLeft, area.getY(), w, area.getHeight()), juce::Justification::centredLeft, false);
        valueLeft += w + 8.0f;
    }

    g.setFont (getFont (13.0f, true));
    g.setColour (valueText.isEmpty() ? palette::dim : palette::brightText);
    // The value stops 28 pixels before the right edge and the chevron starts at 22, which leaves a
    // gap of 6. A narrow pill gets a width of zero, not a negative one.
    g.drawFittedText (getShownText(), juce::Rectangle<float> (valueLeft, area.getY(), std::max (r - 28.0f - valueLeft, 0.0f), area.getHeight()).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.85f);

    juce::Path chevron;
    chevron.startNewSubPath (r - 22.0f, m - 2.0f);
    chevron.lineTo (r - 18.0f, m + 2.5f);
    chevron.lineTo (r - 14.0f, m - 2.0f);
    g.setColour (palette::accent);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void MenuPill::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void MenuPill::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void MenuPill::mouseDown (const juce::MouseEvent&)
{
    // Acts on the press, not the release; an unset callback is skipped, as calling an empty
    // std::function throws.
    if (onClick)
        onClick();
}
