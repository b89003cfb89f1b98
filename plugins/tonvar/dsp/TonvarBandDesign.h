#pragma once

// Tonvar's band design: the settings of one band, the trapezoidal
// state-variable stages the zero-latency equaliser runs (TonvarFilters.h), and
// the cookbook biquads whose response shapes the linear-phase FIR, the auto gain
// and the editor's curve. Both are bilinear transforms of the same analogue
// shapes, so their magnitudes agree.

#include "dsp/Biquad.h"
#include "dsp/StateVariableFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace tonvar
{
inline constexpr int numBands = 5;

enum BandType { lowCut = 0, lowShelf, bell, notch, highShelf, highCut };

/** One band as read from the parameters. */
struct BandSettings
{
    int type = bell;
    double frequency = 1000.0;
    double gain = 0.0; // dB
    double q = 1.0;
    int slopeIndex = 0; // 12, 24, 48 dB/oct
    bool on = true;

    /** True for the shapes whose gain counts (shelves and bell). */
    static bool usesGain (int type) { return type == lowShelf || type == bell || type == highShelf; }
    /** True for the cut shapes, whose slope counts. */
    static bool isCut (int type) { return type == lowCut || type == highCut; }

    /** The Q of each second-order stage (Butterworth poles for the cuts);
        returns the number of stages (1, 2 or 4). */
    int getStageQs (double* qs) const;

    /** One stage: the shared state-variable filter's coefficients and the mix
        of input, band-pass and low-pass (m0, m1, m2) that makes the band's
        shape of them. */
    struct SvfStage : tolva::dsp::SvfCoefficients<double>
    {
        double m0 = 1, m1 = 0, m2 = 0;
    };
    /** Designs the trapezoidal state-variable stages; returns their number. */
    int designSvf (double sampleRate, double gainFactor, SvfStage* stages) const;
};

using Bands = std::array<BandSettings, numBands>;

/** A biquad's coefficients, already divided by a0: the shared cookbook designs. */
using tolva::dsp::BiquadCoefficients;

/** The band's shape as a cookbook filter (evaluated, never run). */
BiquadCoefficients designBiquad (int type, double sampleRate, double frequency, double gainDb, double q);
/** |H|^2 of a biquad at angular frequency w (radians per sample). */
double powerResponse (const BiquadCoefficients&, double w);
/** The biquads of every band that is on, gains times the scale. */
std::vector<BiquadCoefficients> bandBiquads (const Bands&, double sampleRate, double gainScale);
/** The average power gain in dB of the bands over 64 log-spaced points
    between about 42 Hz and 15 kHz. Allocates nothing: audio thread. */
double computeAutoGain (const Bands&, double sampleRate, double gainScale);
} // namespace tonvar
