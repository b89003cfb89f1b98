#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace engine
{

/** The MIDI of one block: messages with time stamps in seconds from the block
    start and the id of the source that made them.

    An array the audio thread fills is given its room at prepare with reserve():
    from then on it never grows, and a message that finds it full is dropped and
    counted (getAndClearNumDropped, for the message thread to report), so a busy
    block costs messages rather than an allocation. An array never reserved grows
    as any array does (message-thread use). */
class MidiMessageArray
{
public:
    struct MidiMessageWithSource : public juce::MidiMessage
    {
        MidiMessageWithSource (const juce::MidiMessage& m, int source) : juce::MidiMessage (m), mpeSourceID (source) {}
        int mpeSourceID = 0;
    };

    MidiMessageArray() { messages.ensureStorageAllocated (256); }

    /** Message thread: room for this many messages, and no growing from now on. */
    void reserve (int numMessages)                      { messages.ensureStorageAllocated (numMessages); room = std::max (0, numMessages); }
    bool hasRoom() const noexcept                       { return room < 0 || messages.size() < room; }

    /** Audio thread (once reserved): adds the message, or drops and counts it when full. */
    void addMidiMessage (const juce::MidiMessage&, double timeStamp, int mpeSourceID);
    void add (const MidiMessageWithSource& m)           { if (hasRoom()) messages.add (m); else noteDropped(); }

    /** Any thread: one message had no room (in a reserved array, or in another
        fixed buffer of the audio thread's). Never locks or allocates. */
    static void noteDropped (int numMessages = 1) noexcept;
    /** Message thread: messages dropped since the last call, everywhere. */
    static juce::int64 getAndClearNumDropped() noexcept;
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

    /** Set by the engine when every note must stop now (stop, jumps). */
    bool isAllNotesOff = false;

    juce::Array<MidiMessageWithSource> messages;

private:
    int room = -1;      // reserved: the messages that fit; -1 grows
};

/** Audio thread: adds to a juce::MidiBuffer only within the room it was given at
    prepare (ensureSize (roomBytes)); a message that does not fit is dropped and
    counted with the arrays' (MidiMessageArray::getAndClearNumDropped), never
    allocated for. */
inline bool addEventWithinRoom (juce::MidiBuffer& buffer, int roomBytes, const juce::MidiMessage& m, int sampleNumber) noexcept
{
    auto needed = buffer.data.size() + (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + m.getRawDataSize();

    if (needed > roomBytes)
    {
        MidiMessageArray::noteDropped();
        return false;
    }

    buffer.addEvent (m, sampleNumber);
    return true;
}

/** A new source id for injected live MIDI; unique within the process. */
int createUniqueMPESourceID() noexcept;

} // namespace engine
