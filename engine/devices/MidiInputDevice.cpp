/*
 * Turns incoming MIDI into mapped, time-stamped events for listeners and consumers, reads MIDI
 * timecode out of it, and sends clock and timecode to output ports. An input message goes through
 * the process-wide velocity curve and the stamp, then through play(), which runs once for the
 * device and again for the "All MIDI Ins" device if that is enabled. Machine control and timecode
 * places cross to the message thread as posted calls, while listeners and consumers are called
 * directly under listenerLock. On the output side generateSync() works out each block's sync
 * messages and puts them into a FIFO, which sendDueSyncMessages() empties as their times come.
 */
#include "engine/devices/MidiInputDevice.h"
#include "engine/devices/DeviceManager.h"
#include "engine/util/MidiMessageArray.h"
#include <cmath>
#include <cstdint>

namespace engine
{

//==============================================================================
namespace
{
    // An exponent of 1 leaves velocities as they are; a fixed velocity of 0 means the curve
    // applies.
    std::atomic<float> velocityExponent { 1.0f };
    std::atomic<int> fixedVelocity { 0 };

    // The last note-on's velocities, raw in the low byte and mapped in the one
    // above: two atomics read one after the other could pair one note's input
    // with the next one's output while notes arrive.
    std::atomic<std::uint32_t> lastVelocities { 0 };
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free);

    // Raw 64 mapped to 80 packs as 0x5040; getLastVelocities() takes the two bytes apart again.
    std::uint32_t packVelocities (int raw, int mapped) noexcept
    {
        return (std::uint32_t) (raw & 0xff) | ((std::uint32_t) (mapped & 0xff) << 8);
    }
}

// NaN, infinity, zero and negative exponents fall back to 1, so map() never raises to a power that
// flattens or breaks the curve.
void MidiVelocityMapping::setExponent (float e) noexcept        { velocityExponent.exchange (std::isfinite (e) && e > 0.0f ? e : 1.0f); }
void MidiVelocityMapping::setFixedVelocity (int v) noexcept     { fixedVelocity.exchange (v <= 0 ? 0 : std::min (v, 127)); }

MidiVelocityMapping::NoteVelocities MidiVelocityMapping::getLastVelocities() noexcept
{
    const auto packed = lastVelocities.load();
    return { (int) (packed & 0xff), (int) ((packed >> 8) & 0xff) };
}

int MidiVelocityMapping::map (int v) noexcept
{
    // A fixed velocity overrides the curve whatever the input was.
    if (auto fixed = fixedVelocity.load(); fixed > 0)
        return fixed;

    // With exponent 2, 64 becomes 127 * (64 / 127)^2 = 32.25, so 32. Velocity 1 would round to 0,
    // which in a note-on means note-off; the lower limit of 1 below prevents that.
    auto curved = 127.0 * std::pow (juce::jlimit (1, 127, v) / 127.0, (double) velocityExponent.load());
    return juce::jlimit (1, 127, (int) std::round (curved));     // std::round: halves away from zero
}

juce::MidiMessage MidiVelocityMapping::apply (const juce::MidiMessage& m) noexcept
{
    // A note-on with velocity 0 is a note-off in MIDI, so it passes unmapped and does not count as
    // the last note.
    if (! m.isNoteOn (false))
        return m;

    auto raw = (int) m.getVelocity();
    auto mapped = map (raw);
    // Stored before the early return below, so a note whose velocity stays the same is recorded
    // too.
    lastVelocities.store (packVelocities (raw, mapped));

    if (mapped == raw)
        return m;

    juce::MidiMessage changed (m);
    // setVelocity() takes 0..1 and scales by 127 again, which gives back exactly the mapped value.
    changed.setVelocity ((float) mapped / 127.0f);
    return changed;
}

//==============================================================================
namespace
{
    double systemClock() noexcept       { return juce::Time::getMillisecondCounterHiRes() * 0.001; }
    std::atomic<LiveMidiClock::Source> clockSource { systemClock };
}

double LiveMidiClock::now() noexcept                        { return clockSource.load()(); }
// The source is never null, so now() can call it without a check.
void LiveMidiClock::setSource (Source s) noexcept           { clockSource.store (s != nullptr ? s : systemClock); }

//==============================================================================
MidiInputDevice::MidiInputDevice (DeviceManager& dm, const juce::String& n, const juce::String& id)
    : InputDevice (dm, Type::midi, n), identifier (id), mpeSourceID (createUniqueMPESourceID())
{
    monitorMode = MonitorMode::on;
}

