#pragma once

// Patrel, a vintage multi-effect: seven character modules (noise, wobble,
// drive, tape, digital, space, device) between an input gain, low and high
// cuts, a width control, a dry/wet mix and an output gain. One magnitude
// control scales every module's amount; thirteen built-in scenes are the
// host's programs.
//
// The drive (oversampled) and the wobble (a modulated delay) always run, so the
// latency stays the same whichever modules are on.

#include "plugins/common/DryPath.h"
#include "plugins/patrel/PatrelParameters.h"
#include "plugins/patrel/dsp/PatrelModules.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class PatrelProcessor : public juce::AudioProcessor
{
public:
    using Scene = patrel::Scene;
    using Noise = patrel::Noise;
    using Wobble = patrel::Wobble;
    using Drive = patrel::Drive;
    using Tape = patrel::Tape;
    using Digital = patrel::Digital;
    using Space = patrel::Space;
    using Device = patrel::Device;

    PatrelProcessor();
    ~PatrelProcessor() override;

    /** Message thread. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Audio thread. A host-side bypass runs the same chain and crossfade. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "Patrel"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 8.0; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The scenes. Any thread: choosing one sets parameters notifying the host. */
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentScene.load(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    /** Message thread (or the host's state thread). */
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState& getTree() noexcept { return parameters; }

    // Published for the editor: the scene last chosen or loaded, a counter that
    // moves on every scene change or state load, and the peaks since the
    // editor's last reading (it exchanges them with 0).
    std::atomic<int> currentScene { 0 };
    std::atomic<int> sceneChangeCount { 0 };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };

    /** The latency the last prepare reported, in samples. Any thread. */
    int getChainLatency() const noexcept { return chainLatency.load(); }

private:
    /** Audio thread: the whole signal chain over one block, in place. */
    void runChain (juce::AudioBuffer<float>& buffer, int numSamples);
    /** Audio thread: the block's input as the dry path keeps it, in the same
        mono-to-stereo law the chain uses. */
    void pushDry (const juce::AudioBuffer<float>& buffer, int numSamples);
    float value (std::atomic<float>* raw) const noexcept { return raw->load (std::memory_order_relaxed); }

    juce::AudioProcessorValueTreeState parameters;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    struct Values
    {
        std::atomic<float>* magnitude, *input, *output, *mix, *lowCut, *highCut, *width;
        std::atomic<float>* noiseOn, *noiseAmount, *noiseType, *noiseTone, *noiseFollow;
        std::atomic<float>* wobbleOn, *wobbleAmount, *wobbleBalance, *wobbleRate;
        std::atomic<float>* driveOn, *driveAmount, *driveType, *driveTone, *driveMix;
        std::atomic<float>* tapeOn, *tapeAmount, *tapeDropouts, *tapeBump;
        std::atomic<float>* digitalOn, *digitalAmount, *digitalBits, *digitalRate;
        std::atomic<float>* spaceOn, *spaceAmount, *spaceType, *spaceDecay, *spacePredelay;
        std::atomic<float>* deviceOn, *deviceAmount, *deviceType, *deviceBreakup, *deviceTone;
        std::atomic<float>* bypass;
    } values {};

    double sampleRate = 48000.0;
    int blockSize = 512;
    std::atomic<int> chainLatency { 0 };

    Noise noise;
    Wobble wobble;
    Drive drive;
    Tape tape;
    Digital digital;
    Space space;
    Device device;

    juce::AudioBuffer<float> work, alignedDry, dryInput;
    std::array<std::vector<float>, 2> chainDryRings;
    int chainDryPosition = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGain, outputGain, mixAmount, widthAmount;
    std::array<patrel::Biquad, 2> lowCutFilters, highCutFilters;
    float designedLowCut = -1.0f, designedHighCut = -1.0f;

    tolva::DryPath dryPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatrelProcessor)
};
