/*
 * Turns one EQ band's settings into normalised biquad coefficients, choosing the shape by type and
 * treating a gain near 0 dB as no filter.
 */
#include "plugins/ambiro/dsp/AmbiroEq.h"

#include <algorithm>
#include <cmath>

namespace ambiro
{
EqCoefficients eqCoefficients (const EqBand& band, double sampleRate) noexcept
{
    if (std::abs (band.gainDb) < 0.0001)
        return {};
    using Design = tolva::dsp::BiquadCoefficients;
    // At 48 kHz the upper limit is 23520 Hz, which keeps the design below the Nyquist frequency.
    const double f = std::clamp (band.frequency, 10.0, 0.49 * sampleRate);
    // The shelves at slope 0.8; their band's Q plays no part.
    constexpr double shelfSlope = 0.8;
    switch (band.type)
    {
        case 0: return Design::lowShelfSlope (sampleRate, f, shelfSlope, band.gainDb);
        case 1: return Design::peaking (sampleRate, f, std::clamp (band.q, 0.1, 20.0), band.gainDb);
        default: return Design::highShelfSlope (sampleRate, f, shelfSlope, band.gainDb);
    }
}
} // namespace ambiro
