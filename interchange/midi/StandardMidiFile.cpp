/*
 * Turns the bytes of a MIDI file, bare or wrapped in RIFF, into an event list per track, one tempo
 * map and a time base. read() goes through the wrapper, the header and then the chunks in order,
 * handing each MTrk chunk to readTrack() through a Cursor confined to that chunk. A bad header or
 * a file without tracks gives no result and a reason in `why`; damage inside a track only adds to
 * `problems`, and the events read before it stay.
 */
#include "interchange/midi/StandardMidiFile.h"

#include <algorithm>

namespace
{
    using u64 = juce::uint64;

    /** Bounds-checked reading of one byte range. */
    struct Cursor
    {
        const juce::uint8* data;
        u64 size, pos = 0;

        // Subtracting keeps a huge n from wrapping the sum pos + n; it relies on pos never passing
        // size. peek, next and skip check nothing themselves, so has() must come before them.
        bool has (u64 n) const noexcept             { return n <= size - pos; }
        juce::uint8 peek() const noexcept           { return data[pos]; }
        juce::uint8 next() noexcept                 { return data[pos++]; }
        void skip (u64 n) noexcept                  { pos += n; }

        std::optional<u64> bigEndian (int bytes)
        {
            if (! has ((u64) bytes))
                return {};
            u64 v = 0;
            for (int i = 0; i < bytes; ++i)
                v = (v << 8) | next();
            return v;
        }

        /** A variable-length quantity: at most four bytes (28 bits). */
        std::optional<u64> varLength()
        {
            // Seven bits per byte, high group first, with the top bit set on all but the last:
            // 0x81 0x48 gives (1 << 7) | 0x48 = 200.
            u64 v = 0;
            for (int i = 0; i < 4; ++i)
            {
                if (! has (1))
                    return {};
                const auto b = next();
                v = (v << 7) | (b & 0x7f);
                if ((b & 0x80) == 0)
                    return v;
            }
            // The fourth byte still announced another one, so the number is refused rather than
            // cut short.
            return {};
        }
    };

    bool matches (const juce::uint8* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

    /** Reads one track; returns the reason it stopped early, or empty. */
    juce::String readTrack (Cursor c, std::vector<StandardMidiFile::Event>& events,
                            std::vector<StandardMidiFile::TempoChange>& tempos, int& systemMessages)
    {
        // Event times are stored as deltas; the running sum gives each event its absolute tick.
        // The cursor is a copy, so the caller's position does not move with it.
        juce::int64 tick = 0;
        juce::uint8 running = 0;

        while (c.has (1))
        {
            const auto delta = c.varLength();
            if (! delta)
                return "an event time is cut off or too long";
            tick += (juce::int64) *delta;

            if (! c.has (1))
                return "it ends after an event time";

            // Only peeked at: under running status this byte is the event's first data byte and
            // must still be there for next().
            juce::uint8 status = c.peek();
            if (status >= 0x80)
                c.skip (1);
            else if (running != 0)
                status = running;       // running status: the data byte is the first of this event
            else
                return "an event has no status";

            // Meta and system-exclusive events cancel running status in the
            // standard, but some writers rely on it surviving them; keeping it
            // costs a correct file nothing.
            if (status == 0xff)
            {
                if (! c.has (1))
                    return "a meta event is cut off";
                const auto type = c.next();
                const auto length = c.varLength();
                if (! length || ! c.has (*length))
                    return "a meta event is cut off";

                // Ends the track even when bytes remain in the chunk; this is the only exit
                // without a problem text.
                if (type == 0x2f)
                    return {};          // end of track
                if (type == 0x51 && *length >= 3)
                {
                    // Read through a pointer without moving the cursor, so the skip below covers
                    // the whole event whatever its type. The three bytes are microseconds per
                    // quarter note: 07 A1 20 is 500000, or 120 bpm. Zero is ignored.
                    const auto* p = c.data + c.pos;
                    const int micros = (p[0] << 16) | (p[1] << 8) | p[2];
                    if (micros > 0)
                        tempos.push_back ({ tick, micros });
                }
                c.skip (*length);
            }
            else if (status == 0xf0 || status == 0xf7)
            {
                const auto length = c.varLength();
                if (! length || ! c.has (*length))
                    return "a system-exclusive message is cut off";
                c.skip (*length);
            }
            else if (status >= 0xf0)
            {
                // System common and real-time messages have no place in a file,
                // but some writers leave them there. Their lengths are fixed, so
                // they are passed over and the notes after them still count.
                const u64 dataBytes = status == 0xf2 ? 2 : (status == 0xf1 || status == 0xf3) ? 1 : 0;
                if (! c.has (dataBytes))
                    return "its last event is cut off";
                for (u64 i = 0; i < dataBytes; ++i)
                    if (c.next() >= 0x80)
                        return "an event has a broken data byte";
                ++systemMessages;
            }
            else
            {
                // Only channel messages (0x80 to 0xef) get here, so running never holds a system
                // or meta status.
                running = status;
                const int type = status & 0xf0;
                // Program change (0xc0) and channel pressure (0xd0) carry one data byte, the other
                // channel messages two.
                const int dataBytes = (type == 0xc0 || type == 0xd0) ? 1 : 2;
                if (! c.has ((u64) dataBytes))
                    return "its last event is cut off";

                StandardMidiFile::Event e;
                e.tick = tick;
                e.status = status;
                e.data1 = c.next();
                if (dataBytes == 2)
                    e.data2 = c.next();
                // A status byte where data belongs means the position in the stream is lost, so
                // the track ends here and this event is not stored.
                if (e.data1 >= 0x80 || e.data2 >= 0x80)
                    return "an event has a broken data byte";

                events.push_back (e);
            }
        }

        return "it has no end marker";
    }

    juce::String trackProblem (int trackNumber, const juce::String& why)
    {
        return "Track " + juce::String (trackNumber) + ": " + why + "; what came before was read.";
    }
}

std::optional<StandardMidiFile> StandardMidiFile::read (const void* data, size_t size, juce::String& why)
{
    Cursor file { static_cast<const juce::uint8*> (data), (u64) size };

    // A RIFF MIDI file (.rmi) wraps the standard file in a "data" chunk.
    if (file.has (12) && matches (file.data, "RIFF") && matches (file.data + 8, "RMID"))
    {
        file.skip (12);
        while (file.has (8) && ! matches (file.data + file.pos, "data"))
        {
            file.skip (4);
            const u64 length = (u64) file.next() | ((u64) file.next() << 8) | ((u64) file.next() << 16) | ((u64) file.next() << 24);
            // RIFF pads chunks to an even size, so a length of 5 skips 6 bytes. The clamp keeps
            // pos within size when the stated length runs past the end.
            file.skip (std::min (length + (length & 1), file.size - file.pos));
        }
        // Steps over the "data" id and its size, which is not used. Without a data chunk fewer
        // than 8 bytes are left, and the header test below refuses the file.
        if (file.has (8))
            file.skip (8);
    }

    if (! file.has (14) || ! matches (file.data + file.pos, "MThd"))
    {
        why = "it has no MIDI file header";
        return {};
    }
    file.skip (4);
    // The 14 bytes tested above cover the id, this length and the three 16-bit fields, so these
    // bigEndian calls cannot come back empty.
    const auto headerLength = *file.bigEndian (4);
    if (headerLength < 6 || ! file.has (headerLength))
    {
        why = "its header is damaged";
        return {};
    }

    StandardMidiFile result;
    result.format = (int) *file.bigEndian (2);
    const auto declaredTracks = (int) *file.bigEndian (2);
    const auto division = (int) *file.bigEndian (2);
    // A header may state more than the six bytes read here; the rest is passed over so that the
    // first chunk is found.
    file.skip (headerLength - 6);

    if (result.format > 2)
    {
        why = "its format (" + juce::String (result.format) + ") is unknown";
        return {};
    }

    // The top bit chooses the time base: clear means ticks per quarter note, set means SMPTE
    // frames and ticks per frame.
    if ((division & 0x8000) == 0)
    {
        result.ticksPerQuarter = division;
        if (division == 0)
        {
            why = "its time format is zero";
            return {};
        }
    }
    else
    {
        // The high byte is the frame rate as a negative number: 0xE728 gives 0xE7 = -25, so 25
        // fps, and 0x28 = 40 ticks per frame, which makes 1000 ticks per second.
        const int fps = -(int) (juce::int8) (division >> 8);
        const int ticksPerFrame = division & 0xff;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticksPerFrame == 0)
        {
            why = "its SMPTE time format is damaged";
            return {};
        }
        // 29 stands for 30 drop-frame, 29.97 frames a second.
        result.smpteTicksPerSecond = (fps == 29 ? 30000.0 / 1001.0 : (double) fps) * ticksPerFrame;
    }

