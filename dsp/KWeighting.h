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

    /** Weights n samples of one channel and adds their squares to `energy`:
        what processSample sample by sample would give. */
    void addEnergy (int channel, const float* x, int n, double& energy) noexcept
    {
        auto s = shelf.section (channel), h = highPass.section (channel);
        double sum = energy;
        for (int i = 0; i < n; ++i)
        {
            const double y = h.processSample (s.processSample ((double) x[i]));
            sum += y * y;
        }
        shelf.section (channel) = s;
        highPass.section (channel) = h;
        energy = sum;
    }

    /** The same for channels c and c + 1 side by side, each vector operation
        on both: the same arithmetic in the same order per channel, where one
        channel at a time waits on its own chain of dependent operations. */
    void addEnergyOfPair (int c, const float* a, const float* b, int n, double& energyA, double& energyB) noexcept
    {
        typedef double Pair __attribute__ ((vector_size (2 * sizeof (double))));
        auto& s0 = shelf.section (c);
        auto& s1 = shelf.section (c + 1);
        auto& h0 = highPass.section (c);
        auto& h1 = highPass.section (c + 1);
        const auto& sc = s0.coefficients;
        const auto& hc = h0.coefficients;
        Pair sz1 = { s0.z1, s1.z1 }, sz2 = { s0.z2, s1.z2 }, hz1 = { h0.z1, h1.z1 }, hz2 = { h0.z2, h1.z2 };
        Pair sum = { energyA, energyB };
        for (int i = 0; i < n; ++i)
        {
            const Pair x = { (double) a[i], (double) b[i] };
            const Pair u = sc.b0 * x + sz1;
            sz1 = sc.b1 * x - sc.a1 * u + sz2;
            sz2 = sc.b2 * x - sc.a2 * u;
            const Pair y = hc.b0 * u + hz1;
            hz1 = hc.b1 * u - hc.a1 * y + hz2;
            hz2 = hc.b2 * u - hc.a2 * y;
            sum += y * y;
        }
        s0.z1 = sz1[0]; s1.z1 = sz1[1]; s0.z2 = sz2[0]; s1.z2 = sz2[1];
        h0.z1 = hz1[0]; h1.z1 = hz1[1]; h0.z2 = hz2[0]; h1.z2 = hz2[1];
        energyA = sum[0];
        energyB = sum[1];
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
