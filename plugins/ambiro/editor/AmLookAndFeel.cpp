/*
 * Paints the plug-in's controls: AmLookAndFeel supplies the colours and drawing that JUCE asks for
 * when it paints scroll bars, buttons, menus and sliders, and the button classes below it paint
 * themselves. Panels, tracks, thumbs and knob faces come from the shared tolva painters, so this
 * code mostly decides sizes, colours and the order of layers. The painting keeps no state of its
 * own: each call reads the toggle state, the mouse state and the text afresh. The small text
 * helpers at the top serve the knob and the buttons.
 */
#include "plugins/ambiro/editor/AmLookAndFeel.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitLookAndFeel.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitKnob.h"

#include <cmath>

namespace ambiro
{
namespace
{
const juce::PathStrokeType glyphStroke (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

juce::Colour plainText (bool highlighted) { return highlighted ? AmColours::textBright : AmColours::text; }

// An empty string counts as exactly 0, which KeyButton's layout tests to leave out the text and
// its gap.
float textWidth (const juce::Font& f, const juce::String& s) { return s.isEmpty() ? 0.0f : f.getStringWidthFloat (s); }
} // namespace

juce::String khzToText (double hz)
{
    const auto k = hz / 1000.0;
    const auto whole = std::round (k);
    // Within 0.05 of a whole number the decimal is dropped: 2040 Hz reads "2 kHz" and not "2.0
    // kHz", while 2500 Hz reads "2.5 kHz".
    if (std::abs (k - whole) <= 0.05)
        return juce::String ((int) whole) + " kHz";
    return juce::String (k, 1) + " kHz";
}

// Splits at the last blank, so a number may hold blanks itself: "1.5 kHz" gives "1.5" and "kHz",
// and "1 000 Hz" gives "1 000" and "Hz". Text without a blank, such as "Off", comes back whole
// with an empty unit.
std::pair<juce::String, juce::String> splitValueText (const juce::String& text)
{
    const auto blank = text.lastIndexOfChar (' ');
    if (blank < 0)
        return { text, {} };
    return { text.substring (0, blank), text.substring (blank + 1) };
}

// Only the box's width sets the size: a width of 15 puts the points 7.5 from the centre and the
// inner corners 3.3. The outline is centred on that shape, so it reaches slightly beyond it.
void drawStar (juce::Graphics& g, juce::Rectangle<float> box, bool filled, juce::Colour colour)
{
    juce::Path star;
    star.addStar (box.getCentre(), 5, 0.22f * box.getWidth(), box.getWidth() / 2.0f);
    g.setColour (colour);
    if (filled)
        g.fillPath (star);
    else
        g.strokePath (star, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// These are defaults by colour id: a component using this look and feel gets them through
// findColour unless it has a colour set on itself.
AmLookAndFeel::AmLookAndFeel()
{
    setColour (juce::BubbleComponent::backgroundColourId, AmColours::panel);
    setColour (juce::BubbleComponent::outlineColourId, AmColours::outline);
    setColour (juce::TooltipWindow::textColourId, AmColours::textBright);
    setColour (juce::PopupMenu::backgroundColourId, AmColours::popup);
    setColour (juce::PopupMenu::textColourId, AmColours::textBright);
    setColour (juce::PopupMenu::headerTextColourId, AmColours::textMuted);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, AmColours::selectedFill);
    setColour (juce::PopupMenu::highlightedTextColourId, AmColours::accent);
    // Colours with zero alpha leave the text editor and its outlines, and the list box further
    // down, undrawn, so the panel behind them shows through.
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::textColourId, AmColours::textBright);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::highlightColourId, AmColours::selection);
    setColour (juce::CaretComponent::caretColourId, AmColours::accent);
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::ScrollBar::thumbColourId, AmColours::scrollThumb);
    setColour (juce::AlertWindow::backgroundColourId, AmColours::panel);
    setColour (juce::AlertWindow::textColourId, AmColours::textBright);
}

void AmLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                   bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool)
{
    // A thumb size below 1 means there is no thumb to show.
    if (thumbSize < 1)
        return;
    g.setColour (mouseOver ? AmColours::textFaint : AmColours::scrollThumb);
    // The thumb is a bar 4 pixels thick, centred across the scroll bar and 2 pixels short at
    // either end. In a vertical bar 10 wide, a thumb of 30 is drawn from 3 to 7 across and 26
    // long. No track is painted behind it.
    if (vertical)
        g.fillRoundedRectangle ((float) x + (float) width / 2.0f - 2.0f, (float) thumbStart + 2.0f, 4.0f,
                                (float) thumbSize - 4.0f, 2.0f);
    else
        g.fillRoundedRectangle ((float) thumbStart + 2.0f, (float) y + (float) height / 2.0f - 2.0f,
                                (float) thumbSize - 4.0f, 4.0f, 2.0f);
}

