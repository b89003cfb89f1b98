#pragma once

// The built-in sampled orchestra ("tolvaOrchestra", "Tolva Orchestra"): one
// section of the shared orchestra library at a time (strings, brass,
// woodwinds, percussion, harp), played from MIDI and the editor's keyboard
// through the voice core, with the mod wheel (or the "dynamics" knob) moving
// the dynamics of held notes, and an output stage of gain, width and reverb.
//
// The section is chosen by the "section" parameter: the message thread (a
// 10 Hz timer, the editor, initialise) takes it from the library, which loads
// it on the "Tolva Orchestra loader" threads, and publishes it; the audio
// thread takes it over once loaded and fades the old section's notes over
// 30 ms (EntrySelection). Live playback never waits for a load; offline
// renders wait up to 60 s.
//
// The mod wheel takes the dynamics over with its first message and keeps them
// until the "dynamics" knob moves.

#include "builtin/common/PrepareGate.h"
#include "builtin/common/RoomReverb.h"
#include "builtin/instruments/library/LibraryInstrument.h"
#include "builtin/instruments/orchestra/OrchestraCore.h"

#include <functional>

class TolvaOrchestraPlugin : public builtin::instruments::LibraryInstrument<builtin::instruments::OrchestraLibrary,
                                                                            builtin::instruments::OrchestraSection>
{
public:
    static const char* xmlTypeName;

    explicit TolvaOrchestraPlugin (const engine::PluginCreationInfo&);
    ~TolvaOrchestraPlugin() override;

    enum ParameterIndex
    {
        sectionIndex, articulationIndex, volumeIndex, dynamicsIndex, dynamicsByIndex, attackIndex,
        releaseIndex, widthIndex, tuneIndex, reverbIndex, overlapIndex
    };

    using Library = builtin::instruments::OrchestraLibrary;
    using Section = builtin::instruments::OrchestraSection;
    using Core = builtin::orchestra::OrchestraCore;
    using NoteEvent = builtin::orchestra::OrchestraReadings::NoteEvent;

    //==============================================================================
    // Identity
    juce::String getName() const override                   { return "Tolva Orchestra"; }
    juce::String getSelectableDescription() override        { return "Tolva Orchestra"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Orch"; }

    //==============================================================================
    // Processing
    void initialise (const engine::PluginInitialisationInfo&) override;
    void reset() override;
    /** Audio thread. */
    void applyToBuffer (const engine::PluginRenderContext&) override;

    //==============================================================================
    // Parameters (static tables are built once and read-only after)
    static const std::vector<builtin::ParameterSpec>& parameterTable();
    static juce::NormalisableRange<float> parameterRange (int index);
    /** The value's text; the articulation's is its name in the library's index
        when the library is given and has the selected section. */
    static juce::String parameterToText (int index, float value, const Library* library = nullptr,
                                         int sectionForArticulation = 0);
    static const juce::StringArray& sectionNames();

    //==============================================================================
    // Sections (message thread)
    /** Acts on the "section" parameter (takes and publishes a changed section,
        lets go of sections nothing uses) and hands the dynamics back to the knob
        when it moved. */
    void updateSection();
    int getSectionIndex() const noexcept;
    /** The articulation the parameter chooses, limited to the selected section's. */
    int getArticulation() const noexcept;

    int getNumSectionsHeld() const noexcept                 { return selection.getNumKept(); }
    const std::shared_ptr<Section>& getRequestedSection() const noexcept   { return selection.getCurrent(); }

    //==============================================================================
    // What the editor reads and plays (any thread)
    bool queueNote (int note, bool on, float velocity) noexcept     { return noteQueue.queueNote (note, on, velocity); }
    bool isNoteLit (int note) const noexcept;
    float getPeak (int channel) const noexcept              { return readings.peaks[(size_t) juce::jlimit (0, 1, channel)].load(); }
    float getInstrumentLevel (int i) const noexcept
    {
        return juce::isPositiveAndBelow (i, builtin::orchestra::OrchestraReadings::numInstruments)
                   ? readings.instrumentLevels[(size_t) i].load() : 0.0f;
    }
    int getNoteEventCount() const noexcept                  { return readings.noteEventCount.load(); }
    NoteEvent getNoteEvent (int n) const noexcept           { return readings.getNoteEvent (n); }
    /** The last mod-wheel value (0..127), -1 while the knob sets the dynamics. */
    float getModWheelValue() const noexcept                 { return modWheelValue.load(); }
    /** The dynamics in force (1..127). */
    float getDynamicsValue() const noexcept                 { return dynamicsValue.load(); }

    /** The audio thread's view, for the tests (only between blocks). */
    const Core& getCore() const noexcept                { return core; }

    //==============================================================================
    // The editor lives in the interface layer, which sets this maker.
    using EditorMaker = std::function<std::unique_ptr<EditorComponent> (TolvaOrchestraPlugin&)>;
    static EditorMaker& editorMaker();
    std::unique_ptr<EditorComponent> createEditor() override;

private:
    void followChoice() override                            { updateSection(); }
    builtin::orchestra::OrchestraSettings settings() const noexcept;
    void setDynamics() noexcept;
    void handle (const juce::MidiMessage&, const builtin::orchestra::OrchestraSettings&) noexcept;
    /** Gain (ramped from the last piece's end), width and reverb, in place. */
    void outputStage (float* left, float* right, int n, float targetGain, float reverbAmount) noexcept;

    int requestedIndex = -1;
    float lastDynamicsParameter = 100.0f;

    builtin::orchestra::OrchestraReadings readings;
    Core core { readings };
    builtin::NoteQueue noteQueue;
    std::atomic<float> modWheelValue { -1.0f }, dynamicsValue { 100.0f };
    std::atomic<bool> forgetModWheel { false };

    // Keeps initialise and reset out of a running block.
    builtin::PrepareGate prepareGate;

    // Audio thread
    float gain = 0.0f;
    bool gainStarted = false;
    builtin::RoomReverb reverb;
    float lastReverbAmount = -1.0f;
    bool reverbOn = false;

    JUCE_DECLARE_NON_COPYABLE (TolvaOrchestraPlugin)
};
