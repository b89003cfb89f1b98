#pragma once

// The pitch shifter plug-in: the shifted signal mixed with the dry signal
// delayed by the same N samples, an output gain, and a bypass that crossfades to
// the delayed dry signal (so the reported latency never changes with it).
//
// The engine is built off the audio thread and swapped through an atomic
// pointer when a setting changes the frame size; the engine it replaced is
// kept until the audio thread has provably started a later block, and then
// deleted on the message thread.

#include "plugins/kelvor/dsp/KelvorShifter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class KelvorProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::AsyncUpdater,
                        public juce::Timer
{
public:
    using Fft = KelvorFft;
    using ChannelShifter = KelvorChannelShifter;
    using ShiftEngine = KelvorShiftEngine;

    static constexpr int historyLength = 16384;

    KelvorProcessor();
    ~KelvorProcessor() override;

    const juce::String getName() const override { return "Kelvor"; }
    /** Message thread. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    /** Audio thread. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        processBlock (buffer, midi);
    }
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** Message thread. */
    void getStateInformation (juce::MemoryBlock& destination) override;
    /** Any thread: only replaces the tree and asks for a reconfiguration. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Any thread. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    /** Message thread. */
    void handleAsyncUpdate() override;
    /** Message thread. */
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& getTree() noexcept { return parameters; }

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
    std::unique_ptr<ShiftEngine> makeEngine() const;
    void resetSmoothers (int rampLength);
    void setSmootherTargets (bool immediately);

    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<ShiftEngine> currentEngine;
    std::unique_ptr<ShiftEngine> retiredEngine;
    std::atomic<ShiftEngine*> audioEngine { nullptr };
    std::atomic<std::int32_t> blockCounter { 0 };
    std::int32_t retirementCount = 0;
    juce::CriticalSection engineLock;
    std::atomic<double> sampleRate { 48000.0 };

    juce::SmoothedValue<float> dryGain, wetGain, outputGain, bypassAmount;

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
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvorProcessor)
};
