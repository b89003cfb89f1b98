#pragma once

#include "builtin/common/BuiltInPlugin.h"
#include "builtin/midi/arp/Arpeggiator.h"
#include "builtin/midi/arp/LinkedControllers.h"
#include "lockfree/LockFreeQueue.h"
#include "lockfree/RetiredObjectBin.h"

#include <array>
#include <atomic>

/** The MIDI processor at the head of every Sequencer channel ("tolvaArp"). It sees
    the channel's MIDI before the instrument does and, in every block and in this
    order:
      1. sends the note-offs queued for notes a rebuild of the channel's clips cut
         short (recordClipNote);
      2. takes out controllers and pitch wheels linked to the workstation's
         controls (builtin::LinkedControllers), so they do not reach the instrument too;
      3. turns controllers 110..119, which the channel's ten parameter lanes are
         written as, into smooth moves of up to ten parameters
         (setParameterLaneTargets), taking those controllers out;
      4. when its mode is not off, replaces held notes by an arpeggio in time with
         the project's tempo; while the transport is stopped on a free clock at the
         project's first tempo.

    Its four settings are state properties (the channel window writes them); it has
    no audio of its own and no automatable parameters.

    Threads: the message thread hands note-offs and lane targets over without a
    lock (a lock-free queue, and a whole set of targets published through an
    atomic pointer); the settings reach the audio thread as atomic copies and the
    linked controllers as atomic bytes. */
class TolvaArpPlugin : public builtin::BuiltInPlugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TolvaArpPlugin>;

    explicit TolvaArpPlugin (const engine::PluginCreationInfo&);
    ~TolvaArpPlugin() override;

    static const char* xmlTypeName;

    static constexpr int numParameterLanes = 10;
    static constexpr int firstLaneController = 110;
    static constexpr int maxPendingNoteOffs = 512;

    //==============================================================================
    // The settings as the audio thread plays them (message thread). The
    // channel window writes them into the plug-in's state through the
    // Session; the benchmarks set the mode and rate directly.
    int getMode() const                                     { return mode.get(); }
    int getRate() const                                     { return rate.get(); }
    int getOctaves() const                                  { return octaves.get(); }
    float getGate() const                                   { return gate.get(); }
    void setMode (int);
    void setRate (int);

    /** Step length in beats of a rate index (builtin::Arpeggiator::rateBeats). */
    static double rateBeats (int index) noexcept            { return builtin::Arpeggiator::rateBeats (index); }

    //==============================================================================
    // used by the Session (message thread)
    /** Queues a note-off (channel clamped to 1..16, note to 0..127) for the start of
        the next block; beyond maxPendingNoteOffs queued pairs it is dropped. */
    void recordClipNote (int midiChannel, int note);

    /** The parameters the channel's lanes 0..9 drive (null: the lane is unused); the
        lanes start again with no value. */
    void setParameterLaneTargets (const std::array<engine::AutomatableParameter::Ptr, numParameterLanes>&);

    /** Any thread: a controller or pitch-wheel message linked to a control. */
    static bool isLinkedController (const juce::MidiMessage&) noexcept;

    //==============================================================================
    juce::String getName() const override                   { return "Arpeggiator"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getSelectableDescription() override        { return "Tolva Arpeggiator"; }
    juce::String getShortName (int) override                { return "Arp"; }

    void initialise (const engine::PluginInitialisationInfo&) override;
    void reset() override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    int getNumOutputChannelsGivenInputs (int numInputs) override    { return numInputs; }
    bool producesAudioWhenNoAudioInput() override           { return false; }
    bool takesAudioInput() override                         { return true; }
    bool takesMidiInput() override                          { return true; }
    bool isSynth() override                                 { return false; }

    /** Any thread: when the last arpeggio step sounded, in beats (-1 none). */
    double getLastStepBeat() const noexcept                 { return lastStepBeat.load(); }

protected:
    void restoreExtras (const juce::ValueTree&) override;

private:
    builtin::StateValue<int> mode, rate, octaves;
    builtin::StateValue<float> gate;

    builtin::Arpeggiator arpeggiator;
    engine::TempoMap defaultTempo;            // when the graph gives none
    double freeClockBeat = 0.0;
    std::atomic<double> lastStepBeat { -1.0 };
    engine::MidiMessageArray scratch;         // audio thread: a block being filtered, sized at construction

    /** Note-offs queued by the message thread, taken by the audio thread at the
        start of a block. */
    struct NoteOff { int channel = 1, note = 0; };
    lockfree::LockFreeQueue<NoteOff> pendingNoteOffs { maxPendingNoteOffs };

    /** The lanes' parameters as one object: made on the message thread and handed
        over whole through `newLanes`; the audio thread owns the one it took
        (`lanes`) and leaves the one it replaces in `retiredLanes`, which the
        message thread empties, so no reference is let go on the audio thread. */
    struct LaneTargets
    {
        std::array<engine::AutomatableParameter::Ptr, numParameterLanes> params;
        bool any() const noexcept;
    };

    std::atomic<LaneTargets*> newLanes { nullptr };
    std::unique_ptr<LaneTargets> lanes;       // audio thread
    lockfree::RetiredObjectBin retiredLanes { 16 };
    std::array<float, numParameterLanes> laneTarget {}, laneCurrent {};

    void sendPendingNoteOffs (engine::MidiMessageArray&) noexcept;
    void removeLinkedControllers (engine::MidiMessageArray&) noexcept;
    void takeNewLanes() noexcept;
    void applyParameterLanes (engine::MidiMessageArray&, int numSamples, bool isPlaying) noexcept;
    builtin::Arpeggiator::Block timeBlock (const engine::PluginRenderContext&, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE (TolvaArpPlugin)
};
