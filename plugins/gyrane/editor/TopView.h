#pragma once

// The speaker field seen from above: the format's speakers lit by how much of
// the source each receives, the source (and a stereo source's two points), the
// divergence disc and the screen. Dragging moves the source, a click on a
// speaker jumps to it, a double-click returns to the screen's centre. Message
// thread.

#include "plugins/gyrane/dsp/GyranePanLaw.h"

#include <juce_audio_processors/juce_audio_processors.h>

class GyraneProcessor;

class TopView : public juce::Component
{
public:
    explicit TopView (GyraneProcessor&);

    /** A panner position (x, y each -1 .. 1) on the view: x grows to the right,
        y towards the top (the front). */
    juce::Point<float> toScreen (gyrane::Position) const noexcept;

    /** The speaker a snap or a click finds within `radius` pixels of a point
        (LFE never), or -1. */
    int speakerNear (juce::Point<float> p, float radius) const noexcept;

    bool isDragging() const noexcept { return dragging; }

    /** "L/R 40 L   ·   F/B 100 Front" as the view shows it. */
    juce::String readoutText() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    struct Field
    {
        float left, top, d, e;
    };
    Field field() const noexcept;
    int format() const noexcept;
    void dragTo (juce::Point<float> p, bool snap);

    GyraneProcessor& processor;
    juce::RangedAudioParameter& xParameter;
    juce::RangedAudioParameter& yParameter;
    juce::ParameterAttachment xAttachment, yAttachment;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopView)
};
