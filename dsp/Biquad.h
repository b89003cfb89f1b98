#pragma once

#include "dsp/ProcessSpec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace tolva::dsp
{
/** The five coefficients of a second-order section, already divided by a0.

    The designs are the bilinear-transform forms of Robert Bristow-Johnson's
    audio EQ cookbook, computed in double: the same forms every filter of ours
    was written with, so moving a filter onto this one keeps its response. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    static BiquadCoefficients lowPass (double sampleRate, double frequency, double q) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        return normalised ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    static BiquadCoefficients highPass (double sampleRate, double frequency, double q) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        return normalised ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    /** Unity gain at the centre (the cookbook's constant 0 dB peak gain form). */
    static BiquadCoefficients bandPass (double sampleRate, double frequency, double q) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        return normalised (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    /** Silence at the centre, unity far from it; the width is the Q's. */
    static BiquadCoefficients notch (double sampleRate, double frequency, double q) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        return normalised (1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    static BiquadCoefficients peaking (double sampleRate, double frequency, double q, double gainDb) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        const double a = std::pow (10.0, gainDb / 40.0);
        return normalised (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
    }

    static BiquadCoefficients lowShelf (double sampleRate, double frequency, double q, double gainDb) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        const double a = std::pow (10.0, gainDb / 40.0), r = 2.0 * std::sqrt (a) * alpha;
        return normalised (a * ((a + 1.0) - (a - 1.0) * c + r), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                           a * ((a + 1.0) - (a - 1.0) * c - r), (a + 1.0) + (a - 1.0) * c + r,
                           -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - r);
    }

    static BiquadCoefficients highShelf (double sampleRate, double frequency, double q, double gainDb) noexcept
    {
        const auto [c, alpha] = cosAndAlpha (sampleRate, frequency, q);
        const double a = std::pow (10.0, gainDb / 40.0), r = 2.0 * std::sqrt (a) * alpha;
        return normalised (a * ((a + 1.0) + (a - 1.0) * c + r), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                           a * ((a + 1.0) + (a - 1.0) * c - r), (a + 1.0) - (a - 1.0) * c + r,
                           2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - r);
    }

    /** The response at `frequency`, for drawings and checks that read the
        filter's own curve instead of a copy of its constants. Any thread. */
    std::complex<double> responseAt (double sampleRate, double frequency) const noexcept
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        const auto z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }

    double magnitudeDbAt (double sampleRate, double frequency) const noexcept
    {
        return 20.0 * std::log10 (std::max (std::abs (responseAt (sampleRate, frequency)), 1.0e-20));
    }

    static constexpr double pi = 3.14159265358979323846;

private:
    struct CosAndAlpha { double c, alpha; };

    static CosAndAlpha cosAndAlpha (double sampleRate, double frequency, double q) noexcept
    {
        const double w = 2.0 * pi * frequency / sampleRate;
        return { std::cos (w), std::sin (w) / (2.0 * q) };
    }

    static BiquadCoefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }
};

/** One second-order section on one channel, transposed direct form II with
    double state: quiet enough at low frequencies and high rates for the
    K-weighting's 38-Hz high-pass. Owned by one thread (the one that runs it). */
struct Biquad
{
    BiquadCoefficients coefficients;
    double z1 = 0.0, z2 = 0.0;

    void setCoefficients (const BiquadCoefficients& c) noexcept { coefficients = c; }
    void reset() noexcept { z1 = z2 = 0.0; }

    double processSample (double x) noexcept
    {
        const auto& c = coefficients;
        const double y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

/** One set of coefficients on up to `maxChannels` channels, in place on float
    blocks. prepare allocates nothing; process runs on the audio thread. */
class BiquadFilter
{
public:
    static constexpr int maxChannels = 16;

    void prepare (const ProcessSpec& spec) noexcept
    {
        numChannels = std::clamp (spec.numChannels, 1, maxChannels);
        reset();
    }

    void reset() noexcept
    {
        for (auto& s : sections)
            s.reset();
    }

    void setCoefficients (const BiquadCoefficients& c) noexcept
    {
        for (auto& s : sections)
            s.setCoefficients (c);
    }

    double processSample (int channel, double x) noexcept { return sections[(size_t) channel].processSample (x); }

    void process (float* const* channels, int channelsGiven, int numSamples) noexcept
    {
        for (int c = 0; c < std::min (channelsGiven, numChannels); ++c)
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] = (float) sections[(size_t) c].processSample ((double) channels[c][i]);
    }

private:
    std::array<Biquad, maxChannels> sections {};
    int numChannels = 2;
};
} // namespace tolva::dsp
