#pragma once

#include "session/ops/InsertTracks.h"
#include <juce_core/juce_core.h>

class Session;

namespace engine
{
    class AudioTrack;
}

/** How a 5.1 or 7.1 master is listened to (`monitorMode`): folded down to
    stereo on the main outputs (0), or every channel on its own output (1),
    where the master's first pair plays on the main outputs and each further
    pair (channels 3-4, 5-6, 7-8: monitor outputs 1..3) is carried by a
    monitor track to an output of its own (`monitorDevices`, an empty entry
    taking the default rule, noDevice none at all). Any other mode: no
    fold-down and no monitor tracks.

    The outputs are the engine's wave outputs: channel pairs of the current
    audio device, in the device's order. By default monitor output i takes
    the i-th pair after the main one.

    The master feeds the monitor tracks through one aux send on bus 4000 just
    ahead of its strip (after its volume plug-in); each monitor track ("Tolva
    monitor 3-4" ...) takes all the master's channels from that bus, moves its
    pair to its first two channels and plays them on its output at the
    master's volume, its own fader kept at 0 dB (the master's record is the
    monitors' level: SessionInserts::monitorFadersAtUnity). Monitor
    tracks and the send are derived: remade when the master's format, the mode
    or a device choice changes, and otherwise left alone. Only tracks this part
    made (marked on their state) that no record owns are ever deleted, so a
    track a user names "Tolva monitor" is safe.

    Reached as Session::getMonitorRouting(). Message thread. */
class SessionMonitorRouting
{
public:
    SessionMonitorRouting (Session& s, InsertTracks& i) : session (s), insertTracks (i) {}

    static constexpr int monitorBus = 4000;
    static constexpr int maxOutputs = 3;
    /** The stored choice of no output for a monitor output (the menus' "None"). */
    static constexpr const char* noDevice = "(none)";
    /** The mark on a monitor track's state (SessionRouting::madeTrackProperty). */
    static constexpr const char* monitorTrackMark = "monitor";

    /** One undo step when the mode changes; rebuilds the mixer formats (which
        end with the monitor routing). The same mode again does nothing. */
    void setMonitorMode (int mode);

    /** Stores the output (1..3) of a monitor output and rebuilds; no undo step.
        Other numbers, or the name it already has, do nothing. */
    void setMonitorDevice (int output, const juce::String& deviceName);

    /** The device monitor output 1..3 plays on: the stored name, else the
        default rule; empty for none and for other numbers. */
    juce::String getMonitorDevice (int output) const;

    /** The engine's audio outputs, in the device's order. */
    juce::StringArray getOutputDeviceNames() const;

    /** Makes the monitor tracks and the master's send agree with the mode,
        the master's format and the device choices; nothing when they already do. */
    void rebuildMonitorRouting();

    /** The monitor tracks this part made, in the Edit's order. */
    juce::Array<engine::AudioTrack*> getMonitorTracks() const;

private:
    Session& session;
    InsertTracks& insertTracks;
    juce::String signature;

    JUCE_DECLARE_NON_COPYABLE (SessionMonitorRouting)
};
