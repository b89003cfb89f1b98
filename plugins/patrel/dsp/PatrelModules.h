#pragma once

// Patrel's seven character modules. The chain calls the drive once per block
// (it runs at twice the sample rate) and the other six once per sample pair,
// each changing the left and right samples in place. Amounts arrive already
// scaled by the magnitude control. Every module is prepared on the message
// thread and runs on the audio thread without allocating.
//
// The random parts draw from their own MT19937 seeded with 1234, seeded again
// by every prepare (as every other part of a module starts again there), so a
// plug-in makes the same noise, wobble and dropouts after each prepare
// whatever it played before.

#include "plugins/patrel/dsp/PatrelFilters.h"
#include "plugins/patrel/dsp/PatrelOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <random>
#include <vector>

namespace patrel
{
/** The modules' random source. */
struct Random
{
    std::mt19937 generator { 1234u };

    /** Uniform in [-1, 1), from the top 24 bits of one output. */
    float u() noexcept { return -1.0f + 2.0f * (float) (generator() >> 8) / 16777216.0f; }
    /** Uniform in [0, 1). */
    float p() noexcept { return (u() + 1.0f) * 0.5f; }
};

/** Noise bed: hiss, vinyl crackle, mains hum, tape noise or film flicker. */
struct Noise
{
    enum Type { hiss, vinyl, hum, tape, film };

    double sampleRate = 48000.0;
    Random random;
    std::array<ModuleFilter, 2> toneLowPass, colourHighPass, bandPass;
    std::array<std::array<float, 3>, 2> pink {};
    std::array<float, 2> click {}, clickDecay {};
    float envelope = 0.0f;
    double phase = 0.0;
    int cachedType = -1;
    float cachedTone = -1.0f;

    /** Message thread: clears the filters, the phase and the random source, forgets the type. */
    void prepare (double sampleRate) noexcept;
    /** Audio thread, once per block while on; type 0..4, tone 0..1. */
    void setType (int type, float tone) noexcept;
    /** Audio thread: adds the noise; `level` is a gain, `follow` 0..1, `envelopeIn`
        the signal's level at this point of the chain. */
    void process (float& left, float& right, float level, float follow, float envelopeIn) noexcept;
};

/** Wow and flutter: a delay modulated around a base of 10 ms. */
struct Wobble
{
    struct Wander
    {
        float value = 0.0f, target = 0.0f;
        int countdown = 0;
    };

    double sampleRate = 48000.0;
    Random random;
    std::array<std::vector<float>, 2> lines;
    int position = 0;
    int baseDelay = 480;
    double flutterPhase = 0.0, wowPhase = 0.0;
    std::array<Wander, 2> drift {}, jitter {};

    /** Message thread. */
    void prepare (double sampleRate);
    /** Audio thread; amount, balance and rate 0..1. At amount 0 an exact delay
        of baseDelay samples. */
    void process (float& left, float& right, float amount, float balance, float rate) noexcept;
};

/** Worn tape: head bump, saturation, dulling and dropouts. */
struct Tape
{
    double sampleRate = 48000.0;
    Random random;
    std::array<ModuleFilter, 2> ageLowPass1, ageLowPass2, bump;
    float cachedAge = -1.0f, cachedBump = -1.0f;
    float dropGain = 1.0f, dropTarget = 1.0f;
    int countdown = 0;

    /** Message thread. */
    void prepare (double sampleRate) noexcept;
    /** Audio thread; amount, dropouts and bump 0..1. */
    void process (float& left, float& right, float amount, float dropouts, float bumpAmount) noexcept;
};

/** Sample-rate and bit-depth reduction. */
struct Digital
{
    double sampleRate = 48000.0;
    double holdPhase = 0.0;
    float heldLeft = 0.0f, heldRight = 0.0f;
    std::array<ModuleFilter, 2> smoothing;
    float cachedRate = -1.0f;

    /** Message thread. */
    void prepare (double sampleRate) noexcept;
    /** Audio thread; amount 0..1, bits 2..16, rate in Hz. */
    void process (float& left, float& right, float amount, float bits, float rate) noexcept;
};

/** A small space: pre-delay, diffuser and an eight-line feedback network. */
struct Space
{
    enum Type { small, room, spring, plate, hall };
    static constexpr int numLines = 8, numDiffusers = 6;

