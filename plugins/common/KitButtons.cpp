/*
 * Paints the kit's small controls straight from their current bounds, toggle state and hover flag,
 * so a new state shows at the next repaint. The paint methods pick a colour first and then stroke
 * or write with it, because the glyph helpers use whatever colour the Graphics already holds. One
 * power glyph serves both bypass controls, except in the right-aligned layout, which builds its
 * own path. The pills choose a face before their text, and the switch button hands its whole look
 * to a free function.
 */
#include "plugins/common/KitButtons.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

namespace
{
juce::Rectangle<float> insetBounds (const juce::Component& c)
{
    return tolva::insetHalfPixel (c.getLocalBounds().toFloat());
}
} // namespace

void LinkButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    g.setColour (highlighted ? tolva::palette::brightText : tolva::palette::secondaryText);
    g.setFont (tolva::getFont (12.0f, false, 0.04f));
    // The last argument lets JUCE shorten a text that is too wide with an ellipsis.
    g.drawText (getButtonText(), getLocalBounds().toFloat(), juce::Justification::centredRight, true);
}

IconButton::IconButton (juce::uint8 kindToUse, const juce::String& labelToUse)
    : juce::Button ("icon"), kind (kindToUse), label (labelToUse)
{
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto r = insetBounds (*this);
    tolva::drawRaisedPanel (g, r, 6.0f, highlighted, false);

    // T and L are the top left of a 14 px square, centred vertically. With a label it sits 9 px
    // from the left; without one it is centred, so a 28 px wide r puts it 7 px in.
    const auto T = r.getY() + r.getHeight() / 2.0f - 7.0f;
    const auto L = label.isNotEmpty() ? r.getX() + 9.0f : r.getX() + (r.getWidth() - 14.0f) / 2.0f;
    // Grid positions inside the 14 px square, mirrored about its middle: a + d and b + c both make
    // 14.
    const float a = 2.3333333f, b = 5.25f, c = 8.75f, d = 11.666667f;

    juce::Path brackets;
    // Adds one open elbow of three points as its own sub-path, so the four corners stay
    // unconnected and a single stroke draws them all.
    auto corner = [&] (float x1, float y1, float x2, float y2, float x3, float y3)
    {
        brackets.startNewSubPath (L + x1, T + y1);
        brackets.lineTo (L + x2, T + y2);
        brackets.lineTo (L + x3, T + y3);
    };
    // Any kind other than 1 takes the collapse branch. Expand puts the elbows on the outer
    // positions a and d, collapse on the inner b and c.
    if (kind == 1) // expand: corners pointing outward
    {
        corner (a, b, a, a, b, a);
        corner (c, a, d, a, d, b);
        corner (d, c, d, d, c, d);
        corner (b, d, a, d, a, c);
    }
    else // collapse: corners pointing inward
    {
        corner (b, a, b, b, a, b);
        corner (d, b, c, b, c, a);
        corner (c, d, c, c, d, c);
        corner (a, c, b, c, b, d);
    }

    const auto colour = highlighted ? tolva::palette::brightText : tolva::palette::secondaryText;
    g.setColour (colour);
    g.strokePath (brackets, juce::PathStrokeType (1.1666667f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (label.isNotEmpty())
    {
        g.setFont (tolva::getFont (11.0f));
        // 29 is the 9 px margin, the 14 px glyph and a 6 px gap; a button narrower than that gets
        // a zero width, not a negative one.
        g.drawText (label, juce::Rectangle<float> (r.getX() + 29.0f, r.getY(), juce::jmax (0.0f, r.getRight() - (r.getX() + 29.0f)), r.getHeight()),
                    juce::Justification::centredLeft, true);
    }
}

void Scrim::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.5f));
}

// Acts on the press, not the release. Calling an empty std::function throws, hence the test.
void Scrim::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

