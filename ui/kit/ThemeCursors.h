#pragma once

// The themed mouse cursors: the gold arrow and the replacements of JUCE's
// standard cursors that the look-and-feel hands out, and the four tool cursors
// of the editing views (pencil, brush, knife, stretch).
//
// Every cursor is drawn on a 32 x 32 logical grid at scale 4 (a 128 x 128 ARGB
// image) and handed to JUCE as a scaled image with its hot spot in logical
// units. Message thread; the views make each tool cursor once and keep it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Theme
{
// A cursor's picture and where it points, before it becomes a MouseCursor.
struct CursorArt
{
    juce::Image image;        // 128 x 128, or invalid when there is nothing to draw
    juce::Point<int> hotSpot; // in logical units (image pixels / 4)
};

// The picture scale of every themed cursor.
inline constexpr float cursorScale = 4.0f;

// The gold arrow that replaces the normal cursor; hot spot (4, 2).
CursorArt arrowCursorArt();

// The replacement of a standard cursor type from IBeamCursor (4) to
// BottomRightCornerResizeCursor (19); an invalid image for any other type.
CursorArt standardCursorArt (juce::MouseCursor::StandardCursorType type);

enum class ToolCursor { draw, paint, slice, stretch };
CursorArt toolCursorArt (ToolCursor tool);

// A MouseCursor made from art: the unthemed fallback when the image is invalid.
juce::MouseCursor makeCursor (const CursorArt& art, const juce::MouseCursor& fallback);

// The tool cursors of the editing views.
juce::MouseCursor drawCursor();    // pencil, hot spot (3, 3)
juce::MouseCursor paintCursor();   // paint brush, hot spot (3, 3)
juce::MouseCursor sliceCursor();   // knife, hot spot (3, 3)
juce::MouseCursor stretchCursor(); // double arrow under a wave, hot spot (16, 16)
} // namespace Theme