MidiInputDevice::~MidiInputDevice()
{
    // The timer calls back into this device, so it has to stop before anything here is taken
    // apart.
    dropoutTimer.stopTimer();

    // Message thread: machine control this device asked for and that has not run
    // yet goes with it.
    deviceManager.getMessageThreadCalls().runPending (this);

    // Taking the lock waits for a delivery still running on a MIDI thread before the lists are
    // emptied.
    const juce::ScopedLock sl (listenerLock);
    listeners.clear();
    consumers.clear();
}

void MidiInputDevice::handleIncomingMidiMessage (const juce::MidiMessage& incoming, int sourceID)
{
    if (! isEnabled())
        return;

    // The velocity curve comes before anything else hears the note.
    auto m = MidiVelocityMapping::apply (incoming);

    // A port's own stamp is kept; an injected message with none gets the current time, so
    // consumers and the timecode reader can rely on a LiveMidiClock time.
    if (m.getTimeStamp() <= 0.0)
        m.setTimeStamp (LiveMidiClock::now());

    // 0 stands for "no source given" and becomes this device's own ID.
    auto source = sourceID != 0 ? sourceID : mpeSourceID;
    play (m, source);

    // "All MIDI Ins" hears it as mapped and stamped here, with this input's source.
    if (auto* all = deviceManager.getAllMidiInsDevice(); all != nullptr && all != this && all->isEnabled())
        all->play (m, source);
}

// Expects a message already mapped and stamped. That is why "All MIDI Ins" is fed here and not
// through handleIncomingMidiMessage(): a second pass would bend the curve twice, with exponent 2
// taking 64 to 32 and then to 8.
void MidiInputDevice::play (const juce::MidiMessage& m, int source)
{
    // Machine control is not used up here: the message still goes on to the listeners and
    // consumers below.
    if (m.isMidiMachineControlMessage() && acceptsMachineControl())
    {
        // The transport belongs to the message thread. The call names this
        // device as its owner, so a device that goes first takes it along.
        MessageThreadCalls::Call call;
        call.run = [] (void* target, std::int64_t command)
        {
            static_cast<DeviceManager*> (target)->handleMachineControl ((juce::MidiMessage::MidiMachineControlCommand) command);
        };
        call.target = &deviceManager;
        call.value = (std::int64_t) m.getMidiMachineControlCommand();
        call.owner = this;
        deviceManager.getMessageThreadCalls().post (call);
    }

    // The keyboard state and the level are updated before listenerLock is taken; the lock covers
    // the timecode reader and both lists.
    keyboardState.processNextMidiEvent (m);

    if (m.isNoteOn())
        levelMeasurer.processMidiNoteOn (m.getFloatVelocity());   // no buffer: this is the MIDI thread

    // Held through the callbacks, so a slow listener holds up this device's other MIDI threads and
    // anyone adding or removing a listener.
    const juce::ScopedLock sl (listenerLock);

    if (readingTimecode.load() && (m.isQuarterFrame() || m.isFullFrame()))
        readTimecode (m);

    for (auto* l : listeners)
        l->handleIncomingMidiMessage (m);

    for (auto* c : consumers)
        c->handleLiveMidi (m, m.getTimeStamp(), source);
}

//==============================================================================
std::optional<double> MidiTimecodeReader::labelToSeconds (int h, int mins, int s, int f, int fps, bool dropFrame) noexcept
{
    // Hours go up to 31 because the quarter frames carry five bits of them.
    if (h < 0 || h > 31 || mins < 0 || mins > 59 || s < 0 || s > 59 || f < 0 || f >= fps)
        return std::nullopt;

    if (! dropFrame)
        return h * 3600.0 + mins * 60.0 + s + (double) f / fps;

    // Labels run at 30 a second; two are left out at the start of each minute but
    // every tenth, so that the labels keep up with 29.97 frames a second.
    auto totalMinutes = (juce::int64) h * 60 + mins;

    // 00:01:00:00 and 00:01:00:01 do not exist in drop-frame; 00:10:00:00 does.
    if (s == 0 && f < 2 && mins % 10 != 0)
        return std::nullopt;

    // 00:01:00:02 is frame 60 * 30 + 2 - 2 = 1800, the one after 00:00:59:29 (1799), and lies at
    // 1800 * 1001 / 30000 = 60.06 real seconds.
    auto frame = (totalMinutes * 60 + s) * 30 + f - 2 * (totalMinutes - totalMinutes / 10);
    return (double) frame * 1001.0 / 30000.0;
}

