#pragma once

// The speech-isolation plug-in: each channel is brought to 48 kHz, cut into
// hops of 480 samples and cleaned by its own speech-enhancement engine; the
// dry signal, delayed exactly as far, is mixed back by "Denoise", then come the
// room stage, the voice gate, the "Keep Low End" crossover, the output gain and
// the engine's own dry fade (while bypassed, and over the hops an engine needs
// to settle after resting), and the result goes back to the host rate; the
// kit's bypass crossfades that to the input delayed by the latency, which is
// round(rate * 2944 / 48000) samples, 3008 instead of 2944 when resampling.
//
// Samples wait between the stages in fixed queues (dsp/SampleFifo.h) sized in
// prepareToPlay: the audio thread never allocates or shifts them.
//
// The engines are made in prepareToPlay (message thread), never in the
// constructor: making one parses and prepares three networks, and a host that
// scans plug-ins constructs each one without playing it.
//
// At rest ("Denoise" 0, "Room" 0, both gates and "Keep Low End" off: its
// defaults) nothing the engine, the room stage's transforms or the meters work
// out reaches the sound, which is the input delayed: a channel then takes the
// rest path, the same output to the bit without that work. Leaving rest, the
// full path runs for restWarmUpHops with the settings still held at rest, so
// that the engine and the stages settle on the sound before they are heard.
// At 48 kHz with no editor watching and every stage steady at rest, even the
// rest path's queues and rings stand still: one line a channel gives the
// input delayed (see passThrough), and the stages are brought up to date from
// it when they are needed again. Where it resamples, the same line is the
// sound at rest (the whole band, which the way through 48 kHz would narrow),
// and the stages are warmed from it and crossfaded in when rest ends.

#include "denoiser/Denoiser.h"
#include "plugins/common/EditorWatch.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/quenra/dsp/QuenraStages.h"
#include "plugins/quenra/dsp/SampleFifo.h"

#include "dsp/ParameterSmoother.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <limits>
#include <vector>

juce::String denoiseAmountText (float percent);
juce::String denoiseParameterText (float value);

struct ChannelState
{
    DenoiserState* denoiser = nullptr;
    juce::LagrangeInterpolator inResampler, outResampler;
    quenra::SampleFifo hostInput, meterInput, hopInput;
    SteadyNoiseMeter steadyMeter;
    Dereverberator dereverb;
    std::vector<float> gateDelay;
    int gateDelayPos = 0;
    int gateDelayOnes = 0;         // how many of the latest gate targets written were 1
    std::vector<float> dryAlign;
    int dryAlignPos = 0;
    float bypassMix = 0.0f;
    std::vector<float> presenceDelay;
    int presenceDelayPos = 0;
    std::array<juce::dsp::IIR::Filter<float>, 2> dryLowFilters, wetLowFilters, wetHighFilters;
    float lowEndMix = 0.0f;
    float speechSmooth = 0.0f;
    quenra::SampleFifo output;
    std::vector<float> dryDelay;
    int dryDelayPos = 0;
    float gateGain = 1.0f;
    float outputGain = 1.0f;       // the output gain the last hop ended at
    // The "Denoise" mix's dry shares the last hop ended at: the least share
    // of dry signal, and the share a voice keeps (1 and 1: the dry signal alone).
    float dryFloor = 1.0f, voiceDry = 1.0f;
    int gateHold = 0;
    float steadyLevel = 1.0f;
    float steadyLevelSlow = 1.0f;
    bool steadyDetected = false;
    int silentHops = 0;
    bool bypassIdle = false;
    int warmUpHops = 0;
    int identicalHops = 0;
    bool mirroredSinceReset = true;
    bool mirroring = false;
    int mirrorFade = 0;
    bool engineUsed = false;
    bool resting = false;          // the last hop took the rest path
    bool analysisSkipped = false;  // the room analyser missed hops while resting
    int restExitHops = 0;          // hops left with the settings held at rest
    // The input's last samples at the host rate (at 48 kHz only), a latency
    // and a block of them: at rest the output is read straight from here.
    std::vector<float> passLine;
    int passLinePos = 0;
    float passGain = 1.0f;         // the gate's and the output gain's product at rest
};

