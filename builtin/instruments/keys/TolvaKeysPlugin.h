#pragma once

// The built-in sampled piano ("tolvaKeys", "Tolva Keys"): one of four pianos of
// the shared keys library played by up to 96 voices with a sustain pedal,
// velocity layers and a velocity-sensitivity control, shaped by a tone shelf,
// stereo width, output level and a reverb.
//
// The piano is chosen by the "piano" parameter: the message thread (a 10 Hz
// timer, the editor, initialise) takes the entry from the library, which loads
// it on the "Tolva Keys loader" threads, and publishes it; the audio thread
// takes it over once loaded and fades the old piano's notes over 30 ms
// (EntrySelection). Live playback never waits for a load; offline renders do.

#include "builtin/common/PrepareGate.h"
#include "builtin/instruments/keys/KeysCore.h"
#include "builtin/instruments/library/LibraryInstrument.h"

#include <functional>

class TolvaKeysPlugin : public builtin::instruments::LibraryInstrument<builtin::instruments::KeysLibrary,
                                                                       builtin::instruments::KeysPiano>
{
public:
    static const char* xmlTypeName;

    explicit TolvaKeysPlugin (const engine::PluginCreationInfo&);
    ~TolvaKeysPlugin() override;

    enum ParameterIndex { pianoIndex, volumeIndex, toneIndex, velocityIndex, releaseIndex, widthIndex, tuneIndex, reverbIndex };

    //==============================================================================
    // Identity
    juce::String getName() const override                   { return "Tolva Keys"; }
    juce::String getSelectableDescription() override        { return "Tolva Keys"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Keys"; }


    //==============================================================================
    // Processing
    void initialise (const engine::PluginInitialisationInfo&) override;
    void reset() override;
    /** Audio thread. */
    void applyToBuffer (const engine::PluginRenderContext&) override;

    //==============================================================================
    // Parameters (static tables are built once and read-only after)
    static const std::vector<builtin::ParameterSpec>& parameterTable();
    static juce::NormalisableRange<float> makeRange (int index);
    static juce::String parameterToText (int index, float value);
    static const juce::StringArray& pianoNames();
    static float velocityGainDb (float velocity, float amount) noexcept
    {
        return builtin::keys::KeysCore::velocityGainDb (velocity, amount);
    }

    //==============================================================================
    // Pianos (message thread)
    using Piano = builtin::instruments::KeysPiano;

    /** Acts on the "piano" parameter: takes that piano from the library when the
        choice changed, publishes it, and lets go of pianos nothing uses. */
    void updatePiano();
    /** Pianos kept alive for this instance (the current one and what the audio
        thread may still play). */
    int getNumPianosKept() const noexcept                   { return selection.getNumKept(); }
    const std::shared_ptr<Piano>& getCurrentPiano() const noexcept  { return selection.getCurrent(); }

    //==============================================================================
    // What the editor reads and plays (any thread)
    bool queueNote (int note, bool on, float velocity) noexcept     { return noteQueue.queueNote (note, on, velocity); }
    bool isNoteLit (int note) const noexcept                        { return litNotes.isNoteLit (note); }
    float getPeak (int channel) const noexcept      { return peaks[(size_t) juce::jlimit (0, 1, channel)].load(); }
    bool isSustainDown() const noexcept             { return sustainDown.load(); }

    /** Audio thread's view, for the tests (only between blocks). */
    const builtin::keys::KeysCore& getCore() const noexcept     { return core; }

    //==============================================================================
    // The editor lives in the interface layer, which sets this maker.
    using EditorMaker = std::function<std::unique_ptr<EditorComponent> (TolvaKeysPlugin&)>;
    static EditorMaker& editorMaker();
    std::unique_ptr<EditorComponent> createEditor() override;

private:
    void followChoice() override                            { updatePiano(); }
    builtin::keys::KeysSettings settings() const noexcept;

    int lastIndex = -1;

    builtin::keys::KeysCore core;
    builtin::NoteQueue noteQueue;
    builtin::LitNotes litNotes;
    std::array<std::atomic<float>, 2> peaks { 0.0f, 0.0f };
    std::atomic<bool> sustainDown { false };

    // Keeps initialise and reset out of a running block.
    builtin::PrepareGate prepareGate;

    JUCE_DECLARE_NON_COPYABLE (TolvaKeysPlugin)
};