// A full frame gives its place at once. Quarter frames are collected in two runs, one forwards and
// one backwards, and a place comes out only with the eighth piece of an unbroken run.
std::optional<MidiTimecodePosition> MidiTimecodeReader::read (const juce::MidiMessage& m, double clock, bool ignoreHours) noexcept
{
    if (m.isFullFrame())
    {
        int h, mins, s, f;
        juce::MidiMessage::SmpteTimecodeType type;
        m.getFullFrameParameters (h, mins, s, f, type);
        auto fps = type == juce::MidiMessage::fps24 ? 24 : (type == juce::MidiMessage::fps25 ? 25 : 30);
        auto drop = type == juce::MidiMessage::fps30drop;
        reset();        // quarter frames count from the next run's start

        // Ignoring the hours takes the label as if it were in hour 0.
        auto seconds = labelToSeconds (ignoreHours ? 0 : h, mins, s, f, fps, drop);

        if (! seconds.has_value())
            return std::nullopt;

        MidiTimecodePosition place;
        place.seconds = *seconds;
        place.clockSeconds = clock;
        place.framesPerSecond = fps;
        place.dropFrame = drop;
        return place;
    }

    if (! m.isQuarterFrame())
        return std::nullopt;

    auto piece = m.getQuarterFrameSequenceNumber();
    auto value = m.getQuarterFrameValue();

    // Backwards, the pieces come 7 down to 0; the two runs are followed side by side.
    if (piece == 7)
        nextReversed = 7;

    bool reversedRunEnds = false;

    // While timecode runs forwards, each piece 7 also opens a backward run that expects 6; the
    // piece 0 that follows breaks it, so forward timecode never completes a backward run.
    if (piece == nextReversed)
    {
        reversedPieces[piece] = value;
        nextReversed = piece - 1;
        reversedRunEnds = piece == 0;
    }
    else
    {
        nextReversed = -1;
    }

    // Piece 0 starts a new forward run whatever came before, so reading recovers at the next one
    // after a gap.
    if (piece == 0)
        next = 0;

    bool runEnds = false;

    if (piece == next)
    {
        pieces[piece] = value;
        next = piece == 7 ? -1 : piece + 1;
        runEnds = piece == 7;
    }
    else
    {
        next = -1;      // one went missing: the run cannot be trusted
    }

    if (! runEnds && ! reversedRunEnds)
        return std::nullopt;

    // A forward run ends on piece 7 and a backward one on piece 0, so one message cannot end both.
    const int* p = runEnds ? pieces : reversedPieces;

    if (reversedRunEnds)
        nextReversed = -1;

    // The last piece holds the top hour bit in bit 0 and the rate above it. A value of 3 means 25
    // frames a second and adds 16 to the hours, so with p[6] = 2 the hour is 18.
    auto rate = (p[7] >> 1) & 3;
    auto fps = rate == 0 ? 24 : (rate == 1 ? 25 : 30);
    auto drop = rate == 2;
    auto frames = p[0] | (p[1] << 4), secs = p[2] | (p[3] << 4);
    auto mins = p[4] | (p[5] << 4), hours = p[6] | ((p[7] & 1) << 4);
    auto seconds = labelToSeconds (ignoreHours ? 0 : hours, mins, secs, frames, fps, drop);

    if (! seconds.has_value())
        return std::nullopt;

    MidiTimecodePosition place;
    place.clockSeconds = clock;
    place.framesPerSecond = fps;
    place.dropFrame = drop;
    place.reversed = reversedRunEnds;
    place.running = runEnds;
    // The label names the frame at piece 0, and seven quarter frames have passed by piece 7: 1.75
    // frames, or 0.07 s at 25 frames a second. A backward run gets no such addition.
    place.seconds = *seconds + (runEnds ? 1.75 / (drop ? 30000.0 / 1001.0 : (double) fps) : 0.0);
    return place;
}

