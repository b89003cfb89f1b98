#pragma once

// The line-art figures of the orchestra's players: seventeen instruments
// (violin ... harp) as five path layers in unit coordinates (x across, y down,
// the floor at y = 0, a standing figure about 1 high), painted glowing in the
// theme's accent colours in one of three states; and the sheet of all of them
// that the program's "--orchestra-png" writes. They need no plug-in.
//
// Message thread (any thread that may use juce::Graphics on an image).

#include <juce_graphics/juce_graphics.h>

struct InstrumentIcon
{
    juce::Path depth;       // a shifted copy or side that gives thickness
    juce::Path body;        // closed shapes, filled
    juce::Path outline;     // the main lines
    juce::Path detail;      // secondary lines: purfling, rings, holes, strings
    juce::Path highlight;   // short lines of reflected light

    void applyTransform (const juce::AffineTransform&);
    /** The outline's bounds joined with those of depth, body and detail that are not empty. */
    juce::Rectangle<float> getBox() const;
};

namespace OrchestraFigures
{
    enum Type
    {
        violin, viola, cello, doubleBass, flute, oboe, clarinet, bassoon, horn, trumpet, trombone, tuba,
        timpani, bassDrum, cymbal, mallets, harp, numTypes
    };

    /** Type 0..16; five empty layers for any other. */
    InstrumentIcon makeInstrumentIcon (int type);

    /** True for the figures that lie low and turn about (0, -0.15) rather than (0, -0.5). */
    bool liesLow (int type) noexcept;

    /** Paints a figure already in the graphics' coordinates in state 2 (selected),
        1 (under the mouse) or 0; the box sets the line widths and the gradients. */
    void drawPlayer (juce::Graphics&, const InstrumentIcon&, juce::Rectangle<float> box, int state);

    /** The sheet of all seventeen figures, selected (1800 x 900). */
    juce::Image makeSheet();
    /** Writes the sheet as a PNG file (replacing it); false when it could not. */
    bool saveSheetPng (const juce::File&);
}
