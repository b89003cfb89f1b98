#pragma once

// The synth's voices run at twice the output rate, so that what their
// oscillators fold back from above their own Nyquist frequency mostly lands
// above the output's; this low-pass takes everything above the output's
// Nyquist frequency away before every other sample is dropped. It is an
// elliptic low-pass (JUCE's design: flat within 0.05 dB to 20 kHz at 48 kHz,
// -100 dB from 24 kHz), not a half-band one: a half-band filter is only 6 dB
// down at the output's Nyquist frequency, and a harmonic just above it would
// come back just below as an alias. It runs once a synth on the summed voices.
//
// Audio thread, except the constructor (which designs it for a doubled rate of
// 96 kHz; the band edges scale with the rate).

#include "dsp/Biquad.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace builtin::synth
{

class SynthDecimator
{
public:
    static constexpr int maxSections = 12;

    SynthDecimator()
    {
        const auto design = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod (
            22000.0f, 96000.0, 4000.0f / 96000.0f, -0.05f, -100.0f);
        // The shared float sections rather than JUCE's own filter, which
        // reallocates its state on a reset. JUCE's float coefficients go
        // through double unchanged, so the sections keep them to the bit.
        for (int i = 0; i < design.size() && sections < maxSections; ++i)
        {
            const auto& c = design[i]->coefficients;
            const auto section = c.size() >= 5 ? tolva::dsp::BiquadCoefficients { c[0], c[1], c[2], c[3], c[4] }
                                               : tolva::dsp::BiquadCoefficients { c[0], c[1], 0.0, c[2], 0.0 }; // first order
            for (auto& channel : filters)
                channel[(size_t) sections].setCoefficients (section);
            ++sections;
        }
    }

    void reset() noexcept
    {
        for (auto& channel : filters)
            for (auto& section : channel)
                section.reset();
    }

    /** `in` holds 2 n samples of one channel, `out` receives n. */
    void process (int channel, const float* in, float* out, int n) noexcept
    {
        auto& z = filters[(size_t) channel];
        // Silence in and a tail gone to rounding noise: nothing to filter (an
        // idle synth pays for a scan of its block, not for twelve sections).
        if (isQuiet (z) && std::all_of (in, in + 2 * n, [] (float x) { return x == 0.0f; }))
        {
            for (auto& section : z)
                section.reset();
            std::fill (out, out + n, 0.0f);
            return;
        }
        for (int i = 0; i < 2 * n; ++i)
        {
            float x = in[i];
            for (int k = 0; k < sections; ++k)
                x = z[(size_t) k].processSample (x);
            if ((i & 1) != 0)
                out[i >> 1] = x;
        }
    }

private:
    using Sections = std::array<tolva::dsp::FloatBiquad, maxSections>;

    bool isQuiet (const Sections& z) const noexcept
    {
        for (int k = 0; k < sections; ++k)
            if (std::abs (z[(size_t) k].z1) > 1.0e-9f || std::abs (z[(size_t) k].z2) > 1.0e-9f)
                return false;
        return true;
    }

    std::array<Sections, 2> filters {};
    int sections = 0;
};

} // namespace builtin::synth
