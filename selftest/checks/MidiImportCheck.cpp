/*
 * Writes a small MIDI file with known events, imports it into one channel of a fresh session and
 * compares the notes, controller lanes, sequence length and undo history with numbers worked out
 * from the file's ticks. Two imports are followed by two undos, which empty the channel again; the
 * broken file must leave it empty, and the Piano roll part relies on that when it counts its own
 * import. The lookup helpers answer with an empty list where a sequence, channel or lane doesn't
 * exist, so a failed import gives failed checks instead of a bad access.
 */
#include "selftest/checks/MidiImportCheck.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestOptions.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/Session.h"
#include "session/import/MidiImport.h"
#include "session/ops/SessionChannels.h"
#include "ui/editors/PianoRoll.h"

#include <cmath>

namespace FeatureTests
{
namespace
{
// At 480 ticks to the quarter note, ticks divided by 480 give beats: the note from 960 to 1200
// starts at beat 2 and lasts 0.5, the one from 1920 to 3360 starts at 4 and lasts 3. The notes use
// two MIDI channels, which the import has to merge.
juce::File writeTestMidiFile()
{
    const auto file = temporaryFolder().getChildFile ("tolva_import_test.mid");
    file.deleteFile();

    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

    juce::MidiMessageSequence events;
    const auto at = [&events] (juce::MidiMessage message, double tick) { events.addEvent (message, tick); };
    at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    at (juce::MidiMessage::controllerEvent (1, 64, 127), 0.0);
    // Bank select, and further down controller 7, are there to be left out by the import.
    at (juce::MidiMessage::controllerEvent (1, 0, 5), 0.0);
    at (juce::MidiMessage::noteOff (1, 60), 480.0);
    at (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 70), 960.0);
    at (juce::MidiMessage::noteOff (2, 64), 1200.0);
    at (juce::MidiMessage::controllerEvent (1, 64, 0), 1900.0);
    at (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 127), 1920.0);
    at (juce::MidiMessage::pitchWheel (1, 12000), 2400.0);
    at (juce::MidiMessage::controllerEvent (1, 7, 100), 3000.0);
    // A note-on with velocity 0, the other way MIDI ends a note; it must close the note from tick
    // 1920 and not start a new one.
    at (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 0), 3360.0);
    events.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (480);
    midi.addTrack (tempo);
    midi.addTrack (events);
    juce::FileOutputStream stream (file, 16384);
    if (stream.openedOk())
        midi.writeTo (stream, 1);
    return file;
}

// Returns a reference into the session's model, or to a static empty list that outlives the call.
// Look it up again after each import or undo, since those change the lists. The lane is searched
// for with find because a const map can't be indexed.
const std::vector<SessionRecords::ControllerPoint>& lanePoints (const Session& session, int sequence, int channel, int laneId)
{
    static const std::vector<SessionRecords::ControllerPoint> none;
    const auto& sequences = session.getModel().sequences;
    if (! juce::isPositiveAndBelow (sequence, (int) sequences.size()))
        return none;
    const auto& lanes = sequences[(size_t) sequence].controllerLanes;
    const auto byChannel = lanes.find (channel);
    if (byChannel == lanes.end())
        return none;
    const auto lane = byChannel->second.find (laneId);
    return lane == byChannel->second.end() ? none : lane->second;
}

const std::vector<SessionRecords::Note>& notesOf (const Session& session, int sequence, int channel)
{
    static const std::vector<SessionRecords::Note> none;
    const auto& sequences = session.getModel().sequences;
    if (! juce::isPositiveAndBelow (sequence, (int) sequences.size()))
        return none;
    const auto& lists = sequences[(size_t) sequence].notes;
    return juce::isPositiveAndBelow (channel, (int) lists.size()) ? lists[(size_t) channel] : none;
}

// Beats come from divisions such as 1900 / 480, so they are compared with a tolerance.
bool sameBeat (double a, double b) { return std::abs (a - b) <= 1e-9; }

// A negative velocity means that the velocity isn't compared.
bool isNote (const SessionRecords::Note& n, int pitch, double start, double length, int velocity)
{
    return n.note == pitch && sameBeat (n.start, start) && sameBeat (n.length, length) && (velocity < 0 || n.velocity == velocity);
}

// Counts straight from the file, independently of the import it is compared with. An unreadable
// file gives -1, which no note count can equal.
int countNoteOns (const juce::File& file)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    if (! stream.openedOk() || ! midi.readFrom (stream, true))
        return -1;
    int count = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn())  // a velocity of 0 is a note-off to JUCE
                ++count;
    return count;
}
} // namespace

