#include "plugins/ambiro/dsp/AmbiroEq.h"

#include <algorithm>
#include <cmath>

namespace ambiro
{
EqCoefficients eqCoefficients (const EqBand& band, double sampleRate) noexcept
{
    if (std::abs (band.gainDb) < 0.0001)
        return {};
    const double pi = 3.14159265358979323846;
    const double A = std::pow (10.0, band.gainDb / 40.0);
    const double f = std::clamp (band.frequency, 10.0, 0.49 * sampleRate);
    const double w0 = 2.0 * pi * f / sampleRate;
    const double c = std::cos (w0), s = std::sin (w0);
    double b0, b1, b2, a0, a1, a2;
    if (band.type == 1)
    {
        const double alpha = s / (2.0 * std::clamp (band.q, 0.1, 20.0));
        b0 = 1.0 + alpha * A; b1 = -2.0 * c; b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A; a1 = -2.0 * c; a2 = 1.0 - alpha / A;
    }
    else
    {
        // Shelf slope 0.8; the band's Q plays no part.
        const double k = 2.0 * std::sqrt (A) * (s / 2.0) * std::sqrt ((A + 1.0 / A) * 0.25 + 2.0);
        if (band.type == 0)
        {
            b0 = A * ((A + 1) - (A - 1) * c + k); b1 = 2 * A * ((A - 1) - (A + 1) * c); b2 = A * ((A + 1) - (A - 1) * c - k);
            a0 = (A + 1) + (A - 1) * c + k; a1 = -2 * ((A - 1) + (A + 1) * c); a2 = (A + 1) + (A - 1) * c - k;
        }
        else
        {
            b0 = A * ((A + 1) + (A - 1) * c + k); b1 = -2 * A * ((A - 1) + (A + 1) * c); b2 = A * ((A + 1) + (A - 1) * c - k);
            a0 = (A + 1) - (A - 1) * c + k; a1 = 2 * ((A - 1) - (A + 1) * c); a2 = (A + 1) - (A - 1) * c - k;
        }
    }
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}
} // namespace ambiro
