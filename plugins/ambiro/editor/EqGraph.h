#pragma once

// The reverb EQ's curve from 20 Hz to 20 kHz, each band a numbered point that
// is dragged (frequency and gain), reset by a double click and widened by the
// wheel (the two mids). Every change goes straight into the band parameters
// with host gestures; the graph keeps only which band is selected and which is
// dragged. Message thread.

#include "plugins/ambiro/dsp/AmbiroEq.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace ambiro
{
class EqGraph : public juce::Component
{
public:
    explicit EqGraph (juce::AudioProcessorValueTreeState& params);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // The mappings on the graph's own bounds.
    float frequencyToX (double hz) const;
    double xToFrequency (float x) const;
    float gainToY (double db) const;
    /** The band's settings as its parameters hold them now. */
    EqBand band (int index) const;
    juce::Point<float> bandPoint (int index) const;
    /** The band whose point is nearest, when nearer than 14 px (the lower on a tie), else -1. */
    int hitTest (juce::Point<float> p) const;
    /** The band's response in dB at f, designed at 48 kHz. */
    static double responseDb (const EqBand&, double hz);

    static const char* bandName (int index);
    static const char* frequencyId (int index);
    static const char* gainId (int index);
    static const char* widthId (int index); // null for the shelves

    std::function<void()> onChange;
    int selectedBand = 1;
    juce::AudioProcessorValueTreeState& params;
    int dragBand = -1;

private:
    float half() const { return std::max ((float) getHeight() - 12.0f, 0.0f) / 2.0f; }
    void changed();
};
} // namespace ambiro
