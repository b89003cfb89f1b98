#pragma once

// The plug-ins' own bypass: the host's bypass switch is the plug-in's "bypass"
// parameter, and switching it crossfades over 30 ms from the processed output
// to the plug-in's input delayed by the reported latency, so both stay in time.

#include "dsp/ParameterSmoother.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tolva
{
class DryPath
{
public:
    /** Call at the end of prepareToPlay, after setting the latency. `channels`
        is the larger of the total input and output channel counts; the delay
        line holds `longestLatency` (at least the latency), the most setLatency
        may ask for later. Returns the crossfade's length in samples. Message
        thread. */
    int prepare (double sampleRate, int blockSize, int channels, int latencySamples, int longestLatency = 0);

    /** A new latency, up to the longest prepared: the delay line starts again
        from silence. Audio thread. */
    void setLatency (int latencySamples) noexcept;

    /** Where each output channel's dry comes from, for a plug-in whose outputs
        do not follow its inputs one to one (a mono input heard on both sides
        at full level, a stereo input on the front of a 5.1 output): output j
        takes dry channel `route[j]` at unity, or silence where it is -1 or
        beyond the list. An empty route (the default) gives output j dry
        channel j, and a mono dry to the first two outputs at -3 dB. Message
        thread, while the audio thread does not run. */
    void setRoute (std::vector<int> route);

    /** Ends any ramp: the output is all dry from now on when `bypassOn`, all
        processed otherwise. */
    void jumpTo (bool bypassOn) noexcept;

    /** For a plug-in that never reads getDry(): the block's input is then kept
        only while the bypass is heard (on, or ramping), the delay line fed
        all the same. Message thread, while the audio thread does not run. */
    void keepOnlyForBypass (bool onlyForBypass) noexcept { onlyBypassReads = onlyForBypass; }

    /** The bypass state the coming crossfade will be given: call before
        push, with the same value. Audio thread. */
    void expectBypass (bool bypassOn) noexcept { bypassExpected = bypassOn; }

    /** Call first in processBlock, before processing in place: keeps the
        block's input (the main input bus's channels), delayed by the latency.
        Allocates only when a block is longer than prepared. */
    void push (const juce::AudioBuffer<float>& buffer, int inputChannels, int numSamples);

    /** Call last in processBlock: mixes the delayed dry input over the
        processed output as the bypass ramp says. Returns at once (leaving the
        output untouched) while bypass is off and no ramp runs. */
    void crossfade (juce::AudioBuffer<float>& buffer, int outputChannels, int numSamples, bool bypassOn);

    /** The block's delayed dry input, as the last push left it (its first
        getDryChannels() channels). */
    const juce::AudioBuffer<float>& getDry() const noexcept { return dry; }

    int getLatency() const noexcept { return delayLength; }
    int getRampLength() const noexcept { return rampLength; }
    int getDryChannels() const noexcept { return dryChannels; }
    float getCurrentGain() const noexcept { return gain.getCurrentValue(); }

private:
    juce::AudioBuffer<float> dry, delay;
    std::vector<float> gains;
    std::vector<int> dryOfOutput;
    tolva::dsp::BasicParameterSmoother<float> gain; // the dry's share, 0 to 1
    int delayLength = 0, writePos = 0, dryChannels = 0, rampLength = 0;
    bool onlyBypassReads = false, bypassExpected = false;
};

/** The bus rule most of the family share: the main input's channel set equals
    the main output's, and it is mono or stereo. A missing bus counts as the
    disabled set. */
bool isMatchedMonoOrStereo (const juce::AudioProcessor::BusesLayout& layouts);
} // namespace tolva
