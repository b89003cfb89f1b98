/*
 * Turns band settings into filter coefficients by two routes that share the same stage Qs.
 * designSvf fills the stages the running equaliser steps through, while designBiquad gives biquads
 * used for their response. forEachStage passes the biquads of the bands that are on to
 * bandBiquads, which collects them, and to computeAutoGain, which averages their combined power.
 */
#include "plugins/tonvar/dsp/TonvarBandDesign.h"

namespace tonvar
{
namespace
{
// Staying below half the sample rate keeps the tangent in designSvf finite and positive; at 48 kHz
// the ceiling is 23995.2 Hz.
double limitFrequency (double f, double sampleRate) { return juce::jlimit (10.0, 0.4999 * sampleRate, f); }
} // namespace

int BandSettings::getStageQs (double* qs) const
{
    if (! isCut (type))
    {
        qs[0] = q;
        return 1;
    }
    const int n = slopeIndex <= 0 ? 1 : (slopeIndex == 1 ? 2 : 4);
    // Each stage takes one pole pair of a Butterworth filter of order 2n. For n = 2 the Qs are
    // 0.541 and 1.307, so the last stage is the most resonant one.
    for (int i = 1; i <= n; ++i)
        qs[i - 1] = 1.0 / (2.0 * std::cos ((2.0 * i - 1.0) * juce::MathConstants<double>::pi / (4.0 * n)));
    // The band's Q shapes the corner: 0.7071 is plain Butterworth.
    qs[n - 1] *= q / 0.70710678;
    return n;
}

int BandSettings::designSvf (double sr, double gainFactor, SvfStage* stages) const
{
    double qs[4];
    const int n = getStageQs (qs);
    const auto d = usesGain (type) ? gainFactor * gain : 0.0;
    // A is the square root of the amplitude gain: 12 dB gives A = 1.995 and A * A = 3.98. At 0 dB
    // A is exactly 1, and the bell and shelf mixes become 1, 0, 0, which Band::redesign tests for.
    const auto A = std::pow (10.0, d / 40.0);
    const auto fc = limitFrequency (frequency, sr);

    for (int i = 0; i < n; ++i)
    {
        auto g = std::tan (juce::MathConstants<double>::pi * fc / sr);
        const auto qi = juce::jmax (0.02, qs[i]);
        auto k = 1.0 / qi;
        auto& s = stages[i];
        switch (type)
        {
            case lowCut:    s.m0 = 1; s.m1 = -k; s.m2 = -1; break;
            // At DC the low-pass output equals the input, so the mix sums to A * A, the full gain;
            // far above the corner m0 = 1 remains.
            case lowShelf:  g /= std::sqrt (A); s.m0 = 1; s.m1 = k * (A - 1); s.m2 = A * A - 1; break;
            case bell:      k = 1.0 / (qi * A); s.m0 = 1; s.m1 = k * (A * A - 1); s.m2 = 0; break;
            case notch:     s.m0 = 1; s.m1 = -k; s.m2 = 0; break;
            case highShelf: g *= std::sqrt (A); s.m0 = A * A; s.m1 = k * (1 - A) * A; s.m2 = 1 - A * A; break;
            default:        s.m0 = 0; s.m1 = 0; s.m2 = 1; break; // high cut
        }
        // Assigns the base part alone, so the mix set above survives. It follows the switch
        // because the shelves change g and the bell changes k.
        static_cast<tolva::dsp::SvfCoefficients<double>&> (s) = tolva::dsp::SvfCoefficients<double>::make (g, k);
    }
    return n;
}

BiquadCoefficients designBiquad (int type, double sr, double frequency, double gainDb, double q)
{
    const auto fc = limitFrequency (frequency, sr);
    const auto qc = juce::jmax (0.02, q);
    using C = tolva::dsp::BiquadCoefficients;
    switch (type)
    {
        case lowCut: return C::highPass (sr, fc, qc);
        case notch: return C::notch (sr, fc, qc);
        case bell: return C::peaking (sr, fc, qc, gainDb);
        case lowShelf: return C::lowShelf (sr, fc, qc, gainDb);
        case highShelf: return C::highShelf (sr, fc, qc, gainDb);
        default: return C::lowPass (sr, fc, qc); // high cut
    }
}

double powerResponse (const BiquadCoefficients& c, double w)
{
    const auto c1 = std::cos (w), c2 = std::cos (2 * w), s1 = std::sin (w), s2 = std::sin (2 * w);
    const auto reB = c.b0 + c.b1 * c1 + c.b2 * c2, imB = c.b1 * s1 + c.b2 * s2;
    const auto reA = 1 + c.a1 * c1 + c.a2 * c2, imA = c.a1 * s1 + c.a2 * s2;
    // The floor avoids a division by zero when a pole sits on the unit circle at w.
    return (reB * reB + imB * imB) / juce::jmax (reA * reA + imA * imA, 1.0e-30);
}

namespace
{
/** Calls `use` with each second-order stage of every band that is on. */
template <typename Use>
void forEachStage (const Bands& bandList, double sr, double gainScale, Use&& use)
{
    for (const auto& b : bandList)
    {
        if (! b.on)
            continue;
        double qs[4];
        const auto n = b.getStageQs (qs);
        const auto g = BandSettings::usesGain (b.type) ? b.gain * gainScale : 0.0;
        for (int i = 0; i < n; ++i)
            use (designBiquad (b.type, sr, b.frequency, g, qs[i]));
    }
}
} // namespace

std::vector<BiquadCoefficients> bandBiquads (const Bands& bandList, double sr, double gainScale)
{
    std::vector<BiquadCoefficients> result;
    forEachStage (bandList, sr, gainScale, [&] (const BiquadCoefficients& stage) { result.push_back (stage); });
    return result;
}

double computeAutoGain (const Bands& bandList, double sr, double gainScale)
{
    // Up to 20 biquads: kept on the stack, this runs on the audio thread.
    std::array<BiquadCoefficients, numBands * 4> stages;
    int count = 0;
    forEachStage (bandList, sr, gainScale, [&] (const BiquadCoefficients& stage) { stages[(size_t) count++] = stage; });

    double sum = 0.0;
    for (int i = 0; i < 64; ++i)
    {
        const auto f = 40.0 * std::pow (400.0, (i + 0.5) / 64.0);
        double p = 1.0;
        // Higher points count as unity power but stay in the average; at 22.05 kHz that starts at
        // 10804.5 Hz.
        if (f < 0.49 * sr)
        {
            const auto w = 2.0 * juce::MathConstants<double>::pi * f / sr;
            for (int s = 0; s < count; ++s)
                p *= powerResponse (stages[(size_t) s], w);
        }
        sum += p;
    }
    return 10.0 * std::log10 (sum / 64.0);
}
} // namespace tonvar
