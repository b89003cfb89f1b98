#pragma once

// The built-in guitars ("tolvaGuitars", "Tolva Guitars"): one guitar of the
// shared guitars library played from MIDI and the editor's keyboard as strings
// and frets (GuitarCore: chords, strums, power chords, legato, key switches),
// through the eight-stage effects chain (GuitarEffects) and the output gain.
//
// The guitar is chosen by the "guitar" parameter: the message thread (a 10 ms
// timer, the editor, initialise) takes it from the library, which loads it on
// the "Tolva Guitars loader" threads, and publishes it; the audio thread takes it
// over once loaded and fades the old guitar's notes over 50 ms (EntrySelection).
// Live playback never waits for a load; offline renders wait up to 60 s.

#include "builtin/common/PrepareGate.h"
#include "builtin/instruments/guitars/GuitarCore.h"
#include "builtin/instruments/library/LibraryInstrument.h"

#include <functional>

class TolvaGuitarsPlugin : public builtin::instruments::LibraryInstrument<builtin::instruments::GuitarsLibrary,
                                                                          builtin::guitars::PlayableGuitar>
{
public:
    static const char* xmlTypeName;

    explicit TolvaGuitarsPlugin (const engine::PluginCreationInfo&);
    ~TolvaGuitarsPlugin() override;

    using Library = builtin::instruments::GuitarsLibrary;
    using Guitar = builtin::guitars::PlayableGuitar;
    using Core = builtin::guitars::GuitarCore;
    using NoteLogEntry = builtin::guitars::GuitarReadings::NoteLogEntry;

    //==============================================================================
    // Identity
    juce::String getName() const override                   { return "Tolva Guitars"; }
    juce::String getSelectableDescription() override        { return "Tolva Guitars"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Guitar"; }

    //==============================================================================
    // Processing
    void initialise (const engine::PluginInitialisationInfo&) override;
    void reset() override;
    /** Audio thread. */
    void applyToBuffer (const engine::PluginRenderContext&) override;

    //==============================================================================
    // Parameters (static tables are built once and read-only after)
    static const std::vector<builtin::ParameterSpec>& parameterTable();
    static juce::NormalisableRange<float> parameterRange (int row);
    /** The choice texts of a row that selects something ("Off", "On" for the
        switches); empty for the others. */
    static juce::StringArray choiceNames (int row);
    /** The value's text; the guitar's is its name in the library when it has that
        guitar, else one of the three fixed names. */
    static juce::String parameterToText (int row, float value, const Library* library = nullptr);
    static const juce::StringArray& guitarNames();

    /** One effect stage as the editor shows it: its name, on switch and settings (rows). */
    struct Pedal { juce::String name; int onParam; std::vector<int> params; };
    static const std::vector<Pedal>& effectStages();

    int getParameterInt (int row) const noexcept            { return (int) std::lround (getParameterValue (row)); }
    bool isSwitchOn (int row) const noexcept                { return getParameterValue (row) >= 0.5f; }

    //==============================================================================
    // Guitars (message thread)
    /** The guitar number the parameter chooses (nearest integer). */
    int getGuitarIndex() const noexcept                     { return getParameterInt (builtin::guitars::guitarRow); }
    /** Chooses guitar n as one undo step "Guitar": the amp (and the cabinet) on for
        an electric guitar, off for another. */
    void chooseGuitar (int n);
    /** Sets the articulation the notes play, as a key switch does, and the parameter. */
    void setArticulation (int a);
    bool isElectric() const;
    Library::GuitarInfo currentGuitarInfo() const;

    /** Acts on the "guitar" parameter: takes that guitar from the library when the
        choice changed, publishes it, and lets go of guitars nothing uses. */
    void updateGuitar();

    int getNumGuitarsHeld() const noexcept                  { return selection.getNumKept(); }

    //==============================================================================
    // What the editor reads and plays (any thread)
    /** Queues a note (velocity 0..1; 0 lets it go) for the next block; false when the queue is full. */
    bool queueNote (int note, float velocity) noexcept;
    bool isNoteLit (int note) const noexcept                { return readings.litNotes.isNoteLit (note); }
    float getPeak (int channel) const noexcept              { return readings.outputPeak[(size_t) juce::jlimit (0, 1, channel)].load(); }
    int getStringFret (int s) const noexcept                { return juce::isPositiveAndBelow (s, 6) ? readings.stringFret[(size_t) s].load() : -1; }
    float getStringLevel (int s) const noexcept             { return juce::isPositiveAndBelow (s, 6) ? readings.stringLevel[(size_t) s].load() : 0.0f; }
    int getArticulation() const noexcept                    { return readings.articulation.load(); }
    int getHandPosition() const noexcept                    { return readings.handPosition.load(); }
    int getNoteLogCount() const noexcept                    { return readings.noteLogCount.load(); }
    NoteLogEntry getRecentNote (int k) const noexcept       { return readings.getRecentNote (k); }

    /** The audio thread's view, for the tests (only between blocks). */
    const Core& getCore() const noexcept                { return core; }

    //==============================================================================
    // The editor lives in the interface layer, which sets this maker.
    using EditorMaker = std::function<std::unique_ptr<EditorComponent> (TolvaGuitarsPlugin&)>;
    static EditorMaker& editorMaker();
    std::unique_ptr<EditorComponent> createEditor() override;

protected:
    void restoreExtras (const juce::ValueTree&) override;

private:
    void followChoice() override                            { updateGuitar(); }
    static bool isElectricNumber (const Library&, int n);

    int guitarIndex = -1;

    builtin::guitars::GuitarReadings readings;
    Core core { readings };
    builtin::NoteQueue noteQueue;
    std::vector<builtin::guitars::GuitarEvent> events;      // reserved by initialise

    // Keeps initialise and reset out of a running block.
    builtin::PrepareGate prepareGate;

    JUCE_DECLARE_NON_COPYABLE (TolvaGuitarsPlugin)
};
