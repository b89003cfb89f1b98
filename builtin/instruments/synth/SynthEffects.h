#pragma once

// The synth's effects rack after the output gain: drive, chorus, delay and
// reverb, each with its own switch, in the order the "fxOrder" parameter picks.
// The chorus and the reverb are JUCE's; the drive (tanh with a tone low-pass)
// and the tempo-synced stereo delay are the synth's own.
//
// prepare allocates (the delay line, the chorus and reverb buffers) and belongs
// off the audio thread; reset and process allocate and lock nothing.

#include "builtin/common/RoomReverb.h"
#include "builtin/instruments/synth/SynthVoiceCore.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace builtin::synth
{

class SynthEffects
{
public:
    /** Not the audio thread: sizes everything for the rate (the delay line holds
        four seconds) and blocks of up to maxBlock samples, then resets. */
    void prepare (double sampleRate, int maxBlock);

    /** Audio thread: chorus, reverb and delay line cleared, the one-pole states zeroed. */
    void reset() noexcept;

    /** Audio thread: the rack, in place, on n <= maxBlock samples. */
    void process (float* left, float* right, int n, const Params&, double tempo) noexcept;

    /** The delay in samples for division index `division` at `tempo` (at least 20
        beats per minute), limited to the line. */
    int delaySamples (int division, double tempo) const noexcept;

    int getMaxBlock() const noexcept            { return maxBlock; }

private:
    void runDrive (float* left, float* right, int n, const Params&) noexcept;
    void runChorus (float* left, float* right, int n, const Params&) noexcept;
    void runDelay (float* left, float* right, int n, const Params&, double tempo) noexcept;
    void runReverb (float* left, float* right, int n, const Params&) noexcept;

    double sampleRate = 44100.0;
    int maxBlock = 0;
    juce::dsp::Chorus<float> chorusFx;
    RoomReverb reverbFx;
    juce::AudioBuffer<float> delayLine;
    int delayPosition = 0;
    float delayFilter[2] {}, driveFilter[2] {};
    bool wasOn[4] {};
};

} // namespace builtin::synth
