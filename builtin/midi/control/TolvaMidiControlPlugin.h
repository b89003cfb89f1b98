#pragma once

#include "builtin/common/BuiltInPlugin.h"

#include "engine/util/MidiMessageArray.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** The MIDI processor of a MIDI-control channel ("tolvaMidiControl"). The channel
    plays into another channel's instrument: every message leaves on the MIDI
    channel `controlMidiChannel`, and six on-screen controls ("Dynamics",
    "Expression", "Vibrato", "Spread", "Breath", "Volume", automatable parameters
    0..127) send controller messages on their CC numbers (-1: none). A controller
    arriving on one of those numbers moves its control on screen, unless the user
    holds the control or the plug-in sent on it within the last second (then the
    arriving one is swallowed, so a lane does not fight the hand). While the
    transport plays, every move is queued for the Session (takeSentMessages),
    which records it into the current Sequence; while it records, a moved control
    latches and its own lane is held off until recording stops.

    The two fader controls, "Dynamics" (kind 0) and
    "Expression" (kind 1), send through a curve: the position a fader shows and
    stores (0..127) goes through a curve before it is sent, so only the sent value
    is bent.

    Each fader has a curve of its own (state property `curve_dynamics` /
    `curve_expression`, text form, through the Edit's undo manager) or, while that
    is empty, follows the default curve of its kind in the workstation's settings
    (`midiControl.curve.dynamics` / `.expression`), shared by every instance. The
    curve becomes a 128-entry table of atomic integers that the audio thread reads
    entry by entry; curves are never evaluated there.

    Threads: applyToBuffer runs on the audio thread and takes no lock; it hands
    control moves over through a single-producer single-consumer queue and wakes
    the message thread for incoming values through the host's message-thread
    calls (a queue without a lock). Everything
    else is message thread, except curveOutput (any thread).
    The live instances are listed under one process-wide lock, held while an
    instance joins or leaves and while saveDefaultCurve walks them. */
class TolvaMidiControlPlugin : public builtin::BuiltInPlugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TolvaMidiControlPlugin>;

    static constexpr int numControls = 6;
    static constexpr int sentQueueSize = 1024;     // at most one less waits

    /** One control move handed to the Session: 16 bytes. */
    struct SentMessage
    {
        double time = 0.0;          // start of the rendered block in edit time, seconds
        std::int32_t control = 0;   // 0..5
        std::int32_t value = 0;     // the control's position 0..127, before any curve
    };

    /** A cubic Bézier from (0, 0) to (1, 1) through two control points, each
        coordinate 0..1. */
    struct Curve
    {
        float x1 = 0.0f, y1 = 0.0f, x2 = 1.0f, y2 = 1.0f;

        /** Both control points on the diagonal (within 0.0001): maps x to x. */
        bool isLinear() const noexcept;
        /** Every field within 0.005 of the other's. */
        bool isNear (const Curve&) const noexcept;
        /** The output for input x (clamped to 0..1), found by forty probes of
            bisection on the curve parameter; single precision throughout. */
        float valueAt (float x) const noexcept;

        /** "x1 y1 x2 y2", each with at most three decimals and no trailing zeros
            (Ease in is "0.42 0 1 1"). */
        juce::String toText() const;
        /** Four numbers split at blanks or commas, each clamped to 0..1 (what is no
            number reads as 0); any other count of pieces gives the linear curve. */
        static Curve fromText (const juce::String&);

        struct Preset
        {
            const char* name;
            float x1, y1, x2, y2;
            Curve curve() const noexcept        { return { x1, y1, x2, y2 }; }
        };

        /** "Linear", "Ease in", "Ease out", "Ease in-out" (the CSS easings). */
        static const std::vector<Preset>& presets();
    };

    static constexpr int dynamics = 0, expression = 1;

    explicit TolvaMidiControlPlugin (const engine::PluginCreationInfo&);
    ~TolvaMidiControlPlugin() override;

    static const char* xmlTypeName;

    //==============================================================================
    // Curve operations (message thread); a kind other than 0 or 1 is ignored
    // unless said otherwise.
    /** The fader's own curve, else the default of its kind; linear for another kind. */
    Curve getCurve (int kind) const;
    /** Makes the curve the fader's own (even a linear one) and rebuilds its table. */
    void setCurve (int kind, const Curve&);
    /** Clears the fader's own curve, so it follows the default again. */
    void resetCurveToDefault (int kind);
    /** The fader has no curve of its own; true for another kind. */
    bool usesDefaultCurve (int kind) const;
    /** Any thread: what is sent for a position (clamped to 0..127); for another
        kind the clamped position itself. */
    int curveOutput (int kind, int position) const noexcept;
    void rebuildCurveTable (int kind);

    /** The settings' default for a kind; linear without a settings store, for a
        missing or empty setting and for another kind. */
    static Curve loadDefaultCurve (int kind);
    /** Stores the default of a kind (the empty text for a linear curve) when a
        settings store is open, then every live instance whose fader of that kind
        follows the default rebuilds its table. */
    static void saveDefaultCurve (int kind, const Curve&);

    //==============================================================================
    // The controls (message thread unless said otherwise)
    /** "Dynamics" ... "Volume"; the index is clamped to 0..5. */
    static juce::String controlName (int index);
    /** "dynamics" ... "volume" (state keys and parameter ids); clamped. */
    static juce::String controlKey (int index);
    /** "No CC" for a negative number, else "CC " and the number. */
    static juce::String ccName (int cc);
    /** What a new MIDI-control channel starts a control at and what a double-click
        returns it to: 100, 100, 0, 0, 0, 100; clamped. */
    static float defaultControlValue (int index);

    /** The lowest control index sending cc, else -1. */
    int findControlByCc (int cc) const;
    /** The control's CC number (-1: none); -1 for an index that is no control. */
    int getControlCc (int index) const;
    /** Stores the number clamped to -1..127 (any negative is -1), with undo. */
    void setControlCc (int index, int cc);
    /** As stored; values outside 1..16 are clamped where they are used. */
    int getControlMidiChannel() const                       { return controlChannel.get(); }
    void setControlMidiChannel (int midiChannel);

    engine::AutomatableParameter& getControlParameter (int index) const;
    /** Any thread: the control's current position (automation included). */
    float getControlValue (int index) const noexcept;
    /** Any thread, as the last block published it: the user or the plug-in owns the
        control (held, latched or sent on within the last second). */
    bool isControlActive (int index) const noexcept;
    /** Any thread: the position the last block processed (-1 before the first). */
    int getShownPosition (int index) const noexcept;

    /** Removes and returns every waiting move, oldest first. */
    std::vector<SentMessage> takeSentMessages();
    /** Any thread, one producer at a time: appends a move (dropped when full). */
    void pushSentMessage (const SentMessage&) noexcept;

    /** Message thread: moves the controls to the values that came in (unless the
        user holds them or they are owned). The render step asks for it through the
        host's message-thread calls; a test may call it at once. */
    void handleAsyncUpdate();

    /** Set by the Session: the transport records into the current Sequence. */
    std::atomic<bool> recording { false };

    //==============================================================================
    juce::String getName() const override                   { return "MIDI control"; }
    juce::String getPluginType() override                   { return xmlTypeName; }
    juce::String getSelectableDescription() override        { return "Tolva MIDI Control"; }
    juce::String getShortName (int) override                { return "MIDI"; }

    int getNumOutputChannelsGivenInputs (int numInputs) override    { return numInputs; }
    bool producesAudioWhenNoAudioInput() override           { return false; }
    bool takesAudioInput() override                         { return true; }
    bool takesMidiInput() override                          { return true; }
    bool isSynth() override                                 { return false; }
    void getChannelNames (juce::StringArray*, juce::StringArray*) override {}

    void initialise (const engine::PluginInitialisationInfo&) override;
    /** Audio thread. */
    void applyToBuffer (const engine::PluginRenderContext&) override;

protected:
    void restoreExtras (const juce::ValueTree&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;

private:
    /** Follows the user's hold on each control and its automation curve
        (message thread). */
    struct GestureWatch : public engine::AutomatableParameter::Listener
    {
        explicit GestureWatch (TolvaMidiControlPlugin& p) : plugin (p) {}
        void parameterChangeGestureBegin (engine::AutomatableParameter&) override;
        void parameterChangeGestureEnd (engine::AutomatableParameter&) override;
        void curveHasChanged (engine::AutomatableParameter&) override;
        TolvaMidiControlPlugin& plugin;
    };

    /** Per control; the plain fields belong to the audio thread. */
    struct Control
    {
        int lastValue = 0, lastPosition = 0, holdSamples = 0, sinceRecorded = 0;
        bool latched = false;
        std::atomic<bool> gesture { false }, active { false };
        std::atomic<bool> hasCurvePoints { false };      // published by the message thread
        std::atomic<int> shownPosition { -1 }, incomingValue { -1 }, appliedValue { -1 };
    };

    juce::CachedValue<juce::String> ownCurve[2];
    std::array<std::array<std::atomic<int>, 128>, 2> tables;

    builtin::StateValue<int> controlChannel;
    std::array<builtin::StateValue<int>, numControls> ccs;
    std::array<Control, numControls> controls;
    GestureWatch gestureWatch { *this };

    double sampleRate = 44100.0;
    bool initialised = false, wasPlaying = false;       // audio thread (reset by initialise)
    engine::MidiMessageArray scratch;                   // audio thread: a block being rewritten

    juce::AbstractFifo sentFifo { sentQueueSize };
    std::array<SentMessage, sentQueueSize> sentSlots;

    std::atomic<bool> updatePosted { false };
    void postUpdate() noexcept;                         // audio thread
    int indexOfParameter (const engine::AutomatableParameter&) const noexcept;
    void refreshCurvePoints();
    bool automationDrives (int index) const noexcept;   // audio thread

    static const juce::Identifier& curvePropertyFor (int kind);

    JUCE_DECLARE_NON_COPYABLE (TolvaMidiControlPlugin)
};
