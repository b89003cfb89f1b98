#pragma once

#include "engine/time/TimeRange.h"
#include "session/SessionState.h"

#include <juce_core/juce_core.h>

#include <functional>

class Session;
class SessionChannels;
class SessionItems;
class SessionTempo;

/** Play, Stop, Panic, the play mode (pattern "SEQ" / song "TRACKS"), the
    user's loop and the position readout of a Session. It drives the transport
    of the Session's Edit and keeps the Session's own transport state in its
    PlaybackState (the play mode, the loop range and switch, the position to
    return to on Stop); none of it is saved, and nothing here takes an undo step
    or marks the project modified.

    Every value from outside is checked here, because the companion server
    passes numbers from the network: numbers that are not finite change
    nothing, beats are kept between 0 and the latest beat the tempo map plays,
    a play mode other than 0 or 1 is ignored, a format outside 0..8 reads as
    the empty text, and a frame rate that is no finite positive number reads as
    25 frames per second.

    Reached as Session::getTransport(). Message thread. */
class SessionTransport
{
public:
    SessionTransport (Session& s, SessionChannels& channels, SessionItems& items, SessionTempo& tempo)
        : session (s), channelsPart (channels), itemsPart (items), tempoPart (tempo) {}

    /** Play from rest (the position becomes the return position), Stop while playing. */
    void togglePlayback();
    /** While playing: stops (keeping what was recorded) and, with the setting
        "transport.returnOnStop" (default on), goes back to the return position.
        At rest: goes to 0, sends every track all-notes-off and
        all-controllers-off on the 16 channels, then calls onStopAll. */
    void stop();
    /** The messages of Stop at rest and onStopAll; the position stays. */
    void panic();

    /** 0 pattern mode (the current sequence loops), 1 song mode; playing
        restarts from 0 in the new mode. */
    void setPlayMode (PlayMode);
    PlayMode getPlayMode() const;

    /** Moves the transport to a beat (below 0 reads as 0); while playing it
        also becomes the return position. */
    void setPlayheadBeats (double beats);
    /** Moves the transport to a time in seconds (below 0 reads as 0, beyond
        maxSeconds as maxSeconds); while playing it also becomes the return
        position. Every move of the playhead takes this door or the one above,
        so that Stop returns to the same place whichever view moved it. */
    void setPositionSeconds (double seconds);
    /** Where the transport is now, in seconds. */
    double getPositionSeconds() const;

    /** What the transport is doing: views read it here, never from the Edit. */
    bool isPlaying() const;
    bool isRecording() const;
    /** True while a stop is being finished (the takes going onto their tracks). */
    bool isStopping() const;
    /** Whether the transport loops (pattern mode or the loop switch). */
    bool isLooping() const;
    /** The range the transport loops over, in seconds (see updatePlaybackRange). */
    engine::TimeRange getLoopRangeSeconds() const;

    /** The user's loop range in beats, in either order; switches the loop on. */
    void setLoopRange (double startBeats, double endBeats);
    void setLoopEnabled (bool);
    /** Forgets the range; the loop switch keeps its state. */
    void clearLoopRange();

    /** Looping = pattern mode or the loop switch, told to the transport when it differs. */
    void applyLoopState();
    /** The transport's loop range: the user's range in song mode, else the song
        (placements and audio items) or the current pattern, in whole bars, at
        least one. Called by every edit that changes what plays. */
    void updatePlaybackRange();

    /** The position in one of the nine formats of getTimeFormatNames(); empty
        for another format. */
    juce::String getPositionText (int format) const;
    static juce::StringArray getTimeFormatNames();

    /** HH:MM:SS:FF. Frames are counted at the real rate and numbered at the
        rounded rate (29.97 counts 29.97 frames a second, numbered 0..29);
        times below 0 read as 0. */
    static juce::String formatTimecode (double seconds, double fps);
    /** Seconds from four whole-number fields split at ":", ";" or "."; -1 when
        there are not exactly four, a field is not a whole number of at most
        nine digits, or the rate is no finite positive number. */
    static double parseTimecode (const juce::String&, double fps);

    /** The latest time any readout shows (about 31 years); later times read as this. */
    static constexpr double maxSeconds = 1.0e9;
    /** The highest frame rate the readouts count at; higher rates read as this. */
    static constexpr double maxFps = 1000.0;

    /** Called after Stop at rest and Panic (the main window stops its previews
        and held notes); empty: nothing. */
    std::function<void()> onStopAll;
    /** Called when the playhead is moved while playing (the performance
        monitor stamps the moment for its dropout reports); empty: nothing. */
    std::function<void()> onPlayheadMovedWhilePlaying;

private:
    Session& session;
    SessionChannels& channelsPart;
    SessionItems& itemsPart;
    SessionTempo& tempoPart;

    void stopWhilePlaying();
    void sendAllNotesOff();
    double clampBeats (double beats) const;

    JUCE_DECLARE_NON_COPYABLE (SessionTransport)
};
