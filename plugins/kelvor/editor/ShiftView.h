#pragma once

// Kelvor's display: the input and shifted spectra and the detected pitch,
// computed from the processor's two display histories 30 times a second, drawn
// as a spectrum over a keyboard (Music) or over a semitone ruler (Sound design).
// Clicking a key or the ruler picks a shift. Everything runs on the message
// thread; the histories are read without a lock.

#include "plugins/kelvor/KelvorProcessor.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kelvor
{
class ShiftView : public juce::Component
{
public:
    static constexpr int fftOrder = 13, fftSize = 1 << fftOrder, bins = fftSize / 2 + 1;
    static constexpr float keyPitch = 732.0f / 28.0f;

    explicit ShiftView (KelvorProcessor&);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Message thread: refreshes one smoothed spectrum from ring 0 (input) or 1 (output). */
    void pullSpectrum (int ring, std::vector<float>& spectrum);
    void pullSpectra() { pullSpectrum (0, inputSpectrum); pullSpectrum (1, shiftedSpectrum); }
    /** Message thread: refreshes the detected pitch from ring 0. */
    void detectPitch();

    /** Message thread: the picked shift in semitones (the owner sets the parameters). */
    std::function<void (float)> onPitchPicked;

    double getDetectedPitch() const noexcept { return detectedPitch; }

    juce::String caption() const;
    juce::String describeProcessing() const;

    static bool isBlackKey (int note) noexcept;
    static float keyLeft (int note) noexcept;
    static float keyCentre (int note) noexcept;
    static juce::String noteName (int note);
    static juce::String frequencyText (double hz);

private:
    void pickPitch (const juce::MouseEvent&);
    void paintMusic (juce::Graphics&);
    void paintSoundDesign (juce::Graphics&);
    juce::Path musicSpectrumPath (const std::vector<float>& spectrum, bool band) const;
    juce::Path soundSpectrumPath (const std::vector<float>& spectrum) const;
    void drawCaption (juce::Graphics&, const juce::String& text) const;
    void drawLegend (juce::Graphics&, float x, const juce::String& first, const juce::String& second, bool withFormants) const;

    float interpolatedReading (const std::vector<float>& spectrum, double hz) const noexcept;
    float bandReading (const std::vector<float>& spectrum, double hz) const noexcept;
    double rate() const noexcept;
    double shift() const noexcept { return processor.getShiftSemitones(); }
    double ratio() const noexcept { return std::pow (2.0, shift() / 12.0); }
    float raw (const char* id) const noexcept;
    bool soundDesign() const noexcept { return raw ("mode") > 0.5f; }
    juce::Colour shiftedColour() const noexcept;
    int detectedNote() const noexcept;
    int referenceNote() const noexcept;
    int targetNote() const noexcept;
    juce::String referenceArrowText() const;

    KelvorProcessor& processor;
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window, history, work, inputSpectrum, shiftedSpectrum;
    double detectedPitch = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShiftView)
};
} // namespace kelvor
