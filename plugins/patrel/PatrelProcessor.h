#pragma once

// Patrel, a vintage multi-effect: seven character modules (noise, wobble,
// drive, tape, digital, space, device) between an input gain, low and high
// cuts, a width control, a dry/wet mix and an output gain. One magnitude
// control scales every module's amount; thirteen built-in scenes are the
// host's programs.
//
// The drive (oversampled) and the wobble (a modulated delay) always run, so the
// latency stays the same whichever modules are on.

#include "plugins/common/KitProcessor.h"
#include "plugins/patrel/PatrelParameters.h"
#include "plugins/patrel/dsp/PatrelChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class PatrelProcessor : public tolva::KitProcessor
{
public:
    /** The version of the state Patrel saves (the kit's rules: tolva::KitProcessor), with
        what changed at each:
        1: first: the parameters and the scene. */
    static constexpr int stateVersion = 1;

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

    // Host side: the kit's processor (bypass, state chunk, blocks); any mono
    // or stereo input to any mono or stereo output.
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    double getTailLengthSeconds() const override { return 8.0; }
    juce::AudioProcessorEditor* createEditor() override;

    /** The scenes. Any thread: choosing one sets parameters notifying the host. */
    int getNumPrograms() override;
    int getCurrentProgram() override { return currentScene.load(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;

    // Published for the editor: the scene last chosen or loaded, a counter that
    // moves on every scene change or state load, and the peaks since the
    // editor's last reading (it exchanges them with 0).
    std::atomic<int> currentScene { 0 };
    std::atomic<int> sceneChangeCount { 0 };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };

private:
    Latency prepareProcessing (double sampleRate, int samplesPerBlock) override; // message thread
    /** Audio thread: the block's input as the dry path keeps it, in the same
        mono-to-stereo law the chain uses. */
    void keepDryInput (juce::AudioBuffer<float>&, int numSamples) override;
    /** Audio thread: the whole signal chain over one block, in place. */
    void processAudio (juce::AudioBuffer<float>& buffer, int numSamples) override;
    /** Message thread: the saved scene beside the parameters. */
    void addToState (juce::ValueTree&) override;
    void takeFromState (juce::ValueTree&, int version) override;
    void stateLoaded() override;
    float value (std::atomic<float>* raw) const noexcept { return raw->load (std::memory_order_relaxed); }
    /** The parameters as the chain reads them. Any thread. */
    patrel::Chain::Settings currentSettings() const noexcept;

    juce::AudioProcessorValueTreeState& parameters = getTree();
    int loadedScene = 0; // between takeFromState and stateLoaded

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
    } values {};

    double sampleRate = 48000.0;
    int blockSize = 512;
    std::atomic<int> chainLatency { 0 };

    patrel::Chain chain;
    juce::AudioBuffer<float> dryInput; // keepDryInput's mono or folded copy

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatrelProcessor)
};
