#pragma once

// The family's processor base: what every plug-in of ours does the same way. It
// owns the parameter tree and saves it as the kit's versioned state chunk, links
// the host's bypass to the "bypass" parameter, runs the dry path around the
// plug-in's own processing so bypass crossfades in time, reports the latency, and
// answers the host's plain questions (name, MIDI, programs, tail).
//
// A plug-in derives from it, caches its parameter pointers once, prepares its
// dsp/ class in prepareProcessing and hands it each block in processAudio.

#include "plugins/common/DryPath.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolva
{
class KitProcessor : public juce::AudioProcessor
{
public:
    /** `stateType` is the root of the saved state; the layout must hold a
        "bypass" switch. */
    KitProcessor (const juce::String& name, const BusesProperties&, const juce::Identifier& stateType,
                  juce::AudioProcessorValueTreeState::ParameterLayout);
    ~KitProcessor() override;

    /** The family's usual buses: a stereo main input and output. */
    static BusesProperties stereoBuses();

    /** Message thread. */
    void prepareToPlay (double sampleRate, int maximumBlockSize) final;
    void releaseResources() override {}

    /** The rule most of the family share: main input and output matched, mono
        or stereo. */
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Audio thread. The host's own bypass goes through the same crossfade and
        keeps the latency. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) final;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) final;
    using juce::AudioProcessor::processBlock;

    const juce::String getName() const final { return name; }
    bool acceptsMidi() const final { return false; }
    bool producesMidi() const final { return false; }
    bool isMidiEffect() const final { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() final { return 1; }
    int getCurrentProgram() final { return 0; }
    void setCurrentProgram (int) final {}
    const juce::String getProgramName (int) final { return {}; }
    void changeProgramName (int, const juce::String&) final {}

    /** Message thread. */
    void getStateInformation (juce::MemoryBlock& destination) final;
    void setStateInformation (const void* data, int sizeInBytes) final;

    juce::AudioProcessorParameter* getBypassParameter() const final { return bypassParameter; }
    juce::AudioProcessorValueTreeState& getTree() noexcept { return parameters; }

protected:
    struct Latency
    {
        int samples = 0;
        int longest = 0; // the most the plug-in may switch to before the next prepare
    };

    /** Message thread: prepares the plug-in's own processing for the rate and
        the largest block, and says its latency. */
    virtual Latency prepareProcessing (double sampleRate, int maximumBlockSize) = 0;

    /** Audio thread, first in every block: a plug-in whose latency follows a
        setting picks it up here (getDryPath().setLatency) before the dry path
        keeps the block's input. */
    virtual void beginBlock (int numSamples) { juce::ignoreUnused (numSamples); }

    /** Audio thread: processes the block in place. */
    virtual void processAudio (juce::AudioBuffer<float>&, int numSamples) = 0;

    /** Audio thread, last in every block: the output as the host gets it, after
        the bypass crossfade. */
    virtual void endBlock (const juce::AudioBuffer<float>& output, int numSamples) { juce::ignoreUnused (output, numSamples); }

    /** Message thread, after a state was loaded. */
    virtual void stateLoaded() {}

    DryPath& getDryPath() noexcept { return dryPath; }

private:
    const juce::String name;
    DryPath dryPath;
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<float>* bypassValue = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KitProcessor)
};
} // namespace tolva