// Called by play() with listenerLock held, which guards the reader and lastTimecode.
void MidiInputDevice::readTimecode (const juce::MidiMessage& m)
{
    auto clock = m.getTimeStamp();

    // Noted for each quarter frame, not just those that complete a place, so the dropout is
    // measured from the last sign of life.
    if (m.isQuarterFrame())
        lastQuarterFrameClock.store (clock);

    auto place = timecodeReader.read (m, clock, ignoringHours.load());

    if (! place.has_value())
        return;

    lastTimecode = *place;

    // A full frame is neither running nor reversed and leaves the chase as it was.
    if (place->running)
        chasing.store (true);
    else if (place->reversed)
        chasing.store (false);      // a place to stand at: no dropout to report

    // One call waits at a time; it hands over the latest place when it runs.
    if (! timecodePosted.exchange (true))
    {
        MessageThreadCalls::Call call;
        call.run = [] (void* target, std::int64_t) { static_cast<MidiInputDevice*> (target)->deliverTimecode(); };
        call.target = this;
        call.owner = this;

        // If the call was not taken, the flag must drop again, or no later place would ever be
        // posted.
        if (! deviceManager.getMessageThreadCalls().post (call))
            timecodePosted.store (false);
    }
}

void MidiInputDevice::deliverTimecode()
{
    MidiTimecodePosition place;

    {
        // The flag is cleared and the place copied under one lock. A place read before this is in
        // the copy, and one read after it finds the flag down and posts its own call.
        const juce::ScopedLock sl (listenerLock);
        timecodePosted.store (false);
        place = lastTimecode;
    }

    // Called after the lock is released, so the handler does not hold up the MIDI threads.
    deviceManager.handleTimecode (place);
}

void MidiInputDevice::setReadingMidiTimecode (bool shouldRead)
{
    readingTimecode = shouldRead;

    if (shouldRead)
    {
        // A check every 20 ms notices the 0.25 s dropout soon after it is reached.
        dropoutTimer.startTimer (20);
    }
    else
    {
        dropoutTimer.stopTimer();
        chasing = false;
        const juce::ScopedLock sl (listenerLock);
        // Drops a half-read run, so that reading switched on again later does not complete it with
        // new pieces.
        timecodeReader.reset();
    }
}

void MidiInputDevice::checkTimecodeDropout()
{
    // Only a running chase can drop out; a reversed place has already cleared the flag.
    if (! chasing.load() || LiveMidiClock::now() - lastQuarterFrameClock.load() <= timecodeDropoutSeconds)
        return;

    chasing = false;
    MidiTimecodePosition place;

    {
        const juce::ScopedLock sl (listenerLock);
        // Pieces from before the gap must not be joined to those that come after it.
        timecodeReader.reset();
        place = lastTimecode;
    }

    // The handler gets the last place read, not one carried on to the present; lastTimecode itself
    // stays unchanged.
    place.running = false;
    place.dropped = true;
    deviceManager.handleTimecode (place);
}

void MidiInputDevice::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void MidiInputDevice::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (l);
}

void MidiInputDevice::addConsumer (Consumer* c)
{
    const juce::ScopedLock sl (listenerLock);
    consumers.addIfNotAlreadyThere (c);
}

// Waits for a delivery on another thread to finish, so once this returns no MIDI thread is inside
// the consumer on this device's behalf.
void MidiInputDevice::removeConsumer (Consumer* c)
{
    const juce::ScopedLock sl (listenerLock);
    consumers.removeAllInstancesOf (c);
}

//==============================================================================
PhysicalMidiInputDevice::PhysicalMidiInputDevice (DeviceManager& dm, const juce::MidiDeviceInfo& info)
    : MidiInputDevice (dm, info.name, info.identifier)
{
    // Starts disabled because the port is not open until setEnabled (true) succeeds.
    enabled = false;
}

PhysicalMidiInputDevice::~PhysicalMidiInputDevice()
{
    // The port's callbacks use the base class, so they have to end before its destructor runs.
    if (input != nullptr)
        input->stop();
}

void PhysicalMidiInputDevice::setEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled && input == nullptr)
    {
        input = juce::MidiInput::openDevice (identifier, this);
        openError = input != nullptr ? juce::String() : "The MIDI input \"" + name + "\" could not be opened";

        // Messages start to arrive only from here, after the port has been stored in the member.
        if (input != nullptr)
            input->start();
    }
    else if (! shouldBeEnabled && input != nullptr)
    {
        input->stop();
        input.reset();
    }

    // The base is told what was achieved, not what was asked: a port that failed to open counts as
    // disabled, and the next call to enable tries again.
    MidiInputDevice::setEnabled (shouldBeEnabled && input != nullptr);
}

void PhysicalMidiInputDevice::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    // Passes no source, so the notes carry this device's own ID.
    MidiInputDevice::handleIncomingMidiMessage (m);
}

//==============================================================================
MidiOutputDevice::MidiOutputDevice (DeviceManager& dm, const juce::MidiDeviceInfo& i) : deviceManager (dm), info (i) {}

