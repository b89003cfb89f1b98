/*
 * Turns the state of JUCE buttons and sliders into geometry, then passes it to the kit's painters,
 * which do most of the drawing. The look-and-feel overrides are thin: each forwards to a free
 * paint function or returns a font, so the free functions can be used without the class. The one
 * state kept is the options, read once in the constructor for the colours and again whenever a
 * toggle button is drawn. Layers go down back to front, so wells and pills come before fills,
 * text, switches and thumbs.
 */
#include "plugins/common/KitLookAndFeel.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/KitKnob.h"

namespace tolva
{
namespace
{
bool isHot (const juce::Slider& slider)
{
    // The drag half keeps the highlight on when the pointer leaves the slider in mid-drag.
    return slider.isMouseOverOrDragging();
}

// Both switches look the same when off. When on they differ in the track's gradient: drawSwitch
// adds a pure accent stop halfway down, drawAccentSwitch blends straight from top to bottom.
void drawSwitchInRow (juce::Graphics& g, juce::Rectangle<float> sw, bool on, bool highlighted, bool accentSwitch)
{
    if (accentSwitch)
        drawAccentSwitch (g, sw, on, highlighted);
    else
        drawSwitch (g, sw, on, highlighted);
}
} // namespace

bool isTickLit (TickLighting lighting, int index, int steps, float position) noexcept
{
    // Index 0 is the start of the sweep and index `steps` its end, so `steps` must be above zero.
    const float t = (float) index / (float) steps;
    switch (lighting)
    {
        // The small margin keeps a tick lit when rounding puts the position a hair below it. With
        // 40 steps and position 0.5, ticks 0 to 20 are lit.
        case TickLighting::upToValue: return t <= position + 0.0001f;
        case TickLighting::fromCentre:
            // The margin is just over half the gap between ticks of a 30-step ring (1/60), so a
            // tick is lit even when the value lies between two. With 30 steps, position 0.7 gives
            // the range 0.483 to 0.717 and lights ticks 15 to 21; position 0.5 lights tick 15
            // alone.
            return juce::jmin (position, 0.5f) - 0.017f <= t && t <= juce::jmax (position, 0.5f) + 0.017f;
        case TickLighting::all: return true;
        case TickLighting::none: break;
    }
    return false;
}

void drawTickRing (juce::Graphics& g, juce::Point<float> centre, float unit, const TickRing& ring, float position,
                   TickLighting lighting, juce::Colour lit, juce::Colour unlit)
{
    // Runs to `steps` inclusive, so both ends of the sweep get a tick.
    for (int i = 0; i <= ring.steps; ++i)
    {
        const auto a = juce::degreesToRadians (knobTickDegrees (ring.sweep, i, ring.steps));
        const auto outer = (i % 5 == 0 ? ring.majorOuter : ring.outer) * unit;
        g.setColour (isTickLit (lighting, i, ring.steps, position) ? lit : unlit);
        // Angles run clockwise from twelve o'clock: sine moves x, and cosine is subtracted from y
        // because y grows downwards.
        const auto dx = std::sin (a), dy = std::cos (a);
        g.drawLine (centre.x + dx * ring.inner * unit, centre.y - dy * ring.inner * unit, centre.x + dx * outer,
                    centre.y - dy * outer, ring.thickness * unit);
    }
}

void paintRaisedButtonBackground (juce::Graphics& g, juce::Button& button, bool highlighted)
{
    const auto r = insetHalfPixel (button.getLocalBounds().toFloat());
    // A radius of half the inset height makes the ends semicircles: a 30 px button gives a height
    // of 29 and a radius of 14.5.
    drawRaisedPanel (g, r, r.getHeight() / 2.0f, highlighted, false);
}

void paintOutlineButtonBackground (juce::Graphics& g, juce::Button& button, bool highlighted)
{
    const auto r = insetHalfPixel (button.getLocalBounds().toFloat());
    g.setColour (juce::Colour (highlighted ? 0xff4a4a54 : 0xff3a3a42));
    g.drawRoundedRectangle (r, r.getHeight() / 2.0f, 1.0f);
}

void paintHorizontalSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, juce::Slider& slider)
{
    const auto cy = (float) y + (float) height / 2.0f;
    // The well is 6 px high and the fill 4 px, which leaves a 1 px dark edge above and below the
    // gold.
    drawTrack (g, { (float) x - 1.0f, cy - 3.0f, (float) width + 2.0f, 6.0f }, 3.0f, palette::darkWell);
    g.setColour (palette::accent);
    // The clamp gives an empty fill, not a negative width, when the thumb lies left of x.
    g.fillRoundedRectangle ((float) x, cy - 2.0f, juce::jmax (0.0f, sliderPos - (float) x), 4.0f, 2.0f);
    drawThumb (g, { sliderPos, cy }, 7.0f, isHot (slider));
}

void paintLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, juce::Slider& slider)
{
    if (! slider.isVertical())
    {
        paintHorizontalSlider (g, x, y, width, height, sliderPos, slider);
        return;
    }
    const auto cx = (float) x + (float) width / 2.0f;
    drawTrack (g, { cx - 3.0f, (float) y - 1.0f, 6.0f, (float) height + 2.0f }, 3.0f, palette::darkWell);
    g.setColour (palette::accent);
    // sliderPos is a y coordinate here. With y 0, height 100 and the thumb at 30, the fill covers
    // the lower 70 px.
    g.fillRoundedRectangle (cx - 2.0f, sliderPos, 4.0f, juce::jmax (0.0f, (float) (y + height) - sliderPos), 2.0f);
    drawThumb (g, { cx, sliderPos }, 7.0f, isHot (slider));
}

void paintTickedKnob (juce::Graphics& g, int x, int y, int width, int height, float position, juce::Slider& slider)
{
    // Lengths below are in two-hundredths of the shorter side, so a 200 px area gives a scale of
    // 1. A longer side only adds margin, since the knob is centred.
    const auto s = (float) juce::jmin (width, height) / 200.0f;
    const auto cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;

    // The ring follows `position`, while the text below comes from the slider's own value; the
    // caller must keep the two in step.
    drawTickRing (g, { cx, cy }, s, largeKnobTicks, position, TickLighting::upToValue, palette::accent, palette::outline);
    drawKnobFace (g, { cx, cy }, 66.0f * s, isHot (slider));

    const auto text = slider.getTextFromValue (slider.getValue());
    const auto unit = slider.getProperties()["unit"].toString();
    // Five or more characters take the smaller font, so that longer values fit on the face.
    const auto valueFont = getFont ((text.length() < 5 ? 38.0f : 32.0f) * s, true);
    const auto unitFont = getFont (16.0f * s, true);
    const auto F = valueFont.getStringWidthFloat (text);
    // The gap before the unit is counted in U, so value and unit are centred as one group. At
    // scale 1 with cx 100, a value 60 wide and a unit 21 wide, x0 is 100 - 84 / 2 = 58 and the
    // unit starts at 121.
    const auto U = unit.isEmpty() ? 0.0f : unitFont.getStringWidthFloat (unit) + 3.0f * s;
    const auto x0 = (float) juce::roundToInt (cx - (F + U) / 2.0f);
    const auto baseline = (float) juce::roundToInt (cy + 6.0f * s);

    g.setColour (palette::brightText);
    g.setFont (valueFont);
    g.drawSingleLineText (text, (int) x0, (int) baseline);
    if (unit.isNotEmpty())
    {
        g.setColour (palette::secondaryText);
        g.setFont (unitFont);
        g.drawSingleLineText (unit, juce::roundToInt (x0 + F + 3.0f * s), (int) baseline);
    }

    g.setColour (palette::secondaryText);
    g.setFont (getFont (11.0f * s, true, 0.18f));
    g.drawText (slider.getName().toUpperCase(), juce::Rectangle<float> (cx - 70.0f * s, cy + 12.0f * s, 140.0f * s, 16.0f * s),
                juce::Justification::centred, true);

    // The property is optional: when unset it reads as an empty string and nothing is drawn. The
    // note's box starts at 28 units, just where the name's box ends.
    const auto note = slider.getProperties()["note"].toString();
    if (note.isNotEmpty())
    {
        g.setColour (palette::mutedText);
        g.setFont (getFont (10.0f * s));
        g.drawText (note, juce::Rectangle<float> (cx - 60.0f * s, cy + 28.0f * s, 120.0f * s, 14.0f * s),
                    juce::Justification::centred, true);
    }
}

