#pragma once

#include "session/model/SessionModel.h"
#include "interchange/midi/StandardMidiFile.h"

#include <map>

/** What a MIDI-file import added, returned to the piano roll. */
struct MidiImportResult
{
    int notes = 0;              // notes added
    int points = 0;             // controller and pitch-bend points added
    double start = 0.0;         // beats: start of the first added note
    double end = 0.0;           // beats: latest end of an added note
    juce::String error;         // empty on success
    juce::StringArray warnings; // damage that was passed over; the import still happened
};

/** The notes and controller points of a Standard MIDI file, placed in beats.

    Every track and MIDI channel goes into one list, as the Sequencer channel
    that receives them has no tracks or MIDI channels of its own. A file that
    counts quarter notes is placed by its ticks alone, so its own tempo map
    never moves a note off its beat; a file that counts SMPTE time is placed
    by the project's tempo. */
struct MidiFileNotes
{
    static constexpr int pitchBendLane = 128;
    static constexpr double shortestNote = 1.0 / 64.0;     // beats
    static constexpr double lengthWithoutNoteOff = 0.25;   // beats

    std::vector<SessionRecords::Note> notes;                              // sorted by start
    std::map<int, std::vector<SessionRecords::ControllerPoint>> lanes;   // lane id -> points in order of time

    bool isEmpty() const noexcept { return notes.empty() && lanes.empty(); }

    /** Controllers left out: bank select, data entry, volume, pan, the
        parameter-number controllers and the channel-mode messages, which
        belong to the channel's own settings rather than to a performance. */
    static bool isKeptController (int number) noexcept;

    static MidiFileNotes fromFile (const StandardMidiFile&, double atBeat, double projectTempoBpm);
};

/** Reads a file into notes, or gives the error text the import shows:
    "Couldn't read <name> as a MIDI file", or "<name> has no notes", followed,
    when the reader passed over damage, by the sentences that say what it was. */
MidiFileNotes readMidiFileNotes (const juce::File&, double atBeat, double projectTempoBpm, MidiImportResult& result);

/** Appends the notes after the channel's notes in one sequence and merges the
    points into its controller lanes (each lane sorted by beat, equal beats
    keeping their order); fills the counts and the range of `result`. The
    channel and sequence must exist. */
void addMidiFileNotes (SessionModel&, const MidiFileNotes&, int channel, int sequence, double atBeat, MidiImportResult& result);

class Session;

/** Puts a Standard MIDI file's notes, controller changes and pitch-bend into
    one existing channel of one sequence at a beat, as one undo step of its
    own. Message thread. */
MidiImportResult importMidiFile (Session&, const juce::File&, int channel, int sequence, double atBeat);
