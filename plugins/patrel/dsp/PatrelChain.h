#pragma once

// Patrel's whole signal path over one block: the input gain, a dry copy
// delayed by the latency, the drive (oversampled, in the blocks it was prepared
// for), the six per-sample modules, the low and high cuts, the width, the
// dry/wet mix and the output gain. The processor only reads its parameters
// into a Settings and hands the block over.
//
// prepare and reset allocate (the modules' delay lines and oversampler start
// afresh): message thread. process runs on the audio thread and allocates
// nothing while a block stays within the prepared size.

#include "dsp/ParameterSmoother.h"
#include "dsp/ProcessSpec.h"
#include "plugins/patrel/dsp/PatrelCut.h"
#include "plugins/patrel/dsp/PatrelModules.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace patrel
{
class Chain
{
public:
    /** Every control as the chain uses it: gains linear, amounts 0..1 and
        already scaled by the magnitude, the rest in their own units. */
    struct Settings
    {
        float inputGain = 1.0f, outputGain = 1.0f, mix = 1.0f, width = 1.0f;
        float lowCutHz = 20.0f, highCutHz = 20000.0f;

        bool driveOn = false;
        int driveType = 0;
        float driveAmount = 0.0f, driveTone = 0.0f, driveMix = 1.0f;

        bool digitalOn = false, tapeOn = false, wobbleOn = false, deviceOn = false, spaceOn = false, noiseOn = false;
        float digitalAmount = 0.0f, digitalBits = 16.0f, digitalRate = 48000.0f;
        float tapeAmount = 0.0f, tapeDropouts = 0.0f, tapeBump = 0.0f;
        float wobbleAmount = 0.0f, wobbleBalance = 0.0f, wobbleRate = 0.0f;
        int deviceType = 0;
        float deviceTone = 0.0f, deviceAmount = 0.0f, deviceBreakup = 0.0f;
        int spaceType = 0;
        float spaceDecay = 0.0f, spaceAmount = 0.0f, spacePredelayMs = 0.0f;
        int noiseType = 0;
        float noiseTone = 0.0f, noiseLevel = 0.0f, noiseFollow = 0.0f;
    };

    /** The largest magnitudes of a block, for the editor's meters. */
    struct Peaks
    {
        float input = 0.0f, output = 0.0f;
    };

    /** Sizes everything for the rate and block and starts every module, cut
        and ramp again, the ramps at `settings`. Message thread. */
    void prepare (const tolva::dsp::ProcessSpec& spec, const Settings& settings);

    /** Starts everything again as prepare left it, at the same rate and
        block size. Message thread. */
    void reset (const Settings& settings);

    /** The drive's oversampling and the wobble's delay, in samples. */
    int getLatencySamples() const noexcept { return latency; }

    /** One block: `inL` / `inR` may be null (silence) or the same channel
        (a mono input on both sides); `outR` null folds to mono in `outL`.
        The outputs may be the inputs. Audio thread. */
    Peaks process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                   const Settings& settings) noexcept;

private:
    void startRamps (const Settings&) noexcept;

    /** The per-sample modules' continuous controls, each gliding a sample at
        a time to its setting (the amounts with the magnitude in them): a
        control taken once per block steps the sound while it is automated. */
    enum Glided
    {
        digitalAmount, digitalBits, digitalRate, tapeAmount, tapeDropouts, tapeBump, wobbleAmount, wobbleBalance,
        wobbleRate, deviceAmount, deviceBreakup, spaceAmount, spacePredelay, noiseLevel, noiseFollow, glidedCount
    };
    static std::array<float, glidedCount> glidedTargets (const Settings&) noexcept;
    std::array<tolva::dsp::BasicParameterSmoother<float>, glidedCount> glides;

    tolva::dsp::ProcessSpec spec;
    int latency = 0;

    Noise noise;
    Wobble wobble;
    Drive drive;
    Tape tape;
    Digital digital;
    Space space;
    Device device;

    juce::AudioBuffer<float> work, alignedDry;
    std::array<std::vector<float>, 2> dryRings;
    int dryPosition = 0;
    tolva::dsp::BasicParameterSmoother<float> inputGain, outputGain, mixAmount, widthAmount;
    GlidingCut lowCut, highCut;
};
} // namespace patrel
