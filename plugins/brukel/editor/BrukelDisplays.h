#pragma once

// The compressor page's displays: the transfer curve with its two draggable
// points, the threshold meter with its handle, and the scrolling history of the
// input level and the gain reduction.

#include <juce_audio_processors/juce_audio_processors.h>

class BrukelProcessor;

/** The static curve of the current settings, a live dot at the key level, and
    two points to drag: the threshold (on the 1:1 line) and the ratio (at 0 dB in). */
class CurveEditor : public juce::Component
{
public:
    explicit CurveEditor (BrukelProcessor&);

    juce::Rectangle<float> plotArea() const;
    juce::Point<float> thresholdPoint() const;
    juce::Point<float> ratioPoint() const;
    int pointAt (juce::Point<float>) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    float curve (float inputDb) const;
    void drawHandle (juce::Graphics&, juce::Point<float>, bool highlighted);

    BrukelProcessor& processor;
    juce::RangedAudioParameter& threshold;
    juce::RangedAudioParameter& ratio;
    juce::ParameterAttachment thresholdAttachment, ratioAttachment;
    int dragging = 0, hovering = 0;
};

/** Left and right input bars from 0 to -60 dB with the threshold as a handle. */
class ThresholdMeter : public juce::Component
{
public:
    explicit ThresholdMeter (juce::AudioProcessorValueTreeState&);

    float levelToY (float db) const;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    float leftDb = -100.0f, rightDb = -100.0f;

private:
    juce::RangedAudioParameter& threshold;
    juce::ParameterAttachment attachment;
    bool dragging = false, hovering = false;
};

/** Six seconds of input level (a shape around the centre) and gain reduction (a line). */
class WaveHistory : public juce::Component
{
public:
    explicit WaveHistory (BrukelProcessor&);
    void paint (juce::Graphics&) override;

private:
    BrukelProcessor& processor;
};
