/*
 * Draws the switches and the two large knobs, and reaches them through the editor, whose children
 * inherit its look. A knob is painted outwards in: tick ring, face, then the value, name and
 * amount on top. Its sizes are written for a 200 px knob and scaled from there.
 */
#include "plugins/quenra/editor/QuenraLookAndFeel.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/KitKnob.h"
#include "plugins/quenra/QuenraProcessor.h"

QuenraLookAndFeel::QuenraLookAndFeel() : tolva::KitLookAndFeel ({ true, false }) {}

void QuenraLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    tolva::paintLabelledSwitchRow (g, b, highlighted, false, { 12.0f, 14.0f, 30.0f, 16.0f, 14.0f });
}

void QuenraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float,
                                          float, juce::Slider& slider)
{
    namespace palette = tolva::palette;
    // 1 at the editor's 200 x 200 bounds; a 100 px knob would halve each length and font. The
    // smaller side counts, so the knob fits bounds that are not square.
    const float s = (float) juce::jmin (width, height) / 200.0f;
    const juce::Point<float> c ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    const bool hot = slider.isMouseOverOrDragging();

    // The ring always spans the kit's wide sweep, whatever angles the slider passes.
    tolva::drawTickRing (g, c, s, tolva::largeKnobTicks, position, tolva::TickLighting::upToValue, palette::accent, palette::outline);

    tolva::drawKnobFace (g, c, 66.0f * s, hot);

    const auto text = juce::String (juce::roundToInt (slider.getValue()));
    // Number and sign are centred as a pair: with widths of 50 and 18 the number starts 34 px left
    // of the centre and the sign 16 px right of it. One baseline serves both font sizes.
    const auto big = tolva::getFont (38.0f * s, true), small = tolva::getFont (18.0f * s, true);
    const float wv = big.getStringWidthFloat (text), wp = small.getStringWidthFloat ("%");
    const float left = c.x - (wv + wp) / 2.0f;
    const int baseline = juce::roundToInt (c.y + 6.0f * s);
    g.setColour (palette::brightText);
    g.setFont (big);
    g.drawSingleLineText (text, juce::roundToInt (left), baseline);
    g.setColour (palette::secondaryText);
    g.setFont (small);
    g.drawSingleLineText ("%", juce::roundToInt (left + wv), baseline);

    g.setFont (tolva::getFont (11.0f * s, true, 0.18f));
    g.drawText (slider.getName().toUpperCase(), juce::Rectangle<float> (c.x - 70.0f * s, c.y + 12.0f * s, 140.0f * s, 16.0f * s),
                juce::Justification::centred, true);

    // Matches the name the editor gives the knob, so renaming it there would drop this line. The
    // text gets the unrounded value, unlike the figure above.
    if (slider.getName() == "Denoise")
    {
        g.setColour (palette::mutedText);
        g.setFont (tolva::getFont (10.5f * s));
        g.drawText (denoiseAmountText ((float) slider.getValue()),
                    juce::Rectangle<float> (c.x - 70.0f * s, c.y + 28.0f * s, 140.0f * s, 14.0f * s),
                    juce::Justification::centred, true);
    }
}
