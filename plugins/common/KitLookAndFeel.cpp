#include "plugins/common/KitLookAndFeel.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"

namespace tolva
{
namespace
{
constexpr float degrees (float d) { return d * juce::MathConstants<float>::pi / 180.0f; }

juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
{
    return { cx + std::sin (angle) * radius, cy - std::cos (angle) * radius };
}

bool isHot (const juce::Slider& slider)
{
    return slider.isMouseOverOrDragging();
}

void drawTickRing (juce::Graphics& g, float cx, float cy, float s, float position)
{
    for (int i = 0; i <= 40; ++i)
    {
        const auto a = degrees (7.0f * (float) i - 140.0f);
        const auto outer = (i % 5 == 0 ? 95.0f : 89.0f) * s;
        g.setColour (position + 0.0001f >= (float) i / 40.0f ? palette::accent : palette::outline);
        g.drawLine (juce::Line<float> (onCircle (cx, cy, 80.0f * s, a), onCircle (cx, cy, outer, a)), 2.0f * s);
    }
}

void drawSwitchInRow (juce::Graphics& g, juce::Rectangle<float> sw, bool on, bool highlighted, bool accentSwitch)
{
    if (accentSwitch)
        drawAccentSwitch (g, sw, on, highlighted);
    else
        drawSwitch (g, sw, on, highlighted);
}
} // namespace

void paintRaisedButtonBackground (juce::Graphics& g, juce::Button& button, bool highlighted)
{
    const auto r = insetHalfPixel (button.getLocalBounds().toFloat());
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
    drawTrack (g, { (float) x - 1.0f, cy - 3.0f, (float) width + 2.0f, 6.0f }, 3.0f, palette::darkWell);
    g.setColour (palette::accent);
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
    g.fillRoundedRectangle (cx - 2.0f, sliderPos, 4.0f, juce::jmax (0.0f, (float) (y + height) - sliderPos), 2.0f);
    drawThumb (g, { cx, sliderPos }, 7.0f, isHot (slider));
}

void paintTickedKnob (juce::Graphics& g, int x, int y, int width, int height, float position, juce::Slider& slider)
{
    const auto s = (float) juce::jmin (width, height) / 200.0f;
    const auto cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;

    drawTickRing (g, cx, cy, s, position);
    drawKnobFace (g, { cx, cy }, 66.0f * s, isHot (slider));

    const auto text = slider.getTextFromValue (slider.getValue());
    const auto unit = slider.getProperties()["unit"].toString();
    const auto valueFont = getFont ((text.length() < 5 ? 38.0f : 32.0f) * s, true);
    const auto unitFont = getFont (16.0f * s, true);
    const auto F = valueFont.getStringWidthFloat (text);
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

    const auto note = slider.getProperties()["note"].toString();
    if (note.isNotEmpty())
    {
        g.setColour (palette::mutedText);
        g.setFont (getFont (10.0f * s));
        g.drawText (note, juce::Rectangle<float> (cx - 60.0f * s, cy + 28.0f * s, 120.0f * s, 14.0f * s),
                    juce::Justification::centred, true);
    }
}

void paintSwitchRow (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool accentSwitch)
{
    const auto r = insetHalfPixel (button.getLocalBounds().toFloat());
    const auto on = button.getToggleState();
    if (button.getButtonText().isEmpty())
    {
        drawSwitchInRow (g, r, on, highlighted, accentSwitch);
        return;
    }

    const auto small = r.getHeight() < 30.0f;
    drawRaisedPanel (g, r, r.getHeight() / 2.0f, highlighted, false);

    const auto left = r.getX() + (small ? 12.0f : 14.0f);
    g.setColour (palette::brightText);
    g.setFont (getFont (small ? 11.0f : 12.0f));
    g.drawText (button.getButtonText(), juce::Rectangle<float> (left, r.getY(), juce::jmax (0.0f, r.getRight() - left), r.getHeight()),
                juce::Justification::centredLeft, true);

    const auto sw = small ? 26.0f : 30.0f, sh = small ? 14.0f : 16.0f;
    const auto right = r.getRight() - (small ? 8.0f : 14.0f);
    drawSwitchInRow (g, { right - sw, r.getCentreY() - sh / 2.0f, sw, sh }, on, highlighted, accentSwitch);
}

void setKitColours (juce::LookAndFeel& lf, bool withTextEditorColours)
{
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
} // namespace tolva

// ---------------------------------------------------------------------------

QuenraLookAndFeel::QuenraLookAndFeel()
{
    tolva::setKitColours (*this, true);
    tolva::useKitTypeface (*this);
}

void QuenraLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool)
{
    tolva::paintRaisedButtonBackground (g, b, highlighted);
}

