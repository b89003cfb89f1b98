#pragma once

#include "session/model/SessionRecords.h"

#include <vector>

class Session;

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

/** The piano roll's access to one channel's notes in the current sequence and
    the undo step around a gesture or a command: a snapshot taken before,
    pushed (untagged, so it never merges) only when something changed, and
    the channel's clips rebuilt. Reached by constructing it on the Session.
    Message thread. */
class SessionNotes
{
public:
    explicit SessionNotes (Session& s) noexcept : session (s) {}

    /** Whether the channel exists and the project has a sequence to hold notes. */
    bool hasChannel (int channel) const;
    /** The channel's notes in the current sequence (the per-channel lists are
        grown to the channel count first). The channel must exist. */
    std::vector<SessionRecords::Note>& getNotes (int channel);
    /** The points of one of the channel's controller or parameter lanes in the
        current sequence, made empty when new, for a gesture to change between
        beginEdit() and endEdit(). The channel must exist. */
    std::vector<SessionRecords::ControllerPoint>& getControllerLane (int channel, int laneId);
    /** The list of another channel for reading; empty for one with no notes. */
    const std::vector<SessionRecords::Note>& peekNotes (int channel) const;

    /** The snapshot a gesture starts from. */
    juce::ValueTree beginEdit();
    /** Commits the snapshot as one undo step and rebuilds the channel's clips
        when `changed`; otherwise leaves the history as it is. */
    void endEdit (const juce::ValueTree& snapshot, bool changed, int channel);

private:
    Session& session;
};
