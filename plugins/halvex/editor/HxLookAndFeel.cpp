/*
 * Paints Halvex's widgets in one shared style, taking its colours mostly from the palette and its
 * panels, tracks, thumbs and knob faces from the kit's painters. The constructor registers colour
 * ids once, for the widget parts JUCE still draws itself; after that JUCE calls the draw methods
 * at paint time. They keep no fields of their own: a picture follows from the arguments, the
 * widget's state and two slider properties, "centred" and "infinite", that pick a variant. The
 * buttons at the end paint themselves from their toggle, hover and press state, without going
 * through the look-and-feel.
 */
#include "plugins/halvex/editor/HxLookAndFeel.h"

#include "plugins/common/KitButtons.h"
#include "plugins/common/KitFont.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitKnob.h"
#include "plugins/common/KitLookAndFeel.h"

#include <cmath>

namespace halvex
{
namespace
{
// Insets by half a pixel per side so that a one-pixel outline lands on whole pixels instead of
// blurring over two. A 100 x 28 area at the origin becomes 99 x 27 at (0.5, 0.5); an empty one
// stays at size 0 rather than going negative.
juce::Rectangle<float> reduced (juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f), juce::jmax (r.getHeight() - 1.0f, 0.0f) };
}

const juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

HxLookAndFeel::HxLookAndFeel()
{
    using namespace colours;
    setColour (juce::BubbleComponent::backgroundColourId, tooltipBackground);
    setColour (juce::BubbleComponent::outlineColourId, unlit);
    setColour (juce::TooltipWindow::textColourId, text);
    setColour (juce::PopupMenu::backgroundColourId, menuBackground);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::headerTextColourId, dim);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, menuHighlight);
    setColour (juce::PopupMenu::highlightedTextColourId, accent);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::arrowColourId, accent);
    setColour (juce::TextEditor::backgroundColourId, tooltipBackground);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::outlineColourId, editorOutline);
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    setColour (juce::AlertWindow::backgroundColourId, menuBackground);
    setColour (juce::AlertWindow::textColourId, text);
    setColour (juce::AlertWindow::outlineColourId, editorOutline);
    setColour (juce::TextButton::buttonColourId, buttonFace);
    setColour (juce::TextButton::textColourOffId, text);
}

void HxLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    // Every text button looks the same, whatever its colour ids say.
    tolva::drawRaisedPanel (g, reduced (button.getLocalBounds().toFloat()), 6.0f, highlighted, down);
}

juce::Font HxLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return tolva::getFont (12.0f); }

void HxLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& toggle, bool highlighted, bool)
{
    // Local static: built at the first paint and reused for every toggle, so nothing that differs
    // between toggles may go in here.
    static const tolva::SwitchLook look { 12.0f, colours::secondary, colours::secondary, juce::Justification::centredLeft,
                                          32.0f, 18.0f, 8.0f, false };
    tolva::paintTextAndSwitch (g, toggle.getLocalBounds().toFloat(), toggle.getButtonText(), toggle.getToggleState(), highlighted, look);
}

// The alert's icon type is not looked at, so a warning and a plain message look alike. The fill
// has to come first, as it covers the whole box.
void HxLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    g.fillAll (colours::menuBackground);
    g.setColour (colours::editorOutline);
    g.drawRect (alert.getLocalBounds(), 1);
    layout.draw (g, textArea.toFloat());
}

void HxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (colours::menuBackground);
    g.setColour (juce::Colour (0xff2f2f36));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font HxLookAndFeel::getPopupMenuFont() { return tolva::getFont (13.0f); }

void HxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // isMouseOver (true) counts the box's children too, so the highlight stays while the pointer
    // is over the text label.
    tolva::drawRaisedPanel (g, reduced ({ 0.0f, 0.0f, (float) width, (float) height }), 6.0f, box.isMouseOver (true), false);
    juce::Path chevron;
    const auto w = (float) width, h = (float) height;
    // Placed from the right edge, ignoring the button area JUCE passes in; positionComboBoxText
    // must keep the text clear of it.
    chevron.startNewSubPath (w - 18.0f, h / 2.0f - 2.0f);
    chevron.lineTo (w - 14.0f, h / 2.0f + 2.0f);
    chevron.lineTo (w - 10.0f, h / 2.0f - 2.0f);
    g.setColour (colours::accent);
    g.strokePath (chevron, roundStroke (1.5f));
}

