#pragma once

// Driving the workstation's own components as a user would: synthetic JUCE
// mouse events of the desktop's main mouse source, handed straight to a
// component's mouse callbacks (the operating system sees nothing), so the
// component's real handlers run; the message loop run for a while; and a
// component photographed into a PNG. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class TracksPanel;
class PianoRoll;

namespace FeatureTests
{
/** JUCE's modifier flags as the tests give them. */
enum Modifier : int { shift = 1, ctrl = 2, alt = 4, leftButton = 16, rightButton = 32, middleButton = 64 };

/** A synthetic event on the target: its position, modifiers and force, down
    position, click count and dragged flag; event and down time are now. */
juce::MouseEvent makeMouseEvent (juce::Component& target, juce::Point<float> position, int modifiers, float force,
                                 juce::Point<float> downPosition, int clickCount, bool dragged);

/** A point packed as x in the low 32 bits and y in the high 32 bits. */
juce::Point<float> unpackPoint (juce::int64 packed);

/** Runs the message loop for that long: timers, posted updates and repaints happen. */
void pump (int milliseconds);

/** Mouse down then up at the point, modifiers + left button, force 1. */
void clickAt (juce::Component&, juce::Point<float>, int modifiers);
/** Down then up at the rectangle's centre (integer halving), modifiers + left button, force 0. */
void clickRectCentre (juce::Component&, juce::Rectangle<int>, int modifiers);
/** Down then up at (x, y), left button and Ctrl when asked. */
void clickWithCtrl (juce::Component&, float x, float y, bool withCtrl);
/** Kind 0 down, 1 drag, any other up; dragged for kinds other than 0;
    modifiers as given, force 0, click count as given. */
void mouseAction (juce::Component&, juce::Point<float>, int modifiers, int kind, juce::Point<float> downPosition,
                  int clickCount = 1);
/** Up when `release`, else down; force 1. */
void downOrUp (juce::Component&, juce::Point<float>, int modifiers, bool release);
/** Down at the start, four drags at quarter steps of the distance, up at the end. */
void dragInQuarters (juce::Component&, juce::Point<float> start, float distance, int modifiers);
/** Grabs the project's first audio item at a fraction of its width and drags it by the distance x scale. */
void dragFirstItem (TracksPanel&, float scale, float fraction, float distance);
/** Drags audio item `index` (its start, or its end when `edge`) to the time. */
void dragItemToTime (TracksPanel&, int index, double seconds, bool edge);
/** Clicks the piano roll at the beat on its first note's row; the added note's
    start in beats, or -1 when no note was added. `firstNoteBounds` gets the rectangle used. */
double clickPianoRollAt (PianoRoll&, double pixelsPerBeat, juce::Rectangle<float>& firstNoteBounds, double beat, int modifiers);
/** Note N's rectangle on screen; empty for an index outside the list. */
juce::Rectangle<float> noteBounds (const PianoRoll&, int index);
/** (x + 0.6 w, y + 4) of automation clip N's rectangle. */
juce::Point<float> automationClipPoint (const TracksPanel&, int clipIndex);
/** One wheel event at the point with that vertical delta. */
void wheelAt (juce::Component&, juce::Point<float>, float deltaY, int modifiers);
/** Paints the whole component into an image, writes it as "zoom_<name>.png" in
    the run's picture folder (pictureFile), and puts the painting's milliseconds
    in `milliseconds`. */
juce::Image snapshotToPng (juce::Component&, const juce::String& name, double& milliseconds);
} // namespace FeatureTests
