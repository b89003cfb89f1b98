/*
 * Keeps the play, record, position and loop state of an edit and passes changes on to a playback
 * driver. The driver comes from one process-wide factory and is made when play or
 * ensureContextAllocated first needs it. Without a factory the state still changes and listeners
 * are still told, but nothing is driven.
 */
#include "engine/TransportControl.h"
#include "engine/Edit.h"

namespace engine
{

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

void TransportControl::play (bool)
{
    if (playing)
        return;

    // Runs while playing is still false, so a newly made driver is not started in there and then
    // again below.
    ensureContextAllocated();

    if (driver != nullptr)
        driver->play (position.load());

    playing = true;
    listeners.call ([] (Listener& l) { l.playStateChanged (true); });
    sendChangeMessage();
}

void TransportControl::record (bool, bool)
{
    if (! playing)
        play (false);

    if (! recording)
    {
        recording = true;
        recordingForAudio.store (true, std::memory_order_release);
        listeners.call ([] (Listener& l) { l.recordStateChanged (true); });
        sendChangeMessage();
    }
}

void TransportControl::stop (bool, bool, bool)
{
    if (! playing && ! recording)
        return;

    auto wasRecording = recording;

    if (driver != nullptr)
    {
        // Read before the driver stops, so the next play starts from here.
        position = driver->getPosition();
        driver->stop();
    }

    // The flags are cleared before any listener runs, so a callback that asks isPlaying or
    // isRecording gets the new state.
    playing = false;
    recording = false;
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
    // A range with a NaN or infinite end is dropped and the old one kept. Negative ends are raised
    // to zero, so -2 to 5 is stored as 0 to 5.
    if (std::isfinite (r.start) && std::isfinite (r.end))
        loopRange = TimeRange (std::max (0.0, r.start), std::max (0.0, r.end));

    if (driver != nullptr)
        driver->setLoop (looping, loopRange);
}

void TransportControl::ensureContextAllocated (bool alwaysReallocate)
{
    if (driver != nullptr && ! alwaysReallocate)
        return;

    auto resumeAt = getPosition();
    driver.reset();

    if (auto& factory = driverFactory())
        driver = factory (*this);

    // Only a driver replaced during playback is started here; otherwise play does it.
    if (driver != nullptr && playing)
        driver->play (resumeAt);
}

} // namespace engine
