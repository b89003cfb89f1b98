#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace engine
{

/** The MIDI of one block: messages with time stamps in seconds from the block
    start and the id of the source that made them. */
class MidiMessageArray
{
public:
    struct MidiMessageWithSource : public juce::MidiMessage
    {
        MidiMessageWithSource (const juce::MidiMessage& m, int source) : juce::MidiMessage (m), mpeSourceID (source) {}
        int mpeSourceID = 0;
    };

    MidiMessageArray() { messages.ensureStorageAllocated (256); }

    void addMidiMessage (const juce::MidiMessage&, double timeStamp, int mpeSourceID);
    void add (const MidiMessageWithSource& m)           { messages.add (m); }
    void remove (int index)                             { messages.remove (index); }
    void clear()                                        { messages.clearQuick(); isAllNotesOff = false; }

    int size() const noexcept                           { return messages.size(); }
    bool isEmpty() const noexcept                       { return messages.isEmpty(); }
    MidiMessageWithSource& operator[] (int i)           { return messages.getReference (i); }
    const MidiMessageWithSource& operator[] (int i) const { return messages.getReference (i); }
    MidiMessageWithSource* begin() noexcept             { return messages.begin(); }
    MidiMessageWithSource* end() noexcept               { return messages.end(); }
    const MidiMessageWithSource* begin() const noexcept { return messages.begin(); }
    const MidiMessageWithSource* end() const noexcept   { return messages.end(); }

    /** Stable sort by time stamp, with note-offs before note-ons at equal times. */
    void sortByTimestamp();

    /** Set by the engine when every note must stop now (stop, jumps). */
    bool isAllNotesOff = false;

    juce::Array<MidiMessageWithSource> messages;
};

/** A new source id for injected live MIDI; unique within the process. */
int createUniqueMPESourceID() noexcept;

} // namespace engine
