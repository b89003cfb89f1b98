#include "plugins/patrel/dsp/PatrelFilters.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace patrel
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

double heldFrequency (double sampleRate, double frequency) noexcept
{
    return std::clamp (frequency, 10.0, std::max (10.0, 0.49 * sampleRate));
}

void Biquad::setNormalised (double nb0, double nb1, double nb2, double a0, double na1, double na2) noexcept
{
    b0 = (float) (nb0 / a0);
    b1 = (float) (nb1 / a0);
    b2 = (float) (nb2 / a0);
    a1 = (float) (na1 / a0);
    a2 = (float) (na2 / a0);
}

void Biquad::setPassThrough() noexcept
{
    b0 = 1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
}

void Biquad::setLowPass (double fs, double f, double q) noexcept
{
    const double w = twoPi * heldFrequency (fs, f) / fs;
    const double c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    setNormalised ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setHighPass (double fs, double f, double q) noexcept
{
    const double w = twoPi * heldFrequency (fs, f) / fs;
    const double c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    setNormalised ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setBandPass (double fs, double f, double q) noexcept
{
    const double w = twoPi * heldFrequency (fs, f) / fs;
    const double c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    setNormalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setPeak (double fs, double f, double gainDb, double q) noexcept
{
    const double w = twoPi * heldFrequency (fs, f) / fs;
    const double c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const double A = std::pow (10.0, gainDb / 40.0);
    setNormalised (1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
}

void Biquad::setHighShelf (double fs, double f, double gainDb) noexcept
{
    const double w = twoPi * heldFrequency (fs, f) / fs;
    const double c = std::cos (w);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w) / 2.0 * std::sqrt (2.0);
    const double r = 2.0 * std::sqrt (A) * alpha;
    setNormalised (A * ((A + 1.0) + (A - 1.0) * c + r),
                   -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                   A * ((A + 1.0) + (A - 1.0) * c - r),
                   (A + 1.0) - (A - 1.0) * c + r,
                   2.0 * ((A - 1.0) - (A + 1.0) * c),
                   (A + 1.0) - (A - 1.0) * c - r);
}

double Biquad::magnitudeAt (double fs, double f) const noexcept
{
    const auto z1 = std::polar (1.0, -twoPi * f / fs);
    const auto z2 = z1 * z1;
    const auto num = (double) b0 + (double) b1 * z1 + (double) b2 * z2;
    const auto den = 1.0 + (double) a1 * z1 + (double) a2 * z2;
    return std::abs (num / den);
}
} // namespace patrel
