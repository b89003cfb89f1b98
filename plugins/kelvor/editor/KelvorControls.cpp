/*
 * Draws the knobs, switch rows, mode switch, choice pills and advanced sheet from the state each
 * control holds at paint time. The rotary painter takes its look from two slider properties and
 * its text from the slider itself, so a knob is configured from outside without a subclass. The
 * small controls keep only what they need to draw: a click on the segment switch goes out through
 * onChange, and the highlight moves when the owner writes the new selection back and repaints. The
 * advanced sheet paints only headings and text, at fixed positions that must agree with where the
 * editor places its child controls.
 */
#include "plugins/kelvor/editor/KelvorControls.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/KitKnob.h"

using namespace tolva;

namespace kelvor
{
// These colours reach tooltips and slider bubbles that look them up through this look and feel; a
// colour set on a component itself still takes precedence.
KvLookAndFeel::KvLookAndFeel() : tolva::KitLookAndFeel (Options {})
{
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xff141417));
    setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0xff2a2a30));
    setColour (juce::TooltipWindow::textColourId, juce::Colour (0xffe6e6ea));
}

void KvLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool)
{
    paintOutlineButtonBackground (g, b, highlighted);
}

void KvLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    tolva::paintLabelledSwitchRow (g, b, highlighted, true, { 12.0f, 14.0f, 30.0f, 16.0f, 14.0f });
}

// Everything scales from a knob 100 pixels across: s is 1 at 100 by 100 and 0.5 at 50 by 50, with
// the shorter side deciding and the drawing centred in the longer. The two angle arguments are
// ignored, so changing a slider's rotary angles leaves the picture as it is.
void KvLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float,
                                      juce::Slider& slider)
{
    const auto s = (float) juce::jmin (width, height) / 100.0f;
    const auto cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;
    const bool infinite = slider.getProperties().getWithDefault ("infinite", false);
    const bool bipolar = slider.getProperties().getWithDefault ("bipolar", false);

    // A missing property counts as false, and "infinite" wins over "bipolar" when both are set.
    const auto lighting = infinite ? TickLighting::all : bipolar ? TickLighting::fromCentre : TickLighting::upToValue;
    drawTickRing (g, { cx, cy }, s, knobTicks, position, lighting, palette::accent, palette::outline);

    drawKnobFace (g, { cx, cy }, 33.0f * s, slider.isMouseOverOrDragging());

    const auto text = infinite ? juce::String::fromUTF8 ("\xe2\x88\x9e") : slider.getTextFromValue (slider.getValue());
    auto number = text;
    juce::String unit;
    // Splits at the first space so the unit can be smaller and dimmer: "50 %" becomes "50" and "
    // %". The space goes back in front of the unit, which makes the gap part of its measured
    // width. Text without a space is drawn whole as the number.
    if (! infinite && text.containsChar (' '))
    {
        number = text.upToFirstOccurrenceOf (" ", false, false);
        unit = " " + text.fromFirstOccurrenceOf (" ", false, false);
    }
    const auto numberFont = getFont (16.0f * s, true), unitFont = getFont (9.0f * s);
    const auto a = numberFont.getStringWidthFloat (number);
    const auto b = unit.isEmpty() ? 0.0f : unitFont.getStringWidthFloat (unit);
    // Number and unit are centred as one piece: widths of 30 and 10 around a centre of 50 start at
    // 30, and the unit follows at 60. Whole pixels keep both on the same baseline.
    const auto left = (float) juce::roundToInt (cx - (a + b) / 2.0f);
    const auto baseline = (float) juce::roundToInt (cy + 3.0f * s);
    g.setColour (palette::brightText);
    g.setFont (numberFont);
    g.drawSingleLineText (number, (int) left, (int) baseline);
    if (unit.isNotEmpty())
    {
        g.setColour (palette::secondaryText);
        g.setFont (unitFont);
        g.drawSingleLineText (unit, juce::roundToInt (left + a), (int) baseline);
    }

    g.setColour (palette::secondaryText);
    g.setFont (getFont (8.0f * s, true, 0.18f));
    g.drawText (slider.getName().toUpperCase(), juce::Rectangle<float> (cx - 34.0f * s, cy + 6.0f * s, 68.0f * s, 12.0f * s),
                juce::Justification::centred, false);
}

