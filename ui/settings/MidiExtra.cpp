/*
 * Maps the velocity of incoming notes through a stored curve, draws that curve with the last
 * played note on it, and builds the form rows that edit it and the piano roll's rules for new
 * notes. A change to the curve or the fixed velocity runs one shared callback, which hands the
 * setting on and then redraws the pad. The pad learns of new notes by polling, so it has to be
 * redrawn explicitly when only the settings changed.
 */
#include "ui/settings/MidiExtra.h"

#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

#include <cmath>

// The velocity is scaled to 0..1, raised to the curve's exponent and scaled back. An exponent
// below 1 lifts the middle and one above 1 lowers it: 64 becomes 84 with Soft, stays 64 with
// Linear and becomes 40 with Hard.
int MidiExtra::curveVelocity (int v, int curve, int fixedVelocity)
{
    // Tested before the table is read, so an index past its three entries never reaches it.
    if (curve > 2)
        return juce::jlimit (1, 127, fixedVelocity);
    static constexpr double exponents[] = { 0.6, 1.0, 1.7 };
    const double e = exponents[juce::jmax (0, curve)];
    // The lower limit matters after the power too: with Hard, 1 comes out near 0.03 and rounds to
    // 0, which as a MIDI note-on would mean note off.
    return juce::jlimit (1, 127, (int) std::lround (std::pow (juce::jlimit (1, 127, v) / 127.0, e) * 127.0));
}

int MidiExtra::storedCurveVelocity (int v)
{
    // Both settings are read again on each call. With nothing stored, curve 1 has the exponent
    // 1.0, so notes keep their velocity.
    return curveVelocity (v, settings::getInt ("midi.velocityCurve", 1), settings::getInt ("midi.fixedVelocity", 100));
}

//==============================================================================
VelocityPad::VelocityPad (std::function<std::pair<int, int>()> source) : lastNote (std::move (source)) {}

void VelocityPad::poll()
{
    // Without a source the pair is {0, 0}, which paint shows as nothing played yet.
    const auto [p, r] = lastNote != nullptr ? lastNote() : std::pair<int, int> {};
    // The same velocity played twice gives the same pair and costs no redraw.
    if (p != played || r != result)
    {
        played = p;
        result = r;
        repaint();
    }
}

void VelocityPad::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    Theme::fillGlossy (g, b.toFloat(), 8.0f, juce::Colour (0xff070708));
    const float x0 = (float) b.getX() + 12, y0 = (float) b.getY() + 12;
    // The graph leaves 220 pixels on the right for the text column. The limits keep its size at 0
    // or more when the pad is very small.
    const float gw = (float) juce::jmax (0, juce::jmax (0, b.getWidth() - 24) - 220);
    const float gh = (float) juce::jmax (0, b.getHeight() - 24);
    const float bottom = y0 + gh;

    g.setColour (Theme::track);
    g.drawLine (x0, bottom, x0 + gw, y0, 1.0f);

    juce::Path curve;
    for (int i = 1; i <= 127; ++i)
    {
        const juce::Point<float> p (x0 + (float) i * gw / 127.0f,
                                    bottom - (float) MidiExtra::storedCurveVelocity (i) * gh / 127.0f);
        if (i == 1)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }
    g.setColour (Theme::accent);
    g.strokePath (curve, juce::PathStrokeType (2.0f));

    // The text column, line by line within the pad's height.
    const int tx = b.getRight() - 204;
    int y = (int) y0;
    const int maxY = (int) y0 + b.getHeight() - 24;
    // Each line moves y down by its height. One that would pass maxY is left out and takes no
    // space.
    auto line = [&] (const juce::String& text, juce::Font font, juce::Colour colour, int height)
    {
        if (y + height > maxY)
            return;
        g.setFont (font);
        g.setColour (colour);
        g.drawText (text, tx, y, 198, height, juce::Justification::centredLeft, true);
        y += height;
    };
    line ("Play a key on your keyboard:", Theme::font (12.0f), Theme::textMuted, 20);
    // Velocity 0 stands for no note, so neither the dot nor the numbers are drawn.
    if (played < 1)
        return line ("(nothing yet)", Theme::font (12.0f), Theme::textMuted, 24);

    g.setColour (Theme::accentLight);
    g.fillEllipse (juce::Rectangle<float> (9, 9).withCentre ({ x0 + (float) played * gw / 127.0f,
                                                                bottom - (float) result * gh / 127.0f }));
    line (juce::String (played) + "  ->  " + juce::String (result), Theme::monoFont (16.0f), Theme::text, 28);
    line ("played  ->  what instruments get", Theme::font (11.0f), Theme::textMuted, 18);
}

//==============================================================================
MidiExtra::MidiExtra (std::function<std::pair<int, int>()> lastNote, std::function<void()> applyVelocity)
    : pad (std::move (lastNote))
{
    pad.start();
    addAndMakeVisible (pad);
    // Called long after the constructor has returned, so it holds its own copy of applyVelocity.
    auto applied = [this, applyVelocity]
    {
        if (applyVelocity)
            applyVelocity();
        pad.repaint();
    };
    auto integer = [] (double v) { return juce::String (juce::roundToInt (v)); };

    section ("Velocity",
             "Every note from your MIDI keyboard goes through this curve (playing, recording, the Piano roll's Hear "
             "notes don't)");
    choice ("Velocity curve", "Soft: light playing sounds louder. Hard: you need to play harder", "midi.velocityCurve",
            { "Soft", "Linear", "Hard", "Fixed" }, { 0, 1, 2, 3 }, 1, 360, applied);
    // The stored values 0 to 3 are the ones curveVelocity expects: 0 to 2 index its exponents and
    // 3 falls through to the fixed velocity. A new curve has to be added in both places.
    number ("Fixed velocity", "With Fixed: every note at this velocity", "midi.fixedVelocity", 1, 127, 100, 1, integer,
            applied);
    addRow ("Test", {}, &pad, 0, 140, [this] { pad.repaint(); });
    section ("Piano roll", "Notes you draw");
    choice ("Velocity of new notes", "the last note you touched (its velocity, pan, release...)",
            "pianoroll.velocityMode", { "Last note touched", "Always the same" }, { 0, 1 }, 0, 320);
    number ("Their velocity", "With Always the same", "pianoroll.velocity", 1, 127, 100, 1, integer);
    choice ("Length of new notes", "Last used: the length of the last note drawn or resized", "pianoroll.lengthMode",
            { "Last used", "Snap", "1/16", "1/8", "1/4", "1/2" }, { 0, 1, 2, 3, 4, 5 }, 0, 420);
    number ("Hear notes volume", "How loud notes play while you place or move them", "pianoroll.hearLevel", 5, 100,
            100, 1, [] (double v) { return juce::String (juce::roundToInt (v)) + " %"; });
    refreshAll();
    repaint();
}
