/*
 * Draws and handles the editor's custom controls: a one-octave keyboard that switches notes on and
 * off, a pill-shaped choice button, the advanced settings panel, and a look-and-feel for sliders,
 * knobs and buttons. The keyboard reads the note mask from the processor at every paint and click,
 * so the processor holds the on/off state and the strip adds just the hovered key and the sung
 * note. Painting and hit testing share one geometry function, which keeps clicks in step with what
 * is drawn. The other controls paint from their own text or from the slider they are given, and
 * take the shared palette below.
 */
#include "plugins/notaro/editor/NotaroControls.h"

#include "plugins/common/KitFont.h"
#include "plugins/common/KitLookAndFeel.h"
#include "plugins/common/KitPainters.h"
#include "plugins/common/KitPalette.h"
#include "plugins/common/KitKnob.h"

#include <cmath>

using namespace tolva;

namespace
{
const juce::Colour accent { 0xffe8b84a }, bright { 0xffe6e6ea }, muted { 0xffa2a2ac }, dimText { 0xff6e6e7c };
// For a white key this is its place among the seven; for a black key it is the place of the white
// key on its left. Pitch class 6 maps to 3, the same as 5, so keyBounds can centre it on that
// key's right edge.
constexpr int whiteIndex[] = { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
bool isBlack (int pc) { return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10; }
} // namespace

//==============================================================================
NoteStrip::NoteStrip (NotaroProcessor& p) : processor (p) {}

// Works in the strip's own coordinates with every key starting at y = 0, which hitTest and the
// painting of highlights rely on. The pitch class is clamped for the table lookup, so an
// out-of-range value cannot read past its end.
juce::Rectangle<float> NoteStrip::keyBounds (int pc, float w, float h)
{
    const float u = w / 7.0f;
    const int k = whiteIndex[juce::jlimit (0, 11, pc)];
    if (! isBlack (pc))
        return { k * u + 1.0f, 0.0f, u - 2.0f, h };
    // A black key is 0.62 of a white key wide and straddles the border after white key k. With w =
    // 700 and h = 100, pitch class 6 has k = 3 and b = 62, giving x = 400 - 31 = 369 and a height
    // of 58.
    const float b = 0.62f * u;
    return { (k + 1) * u - b / 2.0f, 0.0f, b, 0.58f * h };
}

// Returns the pitch class under the point, or -1. White keys leave a pixel free on each side, so a
// point in the gap below the black keys hits nothing: at w = 700, x = 100 lies between keys
// spanning 1 to 99 and 101 to 199.
int NoteStrip::hitTest (juce::Point<float> p, float w, float h)
{
    auto inside = [p] (juce::Rectangle<float> r) {
        // Right and bottom edges are exclusive. The height can stand in for the bottom because
        // each key begins at y = 0.
        return p.x >= r.getX() && p.x < r.getRight() && p.y >= 0.0f && p.y < r.getHeight();
    };
    // Black keys overlap the white ones and are painted over them, so they must be tested first;
    // otherwise a click on a black key would select the white key beneath.
    for (int pc : { 1, 3, 6, 8, 10 })
        if (inside (keyBounds (pc, w, h)))
            return pc;
    for (int pc : { 0, 2, 4, 5, 7, 9, 11 })
        if (inside (keyBounds (pc, w, h)))
            return pc;
    return -1;
}

// A value outside 0 to 11, such as -1, matches no key and so removes the ring.
void NoteStrip::setSungNote (int pitchClass)
{
    sungNote = pitchClass;
    repaint();
}

void NoteStrip::mouseMove (const juce::MouseEvent& e)
{
    const int hit = hitTest (e.position, (float) getWidth(), (float) getHeight());
    // Repaints when the pointer crosses to another key or a gap, not on every movement.
    if (hit != hover)
    {
        hover = hit;
        repaint();
    }
}

void NoteStrip::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void NoteStrip::mouseDown (const juce::MouseEvent& e)
{
    const int hit = hitTest (e.position, (float) getWidth(), (float) getHeight());
    // Besides ignoring the gaps, this keeps a negative value out of the shift below.
    if (hit < 0)
        return;
    // Toggles the key: the second argument is true exactly when its bit is clear now. With mask
    // 0xfff and hit 6 the bit is set, so the note is passed as false.
    processor.setNote (hit, ((processor.getNoteMask() >> hit) & 1u) == 0);
    repaint();
    // The callback is optional, and runs after the processor has been given the new state, so a
    // listener is told once the change has been handed over.
    if (onChange)
        onChange();
}

void NoteStrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto mask = processor.getNoteMask();
    auto drawKey = [&] (int pc) {
        const auto r = keyBounds (pc, w, h);
        const bool on = ((mask >> pc) & 1u) != 0, hovered = pc == hover, black = isBlack (pc);
        juce::Path shape;
        shape.addRoundedRectangle (r, 4.0f);
        if (on)
        {
            juce::ColourGradient grad (accent.interpolatedWith (juce::Colours::white, hovered ? 0.32f : 0.22f), 0.0f, r.getY(),
                                       accent.darker (0.5f), 0.0f, r.getBottom(), false);
            grad.addColour (0.5, accent);
            g.setGradientFill (grad);
            g.fillPath (shape);
            // The highlight line is left out on very short keys.
            if (r.getHeight() > 6.0f)
            {
                g.setColour (juce::Colours::white.withAlpha (0.45f));
                g.fillRect (r.getX() + 4.0f, 1.0f, r.getWidth() - 8.0f, 1.0f);
            }
            g.setColour (accent.darker (1.2f));
            g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
        }
        else if (black)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (hovered ? 0xff23211d : 0xff1b1a18), 0.0f, r.getY(),
                                                     juce::Colour (0xff0b0b0c), 0.0f, r.getBottom(), false));
            g.fillPath (shape);
            if (r.getHeight() > 6.0f)
            {
                g.setColour (accent.withAlpha (hovered ? 0.16f : 0.09f));
                g.fillRect (r.getX() + 4.0f, 1.0f, r.getWidth() - 8.0f, 1.0f);
            }
            g.setColour (juce::Colours::black);
            g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
        }
        else
        {
            g.setColour (juce::Colour (hovered ? 0xff1d1d22 : 0xff141417));
            g.fillPath (shape);
            {
                // Clipping to the rounded shape keeps the rectangular shade out of the corners.
                // The inner scope restores the clip before the outline and the sung-note glow,
                // which reaches outside the key and would otherwise be cut off.
                juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (shape);
                // The shade is 6 pixels deep but never more than half the key: a key 8 pixels high
                // gets 4.
                const float shade = std::min (r.getHeight() / 2.0f, 6.0f);
                g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.55f), 0.0f, r.getY(),
                                                         juce::Colours::transparentBlack, 0.0f, r.getY() + shade, false));
                g.fillRect (r.withHeight (shade));
            }
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.045f));
            g.fillRect (r.getX() + 4.0f, r.getHeight() - 1.0f, r.getWidth() - 8.0f, 1.0f);
        }
        // Drawn over the fill whether the note is on or off, so a sung note that is switched off
        // still shows.
        if (pc == sungNote)
        {
            g.setColour (juce::Colour (0xfffff1c8).withAlpha (0.9f));
            g.drawRoundedRectangle (r.reduced (1.5f), 4.0f, 2.0f);
            g.setColour (accent.withAlpha (0.25f));
            g.drawRoundedRectangle (r.expanded (2.0f), 6.0f, 3.0f);
        }
        g.setFont (getFont (black ? 9.5f : 11.0f, true));
        g.setColour (on ? juce::Colour (0xff0b0b0d) : (black ? dimText : muted));
        // The label sits in a band at the key's bottom, which for white keys lies below the black
        // ones. In a strip 100 high, a white label spans 78 to 100 and a black one 40 to 58.
        const float labelHeight = black ? 18.0f : 22.0f;
        g.drawText (NotaroProcessor::keyNames[pc], r.withTop (r.getBottom() - labelHeight), juce::Justification::centred, false);
    };
    // White keys go first so that the black keys cover them, the reverse of the order in hitTest.
    for (int pc : { 0, 2, 4, 5, 7, 9, 11 })
        drawKey (pc);
    for (int pc : { 1, 3, 6, 8, 10 })
        drawKey (pc);
}