void paintLabelledSwitchRow (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool accentSwitch,
                             const SwitchRowMetrics& m, bool down)
{
    const auto r = insetHalfPixel (button.getLocalBounds().toFloat());
    drawRaisedPanel (g, r, r.getHeight() / 2.0f, highlighted, down);

    const auto left = r.getX() + m.textLeft;
    g.setColour (palette::brightText);
    g.setFont (getFont (m.fontHeight));
    g.drawText (button.getButtonText(), juce::Rectangle<float> (left, r.getY(), juce::jmax (0.0f, r.getRight() - left), r.getHeight()),
                juce::Justification::centredLeft, true);

    // Measured back from the pill's right edge. In a 200 px wide button with the larger metrics,
    // the switch runs from 155.5 to 185.5.
    const auto right = r.getRight() - m.switchRight;
    drawSwitchInRow (g, { right - m.switchWidth, r.getCentreY() - m.switchHeight / 2.0f, m.switchWidth, m.switchHeight },
                     button.getToggleState(), highlighted, accentSwitch);
}

void paintSwitchRow (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool accentSwitch, bool down)
{
    // Without text the switch fills the whole button and `down` has no effect.
    if (button.getButtonText().isEmpty())
    {
        drawSwitchInRow (g, insetHalfPixel (button.getLocalBounds().toFloat()), button.getToggleState(), highlighted, accentSwitch);
        return;
    }
    // Measured after the inset has taken off a pixel, so a 30 px button counts as 29 and is
    // compact, while one of 31 px gets the larger metrics.
    const auto small = insetHalfPixel (button.getLocalBounds().toFloat()).getHeight() < 30.0f;
    paintLabelledSwitchRow (g, button, highlighted, accentSwitch,
                            small ? SwitchRowMetrics { 11.0f, 12.0f, 26.0f, 14.0f, 8.0f } : SwitchRowMetrics { 12.0f, 14.0f, 30.0f, 16.0f, 14.0f },
                            down);
}

void setKitColours (juce::LookAndFeel& lf, bool withTextEditorColours)
{
    // When false, the text-editor and caret colours already in `lf` stay as they are.
    if (withTextEditorColours)
    {
        lf.setColour (juce::TextEditor::backgroundColourId, palette::panel);
        lf.setColour (juce::TextEditor::textColourId, palette::brightText);
        lf.setColour (juce::TextEditor::outlineColourId, palette::outline);
        lf.setColour (juce::TextEditor::focusedOutlineColourId, palette::accent);
        lf.setColour (juce::CaretComponent::caretColourId, palette::accent);
    }
    lf.setColour (juce::BubbleComponent::backgroundColourId, palette::panel);
    lf.setColour (juce::BubbleComponent::outlineColourId, palette::outline);
    lf.setColour (juce::TooltipWindow::textColourId, palette::brightText);
}
// ---------------------------------------------------------------------------

KitLookAndFeel::KitLookAndFeel (Options optionsToUse) : options (optionsToUse)
{
    // Runs after the LookAndFeel_V4 base has set its default colours, so the kit's replace them.
    setKitColours (*this, options.textEditorColours);
}

// The button's own colour and its pressed state are ignored; hovering is what changes the pill.
void KitLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool)
{
    paintRaisedButtonBackground (g, b, highlighted);
}

juce::Font KitLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return getFont (12.0f); }

void KitLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    paintSwitchRow (g, b, highlighted, options.accentSwitches);
}

void KitLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                       juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Orientation is read from the slider itself, not from the style argument.
    paintLinearSlider (g, x, y, width, height, sliderPos, slider);
}

juce::Font KitLookAndFeel::getSliderPopupFont (juce::Slider&) { return getFont (13.0f); }
} // namespace tolva