    while (file.has (8))
    {
        const auto* id = file.data + file.pos;
        file.skip (4);
        const auto length = *file.bigEndian (4);
        // A chunk may claim more than the file holds; what is there is still read, and the
        // shortfall is reported below.
        const auto available = std::min (length, file.size - file.pos);

        if (matches (id, "MTrk"))
        {
            const int number = (int) result.tracks.size() + 1;
            // Added before reading, so a damaged track keeps its place and the numbers in the
            // problem texts match the order of the tracks.
            auto& events = result.tracks.emplace_back();
            Cursor track { file.data + file.pos, available };

            int systemMessages = 0;
            auto problem = readTrack (track, events, result.tempoMap, systemMessages);
            if (systemMessages > 0)
                result.problems.add ("Track " + juce::String (number) + ": " + juce::String (systemMessages)
                                     + (systemMessages == 1 ? " system message was" : " system messages were")
                                     + " passed over.");
            // Replaces whatever reason readTrack gave, since the missing bytes are the likelier
            // cause.
            if (available < length)
                problem = "it is cut off";
            if (problem.isNotEmpty())
                result.problems.add (trackProblem (number, problem));
        }
        else if (result.tracks.empty() && ! juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) id[0]))
        {
            // Not a chunk id: the bytes after the header are garbage.
            result.problems.add ("The file holds damaged data after its header.");
            break;
        }

        // Moves on by the chunk's length, not by where readTrack stopped, so a track that ended
        // early does not disturb the next. Chunks of other kinds are passed over the same way.
        file.skip (available);
    }

    if (result.tracks.empty())
    {
        why = "it holds no tracks";
        return {};
    }

    // A wrong count is only noted; the tracks found are what the result holds.
    if ((int) result.tracks.size() != declaredTracks)
        result.problems.add ("The header names " + juce::String (declaredTracks) + " tracks; "
                             + juce::String ((int) result.tracks.size()) + " were found.");

    // Tempo changes were gathered track after track, so their ticks can run backwards where a new
    // track began. The stable sort keeps changes on the same tick in file order.
    std::stable_sort (result.tempoMap.begin(), result.tempoMap.end(),
                      [] (auto& a, auto& b) { return a.tick < b.tick; });
    return result;
}