//==============================================================================
ChoicePill::ChoicePill (const juce::String& c) : juce::Button ("choice"), caption (c)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ChoicePill::setValueText (const juce::String& text)
{
    if (text == value)
        return;
    value = text;
    repaint();
}

void ChoicePill::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto b = getLocalBounds().toFloat();
    // The half-pixel inset puts a one-pixel outline on whole pixels, and the clamps stop a tiny
    // button from giving a negative size.
    const juce::Rectangle<float> r (b.getX() + 0.5f, b.getY() + 0.5f, std::max (0.0f, b.getWidth() - 1.0f),
                                    std::max (0.0f, b.getHeight() - 1.0f));
    drawRaisedPanel (g, r, r.getHeight() / 2.0f, highlighted, down);

    const auto captionFont = getFont (9.5f, true, 0.18f);
    const float captionWidth = captionFont.getStringWidthFloat (caption);
    g.setFont (captionFont);
    g.setColour (muted);
    g.drawText (caption, juce::Rectangle<float> (r.getX() + 14.0f, r.getY(), captionWidth + 22.0f, r.getHeight()),
                juce::Justification::centredLeft, false);

    g.setFont (getFont (13.0f, true));
    g.setColour (accent);
    // The caption starts 14 pixels in, so this leaves 8 between it and the value. The value ends
    // 24 before the right edge, clear of the arrow, and is shortened with an ellipsis if too long.
    // For a right edge of 199.5, r.getX() of 0.5 and a caption 50 wide, it runs from 72.5 to
    // 175.5.
    const float valueX = r.getX() + captionWidth + 22.0f;
    g.drawText (value, juce::Rectangle<float> (valueX, r.getY(), std::max (0.0f, r.getRight() - 24.0f - valueX), r.getHeight()),
                juce::Justification::centredLeft, true);

    const float cy = r.getY() + r.getHeight() / 2.0f, right = r.getRight();
    juce::Path arrow;
    arrow.addTriangle (right - 22.0f, cy - 2.0f, right - 14.0f, cy - 2.0f, right - 18.0f, cy + 3.0f);
    g.setColour (highlighted ? bright : muted);
    g.fillPath (arrow);
}

