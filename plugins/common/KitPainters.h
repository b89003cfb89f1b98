#pragma once

// Stateless painters of the family's look: dark warm-grey surfaces, soft drop
// shadows, one gold accent and light-grey thumbs. Each takes the Graphics
// first, draws at once, leaves the last colour it set, and saves and restores
// the graphics state when it clips.

#include <juce_graphics/juce_graphics.h>

namespace tolva
{
/** (x + 0.5, y + 0.5, max(0, w - 1), max(0, h - 1)): the rectangle on which
    1-px outlines land on pixel centres. */
juce::Rectangle<float> insetHalfPixel (juce::Rectangle<float> r);

/** Rounded raised surface (buttons, pills); `down` swaps its gradient. */
void drawRaisedPanel (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, bool highlighted, bool down);

/** Recessed rounded track (slider wells, meter troughs, switch tracks). */
void drawTrack (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, juce::Colour fill);

/** Light round thumb with a soft shadow. */
void drawThumb (juce::Graphics&, juce::Point<float> centre, float radius, bool highlighted);

/** Pill switch: gold with a dark dot at the right when on, a dark track with
    a light thumb at the left when off. */
void drawSwitch (juce::Graphics&, juce::Rectangle<float> area, bool on, bool highlighted);

/** The body of a rotary knob (no pointer: callers show the value). */
void drawKnobFace (juce::Graphics&, juce::Point<float> centre, float radius, bool highlighted);

/** A path as a raised 3-D shape (title lettering, logos, icons). */
void drawExtrudedPath (juce::Graphics&, const juce::Path& shape, juce::Colour face, float depth, float outlineThickness);

/** A plug-in's name at the top left of its editor in the title face, raised,
    its first letter larger. Does nothing without a typeface. */
void drawPluginTitle (juce::Graphics&, const juce::Typeface::Ptr& typeface, const juce::String& name, juce::Colour face);

/** A lit surface in an accent colour (lit buttons and switches). */
void drawAccentPanel (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, bool highlighted, bool down,
                      juce::Colour accent);

/** A raised panel, or the warm selected tile when `selected` (list rows, choice tiles). */
void drawSelectablePanel (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, bool selected, bool highlighted);

/** Pill switch whose on state is an accent panel. */
void drawAccentSwitch (juce::Graphics&, juce::Rectangle<float> area, bool on, bool highlighted);

/** A dark card, warmer when active. */
void drawCard (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, bool active);

/** Parallel 1-px lines rising at 45 degrees to the right over the rectangle,
    `spacing` apart; they run past its sides, so callers clip first. */
void drawHatching (juce::Graphics&, juce::Rectangle<float> area, float spacing, juce::Colour colour);
} // namespace tolva
