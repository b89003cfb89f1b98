/*
 * Paints the equaliser's buttons, switch rows and band knobs. The button and switch overrides hand
 * over to shared painters, while the knob is put together here from a tick ring, a face, the value
 * with its unit, and the name. The knob reads its state from the slider on every paint (two
 * properties, the enabled flag, the value text, the name), so nothing is cached between paints.
 */
#include "plugins/tonvar/editor/TonvarLookAndFeel.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/KitKnob.h"

TonvarLookAndFeel::TonvarLookAndFeel() : tolva::KitLookAndFeel ({ true, false }) {}

void TonvarLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool)
{
    tolva::paintOutlineButtonBackground (g, b, highlighted);
}

void TonvarLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    tolva::paintLabelledSwitchRow (g, b, highlighted, false, { 11.0f, 12.0f, 30.0f, 16.0f, 12.0f });
}

void TonvarLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float,
                                      juce::Slider& slider)
{
    using namespace tolva;
    // The knob's measures are in hundredths of the box's shorter side: a 50 x 80 box gives s =
    // 0.5, so the face's 33 becomes 16.5 px. The two angles passed in go unused, so the slider's
    // rotary parameters do not move the ring.
    const auto s = (float) juce::jmin (width, height) / 100.0f;
    const auto cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;
    const auto bipolar = (bool) slider.getProperties().getWithDefault ("bipolar", false);
    const auto dimmed = (bool) slider.getProperties().getWithDefault ("dimmed", false);
    const auto enabled = slider.isEnabled();

    // Disabled wins over bipolar: such a knob asks for no lit ticks, whatever its position.
    const auto lighting = ! enabled ? TickLighting::none : bipolar ? TickLighting::fromCentre : TickLighting::upToValue;
    drawTickRing (g, { cx, cy }, s, knobTicks, position, lighting, dimmed ? palette::dim : palette::accent, palette::outline);

    drawKnobFace (g, { cx, cy }, 33.0f * s, slider.isMouseOverOrDragging());

    juce::String number = juce::String::fromUTF8 ("\xe2\x80\x94"), unit;
    if (enabled)
    {
        const auto text = slider.getTextFromValue (slider.getValue());
        // Splits at the first space: "3.5 dB" gives "3.5" and "dB", and a text without a space is
        // all number.
        const auto space = text.indexOfChar (' ');
        number = space >= 0 ? text.substring (0, space) : text;
        unit = space >= 0 ? text.substring (space + 1) : juce::String();
    }

    const auto numberFont = getFont (16.0f * s, true);
    const auto unitFont = getFont (9.0f * s);
    const auto wN = numberFont.getStringWidthFloat (number);
    // Measured with the leading space it is drawn with, or number and unit together would sit off
    // centre.
    const auto wU = unit.isEmpty() ? 0.0f : unitFont.getStringWidthFloat (" " + unit);
    const auto left = cx - (wN + wU) / 2.0f;
    const auto baseline = cy + 3.0f * s;

    g.setColour (! enabled || dimmed ? palette::dim : palette::brightText);
    g.setFont (numberFont);
    g.drawSingleLineText (number, juce::roundToInt (left), juce::roundToInt (baseline));
    if (unit.isNotEmpty())
    {
        g.setColour (palette::secondaryText);
        g.setFont (unitFont);
        g.drawSingleLineText (" " + unit, juce::roundToInt (left + wN), juce::roundToInt (baseline));
    }

    g.setColour (palette::secondaryText);
    g.setFont (getFont (8.0f * s, true, 0.18f));
    g.drawText (slider.getName().toUpperCase(), juce::Rectangle<float> (cx - 30.0f * s, cy + 6.0f * s, 60.0f * s, 12.0f * s),
                juce::Justification::centred, true);
}

juce::Font TonvarLookAndFeel::getSliderPopupFont (juce::Slider& slider)
{
    // The equaliser never had the family's pop-up font: its pop-ups keep JUCE's.
    return juce::LookAndFeel_V4::getSliderPopupFont (slider);
}
