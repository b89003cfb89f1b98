#pragma once

#include "dsp/Biquad.h"

namespace tolva::dsp
{
/** The K-weighting of BS.1770 at any rate: the +4-dB high shelf of the head,
    then the revised low-frequency B-curve high-pass, each designed from its
    analogue prototype for the rate in use. At 48 kHz the two sections give the
    coefficients the recommendation tabulates; at other rates they keep its
    response, where the tabulated ones would shift with the rate.

    prepare allocates nothing; processSample belongs to the thread that
    measures (the audio thread, or a render thread). */
class KWeighting
{
public:
    static constexpr int maxChannels = BiquadFilter::maxChannels;

    void prepare (const ProcessSpec& spec) noexcept
    {
        shelf.setCoefficients (shelfCoefficients (spec.sampleRate));
        highPass.setCoefficients (highPassCoefficients (spec.sampleRate));
        shelf.prepare (spec);
        highPass.prepare (spec);
    }

    void reset() noexcept
    {
        shelf.reset();
        highPass.reset();
    }

    double processSample (int channel, double x) noexcept
    {
        return highPass.processSample (channel, shelf.processSample (channel, x));
    }

    static BiquadCoefficients shelfCoefficients (double sampleRate) noexcept
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (BiquadCoefficients::pi * f0 / sampleRate);
        const double vh = std::pow (10.0, gainDb / 20.0), vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        return { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }

    /** The numerator stays 1, -2, 1 as the recommendation tabulates it. */
    static BiquadCoefficients highPassCoefficients (double sampleRate) noexcept
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (BiquadCoefficients::pi * f0 / sampleRate);
        const double a0 = 1.0 + k / q + k * k;
        return { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }

    /** The whole weighting's response in dB at `frequency`. Any thread. */
    static double magnitudeDbAt (double sampleRate, double frequency) noexcept
    {
        return shelfCoefficients (sampleRate).magnitudeDbAt (sampleRate, frequency)
             + highPassCoefficients (sampleRate).magnitudeDbAt (sampleRate, frequency);
    }

private:
    BiquadFilter shelf, highPass;
};
} // namespace tolva::dsp
