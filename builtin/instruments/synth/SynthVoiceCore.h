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

#include "builtin/instruments/synth/SynthParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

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
    float step() noexcept;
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
    float filterState[2][2][2] {};      // stage, channel, (ic1, ic2)
    float pink[7] {};
    float noiseTone = 0.0f;
    std::uint32_t noiseState = 1;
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
    int getHeldCount() const noexcept                   { return heldCount; }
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

} // namespace builtin::synth