juce::Font QuenraLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return tolva::getFont (12.0f); }

void QuenraLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    const auto r = tolva::insetHalfPixel (b.getLocalBounds().toFloat());
    tolva::drawRaisedPanel (g, r, r.getHeight() / 2.0f, highlighted, false);
    g.setColour (tolva::palette::brightText);
    g.setFont (tolva::getFont (12.0f));
    g.drawText (b.getButtonText(), juce::Rectangle<float> (r.getX() + 14.0f, r.getY(), juce::jmax (0.0f, r.getRight() - (r.getX() + 14.0f)), r.getHeight()),
                juce::Justification::centredLeft, true);
    tolva::drawSwitch (g, { r.getRight() - 44.0f, r.getY() + r.getHeight() / 2.0f - 8.0f, 30.0f, 16.0f }, b.getToggleState(), highlighted);
}

void QuenraLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                          juce::Slider::SliderStyle, juce::Slider& slider)
{
    tolva::paintHorizontalSlider (g, x, y, width, height, sliderPos, slider);
}

juce::Font QuenraLookAndFeel::getSliderPopupFont (juce::Slider&) { return tolva::getFont (13.0f); }

// ---------------------------------------------------------------------------

CorvaneLookAndFeel::CorvaneLookAndFeel()
{
    tolva::setKitColours (*this, true);
    tolva::useKitTypeface (*this);
}

void CorvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool)
{
    tolva::paintRaisedButtonBackground (g, b, highlighted);
}

juce::Font CorvaneLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return tolva::getFont (12.0f); }

void CorvaneLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    tolva::paintSwitchRow (g, b, highlighted, true);
}

void CorvaneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                           juce::Slider::SliderStyle, juce::Slider& slider)
{
    tolva::paintLinearSlider (g, x, y, width, height, sliderPos, slider);
}

void CorvaneLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float,
                                           juce::Slider& slider)
{
    using namespace tolva;
    const auto cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;
    const auto size = (float) juce::jmin (width, height);
    const auto& props = slider.getProperties();

    if ((bool) props.getWithDefault ("small", false))
    {
        const auto r = size / 2.0f - 3.0f;
        const auto start = juce::degreesToRadians (-135.0f), end = juce::degreesToRadians (135.0f);
        const auto a0 = (bool) props.getWithDefault ("bipolar", false) ? 0.0f : start;
        const auto a = position * juce::degreesToRadians (270.0f) + start;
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
            arc.addCentredArc (cx, cy, r, r, 0.0f, juce::jmin (a, a0), juce::jmax (a, a0), true);
            const auto c = slider.isEnabled() ? palette::accent : palette::dim;
            g.setColour (c.withAlpha (0.25f));
            g.strokePath (arc, juce::PathStrokeType (5.0f, joint, juce::PathStrokeType::rounded));
            g.setColour (c);
            g.strokePath (arc, juce::PathStrokeType (3.0f, joint, juce::PathStrokeType::rounded));
        }

        drawKnobFace (g, { cx, cy }, r - 7.0f, slider.isMouseOverOrDragging());

        g.setColour (palette::brightText);
        const auto p1 = juce::Point<float> (cx + (r - 9.0f) * std::sin (a), cy - (r - 9.0f) * std::cos (a));
        const auto p2 = juce::Point<float> (cx + (r - 2.0f) * std::sin (a), cy - (r - 2.0f) * std::cos (a));
        g.drawLine ({ p1, p2 }, 2.0f);
        return;
    }

    // The large knob.
    const auto u = size / 200.0f;
    const auto t = juce::jmax (0.55f, u);
    for (int i = 0; i <= 40; ++i)
    {
        const auto ang = juce::degreesToRadians (7.0f * (float) i - 140.0f);
        const auto outer = (i % 5 == 0 ? 95.0f : 89.0f) * u;
        g.setColour (position + 0.0001f >= (float) i / 40.0f ? palette::accent : palette::outline);
        g.drawLine ({ { cx + std::sin (ang) * 80.0f * u, cy - std::cos (ang) * 80.0f * u },
                      { cx + std::sin (ang) * outer, cy - std::cos (ang) * outer } },
                    2.0f * u);
    }
    drawKnobFace (g, { cx, cy }, 66.0f * u, slider.isMouseOverOrDragging());

    const auto text = slider.getTextFromValue (slider.getValue());
    const auto unit = props["unit"].toString();
    const auto valueFont = getFont ((text.length() < 5 ? 38.0f : 32.0f) * t, true);
    const auto unitFont = getFont (16.0f * t, true);
    const auto wv = valueFont.getStringWidthFloat (text);
    const auto wu = unit.isEmpty() ? 0.0f : unitFont.getStringWidthFloat (unit) + 3.0f * u;
    const auto left = cx - (wv + wu) / 2.0f;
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

