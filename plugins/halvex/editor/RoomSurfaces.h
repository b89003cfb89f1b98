#pragma once

// The room picture's body: the open sky with its stars, the floor, walls and
// ceiling with the patterns of their materials, the plate's sheet, the edges
// and each type's details (a chamber's vault ribs, a hall's columns and arched
// windows, a room's door). Message thread.

#include "plugins/halvex/editor/RoomView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace halvex
{
/** A surface's own coordinates (u, v, each 0 .. 1) to the screen. */
using SurfaceMapping = std::function<juce::Point<float> (float u, float v)>;

/** The pattern of a material on a surface of a x b metres (a along u, b along v). */
void drawMaterial (juce::Graphics&, const juce::String& material, const SurfaceMapping&, float a, float b,
                   juce::Colour highlight);

/** Everything of the room picture behind the glow, the rings and the figures:
    sky, surfaces, textures, edges and type details, for the effective room
    width W, length L and height H. */
void drawRoomBody (juce::Graphics&, const RoomView::Projection&, const ReverbSettings&, float W, float L, float H,
                   juce::Rectangle<float> view, juce::Colour highlight);
} // namespace halvex
