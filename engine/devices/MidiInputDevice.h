#pragma once

#include "engine/devices/InputDevice.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <optional>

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

    /** A note-on's velocity as received and the velocity it was given. */
    struct NoteVelocities { int raw = 0, mapped = 0; };
    /** The last note-on's pair, published by the MIDI thread in one store, so
        that a reader never sees one note's input with another's output. Any thread. */
    static NoteVelocities getLastVelocities() noexcept;

    /** The mapped velocity of a note-on velocity 1..127. */
    static int map (int velocity) noexcept;
    /** Applies the mapping to a note-on (and records the velocities); other
        messages and note-ons whose velocity does not change come back as they were. */
    static juce::MidiMessage apply (const juce::MidiMessage&) noexcept;
};

/** The clock live MIDI is stamped and placed by, in seconds: the high-resolution
    millisecond counter / 1000, which the system's MIDI ports stamp their messages
    with, unless a clock of the program's own (a test's) stands in its place. The
    inputs stamp what arrives unstamped with it, and the Edits' inputs read it as
    each device block starts. Any thread. */
struct LiveMidiClock
{
    using Source = double (*)() noexcept;

    static double now() noexcept;
    /** Null gives the system's clock back. Set while nothing plays. */
    static void setSource (Source) noexcept;
};

/** A place in MIDI timecode an input has read, for chasing it. */
struct MidiTimecodePosition
{
    double seconds = 0;             // the timecode, in seconds from 00:00:00:00
    double clockSeconds = 0;        // the LiveMidiClock time the timecode was there
    int framesPerSecond = 25;       // 24, 25 or 30 (29.97 drop-frame is 30 with dropFrame set)
    bool running = false;           // read from quarter frames (the source plays); else a full frame (a locate)
    bool dropped = false;           // the quarter frames stopped coming: the chase stops
    /** 29.97 frames a second, labelled as 30 with frames 0 and 1 left out at the start
        of every minute but each tenth; seconds are real seconds (frame number / 29.97). */
    bool dropFrame = false;
    /** Read from quarter frames in reverse order: the source runs backwards. A place
        to stand at (the chase stops playing and locates), not a run to play along. */
    bool reversed = false;
};

/** Reads quarter frames and full frames into places in the timecode. One thread
    at a time. */
class MidiTimecodeReader
{
public:
    /** A place when the message completes one: a full frame, or the last of eight
        quarter frames that came in order (then the place is where the timecode is
        as that one arrives, 7/4 of a frame after the frame the eight spell), or
        eight that came in reverse order, 7 down to 0 (a reversed place: the frame
        they spell). A label that names no frame (past the rate's last frame, or a
        frame drop-frame timecode leaves out) gives nothing. */
    std::optional<MidiTimecodePosition> read (const juce::MidiMessage&, double clockSeconds, bool ignoreHours) noexcept;
    void reset() noexcept               { next = -1; nextReversed = -1; }

    /** Seconds from 00:00:00:00 of a timecode label, or nothing when no frame has it.
        Any thread. */
    static std::optional<double> labelToSeconds (int hours, int minutes, int seconds, int frames,
                                                 int framesPerSecond, bool dropFrame) noexcept;

private:
    int pieces[8] {}, reversedPieces[8] {};
    int next = -1;                      // the piece expected next; -1 waits for piece 0
    int nextReversed = -1;              // the same for a run backwards; -1 waits for piece 7
};

/** A MIDI input: a port of the system, or a virtual input the program feeds.
    Messages may arrive on several threads at once; each goes through the velocity
    mapping, then the keyboard state, the level, the listeners and the Edits'
    instances of the device, under the device's listener lock; then the same
    through "All MIDI Ins".

    Reading timecode, it hands the places it reads to the device manager's
    timecode handler on the message thread, and tells it when the quarter frames
    stop for longer than timecodeDropoutSeconds of the LiveMidiClock. */
class MidiInputDevice : public InputDevice
{
public:
    MidiInputDevice (DeviceManager&, const juce::String& name, const juce::String& identifier);
    ~MidiInputDevice() override;

    const juce::String identifier;

    /** Called by the system's MIDI thread, or by anyone injecting a message "as if it
        had just arrived". A time stamp of 0 means now; otherwise it is in seconds of
        the LiveMidiClock. */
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

    //==============================================================================
    /** Message thread. */
    void setReadingMidiTimecode (bool);
    void setIgnoringHours (bool b) noexcept         { ignoringHours = b; }

    static constexpr double timecodeDropoutSeconds = 0.25;
    /** Message thread (a timer calls it while timecode is read): tells the handler
        the chase has stopped when the quarter frames have. */
    void checkTimecodeDropout();

protected:
    /** Whether machine control (play, stop, record...) arriving here drives the
        focused Edit's transport. */
    virtual bool acceptsMachineControl() const noexcept     { return false; }

    juce::CriticalSection listenerLock;
    juce::Array<Listener*> listeners;
    juce::Array<Consumer*> consumers;
    const int mpeSourceID;

private:
    std::atomic<bool> readingTimecode { false }, ignoringHours { false };
    MidiTimecodeReader timecodeReader;                  // under listenerLock
    MidiTimecodePosition lastTimecode;                  // under listenerLock
    std::atomic<bool> timecodePosted { false }, chasing { false };
    std::atomic<double> lastQuarterFrameClock { 0.0 };

    struct DropoutTimer : public juce::Timer
    {
        explicit DropoutTimer (MidiInputDevice& d) : device (d) {}
        void timerCallback() override   { device.checkTimecodeDropout(); }
        MidiInputDevice& device;
    };
    DropoutTimer dropoutTimer { *this };

    /** What follows the velocity mapping and the stamp. */
    void play (const juce::MidiMessage&, int sourceID);
    void readTimecode (const juce::MidiMessage&);
    void deliverTimecode();
};

/** "All MIDI Ins": one input that plays what every enabled MIDI input of the device
    manager plays (virtual ones too), as it arrives there, so a track given it hears
    every keyboard and follows inputs as they are enabled, disabled, added and
    removed. The device manager makes one, first among its MIDI inputs. */
class AllMidiInsDevice : public MidiInputDevice
{
public:
    static constexpr const char* deviceName = "All MIDI Ins";
    explicit AllMidiInsDevice (DeviceManager& dm) : MidiInputDevice (dm, deviceName, "all-midi-ins") {}
};

/** A port of the system's MIDI; opened while enabled. It can accept machine control. */
class PhysicalMidiInputDevice : public MidiInputDevice,
                                private juce::MidiInputCallback
{
public:
    PhysicalMidiInputDevice (DeviceManager&, const juce::MidiDeviceInfo&);
    ~PhysicalMidiInputDevice() override;

    using MidiInputDevice::handleIncomingMidiMessage;

    void setEnabled (bool) override;

    bool isAcceptingMMC() const noexcept            { return acceptingMMC.load(); }
    void setAcceptingMMC (bool b) noexcept          { acceptingMMC = b; }

private:
    bool acceptsMachineControl() const noexcept override    { return acceptingMMC.load(); }

    std::unique_ptr<juce::MidiInput> input;
    juce::String openError;
    std::atomic<bool> acceptingMMC { false };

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
