/*
 * Draws a pill-shaped field that shows the chosen room and reports clicks, and the face of a
 * capture button while it is active. Both take their geometry from the same inset bounds and their
 * look from the shared kit painters and fonts. The field keeps only its text and hover state, and
 * a change to either asks for a repaint. What a click does is left to the onClick callback.
 */
#include "plugins/corvane/editor/CorvaneControls.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"

namespace
{
const juce::Colour accent (0xffe8b84a), textColour (0xffe6e6ea), muted (0xffa2a2ac), caption (0xff8e8e98), disabled (0xff6e6e7c),
    background (0xff0b0b0d);

// Half a pixel on each side keeps a one-pixel outline centred on this edge within the component.
juce::Rectangle<float> inset (const juce::Component& c) { return c.getLocalBounds().toFloat().reduced (0.5f); }
} // namespace

MenuPill::MenuPill() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

void MenuPill::setValue (const juce::String& v)
{
    // An unchanged value causes no repaint, so callers may set it repeatedly.
    if (v != value)
    {
        value = v;
        repaint();
    }
}

void MenuPill::paint (juce::Graphics& g)
{
    const auto r = inset (*this);
    // A radius of half the height makes the ends full semicircles.
    const auto corner = r.getHeight() / 2.0f;
    tolva::drawRaisedPanel (g, r, corner, hovered, false);
    g.setColour (accent.withAlpha (hovered ? 0.6f : 0.35f));
    g.drawRoundedRectangle (r, corner, 1.0f);

    const auto label = tolva::getFont (9.5f, true, 0.18f);
    g.setFont (label);
    g.setColour (caption);
    // The label is measured because the value starts 8 pixels after it, whatever width the font
    // gives.
    const float labelWidth = label.getStringWidthFloat ("Room");
    g.drawText ("Room", juce::Rectangle<float> (r.getX() + 16.0f, r.getY(), labelWidth + 2.0f, r.getHeight()), juce::Justification::centredLeft, false);

    const float valueX = r.getX() + 16.0f + labelWidth + 8.0f;
    g.setFont (tolva::getFont (13.0f, true));
    g.setColour (value.isEmpty() ? disabled : textColour);
    // The text ends 28 pixels before the right edge, clear of the chevron, which spans 22 to 14
    // pixels from it. A long name is squeezed to at most 85 % of its width before it is shortened.
    g.drawFittedText (value.isEmpty() ? juce::String ("Choose...") : value,
                      juce::Rectangle<float> (valueX, r.getY(), r.getRight() - 28.0f - valueX, r.getHeight()).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.85f);

    const float right = r.getRight(), mid = r.getCentreY();
    juce::Path chevron;
    chevron.startNewSubPath (right - 22.0f, mid - 2.0f);
    chevron.lineTo (right - 18.0f, mid + 2.5f);
    chevron.lineTo (right - 14.0f, mid - 2.0f);
    g.setColour (accent);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void MenuPill::mouseEnter (const juce::MouseEvent&) { hovered = true; repaint(); }
void MenuPill::mouseExit (const juce::MouseEvent&) { hovered = false; repaint(); }

void MenuPill::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag does not count as a click, and an unset callback is skipped.
    if (e.mouseWasClicked() && onClick)
        onClick();
}

void CapturePillButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // While recording without the accent face the pill is a selected tile.
    if (! isActive() || (isPrimary() && isEnabled()))
    {
        // The base class draws an inactive button, and also an active one that is primary and
        // enabled. An active button that is not primary, or is disabled, gets the face below.
        tolva::PillButton::paintButton (g, highlighted, down);
        return;
    }
    const auto r = inset (*this);
    tolva::drawSelectablePanel (g, r, r.getHeight() / 2.0f, true, highlighted);
    auto textArea = r;
    if (hasRecordDot())
    {
        const auto mid = r.getCentreY();
        g.setColour (juce::Colour (0xffff5a4a));
        // The dot covers 16 to 25 pixels from the left; the ring, 3 pixels further out on each
        // side, shares its centre.
        g.fillEllipse (r.getX() + 16.0f, mid - 4.5f, 9.0f, 9.0f);
        g.setColour (juce::Colour (0x55ff5a4a));
        g.drawEllipse (r.getX() + 13.0f, mid - 7.5f, 15.0f, 15.0f, 1.5f);
        // Only the left edge moves, by 18 pixels, so the centred text shifts 9 pixels to the
        // right, away from the dot.
        textArea = textArea.withLeft (r.getX() + 18.0f);
    }
    g.setFont (tolva::getFont (12.0f, false));
    g.setColour (isEnabled() ? textColour : disabled);
    g.drawText (getButtonText(), textArea, juce::Justification::centred, true);
}