// Draws the panel in its selected look whatever the toggle state, and ignores the background
// colour JUCE passes in. The radius of half the height, less the outline's pixel, rounds the ends
// fully: a height of 25 gives 12.
void AmLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool)
{
    const auto r = tolva::insetHalfPixel (b.getLocalBounds().toFloat());
    tolva::drawSelectablePanel (g, r, ((float) b.getHeight() - 1.0f) / 2.0f, true, highlighted);
}

// This answers JUCE when it asks for a button's font, for instance to fit a width to the text.
// drawButtonText does not use it and paints at 11.5.
juce::Font AmLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return tolva::getFont (12.0f); }

void AmLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setColour (AmColours::accent);
    g.setFont (tolva::getFont (11.5f));
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

void AmLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The fill covers the whole menu, so the border has to be drawn after it.
    g.fillAll (AmColours::popup);
    g.setColour (juce::Colour (0xff2f2f36));
    g.drawRect (0, 0, width, height, 1);
}

juce::Font AmLookAndFeel::getPopupMenuFont() { return tolva::getFont (13.0f); }

// Handles horizontal sliders only: the style is ignored and sliderPos is taken as an x coordinate.
void AmLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                      float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto cy = (float) y + (float) height / 2.0f;
    // The track is 6 high and reaches one pixel past either end, so it shows as a thin rim around
    // the 4 high fill.
    tolva::drawTrack (g, { (float) x - 1.0f, cy - 3.0f, (float) width + 2.0f, 6.0f }, 3.0f, juce::Colour (0xff08080a));
    g.setColour (AmColours::accent);
    // A slider with the "centred" property set fills from its middle to the thumb, on either side.
    // With x = 0 and width 200, a thumb at 60 fills from 60 to 100 and one at 150 fills from 100
    // to 150. Without the property the fill starts at the left end.
    if ((bool) slider.getProperties().getWithDefault ("centred", false))
    {
        const auto centre = (float) x + (float) width / 2.0f;
        const auto w = std::abs (sliderPos - centre);
        if (w > 0.0f)
            g.fillRoundedRectangle (std::min (sliderPos, centre), cy - 2.0f, w, 4.0f, 2.0f);
    }
    else if (sliderPos - (float) x > 0.0f)
    {
        g.fillRoundedRectangle ((float) x, cy - 2.0f, sliderPos - (float) x, 4.0f, 2.0f);
    }
    // Drawn last, so the thumb covers the end of the fill.
    tolva::drawThumb (g, { sliderPos, cy }, 7.0f, slider.isMouseOverOrDragging());
}

void AmLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float,
                                      float, juce::Slider& slider)
{
    // The knob is laid out on a square of 100 units and scaled by the shorter side: at 150 pixels
    // s is 1.5 and the face's radius 49.5. The angles JUCE passes are ignored.
    const auto s = (float) std::min (width, height) / 100.0f;
    const auto centre = juce::Rectangle<int> (x, y, width, height).toFloat().getCentre();
    const auto cx = centre.x, cy = centre.y;

    tolva::drawTickRing (g, centre, s, tolva::knobTicks, position, tolva::TickLighting::upToValue, AmColours::accent,
                         AmColours::outline);
    tolva::drawKnobFace (g, centre, 33.0f * s, slider.isMouseOverOrDragging());

    // The text comes from the slider's own conversion, so the knob shows the value in the format
    // the slider is set up with.
    const auto [number, unit] = splitValueText (slider.getTextFromValue (slider.getValue()));
    const auto numberFont = tolva::getFont (16.0f * s, true);
    const auto unitFont = tolva::getFont (9.0f * s);
    const auto wn = numberFont.getStringWidthFloat (number);
    // The blank is measured in the unit's font and drawn with it below, so the gap on screen
    // matches the width counted here.
    const auto wu = unit.isEmpty() ? 0.0f : unitFont.getStringWidthFloat (" " + unit);
    // Number and unit are centred as one piece. With cx = 50, a number 30 wide and a unit 14 wide,
    // the text starts at 28 and the unit at 58. b is the baseline both share, rounded to a whole
    // pixel as drawSingleLineText takes integers.
    const auto x0 = std::round (cx - (wn + wu) / 2.0f), b = std::round (cy + 3.0f * s);
    g.setColour (AmColours::textBright);
    g.setFont (numberFont);
    g.drawSingleLineText (number, (int) x0, (int) b);
    if (unit.isNotEmpty())
    {
        g.setColour (AmColours::label);
        g.setFont (unitFont);
        g.drawSingleLineText (" " + unit, (int) (x0 + wn), (int) b);
    }
    g.setColour (AmColours::label);
    g.setFont (tolva::getFont (8.0f * s, true, 0.18f));
    g.drawText (slider.getName().toUpperCase(), juce::Rectangle<float> (cx - 34.0f * s, cy + 6.0f * s, 68.0f * s, 12.0f * s),
                juce::Justification::centred, true);
}

