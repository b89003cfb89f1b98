#pragma once

#include "session/model/SessionRecords.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

class Session;
class SessionAutomation;
class SessionChannels;
class SessionTempo;

/** The MIDI clips a Sequencer channel's track plays, built from the model.

    What a channel plays lives in the model: per sequence a note list and
    controller lanes for each channel, and placements that put sequences on the
    arrangement. The Edit plays only MIDI clips, so a rebuild turns the model
    into one clip per audible placement that has something to play (in pattern
    mode the current sequence alone, from beat 0 over whole bars, which the
    transport loops).

    Rebuilds run after almost every edit, so they remake nothing that did not
    change: a digest of everything that shapes the channel's clips skips an
    unchanged channel outright, and every clip carries "tolvaSig", a digest of
    exactly what it plays (saved with the Edit), so a clip that already plays
    what is wanted is left untouched and the engine keeps its playback. Other
    clips are reused (by name, then in track order) before new ones are made.

    A clip replaced while the transport plays would leave its sounding notes
    without a note-off; the rebuild knows which notes each track's clips sound
    and queues note-offs on the channel's arpeggiator for those that stop.

    Holds the clip cache and the sounding notes, keyed by track id; entries of
    deleted tracks stay and are never read again. Message thread. */
class SessionChannelClips
{
public:
    SessionChannelClips (Session& s, SessionAutomation& automation, SessionChannels& channels,
                         SessionTempo& tempo)
        : session (s), automationPart (automation), channelsPart (channels), tempoPart (tempo) {}

    // used by the Session's edits
    void rebuildChannelClips (int channel);

    /** The placements that play: every placement in song mode, the current
        sequence from beat 0 over its whole bars in pattern mode. */
    std::vector<SessionRecords::Placement> getPlaybackPlacements() const;
    /** The digest of everything that shapes the channel's clips (the skip test). */
    juce::uint64 computeChannelClipSignature (int channel) const;
    /** The parameter target a parameter lane (1000..1009) of the channel plays,
        or empty: the first sequence naming it, when the lane has points in any
        sequence; else the current sequence's. */
    juce::String getParameterLaneTarget (int channel, int laneId) const;
    /** The channel's notes in a sequence (the sequence's lists grown to the
        channel count first); null when either index names nothing. */
    std::vector<SessionRecords::Note>* getSequenceNotes (int sequence, int channel);

    //==============================================================================
    // the clip's content and signature, exactly as saved in "tolvaSig"
    struct ClipEvent
    {
        juce::uint8 kind = 0;       // 1 note, 0 controller
        double time = 0.0;          // beats from the clip's start
        double length = 0.0;        // beats; 0 for controllers
        juce::int32 number = 0;     // pitch or controller type
        juce::int32 value = 0;      // velocity or 14-bit value
    };

    /** A note the track's clips play, on the Edit's timeline in beats. */
    struct SoundingNote
    {
        int pitch = 0, midiChannel = 1;
        double start = 0.0, end = 0.0;
    };

    /** The events of one placement's clip for a channel, and the notes they sound. */
    static std::vector<ClipEvent> buildClipEvents (const SessionRecords::Channel&,
                                                   const SessionRecords::Sequence&, int channel,
                                                   const SessionRecords::Placement&, int midiChannel,
                                                   std::vector<SoundingNote>* sounding);
    /** FNV-1a over the name, times, MIDI channel and events, as lowercase hex. */
    static juce::String computeClipSignature (const juce::String& sequenceName, double startSeconds, double endSeconds,
                                              int midiChannel, const std::vector<ClipEvent>&);

    /** The MidiList controller type and 14-bit value of a lane point; type -1
        for a lane that is never written. */
    static int controllerTypeOfLane (int laneId) noexcept;
    static int scaledLaneValue (int laneId, int value) noexcept;

    /** Forgets what every channel's track was last built to, so that the next
        rebuild of each compares its clips with the model again instead of
        skipping an unchanged channel: for a check of those skips against a
        rebuild from nothing. It touches no clip and no record (no edit, no
        undo step). */
    void forgetBuiltChannels() noexcept         { clipCache.clear(); }

private:
    Session& session;
    SessionAutomation& automationPart;
    SessionChannels& channelsPart;
    SessionTempo& tempoPart;

    struct CacheEntry
    {
        juce::uint64 signature = 0;
        int clipCount = 0;
    };
    std::map<juce::uint64, CacheEntry> clipCache;
    std::map<juce::uint64, std::vector<SoundingNote>> soundingNotes;

    void releaseHangingNotes (int channel, juce::uint64 trackKey, const std::vector<SoundingNote>& now);
    void updateArpeggiatorLanes (int channel);

    JUCE_DECLARE_NON_COPYABLE (SessionChannelClips)
};
