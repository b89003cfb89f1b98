#pragma once

#include "engine/devices/InputDevice.h"
#include <juce_audio_basics/juce_audio_basics.h>

namespace engine
{

/** The velocity curve every incoming note-on goes through before anything else
    sees it: a fixed velocity, or 127 * (v / 127) ^ exponent rounded half away
    from zero, within 1..127. Process-wide; set on the message thread, read on
    the MIDI threads. */
struct MidiVelocityMapping
{
    static void setExponent (float exponent) noexcept;
    /** 1..127 gives every note that velocity; 0 switches the fixed velocity off. */
    static void setFixedVelocity (int velocity) noexcept;
    static float getExponent() noexcept;
    static int getFixedVelocity() noexcept;

    /** The velocity of the last note-on received and the velocity it was given. */
    static int getLastRawVelocity() noexcept;
    static int getLastMappedVelocity() noexcept;

    /** The mapped velocity of a note-on velocity 1..127. */
    static int map (int velocity) noexcept;
    /** Applies the mapping to a note-on (and records the velocities); other
        messages and note-ons whose velocity does not change come back as they were. */
    static juce::MidiMessage apply (const juce::MidiMessage&) noexcept;
};

/** A MIDI input: a port of the system, or a virtual input the program feeds.
    Messages may arrive on several threads at once; each goes through the velocity
    mapping, then the keyboard state, the level, the listeners and the Edits'
    instances of the device, under the device's listener lock. */
class MidiInputDevice : public InputDevice
{
public:
    MidiInputDevice (DeviceManager&, const juce::String& name, const juce::String& identifier);
    ~MidiInputDevice() override;

    const juce::String identifier;

    /** Called by the system's MIDI thread, or by anyone injecting a message "as if it
        had just arrived". A time stamp of 0 means now; otherwise it is in seconds of
        the high-resolution millisecond counter / 1000. */
    void handleIncomingMidiMessage (const juce::MidiMessage&, int mpeSourceID = 0);

    /** Follows the notes played (its listeners are called on MIDI threads). */
    juce::MidiKeyboardState keyboardState;

    struct Listener
    {
        virtual ~Listener() = default;
        /** MIDI thread. */
        virtual void handleIncomingMidiMessage (const juce::MidiMessage&) = 0;
    };

    /** Under the device's listener lock: a listener is never called after it has
        been removed; adding one twice keeps one. */
    void addListener (Listener*);
    void removeListener (Listener*);

    /** What the Edits' input device instances implement. */
    struct Consumer
    {
        virtual ~Consumer() = default;
        virtual void handleLiveMidi (const juce::MidiMessage&, double timeStampSeconds, int mpeSourceID) = 0;
    };

    void addConsumer (Consumer*);
    void removeConsumer (Consumer*);

    int getMPESourceID() const noexcept             { return mpeSourceID; }

protected:
    /** Whether machine control (play, stop, record...) arriving here drives the
        focused Edit's transport. */
    virtual bool acceptsMachineControl() const noexcept     { return false; }

    juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;
    juce::Array<Consumer*> consumers;
    const int mpeSourceID;
};

/** A port of the system's MIDI; opened while enabled. It can read MIDI timecode
    and accept machine control. */
class PhysicalMidiInputDevice : public MidiInputDevice,
                                private juce::MidiInputCallback
{
public:
    PhysicalMidiInputDevice (DeviceManager&, const juce::MidiDeviceInfo&);
    ~PhysicalMidiInputDevice() override;

    using MidiInputDevice::handleIncomingMidiMessage;

    void setEnabled (bool) override;
    /** The error text of the last attempt to open the port (empty when it opened). */
    juce::String getOpenError() const               { return openError; }

    bool isReadingMidiTimecode() const noexcept     { return readingTimecode.load(); }
    void setReadingMidiTimecode (bool b) noexcept   { readingTimecode = b; }
    bool isAcceptingMMC() const noexcept            { return acceptingMMC.load(); }
    void setAcceptingMMC (bool b) noexcept          { acceptingMMC = b; }
    bool isIgnoringHours() const noexcept           { return ignoringHours.load(); }
    void setIgnoringHours (bool b) noexcept         { ignoringHours = b; }

private:
    bool acceptsMachineControl() const noexcept override    { return acceptingMMC.load(); }

    std::unique_ptr<juce::MidiInput> input;
    juce::String openError;
    std::atomic<bool> readingTimecode { false }, acceptingMMC { false }, ignoringHours { false };

    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;
};

/** An input that exists only in the program: whatever is injected into it
    (handleIncomingMidiMessage) flows through the live MIDI path like a keyboard. */
class VirtualMidiInputDevice : public MidiInputDevice
{
public:
    VirtualMidiInputDevice (DeviceManager& dm, const juce::String& deviceName)
        : MidiInputDevice (dm, deviceName, "virtual:" + deviceName) {}
};

/** Where one block of an Edit's playback lies, for the sync messages an output sends. */
struct MidiSyncBlock
{
    /** The beat map the clock follows: the playing Edit's tempo sequence, which the
        devices know only through this. Audio thread. */
    struct Tempo
    {
        virtual ~Tempo() = default;
        virtual double toBeats (double seconds) const = 0;
        virtual double toTime (double beats) const = 0;
    };

