#pragma once

#include "builtin/midi/control/TolvaMidiControlPlugin.h"

#include <juce_core/juce_core.h>

#include <vector>

class Session;
class SessionChannels;
struct TrackRouting;
struct InsertTracks;

/** The Session's MIDI-control channels: Sequencer channels without an instrument
    of their own that play into the instrument channel listening on their port
    (the first channel, in index order, that is no MIDI-control channel, has a
    track and a MIDI input channel equal to the port). Their track holds the
    arpeggiator and a TolvaMidiControlPlugin, which sends the six controls on
    the channel's own MIDI channel (controlChannel).

    This part adds them, sets their port, MIDI channel and controller numbers,
    keeping the record, the plug-in and the routing in step, and makes the texts
    the Sequencer panel, the piano roll and the MIDI control window show for
    them. It holds nothing of its own beyond its peers (the inserts' track
    making, the channels and the routing), given when the Session makes it.
    Reached as Session::getMidiControl(). Message thread.

    The setters take no undo step (the controls' numbers are not written into
    clips, and a port or channel is a setting of the moment); adding a channel
    clears the undo history, as every channel added does. A setter on a channel
    that is no MIDI-control channel, or one without its plug-in, does nothing. */
class SessionMidiControl
{
public:
    SessionMidiControl (Session& s, InsertTracks& tracks, SessionChannels& channels, TrackRouting& routing) noexcept
        : session (s), insertTracks (tracks), channelsPart (channels), routingPart (routing) {}

    /** Adds a MIDI-control channel on a new track, port and MIDI channel clamped
        to 1..16, named "MIDI control n" and coloured like the instrument it will
        play. Empty on success, else "Could not create a track" or "Could not
        create the MIDI control" (and nothing changed). */
    juce::String addMidiControlChannel (int port, int midiChannel);

    /** What the channel plays: "Name (Instrument)  ·  MIDI channel m", or
        "No channel has MIDI IN p"; empty for an index that is no channel. */
    juce::String getControlTargetText (int channel) const;

    /** The display name of a controller lane of the channel (128 pitch bend, a
        controller number below 1000, a parameter lane from 1000). */
    juce::String describeMidiControl (int channel, int laneId) const;

    /** The distinct controller numbers the channel's controls send, in control
        order; empty without a MIDI-control plug-in. */
    std::vector<int> getMidiControlCcs (int channel) const;

    /** Control 0..5 sends the number clamped to -1..119 (-1: none). */
    void setMidiControlCc (int channel, int control, int cc);
    /** The channel's MIDI channel (1..16): the record, the plug-in and the clips. */
    void setMidiControlChannel (int channel, int midiChannel);
    /** The port (1..16): which instrument the channel plays, and so the routing. */
    void setMidiControlPort (int channel, int port);
    /** Moves control 0..5 to `value` (0..127): the parameter's own undo takes
        the move as a step (a drag between its gesture calls is one). */
    void setMidiControlValue (int channel, int control, float value);
    /** The curve of a kind (0 faders, 1 knobs) of the channel's plug-in, or
        back to the default curve; no undo step, as for the other settings. */
    void setMidiControlCurve (int channel, int kind, const TolvaMidiControlPlugin::Curve&);
    void resetMidiControlCurve (int channel, int kind);

    /** The channel's plug-in, or null (not a channel, or none on its track). */
    TolvaMidiControlPlugin* getPlugin (int channel) const;
    bool isMidiControlChannel (int channel) const;

    /** The common name of a controller ("Mod wheel" for 1), empty for one without. */
    static juce::String controllerName (int cc);

private:
    Session& session;
    InsertTracks& insertTracks;
    SessionChannels& channelsPart;
    TrackRouting& routingPart;

    JUCE_DECLARE_NON_COPYABLE (SessionMidiControl)
};