namespace tolva
{
// Strokes in the colour set by the caller. For a height of 24, y0 is 5.5 and the stem runs from
// 7.125 to about 11.46.
void drawPowerGlyph (juce::Graphics& g, float cx, float componentHeight)
{
    // A stem and a 270-degree arc whose opening, where the stem enters, faces up.
    const auto y0 = componentHeight / 2.0f - 6.5f;
    juce::Path p;
    p.startNewSubPath (cx, y0 + 1.625f);
    p.lineTo (cx, y0 + 5.9583335f);
    const auto r = 4.3333335f;
    // JUCE measures these angles clockwise from the top, so 45 to 315 degrees leaves the gap
    // there. The final true starts a new sub-path; otherwise a line would join the stem to the
    // arc.
    p.addCentredArc (cx, y0 + 6.7708335f, r, r, 0.0f, juce::MathConstants<float>::pi * 0.25f,
                     juce::MathConstants<float>::pi * 1.75f, true);
    g.strokePath (p, juce::PathStrokeType (1.1916667f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace tolva

void BypassButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // The on state wins over hover: a lit button doesn't change colour under the mouse.
    g.setColour (getToggleState() ? tolva::palette::accent
                                  : (highlighted ? tolva::palette::brightText : tolva::palette::secondaryText));
    tolva::drawPowerGlyph (g, 6.5f, (float) getHeight());

    const auto b = getLocalBounds().toFloat();
    g.setFont (tolva::getFont (12.0f, false, 0.04f));
    g.drawText ("Bypass", juce::Rectangle<float> (b.getX() + 19.0f, b.getY(), juce::jmax (b.getWidth() - 19.0f, 0.0f), b.getHeight()),
                juce::Justification::centredLeft, true);
}

namespace tolva
{
BypassLink::BypassLink (const juce::String& name)
    : juce::Button (name),
      onColour (palette::accent),
      overColour (palette::brightText),
      normalColour (palette::secondaryText),
      font (getFont (12.0f, false, 0.04f))
{
    // juce::Button takes its name as its first text too, so this keeps the word "Bypass" whatever
    // name the owner passes.
    setButtonText ("Bypass");
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void BypassLink::setColours (juce::Colour on, juce::Colour over, juce::Colour normal)
{
    onColour = on;
    overColour = over;
    normalColour = normal;
    repaint();
}

void BypassLink::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    g.setColour (getToggleState() ? onColour : (highlighted ? overColour : normalColour));
    // Icon-only wins over right-aligned. The colour is already set, so both layouts share it.
    if (rightAligned && ! iconOnly)
        return paintRightAligned (g);
    const auto w = (float) getWidth(), h = (float) getHeight();
    drawPowerGlyph (g, (iconOnly ? w / 2.0f - 6.5f : 0.0f) + 6.5f, h);
    if (! iconOnly)
    {
        g.setFont (font);
        g.drawText (getButtonText(), juce::Rectangle<float> (19.0f, 0.0f, juce::jmax (0.0f, w - 19.0f), h),
                    juce::Justification::centredLeft, true);
    }
}

void BypassLink::paintRightAligned (juce::Graphics& g)
{
    // The glyph 6 px before the text, the text ending at the right edge; a text
    // wider than the link pushes the glyph past the left edge, clipped there.
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto textWidth = font.getStringWidthFloat (getButtonText());
    // Works back from the right edge: text, 6 px gap, 11 px glyph. With w 80 and a text of 40, il
    // is 23 and the text starts at il + 17 = 40.
    const auto il = w - textWidth - 6.0f - 11.0f, cy = h / 2.0f;
    juce::Path p;
    p.addCentredArc (il + 5.5f, cy + 0.5f, 5.0f, 5.0f, 0.0f, 0.6108652f, 5.6723199f, true);
    p.startNewSubPath (il + 5.5f, cy - 5.5f);
    p.lineTo (il + 5.5f, cy);
    g.strokePath (p, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setFont (font);
    // The 2 px beyond the measured width give the text slack against being shortened through
    // rounding.
    g.drawText (getButtonText(), juce::Rectangle<float> (il + 17.0f, 0.0f, textWidth + 2.0f, h), juce::Justification::centredLeft, true);
}

void PillButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = insetBounds (*this);
    const auto corner = r.getHeight() / 2.0f;
    const auto enabled = isEnabled();

    // A disabled primary pill falls through to the active or raised face; only the accent face
    // shows the pressed state.
    if (primary && enabled)
    {
        drawAccentPanel (g, r, corner, highlighted, down, palette::accent);
    }
    else if (active)
    {
        g.setGradientFill (juce::ColourGradient (palette::selectedFill.brighter (0.2f), 0.0f, r.getY(),
                                                 palette::selectedFill.darker (0.45f), 0.0f, r.getBottom(), false));
        g.fillRoundedRectangle (r, corner);
        g.setColour (palette::accent.withAlpha (0.55f));
        g.drawRoundedRectangle (insetHalfPixel (r), corner, 1.0f);
    }
    else
    {
        drawRaisedPanel (g, r, corner, highlighted, false);
    }

    auto textArea = r;
    if (recordDot)
    {
        const auto mid = r.getCentreY();
        g.setColour (juce::Colour (active ? 0xffff5a4a : (enabled ? 0xffc0453a : 0xff6e6e7c)));
        g.fillEllipse (r.getX() + 16.0f, mid - 4.5f, 9.0f, 9.0f);
        if (active)
        {
            g.setColour (juce::Colour (0x55ff5a4a));
            g.drawEllipse (r.getX() + 13.0f, mid - 7.5f, 15.0f, 15.0f, 1.5f);
        }
        // Taking 18 px off the left moves the centred text 9 px to the right.
        textArea = textArea.withLeft (r.getX() + 18.0f);
    }

    g.setFont (getFont (12.0f, primary));
    g.setColour (! enabled ? palette::dim : (primary ? palette::background : palette::brightText));
    g.drawText (getButtonText(), textArea, juce::Justification::centred, true);
}
PillToggle::PillToggle (const juce::String& text, Face faceToUse) : juce::ToggleButton (text), face (faceToUse)
{
}

void PillToggle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    const bool on = getToggleState();
    const auto corner = r.getHeight() / 2.0f;
    // The two faces differ only while on; when off, both use the selectable panel.
    if (on && face == Face::accent)
        drawAccentPanel (g, r, corner, highlighted, false, palette::accent);
    else
        drawSelectablePanel (g, r, corner, on, highlighted);
    g.setFont (getFont (11.0f, on));
    g.setColour (on ? palette::background : palette::secondaryText);
    g.drawText (getButtonText(), r, juce::Justification::centred, true);
}

void paintTextAndSwitch (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool on, bool highlighted,
                         const SwitchLook& look)
{
    g.setColour (highlighted ? look.highlightedText : look.text);
    g.setFont (getFont (look.fontHeight));
    // With the default look, an area 200 wide and 24 high gives the text 160 px and puts the
    // switch at x 168, y 3.
    g.drawText (text, area.withWidth (juce::jmax (0.0f, area.getWidth() - look.switchWidth - look.gap)), look.justification, true);
    const juce::Rectangle<float> sw (area.getRight() - look.switchWidth, area.getY() + area.getHeight() / 2.0f - look.switchHeight / 2.0f,
                                     look.switchWidth, look.switchHeight);
    if (look.accentSwitch)
        drawAccentSwitch (g, sw, on, highlighted);
    else
        drawSwitch (g, sw, on, highlighted);
}

SwitchButton::SwitchButton (const juce::String& name, const SwitchLook& lookToUse) : juce::Button (name), look (lookToUse)
{
}

void SwitchButton::setStateTexts (const juce::String& on, const juce::String& off)
{
    onText = on;
    offText = off;
    repaint();
}

juce::String SwitchButton::getShownText() const
{
    // If just one state text is given, the other state draws an empty text, not the button's.
    if (onText.isEmpty() && offText.isEmpty())
        return getButtonText();
    return getToggleState() ? onText : offText;
}

void SwitchButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    paintTextAndSwitch (g, getLocalBounds().toFloat(), getShownText(), getToggleState(), highlighted, look);
}
} // namespace tolva