MidiOutputDevice::~MidiOutputDevice() = default;

juce::String MidiOutputDevice::setEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == enabled.load())
        return {};

    if (! shouldBeEnabled)
    {
        enabled = false;
        output.reset();
        return {};
    }

    // On failure enabled stays false, so asking again opens the port anew instead of returning
    // early.
    output = juce::MidiOutput::openDevice (info.identifier);

    if (output == nullptr)
        return "The MIDI output \"" + info.name + "\" could not be opened";

    enabled = true;
    return {};
}

void MidiOutputDevice::deliver (const juce::MidiMessage& m)
{
    if (output != nullptr)
        output->sendMessageNow (m);
}

void MidiOutputDevice::sendMessageNow (const juce::MidiMessage& m)
{
    if (! enabled.load())
        return;

    deliver (m);
    messagesSent.fetch_add (1);
}

void MidiOutputDevice::sendMMC (juce::MidiMessage::MidiMachineControlCommand command)
{
    if (sendingMMC.load())
        sendMessageNow (juce::MidiMessage::midiMachineControlCommand (command));
}

//==============================================================================
void MidiOutputDevice::queue (std::initializer_list<int> bytes, double dueMs) noexcept
{
    // Reserves one slot, which the reader sees only when the scope ends, after it has been filled.
    // With the queue full both block sizes are 0 and the message is dropped.
    auto scope = syncFifo.write (1);
    auto put = [&] (int index, int size)
    {
        if (size <= 0)
            return;

        auto& m = syncQueue[(size_t) index];
        // Slots are reused, so the old size has to go first. Bytes past the tenth are ignored; a
        // full frame, the longest message queued here, has exactly ten.
        m.size = 0;

        for (auto b : bytes)
            if (m.size < (int) sizeof (m.bytes))
                m.bytes[m.size++] = (juce::uint8) b;

        m.dueMs = dueMs;
    };

    put (scope.startIndex1, scope.blockSize1);
    put (scope.startIndex2, scope.blockSize2);
}

void MidiOutputDevice::queueFullFrame (double seconds, int fps, double dueMs) noexcept
{
    // The small addition keeps a time that rounding left just under a frame from falling into the
    // one before.
    auto frames = (juce::int64) std::floor (std::max (0.0, seconds) * fps + 1.0e-6);
    auto rateCode = fps == 24 ? 0 : (fps == 25 ? 1 : 3);
    // 3661.5 s at 24 frames a second is frame 87876, which splits into 01:01:01:12. The hours wrap
    // after 24.
    auto f = (int) (frames % fps), s = (int) ((frames / fps) % 60), m = (int) ((frames / (fps * 60)) % 60), h = (int) ((frames / (fps * 3600)) % 24);
    // The rate sits above the five hour bits: hour 1 at 25 frames a second gives 0x21.
    queue ({ 0xf0, 0x7f, 0x7f, 0x01, 0x01, (rateCode << 5) | h, m, s, f, 0xf7 }, dueMs);
}

