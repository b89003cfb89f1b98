#pragma once

// The limiter plug-in: input gain, look-ahead limiting to the ceiling, a loudness
// and true-peak meter on the output, a 20-s level history for the editor and the
// latency-matched bypass crossfade.

#include "plugins/common/DryPath.h"
#include "plugins/ostrel/dsp/LufsMeter.h"
#include "plugins/ostrel/dsp/OstrelLimiter.h"
#include "plugins/ostrel/dsp/TruePeakDetector.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class OstrelProcessor : public juce::AudioProcessor
{
public:
    static constexpr int historySize = 2048;

    struct HistoryPoint
    {
        std::atomic<float> inputDb { -100.0f };
        std::atomic<float> outputDb { -100.0f };
        std::atomic<float> shortTermLufs { -100.0f };
    };

    OstrelProcessor();
    ~OstrelProcessor() override = default;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override { processBlock (buffer, midi); }
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Ostrel"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }

    // Published readings: written on the audio thread, read by the editor.
    std::array<std::atomic<float>, 2> inputPeak {};     // linear; the editor exchanges them with 0
    std::array<std::atomic<float>, 2> outputPeak {};
    std::atomic<float> gainReductionDb { 0.0f };
    std::atomic<float> momentaryLufs { LufsMeter::noReading };
    std::atomic<float> shortTermLufs { LufsMeter::noReading };
    std::atomic<float> integratedLufs { LufsMeter::noReading };
    std::atomic<float> loudnessRangeLu { 0.0f };
    std::atomic<float> truePeakDb { -100.0f };
    std::atomic<bool> meterResetRequest { false };
    std::array<HistoryPoint, historySize> history;
    std::atomic<int> historyWritePos { 0 };

private:
    void processLimiter (juce::AudioBuffer<float>&, int numSamples);
    void writeHistoryPoint();

    tolva::DryPath dryPath;
    juce::AudioProcessorValueTreeState parameters;

    std::atomic<float>* gainValue = nullptr;
    std::atomic<float>* ceilingValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* releaseValue = nullptr;
    std::atomic<float>* truePeakValue = nullptr;
    std::atomic<float>* targetValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    double sampleRate = 48000.0;
    OstrelLimiter limiter;
    std::array<TruePeakDetector, 2> outputDetectors;
    LufsMeter meter;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGain;
    float truePeakHold = 0.0f;

    int samplesPerHistoryPoint = 480;
    int historyCounter = 0;
    float historyInputPeak = 0.0f;
    float historyOutputPeak = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelProcessor)
};
