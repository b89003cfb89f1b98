#pragma once

// The second-order filter every Patrel module uses: the shared section in
// float (coefficients designed in double, kept as floats), with the cookbook
// designs at the frequencies Patrel holds them to.

#include "dsp/Biquad.h"

namespace patrel
{
struct ModuleFilter : tolva::dsp::FloatBiquad
{
    /** Audio thread. */
    float process (float x) noexcept { return processSample (x); }

    // The designs keep the state, so a redesign while running does not click.
    // Unless a design says otherwise the frequency is first held between 10 Hz
    // and 0.49 of the sample rate. Any thread (the owner's).
    void setPassThrough() noexcept { setCoefficients ({}); }
    void setLowPass (double sampleRate, double frequency, double q) noexcept;
    void setHighPass (double sampleRate, double frequency, double q) noexcept;
    void setBandPass (double sampleRate, double frequency, double q) noexcept;
    void setPeak (double sampleRate, double frequency, double gainDb, double q) noexcept;
    /** The cookbook's shelf at slope 1. */
    void setHighShelf (double sampleRate, double frequency, double gainDb) noexcept;

    /** The response's magnitude at a frequency, for checks and displays. */
    double magnitudeAt (double sampleRate, double frequency) const noexcept;
};

/** The frequency held between 10 Hz and 0.49 of the sample rate. */
double heldFrequency (double sampleRate, double frequency) noexcept;
} // namespace patrel