class QuenraProcessor : public tolva::KitProcessor
{
public:
    /** The version of the state Quenra saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters. */
    static constexpr int stateVersion = 1;

    static constexpr int hopSize = 480;
    static constexpr int engineDelay = 1440;
    static constexpr int cacheHops = 64;
    static constexpr int ringSize = 8192;
    static constexpr int restWarmUpHops = 30;

    /** Makes one channel's engine, or null when none can be made. Message thread. */
    using EngineMaker = DenoiserState* (*) ();
    static DenoiserState* makeStoredEngine();

    /** Message thread. `engineMaker` lets tests choose the engine (or none). */
    explicit QuenraProcessor (EngineMaker engineMaker = &makeStoredEngine);
    ~QuenraProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Host side: the kit's processor (buses, bypass, state chunk, blocks).
    juce::AudioProcessorEditor* createEditor() override;

    bool isResampling() const noexcept { return resampling; }
    const ChannelState& channelState (int c) const noexcept { return channels[(size_t) c]; }

    juce::AudioProcessorValueTreeState& parameters = getTree();

    // Written on the audio thread, read by the editor on the message thread.
    std::atomic<float> speechPresence { 0.0f }, roomConfidence { 0.0f }, roomDecaySeconds { 0.0f },
        roomAmount { 0.0f };
    // The editor copies the rings without a lock while the audio thread writes
    // them: relaxed atomic samples and an atomic write index (a copy may
    // straddle two blocks, which the display tolerates).
    std::array<std::atomic<float>, ringSize> spectrumBefore {}, spectrumAfter {};
    std::atomic<int> spectrumWritePos { 0 };
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };
    double currentSampleRate = 48000.0;
    // The spectrum rings, the peaks and, at rest, the room estimate are worked
    // out only while an editor holds a watch.
    tolva::WatchCount meterWatch;

