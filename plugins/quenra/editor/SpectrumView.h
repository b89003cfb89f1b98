#pragma once

// Quenra's Before/After spectrum: the latest 2048 samples of the processor's
// input and output rings, each analysed 30 times a second while showing
// (levels rise fast and fall slowly), drawn on a logarithmic frequency axis
// with the removed region hatched between the two curves. It takes no clicks,
// so that they reach the editor beneath. Message thread.

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class QuenraProcessor;

class SpectrumView : public juce::Component, private juce::Timer
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int size = 1 << fftOrder;
    static constexpr int bins = size / 2 + 1;
    using Levels = std::array<float, bins>;

    explicit SpectrumView (QuenraProcessor&);

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    /** Ring 0 (before) or 1 (after) into the levels `a` (dB). */
    void analyse (int ring, Levels& a);
    void buildCurve (juce::Path&, const Levels& a, juce::Rectangle<float> plot, bool reverse) const;
    static float levelAt (const Levels& a, float x, juce::Rectangle<float> plot, float binHz);
    float binHz() const noexcept;

    const Levels& getBefore() const noexcept { return beforeDb; }
    const Levels& getAfter() const noexcept { return afterDb; }

    bool large = false;

private:
    QuenraProcessor& processor;
    juce::dsp::FFT fft { fftOrder };
    std::array<float, size> window {}, time {};
    std::array<float, 2 * size> transform {};
    Levels beforeDb, afterDb;
};
