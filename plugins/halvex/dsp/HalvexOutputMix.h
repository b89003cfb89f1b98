#pragma once

// What Halvex does after its reverb core: the width of each wet pair, the
// dry and wet gains and the output gain (each gliding over 30 ms) mixed into
// the host's channels along the routing's maps, and, while an editor watches,
// the input and wet levels the decay view shows and the input's onsets (its
// flashes). The processor keeps the core, the routing and the published
// readings and hands each block over.
//
// prepare (message thread) allocates nothing; the rest runs on the audio
// thread.

#include "dsp/ParameterSmoother.h"
#include "dsp/ProcessSpec.h"

#include <array>
#include <atomic>
#include <limits>

namespace halvex
{
/** The largest magnitude of n samples and `from`: eight running maxima side by
    side (which vectorise, where one running maximum would not). Any thread. */
float peakOf (const float* x, int n, float from) noexcept;

class OutputMix
{
public:
    struct Settings
    {
        float mixPercent = 100.0f, outputDb = 0.0f, widthPercent = 100.0f;
    };

    /** Where each output channel's dry and wet come from (-1: none). */
    struct Routing
    {
        std::array<int, 8> dryMap {}, wetMap {};
        bool surround = false;
    };

    /** The levels the editor shows and the onsets' ring (level 0.15 .. 1 in
        slot count mod 64, written before the count moves on). */
    struct Readings
    {
        std::array<std::atomic<float>, 64>* onsetLevels = nullptr;
        std::atomic<int>* onsetCount = nullptr;
        float inputPeak = 0.0f;    // this block's, linear
        float inputAverage = 0.0f, wetAverage = 0.0f; // the followers, linear
    };

    /** The gains start at `settings` and the meters at rest. Message thread. */
    void prepare (const tolva::dsp::ProcessSpec& spec, const Settings& settings) noexcept;

    /** Starts again as prepare left it, at the same rate. */
    void reset (const Settings& settings) noexcept { prepare ({ sampleRate, 0, 2 }, settings); }

    /** Takes the block's settings. True when the output is silence (the core
        and the input silent, no gain gliding): the meters then rest and the
        owner clears its channels instead of mixing. */
    bool setSettingsAndCheckForRest (const Settings& settings, bool inputAndEngineSilent) noexcept;

    /** The meters rest (no editor watches). */
    void restMeters() noexcept;

    /** Mixes `numSamples` into `out[0 .. numOutputs)`: `dry[c]` for c < numInputs
        (up to 8, the host's input as it came; an output may be its own dry's
        channel, read before it is written, but no other's), `wet[0 .. 5)` the
        core's output (widened in place, unless a stereo mix without meters
        widens it on the way). `bypassed`: the bypass has all but faded to the dry
        input, so the wet level reads silence. With `watched` the levels and
        onsets are worked out into `readings`. */
    void process (const float* const* dry, int numInputs, float* const* wet, float* const* out, int numOutputs,
                  int numSamples, const Routing& routing, bool bypassed, bool watched, Readings& readings) noexcept;

private:
    // process's steps, a stretch of the block at a time (audio thread).
    struct Stretch;
    /** The stretch's gains (per sample while one glides) and its meters' sums cleared. */
    void glideStretchGains (Stretch&, bool mixing, bool watched, bool bypassed, bool surround) noexcept;
    /** Stereo with the gains held and no meter: the widening and the mix in one pass. */
    static void mixStereoHeld (const Stretch&, const float* const* dry, int numInputs, const float* const* wet, float* const* out,
                               const Routing&) noexcept;
    static void widenPairs (const Stretch&, float* const* wet, bool mixing, bool surround) noexcept;
    /** Each output's dry and wet (and the wet meter's sum). */
    static void mixChannels (Stretch&, const float* const* dry, int numInputs, const float* const* wet, float* const* out,
                             int numOutputs, const Routing&, bool mixing, bool watched) noexcept;
    /** The input's peak (returned, from peakIn on) and its level per sample. */
    static float sumInput (Stretch&, const float* const* dry, int numInputs, int levelChannels, float peakIn) noexcept;
    /** The meters' followers and the onsets along the stretch. */
    void followLevels (const Stretch&, float levelScale, Readings&) noexcept;
    static void noteOnset (float fast, Readings&) noexcept;

    double sampleRate = 48000.0;
    using Smoother = tolva::dsp::BasicParameterSmoother<float>;
    Smoother dryGain, wetGain, outputGain, widthGain;
    float fastEnv = 0, slowEnv = 0, inAvg = 0, wetAvg = 0;
    int onsetHoldOff = 0, holdOff = 0;
    std::array<float, 5> follow {}; // the followers' coefficients: 1, 30, 60, 300 and 120 ms
    // The mix and output settings the gains' targets were last worked out for.
    float heldMix = std::numeric_limits<float>::quiet_NaN(), heldOutput = std::numeric_limits<float>::quiet_NaN();
    float heldDry = 0, heldWet = 0, heldOutputGain = 0;
};
} // namespace halvex
