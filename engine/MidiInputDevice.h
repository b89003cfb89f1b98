#pragma once

#include "engine/InputDevice.h"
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

/** A MIDI output port: opened while enabled; it can send timecode, clock and
    machine control as the transport moves. */
class MidiOutputDevice
{
public:
    MidiOutputDevice (DeviceManager&, const juce::MidiDeviceInfo&);
    ~MidiOutputDevice();

    DeviceManager& deviceManager;
    const juce::MidiDeviceInfo info;
    const juce::String& getName() const noexcept    { return info.name; }

    bool isEnabled() const noexcept                 { return enabled; }
    /** Returns the error text (empty when the port opened or was closed). */
    juce::String setEnabled (bool);

    /** Sends at once (nothing when the port is not open). */
    void sendMessageNow (const juce::MidiMessage&);
    /** Messages sent since the device was made (tests and activity displays). */
    int getNumMessagesSent() const noexcept         { return messagesSent.load(); }

    bool isSendingTimecode() const noexcept         { return sendingTimecode; }
    void flipSendingTimecode()                      { sendingTimecode = ! sendingTimecode; }
    bool isSendingClock() const noexcept            { return sendingClock; }
    void setSendingClock (bool b)                   { sendingClock = b; }
    bool isSendingMMC() const noexcept              { return sendingMMC; }
    void setSendingMMC (bool b)                     { sendingMMC = b; }

    /** Machine control for the transport, sent when MMC is on. */
    void sendMMC (juce::MidiMessage::MidiMachineControlCommand);

private:
    std::unique_ptr<juce::MidiOutput> output;
    bool enabled = false, sendingTimecode = false, sendingClock = false, sendingMMC = false;
    std::atomic<int> messagesSent { 0 };
};

} // namespace engine
