#pragma once

// The reverb EQ's bands: a low shelf, two peaks and a high shelf, each a
// biquad in double precision (transposed direct form II). Any thread.

#include "dsp/Biquad.h"

namespace ambiro
{
struct EqBand
{
    int type = 1; // 0 low shelf, 1 peak, 2 high shelf
    double frequency = 1000.0, gainDb = 0.0, q = 1.0;
    bool operator== (const EqBand& o) const noexcept
    {
        return type == o.type && frequency == o.frequency && gainDb == o.gainDb && q == o.q;
    }
    bool operator!= (const EqBand& o) const noexcept { return ! (*this == o); }
};

/** Divided by a0: the shared biquad's coefficients (its shelves by a slope of
    0.8 rather than a Q). */
using EqCoefficients = tolva::dsp::BiquadCoefficients;

/** The band's coefficients at the rate; the identity set below 0.0001 dB.
    Also what the EQ graph draws. */
EqCoefficients eqCoefficients (const EqBand&, double sampleRate) noexcept;
} // namespace ambiro
