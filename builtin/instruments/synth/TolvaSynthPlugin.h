#pragma once

// The built-in synth ("tolvaSynth"): a subtractive instrument of sixteen voices
// whose seventy automatable parameters come from one table (SynthParameters)
// and whose sound is the voice core (SynthVoiceCore). The plug-in reads the
// parameters once per block, turns the block's MIDI and the on-screen
// keyboard's notes into voice starts and releases, applies the output gain and
// publishes meters and the sounding notes for the editor.
//
// The audio thread takes no lock and allocates nothing: it renders into fixed
// scratch buffers of the plug-in's own, in pieces when a block is longer. The
// voices run at twice the output rate and a half-band decimator brings them
// down (SynthDecimator), which keeps the oscillators' aliases out. The
// effects rack, which allocates when it is sized for a rate, is made ready on
// the message thread and handed over whole: the audio thread swaps it in at its
// next block and leaves the old one for the message thread to free.

#include "builtin/common/StereoInstrument.h"
#include "builtin/instruments/synth/SynthDecimator.h"
#include "builtin/instruments/synth/SynthEffects.h"
#include "builtin/instruments/synth/SynthParameters.h"
#include "builtin/instruments/synth/SynthPresets.h"
#include "builtin/instruments/synth/SynthVoiceCore.h"

#include <atomic>
#include <functional>
#include <memory>

class TolvaSynthPlugin : public builtin::StereoInstrument
{
public:
    static const char* xmlTypeName;

    explicit TolvaSynthPlugin (const engine::PluginCreationInfo&);
    ~TolvaSynthPlugin() override;

    //==============================================================================
    juce::String getName() const override                   { return "Tolva Synth"; }
    juce::String getSelectableDescription() override        { return "Tolva Synth"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getShortName (int) override                { return "Synth"; }


    /** Message thread. A graph being rebuilt may initialise the plug-in while the
        playing graph still runs it, so this only asks for the rate; the audio
        thread takes it at its next block. */
    void initialise (const engine::PluginInitialisationInfo&) override;
    /** Any thread: the next block begins in silence. */
    void reset() override;
    void resetRequestedByPlayback() noexcept override       { resetRequested = true; }
    /** Audio thread. */
    void applyToBuffer (const engine::PluginRenderContext&) override;

    //==============================================================================
    // The table and its texts (any thread)
    using ParameterSpec = builtin::synth::SynthParameterSpec;
    static const std::vector<ParameterSpec>& parameterTable()   { return builtin::synth::parameterTable(); }
    static int parameterIndex (const juce::String& id)          { return builtin::synth::parameterIndex (id); }
    static juce::String valueText (int index, float value)      { return builtin::synth::valueText (index, value); }
    /** The number the text of parameter `index` stands for (its leading number in
        the parameter's unit: "25%" is 0.25, "2.5 s" is 2500 ms, "1.2 kHz" 1200 Hz). */
    static float textToValue (int index, const juce::String& text);
    static builtin::synth::FxOrder fxOrderAt (int n)            { return builtin::synth::fxOrderAt (n); }
    static int fxOrderIndex (const builtin::synth::FxOrder& o)  { return builtin::synth::fxOrderIndex (o); }

    /** Any thread: the rack's order as "fxOrder" holds it. */
    builtin::synth::FxOrder getFxOrder() const;
    /** Message thread: one gesture setting "fxOrder" to the order's number. */
    void setFxOrder (const builtin::synth::FxOrder&);

    //==============================================================================
    // Sounds (message thread). Each sets the parameters with their own
    // setParameter and a notification, outside any change gesture, so that the
    // state, the editor and the undo history see every change; then "presetName".
    using Preset = builtin::synth::Preset;
    static const std::vector<Preset>& factoryPresets()      { return builtin::synth::factoryPresets(); }
    static const juce::StringArray& presetCategories()      { return builtin::synth::presetCategories(); }

    /** Every parameter back to its default, then the sound's own values. */
    void applyPreset (const Preset&);
    /** The factory sound of exactly that name; false (nothing changed) when
        there is none. */
    bool applyFactoryPreset (const juce::String& name);
    /** "Init": every parameter at its default. */
    void initPreset();
    /** "Random": a sound drawn from the clock-seeded generator; the parameters
        it does not draw keep their values. */
    void randomise();
    /** The same from a generator of the caller's (a fixed seed for a test). */
    void randomise (juce::Random&);

    /** The user preset tree of the current sound under that name. */
    juce::ValueTree createPresetTree (const juce::String& name) const;
    /** Applies a user preset tree (a missing id takes its default); false, with
        nothing changed, when it is no TOLVA_SYNTH_PRESET tree. */
    bool applyPresetTree (const juce::ValueTree&);

    /** The current values, in table order. */
    builtin::synth::SoundValues getSoundValues() const;

    //==============================================================================
    // The editor's side
    /** Message thread: a note of the on-screen keyboard (note clamped to 0..127,
        velocity 0..1); dropped when 255 are already waiting. */
    void queueNote (int note, bool on, float velocity)      { noteQueue.queueNote (note, on, velocity); }
    /** Any thread: note sounds (held, not released) as of the last block. */
    bool isNoteLit (int note) const noexcept                { return litNotes.isNoteLit (note); }

    std::atomic<float> editorBend { 0.0f };                  // -1..1 while the editor's wheel is dragged
    std::atomic<float> editorModWheel { -1.0f };             // 0..1, below 0 none
    std::atomic<float> modWheelShown { 0.0f };               // the mod wheel the last block used
    std::atomic<float> meterLevels[2] { { 0.0f }, { 0.0f } };

    /** The name of the sound last applied ("Init" until one is). */
    juce::CachedValue<juce::String> presetName;

    /** The editor lives in the interface layer, which sets this maker. */
    using EditorMaker = std::function<std::unique_ptr<EditorComponent> (TolvaSynthPlugin&)>;
    static EditorMaker& editorMaker();
    std::unique_ptr<EditorComponent> createEditor() override;

    /** Message thread: the rate the voices and their filter run at (the output's
        times the oversampling). */
    double getVoiceRate() const noexcept    { return (getSampleRate() > 0.0 ? getSampleRate() : 44100.0) * oversampling; }

    /** Audio thread, for tests: the voices as the last block left them. */
    const builtin::synth::VoiceCore& getVoiceCore() const noexcept  { return voiceCore; }

protected:
    void restoreExtras (const juce::ValueTree&) override;

private:
    static constexpr int scratchSize = 2048;
    static constexpr int oversampling = 2;      // the voices' rate over the output's

    void renderPiece (const engine::PluginRenderContext&, int from, int to, int blockLength,
                      const builtin::synth::Params&, const builtin::synth::VoiceCore::Inputs&) noexcept;

    void freeRetiredEffects();
    void applyValues (const builtin::synth::SoundValues&);
    void setOne (int index, float value);

    builtin::synth::VoiceCore voiceCore;
    std::unique_ptr<builtin::synth::SynthEffects> effects;          // the audio thread's
    std::atomic<builtin::synth::SynthEffects*> pendingEffects { nullptr }, retiredEffects { nullptr };
    double effectsRate = 0.0;                                       // message thread
    builtin::NoteQueue noteQueue;
    builtin::LitNotes litNotes;
    std::atomic<double> requestedRate { 0.0 };
    std::atomic<bool> resetRequested { false };
    float scratch[2][scratchSize] {};
    float voiceScratch[2][oversampling * scratchSize] {};
    builtin::synth::SynthDecimator decimator;

    JUCE_DECLARE_NON_COPYABLE (TolvaSynthPlugin)
};
