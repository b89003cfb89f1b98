#pragma once

// The delay plug-in: a stereo delay whose time is set in ms or as a note value
// of the host's tempo, with feedback through low-cut and high-cut filters,
// ping-pong routing, stereo width, ducking of the repeats by the input, a
// dry/wet mix and an output gain. No threads, timers or files of its own.

#include "plugins/common/KitProcessor.h"
#include "plugins/rivlet/dsp/RivletDelay.h"

#include <array>
#include <atomic>
#include <limits>

class RivletProcessor : public tolva::KitProcessor
{
public:
    /** The version of the state Rivlet saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters. */
    static constexpr int stateVersion = 1;

    RivletProcessor();

    juce::AudioProcessorEditor* createEditor() override;
    double getTailLengthSeconds() const override { return 10.0; }

    /** Main input and output each mono or stereo, in any pairing. */
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** The delay time now, in ms: the note value at the last tempo when synced
        (at most 6 s), else the "time" setting. Any thread. */
    double getDelayMs() const noexcept;

    // Written on the audio thread, read by the editor (message thread).
    std::atomic<double> tempoBpm { 120.0 };
    std::atomic<float> inputPeak { 0.0f };  // linear; the editor exchanges them with 0
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<float> duckingDb { 0.0f };  // -60 .. 0

private:
    Latency prepareProcessing (double sampleRate, int maximumBlockSize) override;
    void processAudio (juce::AudioBuffer<float>&, int numSamples) override;
    /** The parameters as the delay reads them. Any thread. */
    rivlet::StereoDelay::Settings currentSettings() const noexcept;

    std::atomic<float>* timeValue = nullptr;
    std::atomic<float>* divisionValue = nullptr;
    std::atomic<float>* syncValue = nullptr;
    std::atomic<float>* feedbackValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* duckValue = nullptr;
    std::atomic<float>* duckReleaseValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* pingPongValue = nullptr;
    std::atomic<float>* lowCutValue = nullptr;
    std::atomic<float>* highCutValue = nullptr;
    std::atomic<float>* widthValue = nullptr;

    rivlet::StereoDelay delay;
    float shownDuckGain = std::numeric_limits<float>::quiet_NaN(); // the gain duckingDb shows

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RivletProcessor)
};
