/*
 * Plays a sorted list of timed events block by block, keeping one bit per channel and note for
 * what is sounding. process() finds the block's events by binary search and track() updates the
 * bits as each is sent, so a stop, a jump or the clip's end knows which notes to end. When the
 * graph is rebuilt, takeOverFrom() moves this state to the new node and marks the old one;
 * leaveTo() relies on that mark, so it has to run afterwards.
 */
#include "engine/graph/MidiNode.h"
#include "engine/graph/PlaybackGraph.h"
#include "engine/graph/RoutingNodes.h"

namespace engine::graph
{

MidiNode::MidiNode (juce::String id, std::vector<TimedMidiEvent> e, juce::int64 start, juce::int64 end, std::uint64_t track)
    : Node ("midi clip " + id, {}, 0), clipID (std::move (id)), trackKey (track), events (std::move (e)), clipStart (start), clipEnd (end)
{
}

static size_t noteIndex (const juce::MidiMessage& m) noexcept
{
    // JUCE channels count from 1, so channel 3, note 60 gives 2 * 128 + 60 = 316; the note-offs
    // get them back as 316 / 128 + 1 and 316 % 128.
    return (size_t) ((m.getChannel() - 1) * 128 + m.getNoteNumber());
}

void MidiNode::leaveTo (PlaybackGraph& next) noexcept
{
    // Once handed on, the notes belong to the new node, and ending them here would cut those that
    // carry on.
    if (handedOn || sounding.none() || trackKey == 0)
        return;

    if (auto* sum = dynamic_cast<SummingNode*> (next.findNode (makeNodeID (trackKey, NodeRole::trackSum))))
        sum->endNotes (sounding);
}

void MidiNode::takeOverFrom (Node& previousNode) noexcept
{
    auto* p = dynamic_cast<MidiNode*> (&previousNode);

    if (p == nullptr || p->clipID != clipID)
        return;

    auto& previous = *p;
    sounding = previous.sounding;
    expectedNext = previous.expectedNext;
    wasPlaying = previous.wasPlaying;
    previous.handedOn = true;

    if (sounding.none())
        return;

    // A sounding note keeps going only if the clip as it is now still ends it later
    // (the note may have been deleted, moved or shortened).
    NoteSet endedLater;
    // The search starts at the first sample not yet played: a note-off before it has gone by and
    // cannot end a note still sounding.
    auto it = std::lower_bound (events.begin(), events.end(), expectedNext,
                                [] (const TimedMidiEvent& e, juce::int64 s) { return e.sample < s; });

    for (; it != events.end(); ++it)
        if (it->message.isNoteOff())
            endedLater.set (noteIndex (it->message));

    // With notes 60 and 64 sounding and a later note-off only for 64, note 60 is marked and the
    // next process() ends it.
    endAtNextBlock = sounding & ~endedLater;
}

void MidiNode::track (const juce::MidiMessage& m)
{
    auto index = noteIndex (m);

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

    // Done before the test for playing, so a takeover while stopped is covered too. The ended
    // notes leave `sounding` at once, or the branches below would end them again.
    if (endAtNextBlock.any())
    {
        for (size_t i = 0; i < endAtNextBlock.size(); ++i)
            if (endAtNextBlock.test (i) && hasRoomForMidi (midi))
                midi.addMidiMessage (juce::MidiMessage::noteOff ((int) (i / 128) + 1, (int) (i % 128)), 0.0, 0);

        sounding &= ~endAtNextBlock;
        endAtNextBlock.reset();
    }

    auto blockStart = pc.timelineSample;
    auto blockEnd = blockStart + pc.numSamples;
    // After a block of 512 from sample 1024, only a start at 1536 continues it; another start
    // counts as a break even when `jumped` is not set.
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
        if (it->message.isNoteOff() && ! sounding.test (noteIndex (it->message)))
            continue;

        if (! hasRoomForMidi (midi))
            break;

        // Stamps are seconds from the block's start: 240 samples in at 48000 Hz gives 0.005.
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
