#pragma once

#include <cmath>
#include <complex>

namespace tolva::dsp
{
/** The coefficients of a trapezoidal (zero-delay-feedback) state-variable
    filter: `g` the pre-warped gain of the cut-off, tan (pi fc / fs), `k` the
    damping (1 / Q), and a1..a3 what one step of the filter multiplies by.
    A filter of this kind is its analogue prototype at the pre-warped
    frequency, so it stays stable and in tune up to near half the rate and
    while its cut-off moves every sample. The synth's voices run it in float,
    Tonvar's bands design theirs with it in double. Any thread. */
template <typename Sample>
struct SvfCoefficients
{
    Sample g = 0, k = 2, a1 = 1, a2 = 0, a3 = 0;

    /** tan (pi cutoff / rate), the gain a cut-off is given to the filter as. */
    static Sample warp (double cutoff, double sampleRate) noexcept
    {
        return (Sample) std::tan (3.14159265358979323846 * cutoff / sampleRate);
    }

    static SvfCoefficients make (Sample g, Sample k) noexcept
    {
        const Sample a1 = Sample (1) / (Sample (1) + g * (g + k));
        const Sample a2 = g * a1;
        return { g, k, a1, a2, g * a2 };
    }
};

/** One trapezoidal state-variable filter on one channel, its two integrator
    states in `Sample`. One step gives the low-pass, band-pass and high-pass
    outputs at once (an owner that reads one of them lets the compiler drop
    the others). The band-pass peaks at 1 / k at the cut-off. Owned by the
    thread that runs it; it allocates nothing. */
template <typename Sample>
struct StateVariableFilter
{
    using Coefficients = SvfCoefficients<Sample>;

    struct Outputs { Sample lowPass, bandPass, highPass; };

    Sample ic1eq = 0, ic2eq = 0;

    void reset() noexcept { ic1eq = ic2eq = 0; }

    bool operator== (const StateVariableFilter&) const = default;

    Outputs processSample (Sample x, const Coefficients& c) noexcept
    {
        const Sample bp = c.a1 * ic1eq + c.a2 * (x - ic2eq);
        const Sample lp = ic2eq + c.a2 * ic1eq + c.a3 * (x - ic2eq);
        ic1eq = Sample (2) * bp - ic1eq;
        ic2eq = Sample (2) * lp - ic2eq;
        return { lp, bp, x - c.k * bp - lp };
    }

    /** The three outputs' responses at `frequency` for a filter whose
        pre-warped gain is g and damping k, run at `sampleRate`: the analogue
        prototype at the pre-warped frequency, which the trapezoidal filter is
        exactly. For drawings and checks. Any thread. */
    struct Responses { std::complex<double> lowPass, bandPass, highPass; };

    static Responses responseAt (double g, double k, double sampleRate, double frequency) noexcept
    {
        const double w = std::tan (3.14159265358979323846 * frequency / sampleRate) / g;
        const std::complex<double> s (0.0, w), d = s * s + k * s + 1.0;
        return { 1.0 / d, s / d, s * s / d };
    }
};
} // namespace tolva::dsp
