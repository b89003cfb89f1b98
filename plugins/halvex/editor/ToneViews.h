#pragma once

// The two small graphs of Halvex's pages: EqView, the reverb's tone as one
// curve with five draggable points, and DecayView, how long the reverb lasts
// at each frequency beside what the room would do on its own. Both read the
// parameters at every paint and write them only through user gestures, each
// write a host-visible change. Message thread.

#include "plugins/halvex/HalvexProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace halvex
{
/** Strokes a path twice: a faint wide halo, then the line itself. */
void glowStroke (juce::Graphics&, const juce::Path&, float thickness, juce::Colour);

/** The frequency text of the EQ read-out: "820 Hz", "1.50 kHz", "12.0 kHz". */
juce::String eqFrequencyText (float hz);

class EqView : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit EqView (HalvexProcessor&);

    /** The curve in dB at a frequency, from the live parameters. */
    double response (double hz) const;
    float frequencyToX (double hz) const;
    float gainToY (double db) const;
    /** The point under a position (a higher index wins), or -1. */
    int pointAt (juce::Point<float>) const;
    /** The read-out for a point: name, frequency, gain and (middle) Q. */
    juce::String readOut (int point) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    int getHovered() const noexcept { return hovered; }
    int getDragged() const noexcept { return dragged; }

private:
    juce::Point<float> pointPosition (int point) const;
    float plain (const char* id) const;
    juce::RangedAudioParameter* parameter (const char* id) const;

    static constexpr const char* frequencyIds[5] { "lowcut", "eqLowF", "eqMidF", "eqHighF", "highcut" };
    static constexpr const char* gainIds[5] { nullptr, "eqLowG", "eqMidG", "eqHighG", nullptr };
    static constexpr const char* names[5] { "Low cut", "Low shelf", "Middle", "High shelf", "High cut" };
    static constexpr char letters[5] { 'C', 'L', 'M', 'H', 'C' };

    HalvexProcessor& processor;
    int hovered = -1, dragged = -1;
};

class DecayView : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit DecayView (HalvexProcessor&);

    /** 81 points from 40 Hz to 16 kHz of the times weighted across two crossovers. */
    static juce::Path curve (double low, double mid, double high, double xl, double xh, juce::Rectangle<float> plot, double tMax);

    struct Times { double low, mid, high, roomLow, roomMid, roomHigh, tMax; };
    /** The set and the room's own times and the axis top, from the live parameters. */
    Times times() const;
    /** The axis top's label: "4.2 s" under 3 s, else whole seconds ("80 s"). */
    static juce::String topText (double tMax);

    void paint (juce::Graphics&) override;

private:
    HalvexProcessor& processor;
};
} // namespace halvex
