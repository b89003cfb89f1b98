#pragma once

// The algorithmic reverb plug-in: the parameter set, the channel routing into the
// reverb engine (mono, stereo or 5.1), the dry/wet mix with width, output gain and
// bypass, the meters the editor reads, and the saved state ("STATE", version 2,
// with the conversion of first-version states). No threads, timers or files.

#include "plugins/halvex/dsp/ReverbEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class HalvexProcessor : public juce::AudioProcessor
{
public:
    HalvexProcessor();
    ~HalvexProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    const juce::String getName() const override { return "Halvex"; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Audio thread (prepareToPlay while audio is stopped). */
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    /** The host's own bypass runs the same path: the "bypass" parameter it is
        bound to governs the sound and its crossfade. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override { processBlock (buffer, midi); }
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    /** Any thread. */
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    juce::AudioProcessorParameter* getBypassParameter() const override { return parameters.getParameter ("bypass"); }

    /** The snapshot of every parameter the engine renders from. Any thread. */
    halvex::ReverbSettings readSettings() const noexcept;

    juce::AudioProcessorValueTreeState& getTree() noexcept { return parameters; }
    const halvex::ReverbEngine& getEngine() const noexcept { return engine; }

    // Written on the audio thread only; the editor exchanges the peaks with 0.
    std::atomic<float> inputLevel { 0.0f }, wetLevel { 0.0f }, inputPeak { 0.0f }, outputPeak { 0.0f };
    std::array<std::atomic<float>, 8> channelPeaks {};
    std::atomic<bool> surroundOut { false };
    std::atomic<int> engineInputCount { 2 };

private:
    void updateChannelRouting();
    float raw (const char* id) const noexcept;

    juce::AudioProcessorValueTreeState parameters;
    halvex::ReverbEngine engine;
    double sampleRate = 48000.0;
    int maximumBlock = 512;
    juce::AudioBuffer<float> wet, engineInput, dry;
    std::array<int, 5> inputMap {};
    std::array<int, 8> dryMap {}, wetMap {};
    int lfeChannel = -1;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Smoother dryGain, wetGain, outputGain, bypassAmount, widthGain;
    float fastEnv = 0, slowEnv = 0, inAvg = 0, wetAvg = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HalvexProcessor)
};
