#pragma once

// The voices' filter: the shared trapezoidal state-variable filter in float
// (low-pass, band-pass or high-pass), one stage for 12 dB an octave or two for
// 24, its damping from the resonance knob. The voices run it per sample; the editor draws its
// response from magnitude(), which is the digital filter's own (a trapezoidal
// state-variable filter is the analogue prototype at the pre-warped frequency),
// so the picture follows whatever the voices do. Plain C++, any thread.

#include "dsp/StateVariableFilter.h"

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

    using Stage = tolva::dsp::StateVariableFilter<float>;
    using Coefficients = Stage::Coefficients;

    /** The pre-warped gain of a cutoff at fs. */
    static float warp (double cutoff, double fs) noexcept { return Coefficients::warp (cutoff, fs); }

    static Coefficients coefficients (float g, float k) noexcept { return Coefficients::make (g, k); }

    /** One stage, one sample, of the type the voices ask for. */
    template <int type>
    static float process (float x, Stage& stage, const Coefficients& c) noexcept
    {
        const auto y = stage.processSample (x, c);
        if constexpr (type == lowPass)
            return y.lowPass;
        else if constexpr (type == bandPass)
            return y.bandPass;
        else
            return y.highPass;
    }

    /** The gain (linear) at `frequency` of the filter of this type, slope and
        resonance with its cutoff at `cutoff`, run at fs, as the voices run it. */
    static double magnitude (int type, bool twoStages, float resonance, double cutoff, double frequency, double fs) noexcept
    {
        const double g = warp (limitCutoff (cutoff, fs), fs);
        const double f = std::min (frequency, 0.4999 * fs);

        auto stage = [type, g, f, fs] (double k)
        {
            const auto r = Stage::responseAt (g, k, fs, f);
            return std::abs (type == lowPass ? r.lowPass : type == bandPass ? r.bandPass : r.highPass);
        };

        return stage (firstDamping (resonance)) * (twoStages ? stage (secondDamping (resonance)) : 1.0);
    }
};

} // namespace builtin::synth
