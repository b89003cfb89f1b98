#pragma once

#include "engine/util/MidiMessageArray.h"

#include <cmath>
#include <vector>

namespace arptest
{
/** One note event as it left a block, placed on the timeline in samples. */
struct NoteEvent
{
    juce::int64 sample = 0;
    bool on = false;
    int note = 0, velocity = 0, channel = 1;
};

inline std::vector<int> onNotes (const std::vector<NoteEvent>& events)
{
    std::vector<int> notes;

    for (auto& e : events)
        if (e.on)
            notes.push_back (e.note);

    return notes;
}

inline std::vector<juce::int64> onSamples (const std::vector<NoteEvent>& events)
{
    std::vector<juce::int64> s;

    for (auto& e : events)
        if (e.on)
            s.push_back (e.sample);

    return s;
}

/** The length of each note in samples, in order of their note-ons (-1: never ended). */
inline std::vector<juce::int64> noteLengths (const std::vector<NoteEvent>& events)
{
    std::vector<juce::int64> lengths;

    for (size_t i = 0; i < events.size(); ++i)
    {
        if (! events[i].on)
            continue;

        juce::int64 length = -1;

        for (size_t j = i + 1; j < events.size(); ++j)
        {
            if (! events[j].on && events[j].note == events[i].note && events[j].channel == events[i].channel)
            {
                length = events[j].sample - events[i].sample;
                break;
            }
        }

        lengths.push_back (length);
    }

    return lengths;
}

/** The note events of a block that starts at `blockStart`, time stamps in seconds. */
inline void collect (const engine::MidiMessageArray& midi, juce::int64 blockStart, double sampleRate, std::vector<NoteEvent>& into)
{
    for (auto& m : midi)
        if (m.isNoteOnOrOff())
            into.push_back ({ blockStart + (juce::int64) std::llround (m.getTimeStamp() * sampleRate),
                              m.isNoteOn(), m.getNoteNumber(), (int) m.getVelocity(), m.getChannel() });
}
} // namespace arptest
