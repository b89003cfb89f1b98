#pragma once

// What Ambiro does to its sound around the convolution: the pre-delay before
// it (read with linear interpolation while it glides), then on the room's
// output the low and high cuts (their corners gliding in octaves, a cut turned
// on or off fading over 20 ms) and the four EQ bands (a band that moves glides
// from its old coefficients to its new ones along the block), and last the
// width and the dry, wet and output gains. The processor keeps the rooms and
// their convolution and hands each stage its block.
//
// prepare allocates (message thread); the stages run on the audio thread and
// allocate nothing.

#include "dsp/ParameterSmoother.h"
#include "dsp/ProcessSpec.h"
#include "plugins/ambiro/dsp/AmbiroEq.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace ambiro
{
class WetPath
{
public:
    struct Settings
    {
        float preDelayMs = 0.0f;
        bool sumToMono = false; // the room fed one source: both sides' mean
        float lowCutHz = 20.0f, highCutHz = 20000.0f;
        bool lowCutOff = true, highCutOff = true;
        bool eqOn = true;
        std::array<EqBand, 4> bands {};
        float dryGain = 1.0f, wetGain = 0.0f, outputGain = 1.0f, width = 1.0f; // linear, width 0..2
    };

    /** Room for the longest pre-delay after a block of the largest size; every
        ramp starts at `settings`, every filter from silence. Message thread. */
    void prepare (const tolva::dsp::ProcessSpec& spec, const Settings& settings);

    /** Starts again as prepare left it, at the same rate and block size.
        Message thread. */
    void reset (const Settings& settings) { prepare (preparedSpec, settings); }

    /** The pre-delay: the sources (both sides) into `wet0` / `wet1`. */
    void preDelay (const float* source0, const float* source1, float* wet0, float* wet1, int numSamples,
                   const Settings& settings) noexcept;

    /** The cuts and the EQ, in place on the room's output. */
    void shape (float* wet0, float* wet1, int numSamples, const Settings& settings) noexcept;

    /** Width and gains: the room's output and the dry input (as the host's
        dry path keeps it) into the outputs; `out1` null folds to mono.
        Returns the dry input's peak. */
    float mix (const float* wetL, const float* wetR, const float* dryL, const float* dryR, float* out0, float* out1,
               int numSamples, const Settings& settings) noexcept;

private:
    using Smoother = tolva::dsp::BasicParameterSmoother<float>;
    struct CutGlide
    {
        double octave = 0.0;
        float wet = 0.0f;
        bool started = false;
    };

    void setMixTargets (const Settings&) noexcept;
    void runCut (juce::dsp::StateVariableTPTFilter<float>& filter, CutGlide& glide, float setting, bool off, float* w0,
                 float* w1, int n) noexcept;
    void runEq (float* w0, float* w1, int n, const Settings& settings) noexcept;
    void resetEq() noexcept;

    tolva::dsp::ProcessSpec preparedSpec;
    double rate = 48000.0;
    juce::AudioBuffer<float> preDelayLine;
    int preDelayWrite = 0;
    Smoother preDelaySamples, dryGain, wetGain, outputGain, width;
    juce::dsp::StateVariableTPTFilter<float> lowCut, highCut;
    CutGlide lowCutGlide, highCutGlide;

    // Each band's settings glide over 30 ms (the frequency and Q by equal
    // ratios) and the band is designed anew where they stand every eqStep
    // samples, its sections gliding between the designs sample by sample. A
    // design taken with each block from the setting glided along the block
    // alone: an automated gain arrives in steps of its interval (0.1 dB), so
    // the glide moved in one block and stood in the next, and at a strong
    // treble each block's turn was heard (4.5 times a clean sine's sharpest
    // step at 48 kHz in 128-sample blocks, 12 times at 96 kHz in 32).
    static constexpr int eqStep = 16;
    struct EqGlide
    {
        tolva::dsp::BasicParameterSmoother<double> gainDb { 0.03 };
        tolva::dsp::BasicParameterSmoother<double, tolva::dsp::Ramp::multiplicative> frequency { 0.03 }, q { 0.03 };
        bool moving() const noexcept { return gainDb.isSmoothing() || frequency.isSmoothing() || q.isSmoothing(); }
    };
    void designBand (size_t band, int type, bool glide) noexcept;
    std::array<EqGlide, 4> eqGlides;
    std::array<int, 4> eqTypes {};
    int eqPhase = 0; // where the samples stand in the grid of eqStep, counted from the prepare
    std::array<std::array<tolva::dsp::GlidingBiquad, 4>, 2> eq; // by channel, then band
    bool eqValid = false, eqWasOn = true;
};
} // namespace ambiro