//==============================================================================
const char* NtAdvancedPanel::helpText()
{
    return "Reference pitch: the A the notes are tuned against (440 Hz is standard; some orchestras and older "
           "recordings use 442 or 432).\n\nKeep formants keeps the singer's voice when a note is moved; with it off "
           "the voice gets brighter going up and darker going down, like a tape sped up. Formant moves the voice's "
           "character on its own.\n\nRetune speed 0 ms snaps each note at once (the hard, robotic sound, best with "
           "Vibrato at 0 %); 20-50 ms is natural; slower only nudges.";
}

void NtAdvancedPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (juce::Colour (0xff141417));
    g.setColour (juce::Colour (0xff2a2a30));
    g.fillRect (0.0f, 0.0f, 1.0f, h);

    g.setColour (bright);
    g.setFont (getFont (15.0f, true));
    g.drawText ("Advanced settings", juce::Rectangle<float> (24.0f, 22.0f, 200.0f, 30.0f), juce::Justification::centredLeft, true);

    g.setColour (muted);
    g.setFont (getFont (12.0f));
    g.drawText ("Reference pitch (A4)", juce::Rectangle<float> (24.0f, 76.0f, 180.0f, 16.0f), juce::Justification::centredLeft, true);
    g.setColour (bright);
    g.setFont (getFont (12.0f, true));
    g.drawText (referenceText, juce::Rectangle<float> (w - 124.0f, 76.0f, 100.0f, 16.0f), juce::Justification::centredRight, true);

    g.setColour (juce::Colour (0xff8e8e98));
    g.setFont (getFont (11.0f));
    // Allows up to 20 lines, and a minimum horizontal scale of 1 means the text is not squeezed to
    // fit. Longer help text needs checking against the panel's height, which loses 170 pixels to
    // the margins.
    g.drawFittedText (juce::String::fromUTF8 (helpText()),
                      juce::Rectangle<float> (24.0f, 150.0f, w - 48.0f, h - 170.0f).toNearestInt(),
                      juce::Justification::topLeft, 20, 1.0f);
}

