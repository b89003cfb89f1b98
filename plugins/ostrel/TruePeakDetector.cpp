/*
 * Estimates peaks between samples by running a ring of recent input through seven interpolation
 * kernels and keeping the largest magnitude. The kernels are designed once and shared, and the
 * constructor fetches them, so process does no design work. Each detector owns its ring and write
 * position.
 */
#include "plugins/ostrel/TruePeakDetector.h"

#include <cmath>

namespace
{
// Zeroth-order modified Bessel function of the first kind (Abramowitz and Stegun
// 9.8.1 and 9.8.2).
double besselI0 (double x)
{
    // The window design uses both branches: its centre asks for 7, its outermost taps for about
    // 1.9.
    const double ax = std::abs (x);
    if (ax < 3.75)
    {
        const double t = (x / 3.75) * (x / 3.75);
        return 1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492
                   + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    }
    const double t = 3.75 / ax;
    return (std::exp (ax) / std::sqrt (ax))
         * (0.39894228 + t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 + t * (0.00916281
           + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377))))))));
}

TruePeakDetector::Coefficients designCoefficients()
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double beta = 7.0, halfLength = 16.5;
    const double i0Beta = besselI0 (beta);

    TruePeakDetector::Coefficients c {};
    for (int phase = 1; phase <= TruePeakDetector::numPhases; ++phase)
    {
        for (int m = 0; m < TruePeakDetector::numTaps; ++m)
        {
            // Distance in samples from tap m to the point phase / 8 after the sample 16 back. For
            // phase 4, taps 15 and 16 lie at 0.5 and -0.5 and weigh the same.
            const double t = 16.0 - m - phase / 8.0;
            const double sinc = std::abs (t) < 1.0e-9 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double r = t / halfLength;
            const double window = std::abs (r) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / i0Beta : 0.0;
            c[(size_t) phase - 1][(size_t) m] = (float) (sinc * window);
        }
    }
    return c;
}
} // namespace

const TruePeakDetector::Coefficients& TruePeakDetector::coefficients()
{
    static const Coefficients c = designCoefficients();
    return c;
}

void TruePeakDetector::reset() noexcept
{
    history.fill (0.0f);
    writePos = 0;
}

float TruePeakDetector::process (float x) noexcept
{
    history[(size_t) writePos] = x;
    const int newest = writePos;
    writePos = (writePos + 1) & (ringSize - 1);

    // The mask wraps negative indices too, as ringSize is a power of two: newest 3 gives -13 & 63
    // = 51.
    float estimate = std::abs (history[(size_t) ((newest - delay) & (ringSize - 1))]);
    const auto& c = *kernels;
    for (int phase = 0; phase < numPhases; ++phase)
    {
        const auto& taps = c[(size_t) phase];
        float sum = 0.0f;
        for (int m = 0; m < numTaps; ++m)
            sum += taps[(size_t) m] * history[(size_t) ((newest - m) & (ringSize - 1))];
        estimate = std::max (estimate, std::abs (sum));
    }
    return estimate;
}

float TruePeakDetector::delayedSampleMagnitude() const noexcept
{
    // process has already moved writePos on, so the newest sample is one behind it.
    const int newest = (writePos - 1) & (ringSize - 1);
    return std::abs (history[(size_t) ((newest - delay) & (ringSize - 1))]);
}
