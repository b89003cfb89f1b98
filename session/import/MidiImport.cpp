/*
 * Turns a Standard MIDI file into notes and controller points in beats and appends them to one
 * channel of one sequence. Reading loads and parses the bytes, then flattens the tracks into one
 * list sorted by start; adding copies that list into the model and fills in counts and range. The
 * two steps share a result object, whose error and warnings come from reading and whose numbers
 * come from adding.
 */
#include "session/import/MidiImport.h"

#include <algorithm>
#include <deque>

bool MidiFileNotes::isKeptController (int number) noexcept
{
    switch (number)
    {
        case 0: case 6: case 7: case 10: case 32: case 38:
            return false;
        default:
            // Besides the cases above, this drops 96 to 101 and everything from 120 up.
            return number < 96 || (number >= 102 && number <= 119);
    }
}

MidiFileNotes MidiFileNotes::fromFile (const StandardMidiFile& file, double atBeat, double tempoBpm)
{
    // With SMPTE timing at 120 BPM and 1000 ticks per second a tick is 0.002 beats; at 480 ticks
    // per quarter, tick 720 placed at beat 4 lands on 5.5 whatever the tempo.
    const double beatsPerTick = file.isSmpte() ? tempoBpm / (60.0 * file.smpteTicksPerSecond)
                                               : 1.0 / file.ticksPerQuarter;
    auto beatOf = [&] (juce::int64 tick) { return atBeat + (double) tick * beatsPerTick; };

    MidiFileNotes result;

    for (auto& track : file.tracks)
    {
        // Note-ons waiting for their note-off, per MIDI channel and note number;
        // a note-off ends the earliest one.
        std::map<int, std::deque<size_t>> open;

        // `open` holds positions in `result.notes` rather than pointers, because the list grows
        // while notes are still waiting. A note-off with nothing waiting is ignored.
        auto close = [&] (int key, juce::int64 tick)
        {
            auto found = open.find (key);
            if (found == open.end() || found->second.empty())
                return;
            auto& note = result.notes[found->second.front()];
            found->second.pop_front();
            // A note-off on the same tick as its note-on still leaves 1/64 beat.
            note.length = std::max (shortestNote, beatOf (tick) - note.start);
        };

        for (auto& e : track)
        {
            const int key = e.getChannel() * 128 + e.data1;

            if (e.isNoteOn())
            {
                SessionRecords::Note note;
                note.note = e.data1;
                note.start = beatOf (e.tick);
                // Stands only if no note-off follows in this track.
                note.length = lengthWithoutNoteOff;
                note.velocity = juce::jlimit (1, 127, (int) e.data2);
                open[key].push_back (result.notes.size());
                result.notes.push_back (note);
            }
            else if (e.isNoteOff())
            {
                close (key, e.tick);
            }
            else if (e.getType() == 0xb0 && isKeptController (e.data1))
            {
                result.lanes[e.data1].push_back ({ beatOf (e.tick), e.data2 });
            }
            else if (e.getType() == 0xe0)
            {
                // Two seven-bit halves, low one first: 0 and 64 give 8192, the centre.
                result.lanes[pitchBendLane].push_back ({ beatOf (e.tick), e.data1 | (e.data2 << 7) });
            }
        }
    }

    // Tracks each count from the file's start, so the joined list is out of order until here.
    // Sorting while a track is being read would spoil the positions in `open`.
    std::stable_sort (result.notes.begin(), result.notes.end(),
                      [] (auto& a, auto& b) { return a.start < b.start; });
    for (auto& [lane, points] : result.lanes)
        std::stable_sort (points.begin(), points.end(), [] (auto& a, auto& b) { return a.beat < b.beat; });

    return result;
}

MidiFileNotes readMidiFileNotes (const juce::File& f, double atBeat, double tempoBpm, MidiImportResult& result)
{
    const auto couldNotRead = "Couldn't read " + f.getFileName() + " as a MIDI file";

    // A MIDI file of a whole orchestral score is a few megabytes.
    constexpr juce::int64 largestFile = 256 * 1024 * 1024;
    juce::MemoryBlock bytes;
    // The size is tested before loading, so an oversized file never reaches memory.
    if (! f.existsAsFile() || f.getSize() > largestFile || ! f.loadFileAsData (bytes))
    {
        result.error = couldNotRead;
        return {};
    }

    juce::String why;
    const auto file = StandardMidiFile::read (bytes.getData(), bytes.getSize(), why);
    if (! file)
    {
        result.error = couldNotRead;
        result.warnings.add ("The file can't be read: " + why + ".");
        return {};
    }

    auto notes = MidiFileNotes::fromFile (*file, atBeat, tempoBpm);
    if (notes.isEmpty())
    {
        // What the reader passed over may be why: the notes lie behind damage.
        result.error = f.getFileName() + " has no notes";
        if (! file->problems.isEmpty())
            result.error << ". " << file->problems.joinIntoString (" ");
        result.warnings = file->problems;
        return {};
    }

    result.warnings = file->problems;
    return notes;
}

void addMidiFileNotes (SessionModel& model, const MidiFileNotes& found, int channel, int sequence, double atBeat,
                       MidiImportResult& result)
{
    jassert (juce::isPositiveAndBelow (channel, (int) model.channels.size()));
    jassert (juce::isPositiveAndBelow (sequence, (int) model.sequences.size()));

    auto& perChannel = model.sequences[(size_t) sequence].notes;
    if (perChannel.size() <= (size_t) channel)
        perChannel.resize ((size_t) channel + 1);
    auto& notes = perChannel[(size_t) channel];
    notes.insert (notes.end(), found.notes.begin(), found.notes.end());

    for (auto& [laneId, points] : found.lanes)
    {
        auto& lane = model.getControllerLane (sequence, channel, laneId);
        lane.insert (lane.end(), points.begin(), points.end());
        // The new points were appended last, so at an equal beat they follow those already in the
        // lane.
        std::stable_sort (lane.begin(), lane.end(), [] (auto& a, auto& b) { return a.beat < b.beat; });
        result.points += (int) points.size();
    }

    result.notes = (int) found.notes.size();
    // Relies on the notes being sorted by start. With controller points alone, start and end both
    // stay at `atBeat`.
    result.start = found.notes.empty() ? atBeat : found.notes.front().start;
    result.end = atBeat;
    for (auto& n : found.notes)
        result.end = std::max (result.end, n.start + n.length);
}
