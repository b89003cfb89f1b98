#pragma once

#include "session/model/SessionRecords.h"

#include <map>
#include <vector>

class Session;
class SessionChannels;
class SessionLanes;
class SessionTempo;

/** One channel's pattern as copied: what the Sequencer's copy, cut and paste
    carry between channels and between projects of one run. Message thread. */
struct PatternClipboard
{
    bool hasContent = false;
    std::vector<SessionRecords::Note> notes;
    std::map<int, std::vector<SessionRecords::ControllerPoint>> lanes;   // lane id -> points, parameter lanes too
    std::map<int, juce::String> parameterLaneTargets;
    bool fromSampleChannel = false;
    int rootNote = 60;
    /** The track the pattern was copied from, and the Edit that track is of:
        track ids are unique within one Edit only, and parameter lanes name
        the plug-ins of that one track. */
    juce::String sourceTrack, sourceEdit;
};

/** The Sequencer's sequence-level edits: the current sequence, a placement's
    own copy of a shared sequence, splitting placements, copying, cutting and
    pasting one channel's pattern, the step grid (sixteenths at the channel's
    root note), the channel's parameter lanes, and where the transport lies
    inside a sequence. After each change the channel's clips are rebuilt.

    An index that names nothing, a value that is not a finite number, and an
    edit that would leave the records as they are change nothing and take no
    undo step. Holds nothing of its own but the process-wide clipboard.
    Reached as Session::getSequences(). Message thread. */
class SessionSequences
{
public:
    SessionSequences (Session& s, SessionChannels& channels, SessionLanes& lanes, SessionTempo& tempo)
        : session (s), channelsPart (channels), lanesPart (lanes), tempoPart (tempo) {}

    /** Makes sequence n current (clamped; one at or past the end appends
        "Sequence <N + 1>", one undo step). In pattern mode the channels'
        clips are rebuilt. Always sends a change message. */
    void selectSequence (int n);
    /** Renames sequence n; a name empty once trimmed, or the name it has,
        changes nothing and takes no undo step. */
    void renameSequence (int n, const juce::String& name);
    /** Gives a placement whose sequence is shared a copy of its own, named
        "<base> <k>" with the smallest free k from 2. Returns the placement's
        sequence after the call, -1 for a placement index that names none. */
    int makePlacementUnique (int placement);
    /** Splits a placement at an arrangement beat into two that play what it
        played; nothing within a millionth of a beat of its edges. */
    void splitPlacement (int placement, double beat);

    // --- one channel's pattern in the current sequence ---------------------------
    /** Fills the clipboard; changes nothing in the project. */
    void copyChannelPattern (int channel);
    /** Copies, then empties the pattern. */
    void cutChannelPattern (int channel);
    /** Replaces the channel's pattern by the clipboard's: between sample
        channels transposed by the difference of their root notes, parameter
        lanes only back onto the track they were copied from. False when the
        clipboard is empty or the channel does not exist. */
    bool pasteNotesToChannel (int channel);

    // --- the step grid ------------------------------------------------------------
    /** Replaces the channel's step notes (below the step count) by one every
        `interval` sixteenths. */
    void fillSteps (int channel, int interval);
    /** Switches one step; quick runs of clicks merge into one undo step ("steps"). */
    void setStep (int channel, int step, bool on);

    /** The parameter lane (1000..1009) of the target on the channel, added in
        the current sequence when new; -1 when all ten are taken, the target is
        empty or the channel does not exist. No undo step: the caller adds the
        points and rebuilds. */
    int getOrAddParameterLane (int channel, const juce::String& target);
    /** Empties one controller or parameter lane of the channel in the current
        sequence and rebuilds the channel; one undo step, none when it holds no point. */
    void clearControllerLane (int channel, int laneId);

    // --- where the transport lies inside a sequence ----------------------------------
    /** The transport as these answers read it: its position in beats, and
        whether it plays. */
    struct Moment
    {
        double beats = 0.0;
        bool playing = false;
    };
    Moment getMoment() const;

    /** Beats inside sequence n under the playhead while playing, else -1. */
    double getSequencePlayhead (int n) const                    { return getSequencePlayhead (n, getMoment()); }
    double getSequencePlayhead (int n, Moment) const;
    /** Beats inside sequence n where editing follows the transport, playing
        or not; -1 when the sequence is not in play. */
    double getSequenceCursor (int n) const                      { return getSequenceCursor (n, getMoment()); }
    double getSequenceCursor (int n, Moment) const;
    /** The sixteenth under the playhead while playing, else -1. */
    int getPlayingStep (int n) const                            { return getPlayingStep (n, getMoment()); }
    int getPlayingStep (int n, Moment) const;

    /** The one clipboard of the run, shared by every Session. */
    static PatternClipboard& getPatternClipboard();

private:
    Session& session;
    SessionChannels& channelsPart;
    SessionLanes& lanesPart;
    SessionTempo& tempoPart;

    bool isChannel (int channel) const;
    bool isSongMode() const;
    /** The current sequence's index, clamped; -1 without sequences. */
    int currentIndex() const;
    /** Puts the channel's clips and the playback range in step after an edit of its pattern. */
    void patternChanged (int channel);

    JUCE_DECLARE_NON_COPYABLE (SessionSequences)
};
