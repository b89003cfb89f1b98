#pragma once

// The pitch shifter plug-in: the shifted signal mixed with the dry signal
// delayed by the same N samples and an output gain, on the kit's processor
// (whose bypass crossfades to the input delayed by the reported latency, so
// the latency never changes with it).
//
// The engine is built on the message thread when a setting changes the frame
// size and handed to the audio thread through the kit's mailbox; the engine it
// replaced waits in the mailbox's bin until the message thread frees it. A
// second change waits until the audio thread has taken the first.

#include "plugins/common/ChangeFlag.h"
#include "dsp/ParameterSmoother.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/common/Mailbox.h"
#include "plugins/kelvor/dsp/KelvorShifter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class KelvorProcessor : public tolva::KitProcessor,
                        public juce::Timer
{
public:
    /** The version of the state Kelvor saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters. */
    static constexpr int stateVersion = 1;

    using Fft = KelvorFft;
    using ChannelShifter = KelvorChannelShifter;
    using ShiftEngine = KelvorShiftEngine;

    static constexpr int historyLength = 16384;

    KelvorProcessor();
    ~KelvorProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** Main input and output matched, mono or stereo, or a mono input on a
        stereo output. */
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Message thread: a new engine for the frame settings, when they ask for
        another frame and the audio thread has taken the last one (else the
        timer tries again). Runs by itself soon after a setting changes. */
    void handleAsyncUpdate();
    /** Message thread: frees the engines the audio thread let go, and once it
        has taken the last one, stops and looks at the settings again. */
    void timerCallback() override;

    /** `pitch` + `fine` / 100. Any thread. */
    double getShiftSemitones() const noexcept;

    /** 0 Voice, 1 Instrument, 2 Bass, 3 Full mix, 4 Foley, 5 Ambience. Any thread. */
    int getSourceProfile() const noexcept;

    /** The frame size and overlap an engine gets for the settings. */
    struct FrameChoice
    {
        int frameSize;
        int overlap;
    };
    static FrameChoice chooseFrame (float qualityRaw, int profile, double sampleRate) noexcept;

    /** The `count` most recent samples of ring 0 (input) or 1 (output), oldest
        first. Message thread; takes no lock. */
    void copyHistory (int ring, float* destination, int count) const noexcept;

    /** Largest absolute sample since the previous call. Message thread. */
    float takeInputPeak() noexcept { return inputPeak.exchange (0.0f); }
    float takeOutputPeak() noexcept { return outputPeak.exchange (0.0f); }

    double getSampleRateInUse() const noexcept { return sampleRate.load(); }

private:
    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override; // message thread
    void beginBlock (int numSamples) override;                                    // audio thread
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;       // audio thread
    void endBlock (const juce::AudioBuffer<float>&, int numSamples) override;     // audio thread
    // A loaded state is heard as a new instance given it would play it: the
    // audio thread starts the engine and the gains again at its next block,
    // rather than gliding from the old settings through the old history.
    void stateLoaded() override
    {
        restartRequested = true;
        frameChange.raise();
    }
    std::atomic<bool> restartRequested { false };

    std::unique_ptr<ShiftEngine> makeEngine() const;
    void setSmootherTargets (bool immediately);

    juce::AudioProcessorValueTreeState& parameters = getTree();
    tolva::Mailbox<ShiftEngine> engines;
    FrameChoice posted { 0, 0 }; // the frame of the engine last handed over (message thread)
    std::atomic<double> sampleRate { 48000.0 };
    tolva::ChangeFlag frameChange { parameters, { "quality", "mode", "srcMusic", "srcSD" } };
    tolva::ChangePoll framePoll { frameChange, [this] { handleAsyncUpdate(); } };

    tolva::dsp::BasicParameterSmoother<float> dryGain, wetGain, outputGain;

    std::array<std::array<std::atomic<float>, historyLength>, 2> history;
    std::atomic<std::int32_t> historyWrite { 0 };
    std::atomic<float> inputPeak { 0.0f }, outputPeak { 0.0f };

    struct Raw
    {
        std::atomic<float>* pitch;
        std::atomic<float>* fine;
        std::atomic<float>* formant;
        std::atomic<float>* mix;
        std::atomic<float>* glide;
        std::atomic<float>* output;
        std::atomic<float>* mode;
        std::atomic<float>* srcMusic;
        std::atomic<float>* srcSD;
        std::atomic<float>* quality;
        std::atomic<float>* preserve;
        std::atomic<float>* transients;
        std::atomic<float>* spread;
        std::atomic<float>* bypass;
    } raw;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvorProcessor)
};