juce::Font HxLookAndFeel::getComboBoxFont (juce::ComboBox&) { return tolva::getFont (12.0f); }

void HxLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 20 pixels before the right edge, 2 short of the chevron. In a box 120 wide
    // the text spans 8 to 100 and the chevron 102 to 110.
    label.setBounds (8, 1, box.getWidth() - 28, box.getHeight() - 2);
    label.setFont (tolva::getFont (12.0f));
}

void HxLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                      juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Always left to right, whatever the style; a "centred" slider fills from its middle.
    const auto cy = (float) y + (float) height / 2.0f;
    // One pixel larger all round than the full 4-pixel fill, which leaves a dark rim around it.
    tolva::drawTrack (g, { (float) x - 1.0f, cy - 3.0f, (float) width + 2.0f, 6.0f }, 3.0f, colours::well);
    g.setColour (colours::accent);
    if ((bool) slider.getProperties().getWithDefault ("centred", false))
    {
        // The middle in pixels, not in value: a skewed slider would not have its mid value here.
        // With x = 10 and width = 200 the centre is 110; a position of 60 fills 60 to 110, one of
        // 160 fills 110 to 160, and 110 itself fills nothing.
        const auto centre = (float) x + (float) width / 2.0f;
        g.fillRoundedRectangle (juce::jmin (sliderPos, centre), cy - 2.0f, std::abs (sliderPos - centre), 4.0f, 2.0f);
    }
    else
    {
        g.fillRoundedRectangle ((float) x, cy - 2.0f, juce::jmax (sliderPos - (float) x, 0.0f), 4.0f, 2.0f);
    }
    // Drawn last so that the thumb covers the end of the fill.
    tolva::drawThumb (g, { sliderPos, cy }, 7.0f, slider.isMouseOverOrDragging());
}

std::pair<juce::String, juce::String> splitValueText (const juce::String& text)
{
    // Searching from the end keeps a number that itself contains blanks whole: "1 200 ms" gives "1
    // 200" and "ms". The blank goes into neither part, so the caller puts it back when drawing.
    const auto space = text.lastIndexOfChar (' ');
    if (space < 0)
        return { text, {} };
    return { text.substring (0, space), text.substring (space + 1) };
}

void HxLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float,
                                      juce::Slider& slider)
{
    // The angles passed in are not used: the knob always spans the kit's standard sweep.
    const auto u = (float) juce::jmin (width, height) / 100.0f;
    const auto cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;
    // Setting a component property does not repaint it, so whoever changes "infinite" must also
    // call repaint().
    const bool infinite = (bool) slider.getProperties().getWithDefault ("infinite", false);

    tolva::drawTickRing (g, { cx, cy }, u, tolva::knobTicks, position,
                         infinite ? tolva::TickLighting::all : tolva::TickLighting::upToValue, colours::accent, colours::unlit);

    tolva::drawKnobFace (g, { cx, cy }, 33.0f * u, slider.isMouseOverOrDragging());

    // In the infinite case the unit stays empty and the sign, given as UTF-8 bytes, is centred
    // alone.
    juce::String number, unit;
    if (infinite)
        number = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));
    else
        std::tie (number, unit) = splitValueText (slider.getTextFromValue (slider.getValue()));

    const auto numberFont = tolva::getFont (16.0f * u, true), unitFont = tolva::getFont (9.0f * u);
    // Number and unit are centred as one piece although their fonts differ. With cx = 60, wN = 30
    // and wU = 12 the number starts at 39 and the unit at 69. The unit's leading blank is both
    // measured and drawn; dropping it from one of the two would shift the text off centre.
    const auto wN = numberFont.getStringWidthFloat (number);
    const auto wU = unit.isEmpty() ? 0.0f : unitFont.getStringWidthFloat (" " + unit);
    const auto x0 = (float) juce::roundToInt (cx - (wN + wU) / 2.0f);
    const auto yb = juce::roundToInt (cy + 3.0f * u);

    g.setColour (colours::text);
    g.setFont (numberFont);
    g.drawSingleLineText (number, (int) x0, yb);
    if (unit.isNotEmpty())
    {
        g.setColour (colours::secondary);
        g.setFont (unitFont);
        g.drawSingleLineText (" " + unit, juce::roundToInt (x0 + wN), yb);
    }

    g.setColour (colours::secondary);
    g.setFont (tolva::getFont (8.0f * u, true, 0.18f));
    g.drawText (slider.getName().toUpperCase(), juce::Rectangle<float> (cx - 34.0f * u, cy + 6.0f * u, 68.0f * u, 12.0f * u),
                juce::Justification::centred, true);
}

void PillButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto area = reduced (getLocalBounds().toFloat());
    // Half the height as radius turns the short ends into half circles.
    const auto corner = area.getHeight() / 2.0f;
    juce::Colour textColour;
    if (getToggleState())
    {
        const juce::Colour base (0xff2a2416);
        // Dark at the top and lighter at the bottom, which makes the pill look pressed in.
        g.setGradientFill (juce::ColourGradient (base.darker (0.45f), 0.0f, area.getY(), base.brighter (0.2f), 0.0f,
                                                 area.getBottom(), false));
        g.fillRoundedRectangle (area, corner);
        g.setColour (colours::accent.withAlpha (0.55f));
        // Pulled in by another half pixel so that the outline lies within the fill.
        g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
        textColour = colours::accent;
    }
    else
    {
        tolva::drawRaisedPanel (g, area, corner, highlighted, false);
        textColour = highlighted ? colours::text : colours::secondary;
    }
    g.setColour (textColour);
    g.setFont (tolva::getFont (11.5f));
    g.drawText (getButtonText(), area, juce::Justification::centred, true);
}

juce::Rectangle<float> TabButton::underlineArea (juce::Rectangle<float> b)
{
    // A tab 80 x 30 gets a 60 x 2 line at (10, 28). At a width of 20 or less nothing remains
    // between the two 10-pixel margins and the result is empty.
    const auto h = juce::jmin (b.getHeight(), 2.0f);
    return { b.getX() + 10.0f, b.getBottom() - h, juce::jmax (b.getWidth() - 20.0f, 0.0f), h };
}

void TabButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto on = getToggleState();
    // Being on wins over hovering, so the selected tab does not change under the pointer.
    const auto colour = on ? colours::accent : (highlighted ? colours::text : colours::dim);
    const auto b = getLocalBounds().toFloat();
    g.setColour (colour);
    g.setFont (tolva::getFont (11.0f, true, 0.16f));
    // The bottom 4 pixels are kept out of the text area, so that the text is centred above the
    // underline.
    g.drawText (getButtonText().toUpperCase(), b.withHeight (juce::jmax (b.getHeight() - 4.0f, 0.0f)),
                juce::Justification::centred, true);
    if (on)
        g.fillRoundedRectangle (underlineArea (b), 1.0f);
}

ArrowButton::ArrowButton (bool nextPreset)
    : juce::Button (nextPreset ? "Next preset" : "Previous preset"), next (nextPreset)
{
    // The name passed to the base constructor doubles as the tooltip.
    setTooltip (getName());
}

void ArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = reduced (getLocalBounds().toFloat());
    tolva::drawRaisedPanel (g, area, 6.0f, highlighted, down);
    const auto c = area.getCentre();
    // The sign alone mirrors the chevron: the tip is at c.x + h, so 2.5 points it right and -2.5
    // left.
    const auto h = next ? 2.5f : -2.5f;
    juce::Path chevron;
    chevron.startNewSubPath (c.x - h, c.y - 5.0f);
    chevron.lineTo (c.x + h, c.y);
    chevron.lineTo (c.x - h, c.y + 5.0f);
    g.setColour (highlighted ? colours::accent : colours::secondary);
    g.strokePath (chevron, roundStroke (1.6f));
}
} // namespace halvex
