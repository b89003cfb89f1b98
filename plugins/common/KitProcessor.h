#pragma once

// The family's processor base: what every plug-in of ours does the same way. It
// owns the parameter tree and saves it as the kit's versioned state chunk (with
// what the plug-in keeps beside its parameters), links the host's bypass to the
// "bypass" parameter, runs the dry path around the plug-in's own processing so
// bypass crossfades in time, reports the latency, cuts a host's block longer
// than the one it announced into pieces of the announced length (so nothing is
// ever resized on the audio thread), and answers the host's plain questions
// (name, MIDI, programs, tail).
//
// A plug-in derives from it, caches its parameter pointers once, prepares its
// dsp/ class in prepareProcessing and hands it each block in processAudio.
// Cross-thread rules every plug-in keeps: a parameter listener only raises a
// flag (ChangeFlag); whatever another thread builds for the audio thread
// reaches it through a Mailbox.

#include "plugins/common/DryPath.h"
#include "plugins/common/StateChunk.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tolva
{
class KitProcessor : public juce::AudioProcessor
{
public:
    /** `stateType` is the root of the saved state and `stateVersion` the
        plug-in's own version of it: its `stateVersion` constant, with beside it
        what changed at each version. The rules every plug-in keeps with it: add
        to the state, never rename what is in it, and count the constant up when
        a reader must tell the new form apart; states saved before the stamp
        (none) read as 1, unless the plug-in's history says otherwise. The layout
        must hold a "bypass" switch. */
    KitProcessor (const juce::String& name, const BusesProperties&, const juce::Identifier& stateType, int stateVersion,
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

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) final {}

    /** Message thread. */
    void getStateInformation (juce::MemoryBlock& destination) final;
    void setStateInformation (const void* data, int sizeInBytes) final;

    /** What became of the last state handed to setStateInformation. */
    enum class StateLoad
    {
        none,     // no state handed over yet
        refused,  // not a state of this plug-in (another root, not a chunk, not XML): nothing changed
        loaded,   // of this version, or an older one brought up to date
        newer     // saved by a later version: what this one knows of it loaded (each parameter it has,
                  // by id, and its own part as takeFromState reads it); the rest stays in the tree and is
                  // saved again, stamped with this version
    };
    /** Message thread. */
    StateLoad getLastStateLoad() const noexcept { return lastStateLoad; }
    /** The version this plug-in stamps on the states it saves. */
    int getStateVersion() const noexcept { return stampedVersion; }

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

    /** Audio thread, after beginBlock: keeps the block's input for the bypass
        crossfade (getDryPath().push, the main input's channels). A plug-in
        whose processing reshapes the input's channels (a mono input fed to
        both sides at full level) shapes the kept input, or the input itself,
        the same way here, so that bypass never changes the level. */
    virtual void keepDryInput (juce::AudioBuffer<float>& buffer, int numSamples);

    /** Audio thread: processes the block in place. A block is never longer
        than the largest the last prepare was told of. */
    virtual void processAudio (juce::AudioBuffer<float>&, int numSamples) = 0;

    /** Audio thread, last in every block: the output as the host gets it, after
        the bypass crossfade. */
    virtual void endBlock (const juce::AudioBuffer<float>& output, int numSamples) { juce::ignoreUnused (output, numSamples); }

    /** Message thread: adds what the plug-in keeps beside its parameters to a
        copy of the tree about to be saved (root properties, children). */
    virtual void addToState (juce::ValueTree& state) { juce::ignoreUnused (state); }

    /** Message thread: takes the plug-in's own part out of a loaded tree before
        it replaces the parameters', and brings a tree of an older version up to
        date. `version` is the state's stamp (0 when it has none, and above
        getStateVersion when a later version saved it). The tree is as saved:
        any number read from it is checked first (savedNumber); the parameters'
        values are checked after this. */
    virtual void takeFromState (juce::ValueTree& state, int version) { juce::ignoreUnused (state, version); }

    /** Message thread, after a state was loaded. */
    virtual void stateLoaded() {}

    DryPath& getDryPath() noexcept { return dryPath; }

    /** Audio thread: where the block processAudio is handed starts within the
        host's block (0 unless a longer host block was cut into pieces): the
        play head tells the host block's position, a piece is that much later. */
    int getPieceStart() const noexcept { return pieceStart; }

private:
    void processPiece (juce::AudioBuffer<float>&, int numSamples);

    const juce::String name;
    const int stampedVersion;
    StateLoad lastStateLoad = StateLoad::none;
    DryPath dryPath;
    int largestBlock = 0, pieceStart = 0;
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<float>* bypassValue = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KitProcessor)
};
} // namespace tolva