private:
    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override; // message thread
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;     // audio thread
    void resetChannels();
    float denoiseHop (int c, ChannelState& state, const float* in, float* result, int h);
    float processHop (const float* in, ChannelState& state, float* result);
    void finishHop (ChannelState& state, const float* in, const float* enhanced, float snr, float* out,
                    bool holdAtRest);
    bool settingsAtRest() const noexcept;
    /** The output gain setting as a gain (audio thread). */
    float outputGainTarget() const noexcept;
    mutable float gainDbConverted = std::numeric_limits<float>::quiet_NaN(), gainConverted = 1.0f;
    /** A hop's output gain: sample i of the hop at `at (i)`, from where the last hop ended to the setting. */
    struct GainRamp
    {
        float from, to, step;
        float at (int i) const noexcept { return from + step * (float) (i + 1); }
        bool steady() const noexcept { return from == to; }
    };
    GainRamp outputGainRamp (ChannelState&) const noexcept;
    /** The "Denoise" setting as the mix's two dry shares (audio thread). */
    struct DryShares
    {
        float floor, voice;
    };
    DryShares drySharesFor (bool holdAtRest) const noexcept;
    /** A hop's dry shares, sample i at `floorAt (i)` and `voiceAt (i)`: from
        where the last hop ended to the setting. A share set a hop at a time
        would step the sound at every hop while "Denoise" moves, the most near
        0, where each percent weighs the most. */
    struct MixRamp
    {
        DryShares from, step;
        float floorAt (int i) const noexcept { return from.floor + step.floor * (float) (i + 1); }
        float voiceAt (int i) const noexcept { return from.voice + step.voice * (float) (i + 1); }
    };
    MixRamp dryMixRamp (ChannelState&, bool holdAtRest) const noexcept;
    /** True once every channel's mix has come all the way to the dry signal
        (or the channel rests already): only then may the rest path, whose mix
        is the dry signal, take over without a step. */
    bool mixAtRest() const noexcept;
    void leaveRest (ChannelState& state) noexcept;
    void restHop (ChannelState& state, const float* in);
    /** At rest with every stage steady, the output is the input delayed by the
        latency times the steady gain, read from one line per channel: none of
        the queues, rings or overlap-add the latency is made of run. */
    bool steadyAtRest (const ChannelState&) const noexcept;
    void keepPassLine (ChannelState&, const float* in, int n) noexcept;
    void passThrough (ChannelState&, float* out, int n) const noexcept;
    /** Back to the full path: the stages are fed the latency's worth of input
        the line holds, as if they had run, and their output meanwhile let go. */
    void leavePassThrough (int blockKept) noexcept;
    bool passingThrough = false;
    int passLatency = 0;
    bool passedSince = false; // a block went by the line since the stages last ran
    // The samples the settings have stood at rest, and the output gain's
    // setting still, for (at 48 kHz): the line takes over only once the
    // stages' queues hold nothing they made off the rest path or ramped
    // towards the gain. (An automated gain that turns holds one value for a
    // block or two; the line's full gain then stepped what the stages were
    // still ramping to. And what "Denoise" mixed just before rest was still
    // on its way out: the line cut it off with a step.)
    int stillFor = 0;
    float gainStillAt = 0.0f;
    // While the stages are fed the line's latency again on leaving it: their
    // hops keep the gain the line played, and ramp from it afterwards.
    bool refeeding = false;
    int hopPhase = 0; // where in a hop the next block starts, counted from the prepare
    void finishRestHop (ChannelState& state, const float* in, float* out, bool analyse);
    /** The stages' part of a block: the queues, resamplers, hops and their output, in place. */
    void runStages (juce::AudioBuffer<float>&, int n, bool rest);
    void writeSpectrumAfter (const juce::AudioBuffer<float>&, int n, int pos);

    // At rates that resample, rest is the input delayed by the latency too
    // (through the same line), the stages standing still; they are warmed
    // from the line and crossfaded in when rest ends, and crossfaded out once
    // the settings have been back at rest for restSettleSeconds.
    static constexpr double restSettleSeconds = 0.25, restRampSeconds = 0.03;
    void passThroughRamped (ChannelState&, float* out, int n, bool lastChannel) noexcept;
    void mixRestResampled (juce::AudioBuffer<float>&, int n, bool rest) noexcept;
    void warmStages (int blockKept);
    float restMix = 0.0f;     // the share of the delayed input in the output
    int restHeld = 0;         // host samples the settings have been at rest, up to restSettle
    int restSettle = 0, restRamp = 1, warmLength = 0;
    bool restAsleep = false;  // the last block was wholly at rest: the stages need warming before they are heard
    bool warming = false;     // the stages are hearing the line's input again (no room estimate)
    tolva::dsp::BasicParameterSmoother<float> restGain; // the output gain on the delayed input
    juce::AudioBuffer<float> warmBuffer;

    EngineMaker engineMaker;
    DenoiserState* startingEngine = nullptr; // never run: what prepareToPlay copies into each channel's engine

    std::vector<float> hopCacheInput, hopCacheOutput;
    std::array<float, cacheHops> hopCacheSnr {};
    int hopCacheCount = 0;
    std::vector<float> resampleScratch;
    std::array<ChannelState, 2> channels;
    bool resampling = false;
    float hostToEngineRatio = 1.0f, engineToHostRatio = 1.0f;
    int activeChannels = 2;

    std::atomic<float>* strength = nullptr;
    std::atomic<float>* thresh = nullptr;
    std::atomic<float>* floorDb = nullptr;
    std::atomic<float>* gate = nullptr;
    std::atomic<float>* gain = nullptr;
    std::atomic<float>* stat = nullptr;
    std::atomic<float>* room = nullptr;
    std::atomic<float>* bypass = nullptr;
    std::atomic<float>* lowend = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuenraProcessor)
};
