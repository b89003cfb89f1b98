#pragma once

// The LFE send's fourth-order low-pass: two of the shared second-order
// sections (dsp/Biquad.h) in series, in transposed direct form II with the
// float coefficients of juce::IIRCoefficients' design, which the send was
// first heard with.
//
// Why not sample by sample: each section's state waits on its own last output
// through a product and two sums, so a sample cost a chain of some sixteen
// cycles that no reordering of the float arithmetic could shorten, and on a
// mono send nothing else runs beside it. Here the two sections' four states
// step eight samples at a time: the block's eight outputs and the state after
// it are linear in the state before it and the eight inputs, by matrices worked
// out (when the cut-off moves) from the sections' own recurrence. The chain is
// then one product and three sums per eight samples, and the rest is
// independent products the processor runs side by side.
//
// The sums run in double, so rounding no longer builds up in the states: the
// output is the sections' exact response to within the float it is written
// as, where the sample-by-sample float sections carried a rounding noise of
// their own (about -87 dB under the signal at 120 Hz, -71 dB at 40 Hz, on pink
// noise). That noise is what this output differs from theirs by. A tail of a
// block too short for the eight steps the same recurrence in double, sample by
// sample, on the same states, so how the host cuts its blocks changes nothing
// above the double's rounding.
//
// No framework, no allocation: safe on the audio thread once designed.

#include "dsp/Biquad.h"

#include <array>

namespace gyrane
{
class LfeLowPass
{
public:
    /** b0, b1, b2, a1, a2 of a section whose a0 is 1 (juce::IIRCoefficients'
        first five). */
    using Section = std::array<float, 5>;

    static constexpr int stepLength = 8;

    /** A Butterworth section at the cut-off: the shared low-pass in its
        tangent form, rounded to float. Any thread. */
    static Section lowPass (double sampleRate, double cutoff) noexcept;

    /** Passes its input through until designed. */
    LfeLowPass() noexcept;

    /** Both sections' coefficients; the states stay as they are, so a moved
        cut-off does not click. Any thread that owns the filter; no allocation. */
    void design (const Section& first, const Section& second) noexcept;

    /** Silence in both sections. */
    void reset() noexcept;

    /** Filters n samples from `in` into `out` (which may be `in`). Outputs
        within 1e-8 of zero are written as zero, as JUCE's filter writes them. */
    void process (const float* in, float* out, int n) noexcept;

    /** The sections' states v1, v2 of the first then the second (for tests). */
    std::array<double, 4> getState() const noexcept
    {
        return { sections[0].z1, sections[0].z2, sections[1].z1, sections[1].z2 };
    }

    /** Lanes of four doubles: one vector register with AVX, two without. */
    struct Matrices
    {
        // outputs[half][lane] of the block, from each state (fromState) and
        // each input (fromInput); the state after the block (lanes: the four
        // states) from each state and each input.
        alignas (32) double outputFromState[4][2][4];
        alignas (32) double outputFromInput[stepLength][2][4];
        alignas (32) double stateFromState[4][4];
        alignas (32) double stateFromInput[stepLength][4];
    };

private:
    // The two sections in double, sample by sample: the recurrence the
    // matrices are made from and the tail of a block runs, and its states.
    std::array<tolva::dsp::Biquad, 2> sections {};
    Matrices matrices {};
};
} // namespace gyrane
