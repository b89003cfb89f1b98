#pragma once

#include "engine/graph/Node.h"
#include <bitset>

namespace engine::graph
{

/** One MIDI event of a clip, placed on the timeline in samples at build time. */
struct TimedMidiEvent
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};

/** Plays a MIDI clip's notes and controllers on its channel. The events are laid
    out on the timeline when the graph is built (through the tempo map); playing
    only looks them up. It remembers the notes it has started, so a stop, a jump, a
    loop or a rebuild of the graph ends them instead of leaving them hanging. */
class MidiNode final : public Node
{
public:
    /** The thread that builds the graph (the message thread, or an offline
        render's). Events sorted by sample; note-offs at the clip end are already
        included. */
    MidiNode (juce::String clipID, std::vector<TimedMidiEvent>, juce::int64 clipStartSample, juce::int64 clipEndSample,
              std::uint64_t trackKey = 0);

    /** Audio thread (or a render's). */
    void process (const ProcessContext&) override;

    const juce::String clipID;
    const std::uint64_t trackKey;

    /** Audio thread, at the swap: the node this one replaces in a rebuilt
        graph (the same clip). Its sounding notes carry over; those whose
        note-off the edited clip no longer has are ended at once. */
    void takeOverFrom (Node& previous) noexcept override;
    /** Audio thread, at the swap: a clip gone from the new graph (deleted,
        moved off the timeline) ends its sounding notes there, on the track that
        played them, so its instrument does not hang on them. */
    void leaveTo (PlaybackGraph& next) noexcept override;

    using NoteSet = std::bitset<16 * 128>;

private:
    std::vector<TimedMidiEvent> events;
    juce::int64 clipStart, clipEnd;
    NoteSet sounding, endAtNextBlock;
    bool handedOn = false;
    juce::int64 expectedNext = -1;
    bool wasPlaying = false;

    void endSoundingNotes (double timeStamp);
    void track (const juce::MidiMessage&);
};

} // namespace engine::graph