//==============================================================================
NtLookAndFeel::NtLookAndFeel() = default;

void NtLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted, bool)
{
    paintOutlineButtonBackground (g, b, highlighted);
}

juce::Font NtLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return getFont (12.0f); }
juce::Font NtLookAndFeel::getPopupMenuFont() { return getFont (13.0f); }

void NtLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool)
{
    tolva::paintLabelledSwitchRow (g, b, highlighted, true, { 12.0f, 14.0f, 30.0f, 16.0f, 14.0f });
}

void NtLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                      juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float cy = (float) y + (float) height / 2.0f;
    drawTrack (g, { (float) x - 1.0f, cy - 3.0f, (float) width + 2.0f, 6.0f }, 3.0f, juce::Colour (0xff08080a));
    // A slider opts in through its "bipolar" property; without it the fill starts at the left end.
    const bool bipolar = (bool) slider.getProperties().getWithDefault ("bipolar", false);
    const float from = bipolar ? (float) x + (float) width / 2.0f : (float) x;
    // The fill runs between its origin and the thumb on either side. With x = 10, width = 200 and
    // the thumb at 60, a bipolar slider fills 60 to 110 and a plain one 10 to 60.
    const float left = std::min (from, sliderPos), length = std::max (0.0f, std::abs (sliderPos - from));
    g.setColour (accent);
    g.fillRoundedRectangle (left, cy - 2.0f, length, 4.0f, 2.0f);
    drawThumb (g, { sliderPos, cy }, 7.0f, slider.isMouseOverOrDragging());
}

void NtLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float, float,
                                      juce::Slider& slider)
{
    // All knob measures are for a 100-pixel square and scale with the shorter side: in 50 by 80, s
    // is 0.5 and the face radius 16.5.
    const float s = (float) std::min (width, height) / 100.0f;
    const juce::Point<float> c ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    const bool bipolar = (bool) slider.getProperties().getWithDefault ("bipolar", false);
    tolva::drawTickRing (g, c, s, tolva::knobTicks, position, bipolar ? tolva::TickLighting::fromCentre : tolva::TickLighting::upToValue,
                         accent, juce::Colour (0xff2a2a30));
    drawKnobFace (g, c, 33.0f * s, slider.isMouseOverOrDragging());

    const auto text = slider.getTextFromValue (slider.getValue());
    // Splits the slider's text at its first space so the unit can be smaller and dimmer: "25 ms"
    // becomes "25" and " ms". The unit keeps a leading space as the gap between them, and text
    // without a space is all number.
    const int space = text.indexOfChar (' ');
    const auto number = space < 0 ? text : text.substring (0, space);
    const auto unit = space < 0 ? juce::String() : " " + text.substring (space + 1);
    const auto numberFont = getFont (16.0f * s, true), unitFont = getFont (9.0f * s);
    const float nw = numberFont.getStringWidthFloat (number), uw = unit.isEmpty() ? 0.0f : unitFont.getStringWidthFloat (unit);
    // Number and unit are centred as one run, so both widths must be measured in their own fonts
    // first. With widths 30 and 12 around x = 50, the number starts at 29 and the unit at 59, on a
    // shared baseline.
    const float left = c.x - (nw + uw) / 2.0f, baseline = std::round (c.y + 3.0f * s);
    g.setColour (bright);
    g.setFont (numberFont);
    g.drawSingleLineText (number, juce::roundToInt (left), juce::roundToInt (baseline));
    if (unit.isNotEmpty())
    {
        g.setColour (muted);
        g.setFont (unitFont);
        g.drawSingleLineText (unit, juce::roundToInt (left + nw), juce::roundToInt (baseline));
    }

    g.setColour (muted);
    g.setFont (getFont (8.0f * s, true, 0.18f));
    g.drawText (slider.getName().toUpperCase(), juce::Rectangle<float> (c.x - 34.0f * s, c.y + 6.0f * s, 68.0f * s, 12.0f * s),
                juce::Justification::centred, false);
}
