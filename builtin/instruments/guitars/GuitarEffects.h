#pragma once

// The guitars instrument's effects: eight stages always in one order, "Comp",
// "Amp" (with its cabinet), "EQ", "Chorus", "Phaser", "Tremolo", "Delay",
// "Reverb". Each has an on switch; switching fades the stage in or out over
// 20 ms (a crossfade between the stage's input and its output) instead of
// cutting, and a stage off for that long costs nothing and, where it keeps a
// tail (chorus, phaser, delay, reverb), is cleared so that it starts clean.
//
// Audio thread, except prepare and reset (called while nothing renders).
// Everything is sized by prepare; a longer block is processed in pieces.

#include "builtin/common/RoomReverb.h"
#include "builtin/instruments/guitars/GuitarParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace builtin::guitars
{

class GuitarEffects
{
public:
    static constexpr int numStages = 8;
    enum Stage { compStage, ampStage, eqStage, chorusStage, phaserStage, tremoloStage, delayStage, reverbStage };

    /** The on-switch row of each stage, in chain order. */
    static int switchRow (int stage) noexcept;
    /** The beats of delay division k (0..10). */
    static double delayBeats (int k) noexcept;

    struct StageFade { float value = 0.0f, step = 0.001f; bool on = false; };

    GuitarEffects();

    void prepare (double sampleRate, int blockSize);
    void reset() noexcept;
    /** One block, in place; bpm is the tempo at its start; jumpFades sets every
        stage at once to its switch (the first block after prepare). */
    void process (const ParameterValues&, float* left, float* right, int numSamples, double bpm, bool jumpFades) noexcept;

    const StageFade& getFade (int stage) const noexcept     { return fades[(size_t) stage]; }
    float getDelaySamples() const noexcept                  { return delaySmoothed; }
    int getDelayLength() const noexcept                     { return delayLine.getNumSamples(); }
    double getSampleRate() const noexcept                   { return sampleRate; }

private:
    using Filter = juce::dsp::IIR::Filter<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    using Array = juce::dsp::IIR::ArrayCoefficients<float>;

    void processPiece (const ParameterValues&, float* left, float* right, int n, double bpm) noexcept;
    void runStage (int stage, const ParameterValues&, float* left, float* right, int n, double bpm) noexcept;
    void comp (const ParameterValues&, float* l, float* r, int n) noexcept;
    void amp (const ParameterValues&, float* l, float* r, int n) noexcept;
    void eq (const ParameterValues&, float* l, float* r, int n) noexcept;
    void tremolo (const ParameterValues&, float* l, float* r, int n) noexcept;
    void delay (const ParameterValues&, float* l, float* r, int n, double bpm) noexcept;
    void reverbStep (const ParameterValues&, float* l, float* r, int n) noexcept;

    double sampleRate = 44100.0;
    int blockSize = 512;
    std::array<StageFade, numStages> fades {};
    float compEnvelope = 0.0f;
    std::array<Filter, 2> ampHighPass, ampTone;
    std::array<std::array<Filter, 2>, 5> cabinet;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int lastAmpType = -1;
    float lastAmpGain = -1.0f;
    std::array<Filter, 2> eqLow, eqMid, eqHigh;
    std::array<float, 3> lastEqGains { 99.0f, 99.0f, 99.0f };
    juce::dsp::Chorus<float> chorus;
    juce::dsp::Phaser<float> phaser;
    bool chorusPlayed = true, phaserPlayed = true;   // since their last reset
    double tremoloPhase = 0.0;
    juce::AudioBuffer<float> delayLine;
    int delayWrite = 0;
    float delaySmoothed = -1.0f;
    std::array<float, 2> delayDamp {};
    RoomReverb reverb;
    float lastReverbSize = -1.0f, lastReverbMix = -1.0f;
    juce::AudioBuffer<float> work;
};

} // namespace builtin::guitars
