#pragma once

// The timeline's grid and ruler painters: the vertical lines of bars, beats and
// finer steps across the lanes, and the labels and ticks of the beat ruler
// above them. The tracks panel calls both once per repaint, after filling the
// lanes; it chooses the steps and the highlight period for its zoom.
// Everything works in beats (quarter notes). Message thread (inside paint).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace TimelineGrid
{
// The visible stretch of the timeline and how it maps to x.
struct BeatView
{
    double firstBeat = 0.0;     // S: the first visible beat, never below 0
    double lastBeat = 0.0;      // E: the last visible beat
    double pixelsPerBeat = 1.0;
    float originX = 0.0f;       // x of firstBeat: the header's width plus the panel's left edge

    // (beat - first visible beat) x pixels per beat + the origin.
    float beatToX (double beat) const { return (float) ((beat - firstBeat) * pixelsPerBeat) + originX; }
};

// The colours of the grid's lines.
inline const juce::Colour highlightedBarLine { 0xff26262c };
inline const juce::Colour barLine            { 0xff17171b };
inline const juce::Colour beatLine           { 0xff121215 };
inline const juce::Colour subdivisionLine    { 0xff0f0f12 };

// Grid lines across the whole height of `lanes`, `step` beats apart. Every bar
// whose index is a multiple of `highlightBars` gets the lighter line. A step
// that is not a positive finite number draws nothing.
void paintBarGrid (juce::Graphics& g, juce::Rectangle<int> lanes, const BeatView& view, double beatsPerBar,
                   double step, double highlightBars);

// Paints the mark of a bar when the ruler's step is a bar or more: (graphics,
// beat, bar index counted from 0).
using BarLabelPainter = std::function<void (juce::Graphics&, double beat, double barIndex)>;

// The ruler's marks in `band`, `step` beats apart: from a bar up, each mark is
// handed to `barLabel`; below a bar, labels "bar.beat[.fraction]" and ticks are
// drawn here in the font the caller has set.
void paintRulerMarks (juce::Graphics& g, juce::Rectangle<int> band, const BeatView& view, double beatsPerBar,
                      double step, const BarLabelPainter& barLabel);

// The label of the position `offset` beats into bar `barIndex` (from 0) on a
// ruler of `step` beats: "2", "2.3", "1.2.25".
juce::String rulerLabel (int barIndex, double offset, double step);
} // namespace TimelineGrid
