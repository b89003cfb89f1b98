// Any bytes as a Standard MIDI file: the reader must refuse it or give events
// in order with sane values, and the import's placing of them must give notes
// and controller points with finite beats, lengths and velocities in range.
#include "session/import/MidiImport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// The fuzzer never adds notes to a project, so the one model call in the
// import's adding step (linked in with it) is never made.
std::vector<SessionRecords::ControllerPoint>& SessionModel::getControllerLane (int, int, int)
{
    std::abort();
}

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String why;
    const auto file = StandardMidiFile::read (data, size, why);
    if (! file)
    {
        check (why.isNotEmpty());
        return 0;
    }

    for (const auto& track : file->tracks)
    {
        juce::int64 previous = 0;
        for (const auto& e : track)
        {
            check (e.tick >= previous && e.status >= 0x80 && e.status <= 0xef && e.data1 < 0x80 && e.data2 < 0x80);
            previous = e.tick;
        }
    }

    for (const double tempo : { 120.0, 1.0, 999.0 })
    {
        const auto found = MidiFileNotes::fromFile (*file, 8.0, tempo);
        double previousStart = -1.0;
        for (const auto& n : found.notes)
        {
            check (std::isfinite (n.start) && std::isfinite (n.length) && n.start >= 8.0 && n.start >= previousStart);
            check (n.length >= MidiFileNotes::shortestNote && n.velocity >= 1 && n.velocity <= 127 && n.note >= 0 && n.note < 128);
            previousStart = n.start;
        }
        for (const auto& [lane, points] : found.lanes)
        {
            check (lane == MidiFileNotes::pitchBendLane || MidiFileNotes::isKeptController (lane));
            for (const auto& p : points)
                check (std::isfinite (p.beat) && p.value >= 0 && p.value <= 16383);
        }
    }
    return 0;
}