    struct Line
    {
        std::vector<float> samples;
        int position = 0, length = 50;
        // The loop gain glides to the one the decay asks for, a sample at a
        // time: a gain stepped with each block steps the tail while the
        // decay is automated.
        float gain = 0.0f, gainTarget = 0.0f, damped = 0.0f;
    };

    struct Diffuser
    {
        std::vector<float> samples;
        int position = 0;
    };

    double sampleRate = 48000.0;
    std::vector<float> preDelay;
    int preDelayPosition = 0;
    // The pre-delay in samples as it glides to the setting (read between
    // samples): a delay that jumps by whole samples clicks.
    double preDelayNow = -1.0; // (below 0: take the setting at once)
    double preDelayFollow = 0.0, gainFollow = 0.0;
    std::array<Line, numLines> lines;
    std::array<Diffuser, numDiffusers> diffusers;
    float damping = 0.35f;
    std::array<ModuleFilter, 2> colour;
    int cachedType = -1;
    float cachedDecay = -1.0f;

    static float sizeFactor (int type) noexcept;
    static float dampingFor (int type) noexcept;
    static constexpr std::array<int, numLines> baseLengths { 1031, 1187, 1327, 1453, 1601, 1747, 1889, 2029 };

    /** Message thread. */
    void prepare (double sampleRate);
    /** Audio thread, once per block while on; type 0..4, decay in seconds. A
        new type sets the lines anew (a choice changes the sound at once); a
        new decay only the loop gains they glide to. */
    void setType (int type, float decaySeconds) noexcept;
    /** Audio thread; amount 0..1, pre-delay in ms. */
    void process (float& left, float& right, float amount, float preDelayMs) noexcept;
};

/** One playback device's band limit, resonances and drive. */
struct DeviceProfile
{
    double highPass, lowPass, peak1Frequency, peak1Gain, peak1Q, peak2Frequency, peak2Gain, peak2Q, drive;
    bool mono;
};

/** The seven device types, in the order of the "Device type" choice. */
const std::array<DeviceProfile, 7>& deviceProfiles() noexcept;

/** A playback device: band limit, resonances, gain riding and a saturator. */
struct Device
{
    double sampleRate = 48000.0;
    int cachedType = -1;
    float cachedTone = -1.0f;
    // Per channel: two high-passes, two low-passes, two peaks and the tone peak.
    std::array<ModuleFilter, 2> highPass1, highPass2, lowPass1, lowPass2, peak1, peak2, tonePeak;
    float envelope = 0.0f, smoothedGain = 1.0f;

    /** Message thread. */
    void prepare (double sampleRate) noexcept;
    /** Audio thread, once per block while on; type 0..6, tone 0..1. */
    void setType (int type, float tone) noexcept;
    /** Audio thread; amount and breakup 0..1. */
    void process (float& left, float& right, float amount, float breakup) noexcept;
};

/** The drive: a waveshaper run at twice the sample rate, with a tone shelf, a
    DC blocker and a dry/wet mix against its own latency-aligned dry signal.
    It delays by the oversampler's latency whether on or off. */
struct Drive
{
    enum Type { tube, tapeType, transistor, fuzz };

    double sampleRate = 48000.0;
    int preparedBlockSize = 512;
    HalfBandOversampler oversampler;
    std::array<ModuleFilter, 2> tone;
    float cachedTone = -1.0f;
    std::array<float, 2> previousIn {}, previousOut {};
    std::array<std::vector<float>, 2> dryRings;
    std::array<int, 2> dryPositions {};
    juce::AudioBuffer<float> dryScratch;

    /** Message thread: the oversampler sized for the block size. */
    void prepare (double sampleRate, int blockSize);
    /** The oversampler's latency in whole samples at the base rate. */
    int getLatencySamples() const noexcept;
    /** The shaping curve of one type, before the make-up gain. */
    static float shape (int type, float v) noexcept;
    /** Audio thread: two channels of at most the prepared block size; amount,
        tone and mix 0..1. */
    void process (juce::dsp::AudioBlock<float> block, int type, float amount, float toneAmount, float mix, bool on) noexcept;
};
} // namespace patrel
