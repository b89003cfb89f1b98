#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** A reader for Standard MIDI files (format 0, 1 and 2) that takes the file
    as outside input: every length is checked against the bytes there are, in
    64 bits; a track that is damaged or cut off keeps the events read before
    the damage, and the damage is listed in `problems`. Only what an import
    uses is kept: channel voice messages and the tempo map. */
struct StandardMidiFile
{
    struct Event
    {
        juce::int64 tick = 0;
        juce::uint8 status = 0;     // 0x80..0xef
        juce::uint8 data1 = 0, data2 = 0;

        int getChannel() const noexcept     { return (status & 0x0f) + 1; }
        int getType() const noexcept        { return status & 0xf0; }
        bool isNoteOn() const noexcept      { return getType() == 0x90 && data2 > 0; }
        bool isNoteOff() const noexcept     { return getType() == 0x80 || (getType() == 0x90 && data2 == 0); }
    };

    struct TempoChange
    {
        juce::int64 tick = 0;
        int microsecondsPerQuarter = 500000;
    };

    int format = 0;
    /** Above 0: ticks per quarter note. 0 when the file counts SMPTE time. */
    int ticksPerQuarter = 0;
    /** SMPTE time: ticks per second (frames per second x ticks per frame). */
    double smpteTicksPerSecond = 0.0;

    std::vector<std::vector<Event>> tracks;     // each in order of time
    std::vector<TempoChange> tempoMap;          // every track's, in order of time
    juce::StringArray problems;                 // damage that was passed over

    bool isSmpte() const noexcept { return ticksPerQuarter <= 0; }

    /** The file's content, or nothing when it is no Standard MIDI file at all
        (no header, an impossible time format); `why` then says what is wrong. */
    static std::optional<StandardMidiFile> read (const void* data, size_t size, juce::String& why);
};