// Runs once per block and carries on from the last clock and quarter frame queued. A start, a jump
// or a sync type newly switched on first queues a position, then the regular messages from there.
void MidiOutputDevice::generateSync (const MidiSyncBlock& b) noexcept
{
    if (! enabled.load())
        return;

    auto clock = sendingClock.load() && b.tempo != nullptr;
    auto timecode = sendingTimecode.load();
    // Turns a timeline time into the time it is heard: in a block that starts at 2.0 s and is
    // heard at 5000 ms, 2.005 s is due at 5005 ms.
    auto msAt = [&b] (double seconds) { return b.startClockMs + (seconds - b.startSeconds) * 1000.0; };

    if (! b.playing)
    {
        // The stop goes out once, in the first block that is not playing, and only if a clock was
        // running.
        if (wasPlaying && clockRunning)
            queue ({ 0xfc }, b.startClockMs);

        wasPlaying = clockRunning = timecodeRunning = false;
        return;
    }

    auto endSeconds = b.startSeconds + b.lengthSeconds;

    if (clock)
    {
        auto startBeat = b.tempo->toBeats (std::max (0.0, b.startSeconds));

        if (! clockRunning || b.jumped)
        {
            // Song position in sixteenths, then start (from zero) or continue.
            auto sixteenths = juce::jlimit (0, 16383, (int) std::floor (startBeat * 4.0 + 1.0e-9));
            // The position is 14 bits sent as two 7-bit halves, low half first, hence the limit of
            // 16383.
            queue ({ 0xf2, sixteenths & 0x7f, (sixteenths >> 7) & 0x7f }, b.startClockMs);
            queue ({ sixteenths == 0 ? 0xfa : 0xfb }, b.startClockMs);
            // A sixteenth is six clocks, and counting resumes at the position just sent, not at
            // the block's start. Beat 2.3 gives sixteenth 9, so the next clock is 54, at beat
            // 2.25.
            lastClock = (juce::int64) std::ceil (sixteenths * 6.0) - 1;
            clockRunning = true;
        }

        // A clock exactly on the block's end belongs to the next block: an end at beat 1 gives 23,
        // not 24.
        auto endClock = (juce::int64) std::floor (b.tempo->toBeats (std::max (0.0, endSeconds)) * 24.0 - 1.0e-9);

        // Only what was queued counts as sent: with the queue full (the sync
        // thread stalled) the rest waits for a later block instead of being lost.
        for (auto k = lastClock + 1; k <= endClock && syncFifo.getFreeSpace() > 4; ++k)
        {
            queue ({ 0xf8 }, msAt (b.tempo->toTime ((double) k / 24.0)));
            lastClock = k;
        }
    }
    else
    {
        // Forgetting the run makes the clock send its position again if it is switched on during
        // playback.
        clockRunning = false;
    }

    if (timecode)
    {
        auto fps = b.framesPerSecond;
        auto tcStart = b.startSeconds + b.timecodeOffsetSeconds;

        if (! timecodeRunning || b.jumped)
        {
            // Quarter frames need a whole run of eight to spell a time; the full frame gives the
            // position at once.
            queueFullFrame (tcStart, fps, b.startClockMs);
            // Starts with the quarter frame at or just before the block's start. At 1.0 s and 25
            // frames a second that is number 100, piece 4, so the first complete run begins at
            // 104.
            lastQuarterFrame = (juce::int64) std::floor (std::max (0.0, tcStart) * fps * 4.0) - 1;
            timecodeRunning = true;
        }

        auto endQuarter = (juce::int64) std::floor (std::max (0.0, endSeconds + b.timecodeOffsetSeconds) * fps * 4.0 - 1.0e-9);
        auto rateCode = fps == 24 ? 0 : (fps == 25 ? 1 : 3);

        for (auto q = lastQuarterFrame + 1; q <= endQuarter && syncFifo.getFreeSpace() > 4; ++q)
        {
            // Eight quarter frames carry the time of the frame their run started on.
            auto piece = (int) (q % 8);
            // A run of eight spans two frames, so all its pieces must spell the same one: numbers
            // 104 to 111 all spell frame 26.
            auto frames = (q - piece) / 4;
            int fields[4] = { (int) (frames % fps), (int) ((frames / fps) % 60), (int) ((frames / (fps * 60)) % 60), (int) ((frames / (fps * 3600)) % 24) };
            auto field = fields[piece / 2];
            // Even pieces carry a field's low four bits, odd ones the rest. Piece 7 adds the rate:
            // hour 17 at 25 frames a second gives 3, sent as 0x73.
            auto value = (piece % 2 == 0) ? (field & 0x0f) : (piece == 7 ? (((field >> 4) & 0x01) | (rateCode << 1)) : ((field >> 4) & 0x0f));
            // The offset is taken off again because msAt() expects timeline time, not timecode.
            queue ({ 0xf1, (piece << 4) | value }, msAt ((double) q / (fps * 4.0) - b.timecodeOffsetSeconds));
            lastQuarterFrame = q;
        }
    }
    else
    {
        timecodeRunning = false;
    }

    wasPlaying = true;
}

// Sends strictly in the order queued: a message not yet due stays at the head and holds back those
// behind it until a later call.
void MidiOutputDevice::sendDueSyncMessages (double nowMs)
{
    while (syncFifo.getNumReady() > 0)
    {
        int start1, size1, start2, size2;
        syncFifo.prepareToRead (1, start1, size1, start2, size2);
        auto& m = syncQueue[(size_t) (size1 > 0 ? start1 : start2)];

        if (m.dueMs > nowMs)
            return;

        // The bytes are copied before finishedRead() gives the slot back, since the audio thread
        // may then overwrite it.
        auto message = juce::MidiMessage (m.bytes, m.size);
        syncFifo.finishedRead (1);
        // With the port disabled this sends nothing, but the queue still empties, so old sync
        // messages do not pile up.
        sendMessageNow (message);
    }
}

} // namespace engine
