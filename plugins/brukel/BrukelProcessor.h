#pragma once

// The compressor plug-in: main stereo (or mono) bus compressed in place, an
// optional "Sidechain" input bus for an outside key, and the bypass crossfade.

#include "plugins/brukel/dsp/BrukelCompressor.h"
#include "plugins/common/DryPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

class BrukelProcessor : public juce::AudioProcessor
{
public:
    BrukelProcessor();
    ~BrukelProcessor() override = default;

    static float transferCurve (float inputDb, float thresholdDb, float ratio, float kneeDb, int character)
    {
        return BrukelCompressor::transferCurve (inputDb, thresholdDb, ratio, kneeDb, character);
    }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override { processBlock (buffer, midi); }
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Brukel"; }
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

    /** Meters, key status and history for the editor (atomics, no locks). */
    BrukelCompressor::Readings& getReadings() noexcept { return compressor.getReadings(); }

    /** The settings as the next block will read them. */
    BrukelCompressor::Settings currentSettings() const noexcept;

private:
    tolva::DryPath dryPath;
    juce::AudioProcessorValueTreeState parameters;
    BrukelCompressor compressor;

    struct Raw
    {
        std::atomic<float>* character;
        std::atomic<float>* threshold;
        std::atomic<float>* ratio;
        std::atomic<float>* attack;
        std::atomic<float>* release;
        std::atomic<float>* knee;
        std::atomic<float>* makeup;
        std::atomic<float>* automakeup;
        std::atomic<float>* mix;
        std::atomic<float>* detect;
        std::atomic<float>* scSource;
        std::atomic<float>* scHpf;
        std::atomic<float>* scListen;
        std::atomic<float>* bypass;
    } raw;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrukelProcessor)
};
