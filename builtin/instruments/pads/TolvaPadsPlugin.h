#pragma once

// The 64-pad drum sampler ("tolvaPads", shown as "Tolva Sampler"): four banks
// A-D of sixteen pads played by notes 36-99 and by the editor, each pad one
// sound file with fifteen settings of its own, an own stereo output per pad
// through MultiOutInstrument, kit files (".tolvakit") and bank filling from the
// user's sound library.
//
// Threads. The message thread owns the state tree (the PADS child with one PAD
// per pad that has a sound or a changed setting), every setter and the shared
// pointers to the sounds. Sounds are read on this instance's one loader thread
// and published to the audio thread as raw pointers in the board's slots; a
// replaced sound waits in the retire list until no voice holds it and 1.5 s
// passed (the 4 Hz timer), so the audio thread never frees memory. A sound a
// user hands a pad that cannot be read is refused: the pad keeps its previous
// sound and reference, and getPadMessage says why.

#include "builtin/common/BuiltInPlugin.h"
#include "builtin/common/MultiOutInstrument.h"
#include "builtin/common/PrepareGate.h"
#include "builtin/instruments/pads/PadCore.h"
#include "builtin/instruments/pads/PadLoader.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TolvaPadsPlugin : public builtin::BuiltInPlugin,
                        public MultiOutInstrument,
                        private juce::Timer
{
public:
    static const char* xmlTypeName;

    explicit TolvaPadsPlugin (const engine::PluginCreationInfo&);
    ~TolvaPadsPlugin() override;

    using Sample = builtin::pads::PadSample;
    static constexpr int numPads = builtin::pads::numPads;
    static constexpr int numPadSettings = builtin::pads::numPadSettings;
    static constexpr int numParameters = 3;
    static constexpr int maxOutputChannels = 2 + 2 * numPads;

    struct ParameterInfo
    {
        const char* id;
        const char* name;
        float minimum, maximum, defaultValue, interval;
    };

    enum ParameterIndex { volumeIndex, tuneIndex, velocityIndex };

    //==============================================================================
    // Identity
    juce::String getName() const override                   { return "Tolva Sampler"; }
    juce::String getSelectableDescription() override        { return "Tolva Sampler"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Sampler"; }

    //==============================================================================
    // Processing
    void initialise (const engine::PluginInitialisationInfo&) override;
    void reset() override;
    /** Audio thread. */
    void applyToBuffer (const engine::PluginRenderContext&) override;

    int getNumOutputChannelsGivenInputs (int) override;
    bool producesAudioWhenNoAudioInput() override           { return true; }
    bool takesAudioInput() override                         { return false; }
    bool takesMidiInput() override                          { return true; }
    bool isSynth() override                                 { return true; }
    void getChannelNames (juce::StringArray* ins, juce::StringArray* outs) override;

    //==============================================================================
    // Tables and texts (static, read-only)
    static const ParameterInfo* getParameterTable();        // 3 rows, then the 15 pad settings
    static const ParameterInfo* getPadSettingTable();
    static juce::NormalisableRange<float> getParameterRange (int index);
    static juce::String formatParameterValue (int index, float value);
    static juce::String formatPadValue (int setting, float value);
    static juce::String padLabel (int pad);
    static juce::String noteName (int note);
    static bool isSoundFile (const juce::File&);

    //==============================================================================
    // Pads (message thread unless said)
    float getPadValue (int pad, int setting) const;
    void setPadValue (int pad, int setting, float value);
    juce::File getPadFile (int pad) const;
    juce::String getPadSoundName (int pad) const;
    /** Gives the pad a sound: kept when it reads, refused (the pad keeps its
        previous sound and reference, getPadMessage says why) when it does not. */
    void setPadFile (int pad, const juce::File&);
    std::shared_ptr<Sample> getPadSound (int pad) const;
    bool isPadMissing (int pad) const;
    /** Why the pad's last load failed or what it cut; empty when it read cleanly. */
    juce::String getPadMessage (int pad) const;
    void clearPad (int pad);
    void copyPad (int fromPad, int toPad);

    /** Any thread but the audio thread, one writer at a time. */
    bool queuePadHit (int pad, float velocity) noexcept     { return board.queueHit (pad, velocity); }
    bool queuePadRelease (int pad) noexcept                 { return board.queueRelease (pad); }

    /** Auditions a file through the main output; an empty File only stops. */
    void preview (const juce::File&);
    void stopPreview();

    /** Any thread but the loader: true when no load is pending within the time.
        On the message thread it also settles the refusals that came back. */
    bool waitForLoads (int timeoutMs);

    juce::String getKitName() const;

    //==============================================================================
    // Kits and sound references (message thread)
    juce::String saveKitFile (const juce::File&);
    juce::String loadKitFile (const juce::File&);
    juce::ValueTree createKitTree() const;
    void applyKit (const juce::ValueTree& kit);

    static juce::String referenceForKit (const juce::File&);
    static juce::File kitFileForReference (const juce::String&);
    static juce::File getBuiltInKitFolder();
    static juce::File getFixedKitFolder();
    static juce::File getUserKitFolder();
    static juce::String normaliseKitName (const juce::File& folder);
    /** Replaces the built-in sound kit folder while not empty (self-tests only). */
    static juce::File& kitFolderOverride();

    //==============================================================================
    // Sound library (message thread)
    static juce::File getLibraryFolder();
    static juce::Array<juce::File> getLibraryFolders();
    int fillBank (int bank, const juce::File& folder);

    //==============================================================================
    // MultiOutInstrument
    std::vector<Output> getOutputs() override;
    int getMaxOutputChannels() override                     { return maxOutputChannels; }
    void setUsedOutputs (const std::vector<int>&) override;
    bool mixesUnroutedIntoMain() override                   { return true; }
    void setOutputChannelCount (int n) override             { outputChannelCount.store (n); }

    //==============================================================================
    // What the editor and the companion read without locking
    std::array<std::atomic<float>, numPads>& padLevels;
    std::array<std::atomic<int>, numPads>& padHits;
    std::array<std::atomic<float>, 2>& outputPeaks;
    std::atomic<int> changeCount { 1 };

    /** Between blocks, for the tests. */
    const builtin::pads::PadCore& getCore() const noexcept  { return core; }
    void retireNow (juce::uint32 minimumAgeMs = 1500);

    //==============================================================================
    // The editor lives in the interface layer, which sets this maker.
    using EditorMaker = std::function<std::unique_ptr<EditorComponent> (TolvaPadsPlugin&)>;
    static EditorMaker& editorMaker();
    std::unique_ptr<EditorComponent> createEditor() override;

private:
    void restoreExtras (const juce::ValueTree&) override;
    void timerCallback() override;

    juce::ValueTree getPadState (int pad, bool create);
    juce::ValueTree findPadState (int pad) const;
    void updatePadSettings (int pad);
    /** Starts (re)loading the pad from its file property. With keepOnRefusal a file
        that does not read leaves the pad's sound and puts `previousReference` back. */
    void loadPad (int pad, bool keepOnRefusal = false, const juce::String& previousReference = {});
    void settleRefusals();
    void retire (std::shared_ptr<Sample>);       // under the mutex

    builtin::pads::PadBoard board;
    builtin::pads::PadCore core { board };

    mutable std::mutex mutex;
    std::array<std::shared_ptr<Sample>, numPads> sounds;
    std::array<int, numPads> loadGeneration {};
    std::array<juce::String, numPads> loadMessages;
    std::vector<std::shared_ptr<Sample>> retired;
    std::shared_ptr<Sample> previewSound;

    struct Refusal { int pad, generation; juce::String reference, previousReference; };
    std::vector<Refusal> refusals;

    std::atomic<int> pendingLoads { 0 };
    std::atomic<int> outputChannelCount { maxOutputChannels };
    std::vector<int> outputPads;

    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);   // read by the loader thread
    std::unique_ptr<builtin::pads::PadLoader> loader;

    // Keeps initialise and reset out of a running block.
    builtin::PrepareGate prepareGate;

    JUCE_DECLARE_NON_COPYABLE (TolvaPadsPlugin)
};
