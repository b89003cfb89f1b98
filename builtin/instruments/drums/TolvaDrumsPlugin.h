#pragma once

// The built-in drum kit ("tolvaDrums", "Tolva Drums"): one of the kits of the
// shared drums library played from MIDI notes, the editor's keyboard and its kit
// picture, with its six parts (kick, snare, toms, hi-hat, cymbals, percussion)
// and the room reverb each routable to a mixer track of its own.
//
// The kit is chosen by the "kit" parameter: the message thread (a 10 ms timer,
// the editor, initialise) takes the entry from the library, which loads it on
// the "Tolva Drums loader" threads, and publishes it; the audio thread takes it
// over once loaded and fades the old kit's hits over 50 ms (EntrySelection).
// Live playback never waits for a load; offline renders wait up to 60 s.
//
// Outputs: eight stereo pairs, "Drums" (the main pair) and the seven parts. A
// part that the Session routes plays on its own pair and leaves the main one;
// the rest, and everything while nothing is routed, plays in the main pair. The
// plug-in is 16 channels wide while any part is routed, else 2.

#include "builtin/common/MultiOutInstrument.h"
#include "builtin/common/PrepareGate.h"
#include "builtin/instruments/drums/DrumsCore.h"
#include "builtin/instruments/library/LibraryInstrument.h"

#include <functional>

class TolvaDrumsPlugin : public builtin::instruments::LibraryInstrument<builtin::instruments::DrumsLibrary,
                                                                        builtin::instruments::DrumsKit>,
                         public MultiOutInstrument
{
public:
    static const char* xmlTypeName;

    explicit TolvaDrumsPlugin (const engine::PluginCreationInfo&);
    ~TolvaDrumsPlugin() override;

    enum ParameterIndex { kitIndex, volumeIndex, tuneIndex, decayIndex, dynamicsIndex, widthIndex, roomIndex, perspectiveIndex };

    using Library = builtin::instruments::DrumsLibrary;
    using Kit = builtin::instruments::DrumsKit;
    using Core = builtin::drums::DrumsCore;
    using Hit = builtin::drums::DrumsReadings::Hit;

    //==============================================================================
    // Identity
    juce::String getName() const override                   { return "Tolva Drums"; }
    juce::String getSelectableDescription() override        { return "Tolva Drums"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Drums"; }

    //==============================================================================
    // Processing
    void initialise (const engine::PluginInitialisationInfo&) override;
    void reset() override;
    /** Audio thread. */
    void applyToBuffer (const engine::PluginRenderContext&) override;
    int getNumOutputChannelsGivenInputs (int) override      { return anyOutputRouted.load() ? 16 : 2; }

    //==============================================================================
    // Parameters (static tables are built once and read-only after)
    static const std::vector<builtin::ParameterSpec>& parameterTable();
    static juce::NormalisableRange<float> parameterRange (int index);
    /** The value's text; the kit's is its name in the library when it has that
        kit, else one of the four fixed names. */
    static juce::String parameterToText (int index, float value, const Library* library = nullptr);
    static const juce::StringArray& kitNames();

    //==============================================================================
    // Kits (message thread)
    /** Acts on the "kit" parameter: takes that kit from the library when the choice
        changed, publishes it, and lets go of kits nothing uses. */
    void updateKit();
    /** The kit index the parameter chooses (nearest integer). */
    int getKitIndex() const noexcept;

    int getNumKitsHeld() const noexcept                     { return selection.getNumKept(); }
    const std::shared_ptr<Kit>& getCurrentKit() const noexcept  { return selection.getCurrent(); }

    //==============================================================================
    // What the editor reads and plays (any thread)
    /** Queues a hit (velocity 0..1, at least the softest) for the next block; false
        when the queue is full. */
    bool queueNote (int note, float velocity) noexcept      { return noteQueue.queueNote (note, true, velocity); }
    bool isNoteLit (int note) const noexcept                { return readings.litNotes.isNoteLit (note); }
    float getPeak (int channel) const noexcept              { return readings.peaks[(size_t) juce::jlimit (0, 1, channel)].load(); }
    /** The decaying peak of piece p (0 outside 0..31). */
    float getPieceLevel (int piece) const noexcept
    {
        return juce::isPositiveAndBelow (piece, builtin::drums::DrumsReadings::maxPieces)
                   ? readings.pieceLevels[(size_t) piece].load() : 0.0f;
    }
    int getHitCount() const noexcept                        { return readings.hitCount.load(); }
    Hit getHit (int n) const noexcept                       { return readings.getHit (n); }

    /** Audio thread's view, for the tests (only between blocks). */
    const Core& getCore() const noexcept                { return core; }

    //==============================================================================
    // Outputs (message thread)
    std::vector<Output> getOutputs() override;
    int getMaxOutputChannels() override                     { return 16; }
    void setUsedOutputs (const std::vector<int>&) override;
    bool mixesUnroutedIntoMain() override                   { return true; }
    int getUsedOutputMask() const noexcept                  { return usedOutputMask.load(); }
    bool isAnyOutputRouted() const noexcept                 { return anyOutputRouted.load(); }

    //==============================================================================
    // The editor lives in the interface layer, which sets this maker.
    using EditorMaker = std::function<std::unique_ptr<EditorComponent> (TolvaDrumsPlugin&)>;
    static EditorMaker& editorMaker();
    std::unique_ptr<EditorComponent> createEditor() override;

private:
    void followChoice() override                            { updateKit(); }
    builtin::drums::DrumsSettings settings() const noexcept;
    void renderBlock (juce::AudioBuffer<float>&, int start, int numSamples, engine::MidiMessageArray*, double midiOffset,
                      const builtin::drums::DrumsSettings&) noexcept;

    int loadedKitIndex = -1;

    builtin::drums::DrumsReadings readings;
    Core core { readings };
    builtin::NoteQueue noteQueue;
    std::atomic<int> usedOutputMask { 0 };
    std::atomic<bool> anyOutputRouted { false };

    // Keeps initialise and reset out of a running block.
    builtin::PrepareGate prepareGate;

    JUCE_DECLARE_NON_COPYABLE (TolvaDrumsPlugin)
};
