#pragma once

#include "session/model/SessionRecords.h"

#include <functional>
#include <vector>

class Session;
class SessionChannels;
struct SessionModel;

/** The note edits of the piano roll that work on one channel's note list:
    transposing and nudging, duplicating, the three quantises, legato,
    humanise, fitting to a scale, slicing and stretching, and the scale table
    they and the views read. Each works on a list of target indices and
    changes nothing outside them; indices that name no note are passed over.
    Pitches stay within 0..127, starts at or above 0 and lengths above 0.

    They are plain functions of the list so that they are tested as tables;
    the Session part below holds the list access and the undo step around
    them. Message thread. */
namespace NoteEdits
{
using Note = SessionRecords::Note;

/** Whether a pitch belongs to a scale (the types of SessionModel::getScaleNames;
    the type is clamped, type 0 holds every note); negative pitches fold too. */
bool isNoteInScale (int pitch, int root, int scaleType);

/** The grid the operations use: the snap length, or a sixteenth (0.25 beat) when snap is off. */
double operationGrid (double snapLength) noexcept;

/** The semitone step every target allows: `semitones` narrowed so that each
    target stays within 0..127. */
int limitTransposeStep (const std::vector<Note>&, const std::vector<int>& targets, int semitones);

/** Moves each target by `beats` (each clamped at 0 by itself) and by the
    semitones all targets allow. True when there was a target. */
bool moveNotes (std::vector<Note>&, const std::vector<int>& targets, double beats, int semitones);

/** How far a duplicate moves: whole bars for a span of a bar or more, else
    whole beats, rounded up. 0 without targets. */
double duplicateShift (const std::vector<Note>&, const std::vector<int>& targets, double beatsPerBar);

/** The note operations of the Quantise menu: 1 quantise starts, 2 quantise
    starts and ends, 3 quantise 50 %, 4 legato, 5 humanise (timing within
    0.02 beat, velocity within 8, drawn from `random`). Starts are clamped at
    0 afterwards. True when there was a target (the step is taken even if no
    value moved). */
bool applyOperation (std::vector<Note>&, const std::vector<int>& targets, int operation, double grid,
                     juce::Random& random);

/** Moves each target to the nearest scale tone within 5 semitones, downward
    winning ties, never leaving 0..127; notes with none keep their pitch.
    Returns the number of notes moved; nothing without a scale. */
int fitToScale (std::vector<Note>&, const std::vector<int>& targets, int root, int scaleType);

/** Cuts every note whose pitch lies in [lowPitch, highPitch] and that strictly
    contains `beat`: the note keeps its start, a copy with the rest is
    appended. Returns the indices of the appended halves. */
std::vector<int> sliceNotes (std::vector<Note>&, int lowPitch, int highPitch, double beat);

/** The stretch factor for the saved notes when their common end is dragged
    to `newEnd`: the span never becomes shorter than 1/16 beat. 1 when the
    saved notes span nothing. */
double stretchFactor (const std::vector<Note>& saved, double newEnd);

/** Puts the saved notes back at indices, scaled in time by `factor` about
    their earliest start; single notes never shorter than 1/64 beat. */
void stretchNotes (std::vector<Note>&, const std::vector<std::pair<int, Note>>& saved, double factor);
} // namespace NoteEdits

/** The piano roll's notes and lane points of one channel in the current
    sequence, to read, and the edits it makes of them. Each edit is a Session
    operation: during a gesture (beginGesture() .. endGesture()) it changes
    the records live and the gesture's end takes the one undo step, rebuilds
    the channel's clips and sends one change message; outside a gesture it is
    an edit of its own. Edits on a channel that does not exist, or without a
    sequence, change nothing. Reached by constructing it on the Session.
    Message thread. */
class SessionNotes
{
public:
    using Note = SessionRecords::Note;
    using ControllerPoint = SessionRecords::ControllerPoint;

    /** `channels`: the Session's channels part, which builds a channel again after its notes changed. */
    SessionNotes (Session& s, SessionChannels& channels) noexcept : session (s), channelsPart (channels) {}

    /** Whether the channel exists and the project has a sequence to hold notes. */
    bool hasChannel (int channel) const;
    /** A channel's notes in the current sequence; empty for one with none. */
    const std::vector<Note>& peekNotes (int channel) const;
    /** The points of one of the channel's controller or parameter lanes in
        the current sequence; empty for a lane that has none. */
    const std::vector<ControllerPoint>& peekControllerLane (int channel, int laneId) const;

    /** The writable list behind peekNotes, grown to the channel count first,
        for the Session's own parts and tests that hold the writable model.
        The channel must exist and there must be a sequence. */
    static std::vector<Note>& notesIn (SessionModel&, int channel);

    // --- the gesture around a drag or a command -----------------------------
    /** Keeps the project as it is now as the step the gesture will take. */
    void beginGesture();
    /** Ends the gesture: when `changed`, one undo step, the channel's clips
        rebuilt and one change message; otherwise nothing. */
    void endGesture (bool changed, int channel);

    // --- note edits -----------------------------------------------------------
    /** Appends notes to the channel's list (their indices follow the old ones). */
    void addNotes (int channel, const std::vector<Note>&);
    /** Removes the notes at the indices (in any order; ones that name no note
        are passed over). */
    void removeNotes (int channel, std::vector<int> indices);
    /** Puts each note at its index; indices that name no note are passed over. */
    void setNotes (int channel, const std::vector<std::pair<int, Note>>&);
    /** NoteEdits::moveNotes on the channel; true when there was a target. */
    bool moveNotes (int channel, const std::vector<int>& targets, double beats, int semitones);
    /** NoteEdits::applyOperation on the channel; true when there was a target. */
    bool applyOperation (int channel, const std::vector<int>& targets, int operation, double grid, juce::Random&);
    /** NoteEdits::fitToScale with the project's scale; the number of notes moved. */
    int fitToScale (int channel, const std::vector<int>& targets);
    /** NoteEdits::sliceNotes on the channel; the indices of the appended halves. */
    std::vector<int> sliceNotes (int channel, int lowPitch, int highPitch, double beat);
    /** NoteEdits::stretchNotes on the channel. */
    void stretchNotes (int channel, const std::vector<std::pair<int, Note>>& saved, double factor);

    // --- lane edits -------------------------------------------------------------
    /** Replaces the points of one of the channel's lanes (kept sorted by beat). */
    void setControllerLane (int channel, int laneId, std::vector<ControllerPoint> points);

private:
    Session& session;
    SessionChannels& channelsPart;

    /** Runs `change` on the channel's list as a step of the gesture running,
        or, tried on a copy first, as an edit of its own when it changes the list. */
    void editNotes (int channel, const std::function<void (std::vector<Note>&)>& change);
    /** Runs `change` on the records as a step of the gesture running, or as an
        edit of its own that rebuilds the channel. */
    void editChannel (int channel, const std::function<void (SessionModel&)>& change);
};