// The left half ends just before the middle: at a width of 170, x = 84 is segment 0 and x = 85 is
// segment 1. Repaints only when the pointer crosses into another segment, not on every move.
void SegmentSwitch::mouseMove (const juce::MouseEvent& e)
{
    const auto now = e.x >= getWidth() / 2 ? 1 : 0;
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void SegmentSwitch::mouseExit (const juce::MouseEvent&)
{
    // -1 matches neither segment index, so paint shows no hover.
    hovered = -1;
    repaint();
}

void SegmentSwitch::mouseDown (const juce::MouseEvent& e)
{
    // Leaves `selected` alone, so the switch can't show a mode the parameter hasn't taken. The
    // test is needed because calling an empty std::function throws.
    if (onChange)
        onChange (e.x >= getWidth() / 2 ? 1 : 0);
}

void SegmentSwitch::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // The jmax calls keep widths and heights from going negative when the component is smaller
    // than its insets.
    const juce::Rectangle<float> r (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (0.0f, b.getWidth() - 1.0f),
                                    juce::jmax (0.0f, b.getHeight() - 1.0f));
    drawTrack (g, r, r.getHeight() / 2.0f, palette::darkWell);
    const juce::Rectangle<float> inner (r.getX() + 2.0f, r.getY() + 2.0f, juce::jmax (0.0f, r.getWidth() - 4.0f),
                                        juce::jmax (0.0f, r.getHeight() - 4.0f));
    const char* const names[] = { "Music", "Sound design" };
    g.setFont (getFont (11.0f));
    for (int i = 0; i < 2; ++i)
    {
        // At 170 by 30 the inner area is 165 by 25, so each segment is 82.5 wide and the second
        // starts 82.5 further right.
        const auto segment = inner.withWidth (inner.getWidth() / 2.0f).translated ((float) i * inner.getWidth() / 2.0f, 0.0f);
        if (i == selected)
            drawAccentPanel (g, segment, inner.getHeight() / 2.0f, false, false, palette::accent);
        // Selection is tested before hover, so the selected segment keeps its dark text on the
        // accent panel under the pointer.
        g.setColour (i == selected ? palette::background : (i == hovered ? palette::brightText : palette::secondaryText));
        g.drawText (names[i], segment, juce::Justification::centred, true);
    }
}

// The toggle state decides the look first: a lit pill ignores the highlight, and only an unlit one
// brightens under the pointer.
void PillButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto r = insetHalfPixel (getLocalBounds().toFloat());
    const auto radius = r.getHeight() / 2.0f;
    juce::Colour text;
    if (getToggleState())
    {
        g.setGradientFill (juce::ColourGradient (palette::selectedFill.darker (0.45f), 0.0f, r.getY(),
                                                 palette::selectedFill.brighter (0.2f), 0.0f, r.getBottom(), false));
        g.fillRoundedRectangle (r, radius);
        g.setColour (palette::accent.withAlpha (0.55f));
        g.drawRoundedRectangle (r.reduced (0.5f), radius, 1.0f);
        text = palette::accent;
    }
    else
    {
        drawRaisedPanel (g, r, radius, highlighted, false);
        text = highlighted ? palette::brightText : palette::secondaryText;
    }
    auto font = getFont (11.0f);
    const auto width = font.getStringWidthFloat (getButtonText());
    // Long names shrink to leave 5 pixels a side, but to no less than 85 percent. In a 70 pixel
    // pill, text 64 wide gets 60 / 64, a font of about 10.3; text 75 wide would need 0.8, is held
    // at 0.85 and may end in an ellipsis. The second test avoids dividing by zero for an empty
    // name in a very narrow pill.
    if (width > r.getWidth() - 10.0f && width > 0.0f)
        font = getFont (11.0f * juce::jmax ((r.getWidth() - 10.0f) / width, 0.85f));
    g.setColour (text);
    g.setFont (font);
    g.drawText (getButtonText(), r, juce::Justification::centred, true);
}

// The headings sit just above controls the editor lays out: "Quality" ends at y = 88 with its
// pills at 94, and "Stereo spread" ends at 164 with its slider at 170. Move either side and the
// other has to follow.
void AdvancedPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (palette::panel);
    g.setColour (palette::outline);
    g.fillRect (0.0f, 0.0f, 1.0f, h);

    g.setColour (palette::brightText);
    g.setFont (getFont (15.0f, true));
    g.drawText ("Advanced settings", juce::Rectangle<float> (24, 22, 200, 30), juce::Justification::centredLeft, true);

    g.setColour (palette::secondaryText);
    g.setFont (getFont (12.0f));
    g.drawText ("Quality", juce::Rectangle<float> (24, 72, 160, 16), juce::Justification::centredLeft, true);
    g.drawText ("Stereo spread", juce::Rectangle<float> (24, 148, 160, 16), juce::Justification::centredLeft, true);

    g.setColour (palette::brightText);
    g.setFont (getFont (12.0f, true));
    // Measured from the right edge: at a width of 300 the box runs from 176 to 276, ending level
    // with the slider below it.
    g.drawText (spreadText, juce::Rectangle<float> (w - 124, 148, 100, 16), juce::Justification::centredRight, true);

    g.setColour (palette::mutedText);
    g.setFont (getFont (11.0f));
    // Anchored to the bottom, so a taller panel moves the help down. The scale of 1.0 forbids
    // squeezing the letters to fit.
    g.drawFittedText ("Higher quality uses longer analysis, which sounds smoother on sustained notes and voices but adds "
                      "latency. Preserve formants keeps a voice sounding like the same person when shifted. Keep transients "
                      "protects hits and consonants from smearing. Stereo spread detunes left and right slightly for width.",
                      juce::Rectangle<float> (24, h - 118, w - 48, 100).toNearestInt(), juce::Justification::topLeft, 7, 1.0f);
}
} // namespace kelvor