// The look is chosen in a fixed order: primary wins over lit, and lit over the plain raised panel.
// The text colour further down follows the same order, so the two must be changed together.
void KeyButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto area = tolva::insetHalfPixel (getLocalBounds().toFloat());
    const bool lit = alwaysLit || getToggleState();
    if (primary)
        tolva::drawAccentPanel (g, area, cornerRadius, highlighted, down, AmColours::accent);
    else if (lit)
        tolva::drawSelectablePanel (g, area, cornerRadius, true, highlighted);
    else
        tolva::drawRaisedPanel (g, area, cornerRadius, highlighted, down);

    const auto colour = primary ? juce::Colour (0xff1a1406) : lit ? AmColours::accent : plainText (highlighted);
    const auto labelFont = primary ? tolva::getFont (12.5f, true) : tolva::getFont (12.0f);
    const auto hintFont = tolva::getFont (9.0f, true, 0.16f);
    // Each part has width 0 when absent, and the gap G counts only between an icon and a text, so
    // what is present stays centred.
    const auto H = hint.isEmpty() ? 0.0f : textWidth (hintFont, hint) + 10.0f;
    const auto T = textWidth (labelFont, getButtonText());
    const auto I = icon != 0 ? 13.0f : 0.0f;
    const auto G = (icon != 0 && T > 0.0f) ? 8.0f : 0.0f;

    // With an icon, a text 40 wide, no hint and the centre at 50, the row is 13 + 8 + 40 = 61 wide
    // and starts at 19.5. A leading icon puts the text at 40.5; the chevron instead leaves the
    // text at 19.5 and follows at 67.5.
    auto x = area.getCentreX() - (I + H + G + T) / 2.0f;
    if (H > 0.0f)
    {
        g.setColour (AmColours::textMuted);
        g.setFont (hintFont);
        g.drawText (hint, juce::Rectangle<float> (x, area.getY(), H, area.getHeight()), juce::Justification::centredLeft, true);
    }
    x += H;
    // A leading icon takes its place before the text; the trailing chevron
    // (icon 8) takes its place after it, never both.
    if (icon != 0 && icon != 8)
    {
        drawIcon (g, { x, area.getCentreY() - 6.5f, 13.0f, 13.0f }, colour);
        x += G + I;
    }
    if (T > 0.0f)
    {
        g.setColour (colour);
        g.setFont (labelFont);
        // Two spare pixels keep a rounded width from cutting the text short with an ellipsis.
        g.drawText (getButtonText(), juce::Rectangle<float> (x, area.getY(), T + 2.0f, area.getHeight()),
                    juce::Justification::centredLeft, true);
    }
    x += G + T;
    if (icon == 8)
        drawIcon (g, { x, area.getCentreY() - 6.5f, 13.0f, 13.0f }, AmColours::accent);
}

