#include "engine/TransportControl.h"
#include "engine/Edit.h"

namespace engine
{

TransportControl::TransportControl (Edit& e) : edit (e) {}

TransportControl::~TransportControl()
{
    stop (false, true);
}

void TransportControl::play (bool)
{
    if (playing)
        return;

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
        listeners.call ([] (Listener& l) { l.recordStateChanged (true); });
        sendChangeMessage();
    }
}

void TransportControl::stop (bool, bool, bool)
{
    if (! playing && ! recording)
        return;

    auto wasRecording = recording;
    playing = false;
    recording = false;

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
    listeners.call ([seconds] (Listener& l) { l.positionChanged (seconds); });
}

void TransportControl::setLoopRange (TimeRange r)
{
    if (std::isfinite (r.start) && std::isfinite (r.end))
        loopRange = TimeRange (std::max (0.0, r.start), std::max (0.0, r.end));
}

void TransportControl::ensureContextAllocated (bool)
{
    // The playback graph arrives with the playback engine; until then there is
    // nothing to allocate.
}

} // namespace engine
