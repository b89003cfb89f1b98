#pragma once

// The equaliser's interactive frequency-response display: the analyser
// spectrum, the bands' summed response, the selected band's own curve, a
// handle per band and an information box for the selected band.

#include "plugins/tonvar/TonvarProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class EqGraph : public juce::Component
{
public:
    explicit EqGraph (TonvarProcessor&);
    ~EqGraph() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** Called when a mouse-down or the wheel selects another band. */
    std::function<void (int)> onBandSelected;

    int getSelectedBand() const noexcept { return selectedBand; }
    void setSelectedBand (int band) { selectedBand = juce::jlimit (0, tonvar::numBands - 1, band); }

    /** The display range R in dB (the state's "range", clamped to 1..60). */
    float getRange() const;
    /** The band whose handle is within 13 px of a point, or -1. */
    int bandAt (juce::Point<float>) const;
    juce::Point<float> handlePosition (const tonvar::BandSettings&, float range) const;
    juce::RangedAudioParameter* getBandParameter (int band, const char* suffix) const;
    /** One analyser step: the chosen ring's last 4096 samples into the spectrum. */
    void updateAnalyser();
    float spectrumAt (float x, float binWidth) const;
    static juce::String describeBand (const tonvar::BandSettings&);

    static constexpr float zeroDbY = 122.0f, pixelsPerRange = 112.0f, displayHeight = 244.0f;

private:
    float xForFrequency (double f) const;
    double frequencyForX (float x) const;
    float yForDb (double db, float range) const;

    int selectedBand = 2;
    TonvarProcessor& processor;
    juce::dsp::FFT fft { 12 };
    std::vector<float> window, timeBuffer, fftBuffer, spectrum;
    int draggedBand = -1;
    double dragStartFrequency = 1000.0, dragStartGain = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqGraph)
};
