#pragma once

#include <juce_graphics/juce_graphics.h>

class Session;

namespace engine
{
    class AudioTrack;
}

/** The Session's mixer inserts and where tracks play to: making an insert,
    pointing a track at one, stripping a bus-only track of fader and meter, and
    putting every channel, audio channel and lane bus on its insert again.
    Holds no state of its own; the inserts are records of the Session's model.
    Reached as Session::getRouting(). Message thread. */
class SessionRouting
{
public:
    explicit SessionRouting (Session& s) : session (s) {}

    /** A new insert track listening on the next aux bus, and its record. */
    void createInsert (const juce::String& name, juce::Colour colour);
    /** Insert 0 (or one that does not exist, or the track itself) is the device output. */
    void routeTrackToInsert (engine::AudioTrack& track, int insert);
    /** Tracks that only carry audio to a bus need neither fader nor meter. */
    void makeTrackLean (engine::AudioTrack& track);
    void rebuildRouting();
    void rebuildMonitorRouting();

private:
    Session& session;

    JUCE_DECLARE_NON_COPYABLE (SessionRouting)
};