juce::Font CorvaneLookAndFeel::getSliderPopupFont (juce::Slider&) { return tolva::getFont (13.0f); }
juce::Font CorvaneLookAndFeel::getPopupMenuFont() { return tolva::getFont (13.0f); }

// ---------------------------------------------------------------------------

OstrelLookAndFeel::OstrelLookAndFeel()
{
    tolva::setKitColours (*this, false);
    tolva::useKitTypeface (*this);
}

void OstrelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool)
{
    tolva::paintRaisedButtonBackground (g, b, highlighted);
}

juce::Font OstrelLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return tolva::getFont (12.0f); }

void OstrelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    tolva::paintSwitchRow (g, b, highlighted, false);
}

void OstrelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                          juce::Slider::SliderStyle, juce::Slider& slider)
{
    tolva::paintLinearSlider (g, x, y, width, height, sliderPos, slider);
}

void OstrelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float,
                                          juce::Slider& slider)
{
    tolva::paintTickedKnob (g, x, y, width, height, position, slider);
}

juce::Font OstrelLookAndFeel::getSliderPopupFont (juce::Slider&) { return tolva::getFont (13.0f); }

// ---------------------------------------------------------------------------

TvLookAndFeel::TvLookAndFeel()
{
    tolva::setKitColours (*this, true);
    tolva::useKitTypeface (*this);
}

void TvLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool)
{
    tolva::paintOutlineButtonBackground (g, b, highlighted);
}

juce::Font TvLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return tolva::getFont (12.0f); }

void TvLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    const auto r = tolva::insetHalfPixel (b.getLocalBounds().toFloat());
    tolva::drawRaisedPanel (g, r, r.getHeight() / 2.0f, highlighted, false);
    g.setColour (tolva::palette::brightText);
    g.setFont (tolva::getFont (11.0f));
    g.drawText (b.getButtonText(), juce::Rectangle<float> (r.getX() + 12.0f, r.getY(), juce::jmax (r.getRight() - (r.getX() + 12.0f), 0.0f), r.getHeight()),
                juce::Justification::centredLeft, true);
    tolva::drawSwitch (g, { r.getRight() - 42.0f, r.getY() + r.getHeight() / 2.0f - 8.0f, 30.0f, 16.0f }, b.getToggleState(), highlighted);
}

void TvLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                      juce::Slider::SliderStyle, juce::Slider& slider)
{
    tolva::paintHorizontalSlider (g, x, y, width, height, sliderPos, slider);
}

void TvLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float,
                                      juce::Slider& slider)
{
    using namespace tolva;
    const auto s = (float) juce::jmin (width, height) / 100.0f;
    const auto cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;
    const auto bipolar = (bool) slider.getProperties().getWithDefault ("bipolar", false);
    const auto dimmed = (bool) slider.getProperties().getWithDefault ("dimmed", false);
    const auto enabled = slider.isEnabled();

    for (int i = 0; i <= 30; ++i)
    {
        const auto a = juce::degreesToRadians (9.0f * (float) i - 135.0f);
        const auto t = (float) i / 30.0f;
        bool lit = false;
        if (enabled)
            lit = bipolar ? (juce::jmin (position, 0.5f) - 0.017f <= t && t <= juce::jmax (position, 0.5f) + 0.017f)
                          : (t <= position + 0.0001f);
        g.setColour (lit ? (dimmed ? palette::dim : palette::accent) : palette::outline);
        const auto outer = (i % 5 == 0 ? 47.0f : 44.0f) * s;
        g.drawLine ({ { cx + std::sin (a) * 39.0f * s, cy - std::cos (a) * 39.0f * s },
                      { cx + std::sin (a) * outer, cy - std::cos (a) * outer } },
                    1.6f * s);
    }

    drawKnobFace (g, { cx, cy }, 33.0f * s, slider.isMouseOverOrDragging());

    juce::String number = juce::String::fromUTF8 ("\xe2\x80\x94"), unit;
    if (enabled)
    {
        const auto text = slider.getTextFromValue (slider.getValue());
        const auto space = text.indexOfChar (' ');
        number = space >= 0 ? text.substring (0, space) : text;
        unit = space >= 0 ? text.substring (space + 1) : juce::String();
    }

    const auto numberFont = getFont (16.0f * s, true);
    const auto unitFont = getFont (9.0f * s);
    const auto wN = numberFont.getStringWidthFloat (number);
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