bool midiImport (engine::Engine& engine, const juce::File& given)
{
    bool pass = true;
    const auto testFile = writeTestMidiFile();

    auto session = std::make_unique<Session> (engine);
    session->getChannels().addSynthChannel ({});
    const int channel = (int) session->getModel().channels.size() - 1;
    const int sequence = session->getModel().currentSequence;
    // Read after the channel was added: the check below wants no undo step at this point, so that
    // the step found later must be the import's.
    const bool couldUndoBefore = session->canUndo();

    const auto first = importMidiFile (*session, testFile, channel, sequence, 0.0);
    const auto& notes = notesOf (*session, sequence, channel);
    check (pass, "3 notes from both MIDI channels", first.error.isEmpty() && first.notes == 3 && notes.size() == 3, first.error);
    check (pass, "...timing in beats, lengths, velocities (a velocity-0 note-on ends a note)",
           notes.size() == 3 && isNote (notes[0], 60, 0.0, 1.0, 100) && isNote (notes[1], 64, 2.0, 0.5, 70)
               && isNote (notes[2], 67, 4.0, 3.0, -1));

    const auto& sustain = lanePoints (*session, sequence, channel, 64);
    const auto& bend = lanePoints (*session, sequence, channel, MidiFileNotes::pitchBendLane);
    // The pedal's release at tick 1900 lands on beat 1900 / 480 = 3.9583. Three points in all: two
    // for the pedal and one for the bend.
    check (pass, "...sustain pedal into the CC 64 lane, pitch bend into its lane, bank select and channel volume (CC 7) left out",
           sustain.size() == 2 && sameBeat (sustain[1].beat, 3.9583333333333335) && sustain[1].value == 0
               && bend.size() == 1 && bend[0].value == 12000
               && lanePoints (*session, sequence, channel, 0).empty() && lanePoints (*session, sequence, channel, 7).empty()
               && first.points == 3);
    // The last note ends at beat 7, and whole bars of 4 beats make that 8; the limit lies just
    // under 8 to allow for rounding.
    check (pass, "...the Sequence grows to hold it (2 bars)", session->getModel().getSequenceLength (sequence) >= 7.999999999);

    // getEntries sets this to the entry the history stands at, whose label is then read.
    int current = 0;
    const auto entries = session->getUndo().getEntries (current);
    const auto label = juce::isPositiveAndBelow (current, (int) entries.size()) ? entries[(size_t) current].label : juce::String();
    check (pass, "...one Undo step, named Import MIDI", session->canUndo() && ! couldUndoBefore && label == "Import MIDI", label);

    const auto second = importMidiFile (*session, testFile, channel, sequence, 8.0);
    {
        const auto& all = notesOf (*session, sequence, channel);
        // Beat 8 is the start of bar 3. The first import's notes start at beats 0 to 4, so the new
        // ones follow from index 3.
        check (pass, "dropped at bar 3: the file's start there, added to what's there",
               second.notes == 3 && all.size() == 6 && sameBeat (all[3].start, 8.0));
    }
    session->undo();
    check (pass, "...Undo takes just that import away", notesOf (*session, sequence, channel).size() == 3);
    session->undo();
    // A lane is checked as well as the notes, because one step has to take back both.
    check (pass, "...and the first",
           notesOf (*session, sequence, channel).empty() && lanePoints (*session, sequence, channel, 64).empty());

    const auto notMidi = temporaryFolder().getChildFile ("tolva_not_midi.mid");
    notMidi.replaceWithText ("not a midi file", false, false, "\r\n");
    const auto broken = importMidiFile (*session, notMidi, channel, sequence, 0.0);
    check (pass, "a broken file: an error, nothing changes",
           broken.error.isNotEmpty() && notesOf (*session, sequence, channel).empty());

    {
        PianoRoll roll (*session, channel);
        roll.setSize (1200, 700);
        const auto ruler = roll.getRulerBounds();
        // Half-way numbers are avoided: 1.5 beats into bar 2 is beat 5.5, which has to land on
        // beat 4.
        const int x = juce::roundToInt (ruler.getX() + (4.0 + 1.5) * roll.pixelsPerBeat);
        const double inBar2 = roll.xToSnappedBeat (x);
        check (pass, "Piano roll: a drop inside bar 2 lands at its start (beat 4)", sameBeat (inBar2, 4.0), juce::String (inBar2));
        check (pass, "...a drop left of the grid: bar 1", roll.xToSnappedBeat (0) == 0.0);

        // Without a usable given file the test file is imported again, so this part runs either
        // way.
        const auto rollFile = given.existsAsFile() ? given : testFile;
        const auto error = roll.importMidiFile (rollFile, 0.0);
        const auto& shown = roll.getNotes();
        const int selected = (int) roll.getSelectedIndices().size();
        // The channel was empty before, so selecting all that was imported means selecting all
        // that is shown.
        check (pass, "...imported through the Piano roll, all selected (" + juce::String (selected) + ")",
               error.isEmpty() && selected >= 1 && selected == (int) shown.size(), error);

        if (given.existsAsFile())
        {
            const int noteOns = countNoteOns (given);
            check (pass, given.getFileName() + ": every note (" + juce::String (noteOns) + ")",
                   noteOns == (int) notesOf (*session, sequence, channel).size());
        }

        if (const auto path = SelfTest::hookValue ("TOLVA_MIDIIMPORT_PNG"); path.isNotEmpty())
        {
            const auto picture = roll.createComponentSnapshot (roll.getLocalBounds(), true, 1.0f);
            juce::FileOutputStream stream { juce::File (path) };
            if (stream.openedOk())
            {
                // The stream opens an existing file at its end; going back and truncating replaces
                // an older picture instead of adding to it.
                stream.setPosition (0);
                stream.truncate();
                juce::PNGImageFormat().writeImageToStream (picture, stream);
            }
        }
    }
    // The Piano roll refers to the session and is already gone with the block above.
    session.reset();

    SelfTest::printLine (pass ? "PASS" : "FAIL");
    return pass;
}
} // namespace FeatureTests
