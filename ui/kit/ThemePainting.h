#pragma once

// The painting helpers every surface of the workstation is drawn with: panels,
// cards, buttons, switches, coloured blocks of the timeline, indicator lights,
// meter bars, the playhead and section headings. Each one draws into the given
// graphics and keeps no state; they change only the graphics' colour or fill
// (fillGlossy clips inside a saved state and puts it back).
//
// Shared conventions: vertical gradients run from the area's top to its bottom;
// an "outline" is the area inset by 0.5 (sizes clamped at 0) stroked as a rounded
// rectangle at line width 1; a "top highlight" is the 1 px rectangle
// (x + corner, y + 1, width - 2 x corner, 1).
//
// Message thread (inside paint), or any one thread drawing into an image of its
// own: they touch no shared state.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Theme
{
// Flat strip for panel headers and title bars: dark gradient, amber line along
// the top, black line along the bottom.
void fillPanel (juce::Graphics& g, juce::Rectangle<float> area);

// Rounded card; the gradient stops at 420 px so tall cards keep one falloff.
void fillCard (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool warm);

// Neutral button face; `lit` under the mouse, `down` while pressed (dark end at
// the top, no highlight).
void fillButton (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool lit, bool down);

// Button face in a colour.
void fillColouredButton (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool lit, bool down,
                         juce::Colour colour);

// Switch face: off is the neutral button; on is a gradient of the colour with an
// amber (for accentDark) or a brightened rim.
void fillToggleButton (juce::Graphics& g, juce::Rectangle<float> area, float corner, bool on, juce::Colour colour);

// Panel tinted by a colour, such as a channel colour.
void fillColouredPanel (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour);

// Coloured block of the timeline (a placement, an item), with a brighter rim
// when selected.
void fillColouredBlock (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour,
                        bool selected);

// Inset well (grooves, meter and field backgrounds): the colour with an inner
// shadow under the top edge, a dark outline and a faint light line at the bottom.
void fillGlossy (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour colour);

// Round indicator light in a bezel; on, it glows amber.
void drawLed (juce::Graphics& g, juce::Rectangle<float> area, bool on);

// One segment of a vertical level bar between `top` and `bottom` inside the
// area's x range, coloured by a gradient from `gradientFromY` (fromColour) to
// `gradientToY` (toColour), both scaled by `alpha`; `glowCap` adds a glow above
// the segment's top. Segments shorter than 0.25 px draw nothing.
void fillMeterBar (juce::Graphics& g, juce::Rectangle<float> area, float top, float bottom, juce::Colour fromColour,
                   juce::Colour toColour, float alpha, bool glowCap, float gradientFromY, float gradientToY);

// Behind every meter bar: a faint amber glow down the middle of the track.
void fillMeterBackground (juce::Graphics& g, juce::Rectangle<float> area);

// The playhead line from `top` to `bottom` at x, `width` wide. While playing it
// glows, pulsing once per whole number of `phase`.
void drawPlayhead (juce::Graphics& g, float x, float top, float bottom, juce::Colour colour, bool playing,
                   double phase, float width);

// Small heading above a group of settings or controls: muted Inter 10 px,
// slightly spaced, left-aligned and centred vertically, never shortened.
void drawSectionLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area);

// The outline of the shared conventions: the area inset by 0.5 (sizes clamped
// at 0), rounded by `corner`, line width 1, in the current colour.
void strokeOutline (juce::Graphics& g, juce::Rectangle<float> area, float corner);
} // namespace Theme
