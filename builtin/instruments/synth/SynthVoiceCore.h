#pragma once

// The synth's audio-thread heart: sixteen voices, how notes find them (stealing
// in Poly, one voice with a held-note stack in Mono and Legato), the sustain
// pedal, the controllers, and each voice's sound (two band-limited oscillators
// with unison, noise, pitch envelope, state-variable filter, envelopes, LFO,
// glide, vibrato).
//
// Plain C++ without the plug-in: the caller hands a snapshot of the parameters
// to every call. Everything but prepare runs on the audio thread and allocates,
// locks and logs nothing.

#include "builtin/instruments/synth/SynthFilter.h"
#include "builtin/instruments/synth/SynthParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace builtin::synth
{

/** The parameters as one block reads them, in table order. */
using Params = std::array<float, numParams>;

/** Defaults of every row. */
Params defaultParams();

struct Envelope
{
    enum Stage { idle = 0, attack, decay, sustain, release };

    int stage = idle;
    float level = 0.0f, attackIncrement = 1.0f, decayCoefficient = 0.0f, releaseCoefficient = 0.0f, sustainLevel = 1.0f;

    /** Coefficients from times in milliseconds at fs samples per second. */
    void set (float attackMs, float decayMs, float sustainFraction, float releaseMs, double fs) noexcept;
    inline float step() noexcept;
    /** n steps; each level goes to levels when it is given. A held sustain (or
        silence) is the same level n times, written without stepping. */
    inline void run (float* levels, int n) noexcept;
    void startRelease() noexcept        { if (stage != idle) stage = Stage::release; }
};

struct Voice
{
    static constexpr int maxUnison = 7;

    bool active = false, released = false;
    int note = -1;
    float velocity = 1.0f;
    int startOrder = 0;
    double currentPitch = 60.0, targetPitch = 60.0;
    std::array<float, maxUnison> phase1 {}, phase2 {};
    Envelope amp, filter;
    float time = 0.0f;
    float lfoFade = 1.0f, lfoFadeIncrement = 0.0f;
    SynthFilter::Stage filterState[2][2] {}; // stage, channel
    float pink[7] {};
    float noiseTone = 0.0f;
    std::uint32_t noiseState = 1;

    // The last control block's pitch arguments, cutoff inputs and what they gave:
    // a held note whose pitch and cutoff stand still computes no powers.
    std::array<double, 2> pitchArgument { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN() };
    std::array<double, 2> frequency {};
    double cutoffOctaves = std::numeric_limits<double>::quiet_NaN(), cutoffBase = 0.0, cutoffRate = 0.0;
    float cutoffWarp = 0.0f;
};

struct BlockSetup;

class VoiceCore
{
public:
    static constexpr int numVoices = 16;
    static constexpr int controlBlock = 16;

    /** What the plug-in hands in besides the parameters. */
    struct Inputs
    {
        double tempo = 120.0;
        float editorBend = 0.0f;        // -1..1
        float editorModWheel = -1.0f;   // below 0: none, the controller's value counts
    };

    /** Message thread (or wherever the host prepares): the rate; clears everything. */
    void prepare (double sampleRate);
    double getSampleRate() const noexcept       { return sampleRate; }

    void noteOn (int note, float velocity, const Params&) noexcept;
    void noteOff (int note, const Params&) noexcept;
    void setSustain (bool down, const Params&) noexcept;
    void allNotesOff() noexcept;
    /** Every voice, the held notes and the pedal back to their start. */
    void resetAll() noexcept;
    /** Silent at once: all notes off, every voice inactive. */
    void silence() noexcept;

    /** One MIDI message (notes, pitch wheel, controllers 1, 7, 11, 64, 121,
        all-notes-off and all-sound-off); others are ignored. */
    void handleMidi (const juce::MidiMessage&, const Params&) noexcept;

    /** Adds every active voice's sound into left and right (n samples). */
    void renderVoices (float* left, float* right, int n, const Params&, const Inputs&) noexcept;

    /** The output gain the block ends on: volume parameter, controllers 7 and 11,
        ramped linearly from the previous block's; after a block in which no
        voice sounded there is nothing to smooth, and the block starts on it. */
    void applyOutputGain (float* left, float* right, int n, const Params&) noexcept;

    const Voice& getVoice (int i) const noexcept        { return voices[(size_t) i]; }
    bool isSustainDown() const noexcept                 { return sustainPedal; }
    float getPitchBend() const noexcept                 { return pitchBend; }
    float getModWheel() const noexcept                  { return modWheel; }
    float getVolume() const noexcept                    { return volume; }
    float getExpression() const noexcept                { return expression; }

    /** The mod wheel the voices use: the editor's when it holds one, else controller 1. */
    static float effectiveModWheel (float controller, const Inputs& in) noexcept
    {
        return in.editorModWheel >= 0.0f ? juce::jlimit (0.0f, 1.0f, in.editorModWheel) : controller;
    }

    /** Unison copy i of n at spread s: detune ratio and the two gains. */
    struct UnisonCopy { float ratio = 1.0f, left = 1.0f, right = 1.0f; };
    static std::array<UnisonCopy, Voice::maxUnison> unisonLayout (int n, float spread) noexcept;

    /** The two-sample polynomial step correction of a unit step at phase 0. */
    static float polyBlep (float phase, float increment) noexcept;
    /** The four-sample one (the step smoothed by a cubic B-spline, two samples
        either side: its aliases lie some 25 dB lower); the two-sample one where
        a cycle is shorter than eight samples. */
    static float polyBlep4 (float phase, float increment) noexcept;
    /** Its integral: the correction of a unit change of slope (per sample) at phase 0. */
    static float polyBlamp (float phase, float increment) noexcept;

private:
    std::uint32_t nextRandom() noexcept;
    void startVoice (Voice&, int note, float velocity, bool retrigger, const Params&) noexcept;
    void releaseVoice (Voice&) noexcept;
    void endNote (int note, const Params&) noexcept;
    void removeHeld (int note) noexcept;
    void renderVoice (Voice&, float* left, float* right, int n, const BlockSetup&) noexcept;
    /** What a voice's per-sample loop takes from its control block. */
    struct SampleLoop
    {
        const float* inc1;
        const float* inc2;
        SynthFilter::Coefficients c1, c2;
        float gain;
    };
    /** centred: both channels are fed the same and their filters stand alike,
        so one filter serves both. */
    template <bool centred>
    static void renderSamples (Voice&, float* left, float* right, int n, const BlockSetup&, const SampleLoop&) noexcept;

    double sampleRate = 44100.0;
    std::array<Voice, numVoices> voices;
    int startCounter = 0;
    std::uint32_t random = 0x9e3779b9u;
    std::array<int, 128> held {};
    int heldCount = 0;
    std::array<bool, 128> pedalHeld {};
    bool sustainPedal = false;
    double lastNote = 60.0;
    float pitchBend = 0.0f, modWheel = 0.0f, volume = 1.0f, expression = 1.0f;
    float lfoPhase = 0.0f, lfoRandom = 0.0f, vibratoPhase = 0.0f;
    float outputGain = 0.5f;
    bool soundedBefore = false;     // a voice was active when the last block ended
};

//==============================================================================
// Run per sample by every voice: defined here so the voices' loop inlines them.

inline float Envelope::step() noexcept
{
    switch (stage)
    {
        case attack:
            level += attackIncrement;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = decay;
            }
            break;
        case decay:
            level = sustainLevel + (level - sustainLevel) * decayCoefficient;
            if (std::abs (level - sustainLevel) < 0.0001f)
            {
                level = sustainLevel;
                stage = sustain;
            }
            break;
        case sustain:
            level = sustainLevel;
            break;
        case release:
            level *= releaseCoefficient;
            if (level < 0.0001f)
            {
                level = 0.0f;
                stage = idle;
            }
            break;
        default:
            break;
    }

    return level;
}