// The offsets are fixed pixels meant for the 13 by 13 box paintButton passes; a larger box would
// not enlarge most glyphs. Cases that break leave their lines in p for the single stroke at the
// end, while cases that return have drawn themselves.
void KeyButton::drawIcon (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour) const
{
    const auto cx = box.getCentreX(), cy = box.getCentreY(), x = box.getX(), y = box.getY();
    juce::Path p;
    // Adds one open line through the points. Each call starts a new sub-path, so the two strokes
    // of a cross or plus are not joined.
    auto line = [&p] (std::initializer_list<juce::Point<float>> points) {
        bool first = true;
        for (auto pt : points)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }
    };
    g.setColour (colour);
    switch (icon)
    {
        case 1: line ({ { cx + 2.5f, cy - 5.0f }, { cx - 2.0f, cy }, { cx + 2.5f, cy + 5.0f } }); break;
        case 2: line ({ { cx - 2.5f, cy - 5.0f }, { cx + 2.0f, cy }, { cx - 2.5f, cy + 5.0f } }); break;
        case 3:
            // Four squares 5 wide at a pitch of 7 run from 0.5 to 12.5, which fills the 13 pixel
            // box evenly.
            for (int c = 0; c < 2; ++c)
                for (int r = 0; r < 2; ++r)
                    g.drawRoundedRectangle (x + 0.5f + 7.0f * (float) c, y + 0.5f + 7.0f * (float) r, 5.0f, 5.0f, 1.0f, 1.3f);
            return;
        case 4:
            p.addTriangle (cx - 3.5f, cy - 4.5f, cx + 4.5f, cy, cx - 3.5f, cy + 4.5f);
            g.setColour (AmColours::accent);
            g.fillPath (p);
            return;
        case 5:
            g.setColour (AmColours::accent);
            g.fillRoundedRectangle (cx - 4.0f, cy - 4.0f, 8.0f, 8.0f, 1.5f);
            return;
        case 6:
            line ({ { x, cy + 0.5f }, { x + 2.5f, cy + 0.5f }, { x + 4.0f, cy - 4.0f }, { x + 6.0f, cy + 5.0f },
                    { x + 8.0f, cy - 2.0f }, { x + 9.0f, cy + 0.5f }, { x + box.getWidth(), cy + 0.5f } });
            // Replaces the caller's colour before the shared stroke, so this glyph keeps the
            // accent whatever the button's state.
            g.setColour (AmColours::accent);
            break;
        case 7:
            line ({ { cx - 4.0f, cy - 4.0f }, { cx + 4.0f, cy + 4.0f } });
            line ({ { cx + 4.0f, cy - 4.0f }, { cx - 4.0f, cy + 4.0f } });
            break;
        case 8: line ({ { cx - 4.0f, cy - 1.5f }, { cx, cy + 2.0f }, { cx + 4.0f, cy - 1.5f } }); break;
        case 9:
            line ({ { cx - 4.5f, cy }, { cx + 4.5f, cy } });
            line ({ { cx, cy - 4.5f }, { cx, cy + 4.5f } });
            g.setColour (AmColours::accent);
            break;
        // An unlisted number draws nothing, though paintButton still keeps 13 pixels for it unless
        // it is 0.
        default: return;
    }
    g.strokePath (p, glyphStroke);
}

void PillButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto r = tolva::insetHalfPixel (getLocalBounds().toFloat());
    const bool on = getToggleState();
    tolva::drawSelectablePanel (g, r, ((float) getHeight() - 1.0f) / 2.0f, on, highlighted);
    g.setColour (on ? AmColours::accent : plainText (highlighted));
    g.setFont (tolva::getFont (11.5f));
    g.drawText (getButtonText(), r, juce::Justification::centred, true);
}

void SegButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    // Only the chosen segment gets a panel; the others leave what lies behind them visible.
    if (on)
        tolva::drawAccentPanel (g, getLocalBounds().toFloat(), 6.0f, highlighted, down, AmColours::accent);
    g.setColour (on ? juce::Colour (0xff1a1406) : plainText (highlighted));
    g.setFont (tolva::getFont (11.5f, on));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}

StarButton::StarButton() : juce::Button ("Favourite")
{
    // The button flips its own toggle state on a click, and paintButton reads that state to fill
    // the star.
    setClickingTogglesState (true);
    setTooltip ("Favourite");
}

void StarButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const bool on = getToggleState();
    // The toggle state comes before the mouse, so a star that is on does not change colour under
    // the pointer.
    const auto colour = on ? AmColours::accent : highlighted ? AmColours::textBright : AmColours::textFaint;
    drawStar (g, juce::Rectangle<float> (15.0f, 15.0f).withCentre (getLocalBounds().toFloat().getCentre()), on, colour);
}

void SwitchRow::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (AmColours::textBright);
    g.setFont (tolva::getFont (12.0f));
    // The 48 pixels kept free are the 32 of the switch and a gap of 16: in a row 300 wide the text
    // ends at 252 and the switch starts at 268. The limit at 0 avoids a negative width in a row
    // narrower than that.
    g.drawText (getButtonText(), juce::Rectangle<float> (0.0f, 0.0f, std::max (w - 48.0f, 0.0f), 16.0f),
                juce::Justification::centredLeft, true);
    g.setColour (AmColours::textMuted);
    g.setFont (tolva::getFont (10.5f));
    // At most two lines, and the minimum scale of 1 stops JUCE from squeezing the letters to fit
    // more in.
    g.drawFittedText (description, juce::Rectangle<float> (0.0f, 18.0f, std::max (w - 48.0f, 0.0f), h - 18.0f).toNearestInt(),
                      juce::Justification::topLeft, 2, 1.0f);
    tolva::drawAccentSwitch (g, { w - 32.0f, h / 2.0f - 9.0f, 32.0f, 18.0f }, getToggleState(), highlighted);
}
} // namespace ambiro
