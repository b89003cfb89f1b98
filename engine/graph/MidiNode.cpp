#include "engine/graph/MidiNode.h"

namespace engine::graph
{

MidiNode::MidiNode (juce::String id, std::vector<TimedMidiEvent> e, juce::int64 start, juce::int64 end)
    : Node ("midi clip " + id, {}, 0), clipID (std::move (id)), events (std::move (e)), clipStart (start), clipEnd (end)
{
}

void MidiNode::takeOverFrom (MidiNode& previous) noexcept
{
    sounding = previous.sounding;
    expectedNext = previous.expectedNext;
    wasPlaying = previous.wasPlaying;
}

void MidiNode::track (const juce::MidiMessage& m)
{
    auto index = (size_t) ((m.getChannel() - 1) * 128 + m.getNoteNumber());

    if (m.isNoteOn())
        sounding.set (index);
    else if (m.isNoteOff())
        sounding.reset (index);
}

void MidiNode::endSoundingNotes (double timeStamp)
{
    for (size_t i = 0; i < sounding.size(); ++i)
        if (sounding.test (i) && hasRoomForMidi (midi))
            midi.addMidiMessage (juce::MidiMessage::noteOff ((int) (i / 128) + 1, (int) (i % 128)), timeStamp, 0);

    sounding.reset();
}

void MidiNode::process (const ProcessContext& pc)
{
    midi.clear();

    auto blockStart = pc.timelineSample;
    auto blockEnd = blockStart + pc.numSamples;
    bool continuous = ! pc.jumped && blockStart == expectedNext && wasPlaying;

    if (! pc.isPlaying)
    {
        if (sounding.any())
        {
            endSoundingNotes (0.0);
            midi.isAllNotesOff = true;
        }

        wasPlaying = false;
        expectedNext = -1;
        return;
    }

    if (! continuous && sounding.any())
    {
        endSoundingNotes (0.0);
        midi.isAllNotesOff = true;
    }

    // Events in [blockStart, blockEnd): binary search for the first.
    auto it = std::lower_bound (events.begin(), events.end(), blockStart,
                                [] (const TimedMidiEvent& e, juce::int64 s) { return e.sample < s; });

    for (; it != events.end() && it->sample < blockEnd; ++it)
    {
        // A note-off whose note-on came before a jump into the middle would be
        // harmless; a note-on is only sent when its whole note lies ahead.
        if (it->message.isNoteOff() && ! sounding.test ((size_t) ((it->message.getChannel() - 1) * 128 + it->message.getNoteNumber())))
            continue;

        if (! hasRoomForMidi (midi))
            break;

        midi.addMidiMessage (it->message, (double) (it->sample - blockStart) / pc.sampleRate, 0);
        track (it->message);
    }

    // The clip ends inside this block: nothing may keep sounding past it.
    if (clipEnd > blockStart && clipEnd <= blockEnd && sounding.any())
        endSoundingNotes ((double) (clipEnd - blockStart) / pc.sampleRate);

    wasPlaying = true;
    expectedNext = blockEnd;
}

} // namespace engine::graph
