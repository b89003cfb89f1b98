/*
 * Draws rotary sliders in one of two forms and sets the popup menu font. Properties on the slider
 * steer the drawing: "small" picks a compact arc with a pointer, and without it a large knob is
 * drawn with a tick ring and its value written on the face. Nothing is kept between calls, so a
 * changed property shows at the next repaint.
 */
#include "plugins/common/lnf/CorvaneLookAndFeel.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/KitKnob.h"

CorvaneLookAndFeel::CorvaneLookAndFeel() : tolva::KitLookAndFeel ({ true, true }) {}

// The two angles JUCE passes stay unnamed, so a slider's own rotary parameters do not affect what
// is drawn.
void CorvaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float,
                                           juce::Slider& slider)
{
    using namespace tolva;
    const auto cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;
    const auto size = (float) juce::jmin (width, height);
    const auto& props = slider.getProperties();

    if ((bool) props.getWithDefault ("small", false))
    {
        // The 3 pixel inset leaves room for the widest stroke below, which reaches 2.5 pixels
        // beyond the radius.
        const auto r = size / 2.0f - 3.0f;
        const auto half = tolva::knobHalfSweepDegrees (tolva::KnobSweep::standard);
        const auto start = juce::degreesToRadians (-half), end = juce::degreesToRadians (half);
        // Angle 0 points straight up, so a bipolar arc grows from the top and others from the left
        // end of the sweep.
        const auto a0 = (bool) props.getWithDefault ("bipolar", false) ? 0.0f : start;
        // With a half sweep of 150 degrees, for example, position 0.75 gives 0.75 * 300 - 150 = 75
        // degrees.
        const auto a = position * juce::degreesToRadians (2.0f * half) + start;
        const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;

        juce::Path back;
        back.addCentredArc (cx, cy, r, r, 0.0f, start, end, true);
        g.setColour (juce::Colour (0xff050506));
        g.strokePath (back, juce::PathStrokeType (4.0f, joint, juce::PathStrokeType::rounded));
        g.setColour (juce::Colour (0xff1c1c21));
        g.strokePath (back, juce::PathStrokeType (2.5f, joint, juce::PathStrokeType::rounded));

        if (std::abs (a - a0) > 1.0e-6f)
        {
            juce::Path arc;
            // Ordered by size because a bipolar value below the centre has an angle smaller than
            // its origin.
            arc.addCentredArc (cx, cy, r, r, 0.0f, juce::jmin (a, a0), juce::jmax (a, a0), true);
            const auto c = slider.isEnabled() ? palette::accent : palette::dim;
            g.setColour (c.withAlpha (0.25f));
            g.strokePath (arc, juce::PathStrokeType (5.0f, joint, juce::PathStrokeType::rounded));
            g.setColour (c);
            g.strokePath (arc, juce::PathStrokeType (3.0f, joint, juce::PathStrokeType::rounded));
        }

        drawKnobFace (g, { cx, cy }, r - 7.0f, slider.isMouseOverOrDragging());

        g.setColour (palette::brightText);
        // Angles run clockwise from the top and y grows downwards, hence sine for x and minus
        // cosine for y.
        const auto p1 = juce::Point<float> (cx + (r - 9.0f) * std::sin (a), cy - (r - 9.0f) * std::cos (a));
        const auto p2 = juce::Point<float> (cx + (r - 2.0f) * std::sin (a), cy - (r - 2.0f) * std::cos (a));
        g.drawLine ({ p1, p2 }, 2.0f);
        return;
    }

    // The large knob.
    const auto u = size / 200.0f;
    // The layout is drawn for 200 pixels, but the value and unit stop shrinking below 110: at 100,
    // u is 0.5 while t stays 0.55.
    const auto t = juce::jmax (0.55f, u);
    drawTickRing (g, { cx, cy }, u, largeKnobTicks, position, TickLighting::upToValue, palette::accent, palette::outline);
    drawKnobFace (g, { cx, cy }, 66.0f * u, slider.isMouseOverOrDragging());

    const auto text = slider.getTextFromValue (slider.getValue());
    const auto unit = props["unit"].toString();
    const auto valueFont = getFont ((text.length() < 5 ? 38.0f : 32.0f) * t, true);
    const auto unitFont = getFont (16.0f * t, true);
    const auto wv = valueFont.getStringWidthFloat (text);
    const auto wu = unit.isEmpty() ? 0.0f : unitFont.getStringWidthFloat (unit) + 3.0f * u;
    // Value and unit are centred as one: widths of 60 and 20 at u = 1 make 83, so the text starts
    // 41.5 left of the centre.
    const auto left = cx - (wv + wu) / 2.0f;
    // The name and the note are placed from this baseline too, so moving it shifts them along.
    const auto baseline = cy + 6.0f * t;

    g.setColour (palette::brightText);
    g.setFont (valueFont);
    g.drawSingleLineText (text, juce::roundToInt (left), juce::roundToInt (baseline));
    if (unit.isNotEmpty())
    {
        g.setColour (palette::secondaryText);
        g.setFont (unitFont);
        g.drawSingleLineText (unit, juce::roundToInt (left + wv + 3.0f * u), juce::roundToInt (baseline));
    }

    if (! (bool) props.getWithDefault ("noName", false))
    {
        g.setColour (palette::secondaryText);
        g.setFont (getFont (11.0f * u, true, 0.18f));
        g.drawText (slider.getName().toUpperCase(), juce::Rectangle<float> (cx - 70.0f * u, baseline + 6.0f * u, 140.0f * u, 16.0f * u),
                    juce::Justification::centred, true);
    }
    const auto note = props["note"].toString();
    if (note.isNotEmpty())
    {
        g.setColour (palette::mutedText);
        g.setFont (getFont (10.0f * u));
        g.drawText (note, juce::Rectangle<float> (cx - 60.0f * u, baseline + 22.0f * u, 120.0f * u, 14.0f * u),
                    juce::Justification::centred, true);
    }
}

juce::Font CorvaneLookAndFeel::getPopupMenuFont() { return tolva::getFont (13.0f); }