    double startSeconds = 0;        // the timeline heard at the block's start
    double lengthSeconds = 0;
    double startClockMs = 0;        // when the block's start is heard (high-resolution ms)
    bool playing = false;
    bool jumped = false;            // the timeline does not follow on from the last block
    const Tempo* tempo = nullptr;
    double timecodeOffsetSeconds = 0;
    int framesPerSecond = 25;       // 24, 25 or 30
};

/** A MIDI output port: opened while enabled; it can send timecode, clock and
    machine control as the transport moves. Sync messages are worked out on the
    audio thread, queued without locks, and sent at their times by the device
    manager's sync thread. */
class MidiOutputDevice
{
public:
    MidiOutputDevice (DeviceManager&, const juce::MidiDeviceInfo&);
    virtual ~MidiOutputDevice();

    DeviceManager& deviceManager;
    const juce::MidiDeviceInfo info;
    const juce::String& getName() const noexcept    { return info.name; }

    bool isEnabled() const noexcept                 { return enabled.load(); }
    /** Returns the error text (empty when the port opened or was closed). */
    virtual juce::String setEnabled (bool);

    /** Sends at once (nothing when the port is not open). */
    void sendMessageNow (const juce::MidiMessage&);
    /** Messages sent since the device was made (tests and activity displays). */
    int getNumMessagesSent() const noexcept         { return messagesSent.load(); }

    bool isSendingTimecode() const noexcept         { return sendingTimecode.load(); }
    void flipSendingTimecode()                      { sendingTimecode = ! sendingTimecode.load(); }
    bool isSendingClock() const noexcept            { return sendingClock.load(); }
    void setSendingClock (bool b)                   { sendingClock = b; }
    bool isSendingMMC() const noexcept              { return sendingMMC.load(); }
    void setSendingMMC (bool b)                     { sendingMMC = b; }

    /** Machine control for the transport, sent when MMC is on. */
    void sendMMC (juce::MidiMessage::MidiMachineControlCommand);

    /** Audio thread: queues the clock and timecode messages due in the block. */
    void generateSync (const MidiSyncBlock&) noexcept;
    /** The sync thread: sends what is due by now. */
    void sendDueSyncMessages (double nowMs);

protected:
    /** Puts a message on the wire. */
    virtual void deliver (const juce::MidiMessage&);

    std::atomic<bool> enabled { false };

private:
    std::unique_ptr<juce::MidiOutput> output;
    std::atomic<bool> sendingTimecode { false }, sendingClock { false }, sendingMMC { false };
    std::atomic<int> messagesSent { 0 };

    struct SyncMessage { juce::uint8 bytes[10] {}; int size = 0; double dueMs = 0; };
    static constexpr int syncQueueSize = 2048;
    juce::AbstractFifo syncFifo { syncQueueSize };
    std::array<SyncMessage, syncQueueSize> syncQueue {};

    // Audio thread.
    bool wasPlaying = false, clockRunning = false, timecodeRunning = false;
    juce::int64 lastClock = 0, lastQuarterFrame = 0;

    void queue (std::initializer_list<int> bytes, double dueMs) noexcept;
    void queueFullFrame (double seconds, int fps, double dueMs) noexcept;
};

} // namespace engine