inline void Envelope::run (float* levels, int n) noexcept
{
    if (stage == sustain || stage == idle)
    {
        if (stage == sustain)
            level = sustainLevel;
        if (levels != nullptr)
            std::fill (levels, levels + n, level);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float l = step();
        if (levels != nullptr)
            levels[i] = l;
    }
}

inline float VoiceCore::polyBlep (float phase, float increment) noexcept
{
    if (phase < increment)
    {
        const float x = phase / increment;
        return 2.0f * x - x * x - 1.0f;
    }

    if (phase > 1.0f - increment)
    {
        const float x = (phase - 1.0f) / increment;
        return x * x + 2.0f * x + 1.0f;
    }

    return 0.0f;
}

inline float VoiceCore::polyBlep4 (float phase, float increment) noexcept
{
    // Twice the difference between the integral of the cubic B-spline and the
    // unit step, t samples from the step (t in -2..2).
    if (increment >= 0.25f)
        return polyBlep (phase, increment);

    if (phase < 2.0f * increment)
    {
        const float t = phase / increment;
        if (t >= 1.0f)
        {
            const float u = 2.0f - t;
            return -(u * u) * (u * u) / 12.0f;
        }
        const float t2 = t * t;
        return -1.0f + t * (4.0f / 3.0f) - t2 * t * (2.0f / 3.0f) + t2 * t2 * 0.25f;
    }

    if (phase > 1.0f - 2.0f * increment)
    {
        const float t = (phase - 1.0f) / increment;
        if (t < -1.0f)
        {
            const float u = t + 2.0f;
            return (u * u) * (u * u) / 12.0f;
        }
        const float t2 = t * t;
        return 1.0f + t * (4.0f / 3.0f) - t2 * t * (2.0f / 3.0f) - t2 * t2 * 0.25f;
    }

    return 0.0f;
}

inline float VoiceCore::polyBlamp (float phase, float increment) noexcept
{
    float x = 0.0f;

    if (phase < increment)
        x = 1.0f - phase / increment;
    else if (phase > 1.0f - increment)
        x = 1.0f + (phase - 1.0f) / increment;
    else
        return 0.0f;

    return x * x * x / 6.0f;
}

} // namespace builtin::synth
