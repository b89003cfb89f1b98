/*
 * Runs play, record and stop for an Edit, keeping the state here and passing it to a playback
 * driver when a factory has supplied one. While playing, the driver owns the moving position; at
 * rest the stored one counts, so stop() copies it back before the flags change. Recording prepares
 * and starts the inputs first, then starts playback if needed, and stop() closes the takes while
 * the driver still runs.
 */
#include "engine/model/TransportControl.h"
#include "engine/model/Edit.h"
#include "engine/model/InputDeviceInstance.h"

namespace engine
{

// One factory shared by every transport. As a function-local static it is built on first use, so
// it can be installed during static initialisation too.
static TransportControl::PlaybackDriverFactory& driverFactory()
{
    static TransportControl::PlaybackDriverFactory f;
    return f;
}

void TransportControl::setPlaybackDriverFactory (PlaybackDriverFactory f)
{
    driverFactory() = std::move (f);
}

TransportControl::TransportControl (Edit& e) : edit (e) {}

TransportControl::~TransportControl()
{
    stop (false, true);
    driver.reset();
}

void TransportControl::sendMMC (juce::MidiMessage::MidiMachineControlCommand command)
{
    auto& dm = edit.engine.getDeviceManager();

    for (int i = 0; i < dm.getNumMidiOutDevices(); ++i)
        if (auto* out = dm.getMidiOutDevice (i); out != nullptr && out->isEnabled())
            out->sendMMC (command);
}

void TransportControl::play (bool justSendMMCIfEnabled)
{
    sendMMC (juce::MidiMessage::mmc_play);

    // The MMC message has gone out by now, so external gear gets it even when this transport is
    // already playing.
    if (playing || justSendMMCIfEnabled)
        return;

    ensureContextAllocated();

    if (driver != nullptr)
        driver->play (position.load());

    playing = true;
    listeners.call ([] (Listener& l) { l.playStateChanged (true); });
    sendChangeMessage();
}

void TransportControl::record (bool justSendMMCIfEnabled, bool allowRecordingIfNoInputsArmed)
{
    sendMMC (juce::MidiMessage::mmc_recordStart);

    if (recording || justSendMMCIfEnabled)
        return;

    auto instances = edit.getAllInputDevices();
    bool anyArmed = false;

    for (auto* i : instances)
        anyArmed = anyArmed || (i->isArmed() && i->getInputDevice().isEnabled());

    if (! anyArmed && ! allowRecordingIfNoInputsArmed)
    {
        edit.engine.getUIBehaviour().showWarningMessage ("No input is armed for recording");
        return;
    }

    ensureContextAllocated();

    // From rest the count-in plays first; while playing recording starts now.
    double punchIn = playing ? getPosition() : position.load();
    double countInStart = punchIn;

    if (! playing)
    {
        if (auto beats = edit.getNumCountInBeats(); beats > 0)
        {
            // Counting back in beats rather than seconds follows tempo changes before the
            // punch-in. At a steady 120 beats per minute, a punch-in at 10 s with 4 beats starts
            // playback at 8 s; one at 0 s starts at -2 s.
            auto& tempo = edit.getTempoSequence();
            // Below zero when recording from the start: the count-in's bar lies before the Edit.
            countInStart = tempo.toTime (tempo.toBeats (punchIn) - beats);
        }
    }

    auto sampleRate = edit.engine.getDeviceManager().getSampleRate();
    juce::StringArray problems;

    // A failed input only adds its message, shown once recording is under way, so it doesn't hold
    // up the others.
    for (auto* i : instances)
        if (auto r = i->prepareToRecord (punchIn, sampleRate); r.failed())
            problems.add (r.getErrorMessage());

    recordStart = punchIn;
    lastRecordedClips.clear();
    // Without a count-in both times are equal and the range is empty. It is stored before
    // recordingForAudio is released, so an audio thread that sees the flag also sees this range.
    setCountInRange (countInStart < punchIn ? TimeRange (countInStart, punchIn) : TimeRange());

    for (auto* i : instances)
        i->startRecording();

    recording = true;
    recordingForAudio.store (true, std::memory_order_release);

    if (! playing)
    {
        // Not through setPosition(), which keeps a stopped transport at zero or later.
        position = countInStart;

        if (driver != nullptr)
            driver->setPosition (countInStart);

        play (false);
    }

    listeners.call ([] (Listener& l) { l.recordStateChanged (true); });
    sendChangeMessage();

    if (! problems.isEmpty())
        edit.engine.getUIBehaviour().showWarningMessage (problems.joinIntoString ("\n"));
}

void TransportControl::finishRecording (bool discard)
{
    auto& inputs = edit.getEditInputDevices();
    auto instances = inputs.getAllInputDevices();
    // Taken before the wait below, so the time spent waiting doesn't lengthen the takes.
    auto stopAt = getPosition();

    // Stop the audio side taking input, and wait until it has moved on from the
    // block it may be in, so the takes can be closed under it.
    auto blocksBefore = inputs.getNumBlocksFinished();

    for (auto* i : instances)
        i->stopTakingInput();

    // Two more finished blocks are needed because the first may have begun before input was
    // stopped: from a count of 40 it waits for 42. The 500 ms limit keeps the message thread from
    // hanging when no blocks are being processed.
    for (auto waitUntil = juce::Time::getMillisecondCounter() + 500;
         inputs.getNumBlocksFinished() < blocksBefore + 2 && juce::Time::getMillisecondCounter() < waitUntil;)
        juce::Thread::sleep (1);

    for (auto* i : instances)
        for (auto* clip : i->stopRecording (stopAt, discard))
            lastRecordedClips.add (clip->itemID);
}

void TransportControl::stop (bool discardRecordings, bool, bool canSendMMCStop)
{
    if (canSendMMCStop)
        sendMMC (juce::MidiMessage::mmc_stop);

    if (! playing && ! recording)
        return;

    auto wasRecording = recording;

    if (wasRecording)
    {
        stopping = true;
        // Must come while playing is still true and the driver runs: getPosition() then gives the
        // live position, and blocks can go on finishing.
        finishRecording (discardRecordings);
    }

    if (driver != nullptr)
    {
        // Stopped while counting in before zero, it rests at zero.
        position = std::max (0.0, driver->getPosition());
        driver->stop();
    }

    playing = false;
    recording = false;
    stopping = false;
    recordingForAudio.store (false, std::memory_order_release);
    setCountInRange ({});

    if (wasRecording)
        listeners.call ([] (Listener& l) { l.recordStateChanged (false); });

    listeners.call ([] (Listener& l) { l.playStateChanged (false); });
    sendChangeMessage();
}

void TransportControl::setPosition (double seconds)
{
    if (! std::isfinite (seconds))
        return;

    position = std::max (0.0, seconds);

    if (driver != nullptr)
        driver->setPosition (position.load());

    listeners.call ([seconds] (Listener& l) { l.positionChanged (seconds); });
}

void TransportControl::setLoopRange (TimeRange r)
{
    // A range with a NaN or infinite end is ignored and the previous one kept; negative times
    // become zero.
    if (std::isfinite (r.start) && std::isfinite (r.end))
        loopRange = TimeRange (std::max (0.0, r.start), std::max (0.0, r.end));

    if (driver != nullptr)
        driver->setLoop (looping, loopRange);
}

void TransportControl::setLooping (bool shouldLoop)
{
    looping = shouldLoop;

    if (driver != nullptr)
        driver->setLoop (looping, loopRange);
}

void TransportControl::ensureContextAllocated (bool alwaysReallocate)
{
    if (driver != nullptr && ! alwaysReallocate)
        return;

    // Read before the reset, since during playback the position comes from the driver about to be
    // destroyed. A rebuilt driver then carries on from there.
    auto resumeAt = getPosition();
    driver.reset();

    if (auto& factory = driverFactory())
        driver = factory (*this);

    if (driver != nullptr && playing)
        driver->play (resumeAt);
}

} // namespace engine
