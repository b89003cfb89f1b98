#pragma once

#include "engine/devices/MidiInputDevice.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class Session;
class SessionAutomation;
class SessionParameterTargets;

/** Hardware controllers driving project parameters: the controller input that
    listens to every MIDI input, MIDI learn (which tells an absolute knob, an
    endless encoder and a pitch-bend fader apart from their first messages), the
    driving of linked parameters, the feedback that moves motorised faders, the
    links' texts, and the MIDI input's activity.

    The links themselves are records of the model (SessionRecords::ControllerLink);
    the table that keeps linked controllers from instruments is rebuilt by
    SessionAutomation::updateControllerTable(). Reached as Session::getMidiLearn().
    Message thread, except where a declaration says otherwise. */
class SessionMidiLearn
{
public:
    SessionMidiLearn (Session&, SessionAutomation& automation, SessionParameterTargets& targets);
    ~SessionMidiLearn();

    /** Listens to the MIDI inputs on their own threads and hands controller and
        pitch-wheel messages to the message thread, through a queue of bounded
        size under a spin lock. Made by the first attachControllerInput(); lives
        as long as its Session. Its 30 ms timer sends the controller feedback. */
    class ControllerInput;

    /** Link types, as stored in the project. */
    enum LinkType { absolute = 0, endless = 1, pitchBendFader = 2 };

    /** Makes the controller input when missing and attaches it to every MIDI
        input of the engine not yet attached: the system's ports and the
        program's virtual inputs, not "All MIDI Ins" (which repeats them). */
    void attachControllerInput();
    /** Handles what the inputs have queued at once, rather than on the message
        loop's next turn (tests, and anything that must see them now). */
    void deliverPendingMessages();

    /** A controller or pitch-wheel message of a named input: learn capture, or
        the linked parameters driven. */
    void handleControllerMessage (const juce::MidiMessage&, const juce::String& deviceName);

    // --- learn ----------------------------------------------------------------
    /** False for a target that names nothing (and for item effects' targets,
        which live in item envelopes); else arms learning for it. */
    bool startControllerLearn (const juce::String& target);
    /** While learning: learn the omni form of the target (when it has one) or the target itself. */
    void setControllerLearnOmni (bool omni);
    /** Polled: stores the link once enough was captured and returns true. */
    bool completeControllerLearn();
    void cancelControllerLearn();
    bool isLearning() const noexcept                        { return learnTarget.isNotEmpty(); }
    const juce::String& getLearnTarget() const noexcept     { return learnTarget; }
    /** The controller values learn has taken so far, in arrival order. */
    const std::vector<int>& getCapturedValues() const noexcept  { return capturedValues; }
    /** Empty while nothing is captured; "Fader (pitch bend) ch N" or "CC n ch N". */
    juce::String getControllerLearnText() const;

    // --- links ----------------------------------------------------------------
    /** Removes the target's links, else those of its omni form. */
    void removeControllerLink (const juce::String& target);
    /** After VCA `deletedVca` went: its links (and a learn of it) go, links of
        later VCAs take their new numbers. */
    void renumberVcaTargets (int deletedVca);
    /** "CC 7 ch 1", "CC 16 ch 2 (endless)", "fader ch 3"; with ", omni" for a
        channel target that only its omni form links; empty without a link. */
    juce::String getControllerLinkText (const juce::String& target) const;

    // --- feedback -------------------------------------------------------------
    /** Sends each pitch-bend fader link's parameter value back to the fader, when
        it changed and the fader has not been moved for 400 ms. A link goes back
        only to the MIDI output paired with the input it was learned from (the
        output of the same name), never to other devices. */
    void sendControllerFeedback();
    /** Sends feedback for the target at the next tick (its value was set by hand). */
    void feedbackDueFor (const juce::String& target);

    // --- MIDI input activity (any thread) ---------------------------------------
    /** Follows held notes and the input's level for the activity light. Any thread. */
    void noteMidiInputActivity (const juce::MidiMessage&) noexcept;
    float getActivityLevel() const noexcept                 { return activityLevel.load(); }
    bool isNoteHeld (int note) const noexcept               { return juce::isPositiveAndBelow (note, 128) && heldNotes[(size_t) note].load(); }
    /** The activity light's level now: the last level while a note is held,
        else fading from it after the last message. Any thread. */
    float getShownActivityLevel() const noexcept;
    /** The light `elapsedMs` after a message that lit it at `level`: held, the
        level itself; else level x exp (-elapsed / 250), dark after 1.5 s. */
    static float fadedActivityLevel (bool anyHeld, float level, double elapsedMs) noexcept;

    /** Message thread: the keys held on the engine's MIDI inputs now, on any MIDI
        channel, as each input's keyboard state follows them. Unlike the activity
        flags above, which any note-off clears whatever played the note, these
        know which input and channel holds a key. */
    std::bitset<128> getKeysHeldOnInputs() const;

    /** The millisecond clock learn and feedback read; the high-resolution counter
        unless a test steps a clock of its own. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    static constexpr int maxQueuedMessages = 4096;
    static constexpr double learnSettleMs = 700.0, feedbackHoldOffMs = 400.0;

private:
    Session& session;
    SessionAutomation& automationPart;
    SessionParameterTargets& targetsPart;
    std::unique_ptr<ControllerInput> input;

    juce::String learnTarget, requestedTarget;
    int learnedKind = -1, learnedChannel = 0, learnedNumber = 0;
    juce::String learnedDevice;
    std::vector<int> capturedValues;
    double learnStart = 0.0;

    std::map<juce::String, double> lastInputTime;
    std::map<juce::String, int> lastFeedbackValue;

    std::atomic<float> activityLevel { 0.0f };
    std::atomic<double> activityTime { 0.0 };
    std::array<std::atomic<bool>, 128> heldNotes {};

    void clearLearnState();

    JUCE_DECLARE_NON_COPYABLE (SessionMidiLearn)
};

class SessionMidiLearn::ControllerInput : private juce::AsyncUpdater,
                                          private juce::Timer
{
public:
    explicit ControllerInput (SessionMidiLearn&);
    ~ControllerInput() override;

    /** Attaches to the input unless it is already; message thread. */
    void attach (const std::shared_ptr<engine::MidiInputDevice>&);
    bool isAttached (const engine::MidiInputDevice&) const;

    /** MIDI thread: the activity, then controller and pitch-wheel messages queued
        for the message thread (dropped while maxQueuedMessages wait). Takes no
        lock but the queue's spin lock and allocates nothing. */
    void receive (const juce::MidiMessage&, const juce::String& deviceName) noexcept;

    /** Message thread: hands what is queued to the Session, in arrival order. */
    void deliverPending();

private:
    struct Forwarder : engine::MidiInputDevice::Listener
    {
        Forwarder (ControllerInput& c, const juce::String& name) : owner (c), deviceName (name) {}
        void handleIncomingMidiMessage (const juce::MidiMessage& m) override   { owner.receive (m, deviceName); }

        ControllerInput& owner;
        const juce::String deviceName;
    };

    struct Attached
    {
        std::shared_ptr<engine::MidiInputDevice> device;
        std::unique_ptr<Forwarder> forwarder;
    };

    SessionMidiLearn& owner;
    std::vector<Attached> attached;
    juce::SpinLock queueLock;
    // Two queues of fixed room: the MIDI threads fill one while the message
    // thread empties the other, so neither side allocates.
    std::vector<std::pair<juce::MidiMessage, juce::String>> queue, taken;

    void handleAsyncUpdate() override       { deliverPending(); }
    void timerCallback() override           { owner.sendControllerFeedback(); }
};
