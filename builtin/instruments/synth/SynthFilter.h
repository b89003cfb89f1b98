#pragma once

// The voices' filter: a trapezoidal state-variable filter (low-pass, band-pass
// or high-pass), one stage for 12 dB an octave or two for 24, its damping from
// the resonance knob. The voices run it per sample; the editor draws its
// response from magnitude(), which is the digital filter's own (a trapezoidal
// state-variable filter is the analogue prototype at the pre-warped frequency),
// so the picture follows whatever the voices do. Plain C++, any thread.

#include <algorithm>
#include <cmath>

namespace builtin::synth
{

struct SynthFilter
{
    enum Type { lowPass = 0, bandPass = 1, highPass = 2 };

    /** Damping of the first stage: from a gentle 1.414 down to a sharp 0.05. */
    static float firstDamping (float resonance) noexcept     { return std::max (1.414f - 1.36f * resonance, 0.05f); }
    /** Damping of the second (24 dB) stage: it resonates less than the first. */
    static float secondDamping (float resonance) noexcept    { return std::max (1.414f - 0.6f * resonance, 0.4f); }

    /** The cutoff the voices use for a wanted one: 20 Hz to 0.45 of the rate. */
    static double limitCutoff (double cutoff, double fs) noexcept
    {
        return cutoff < 20.0 ? 20.0 : std::min (cutoff, 0.45 * fs);
    }

    /** The pre-warped gain of a cutoff at fs. */
    static float warp (double cutoff, double fs) noexcept
    {
        return (float) std::tan (3.14159265358979323846 * cutoff / fs);
    }

    struct Coefficients { float a1, a2, a3; };

    static Coefficients coefficients (float g, float k) noexcept
    {
        const float a1 = 1.0f / (1.0f + g * (g + k));
        const float a2 = g * a1;
        return { a1, a2, g * a2 };
    }

    /** One stage, one sample; state holds (ic1, ic2). */
    static float process (float x, float* state, const Coefficients& c, float k, int type) noexcept
    {
        float& ic1 = state[0];
        float& ic2 = state[1];
        const float bp = c.a1 * ic1 + c.a2 * (x - ic2);
        const float lp = ic2 + c.a2 * ic1 + c.a3 * (x - ic2);
        ic1 = 2.0f * bp - ic1;
        ic2 = 2.0f * lp - ic2;

        if (type == lowPass) return lp;
        if (type == bandPass) return bp;
        return x - k * bp - lp;
    }

    /** The gain (linear) at `frequency` of the filter of this type, slope and
        resonance with its cutoff at `cutoff`, run at fs, as the voices run it. */
    static double magnitude (int type, bool twoStages, float resonance, double cutoff, double frequency, double fs) noexcept
    {
        const double g = warp (limitCutoff (cutoff, fs), fs);
        const double w = std::tan (3.14159265358979323846 * std::min (frequency, 0.4999 * fs) / fs) / g;

        auto stage = [type, w] (double k)
        {
            const double d = std::sqrt ((1.0 - w * w) * (1.0 - w * w) + k * k * w * w);
            return (type == lowPass ? 1.0 : type == bandPass ? w : w * w) / d;
        };

        return stage (firstDamping (resonance)) * (twoStages ? stage (secondDamping (resonance)) : 1.0);
    }
};

} // namespace builtin::synth
