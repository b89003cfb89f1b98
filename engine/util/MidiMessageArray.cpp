/*
 * Appends time-stamped messages while the array has room and counts the others in one total shared
 * by the whole process.
 */
#include "engine/util/MidiMessageArray.h"

namespace engine
{

void MidiMessageArray::addMidiMessage (const juce::MidiMessage& m, double timeStamp, int source)
{
    if (! hasRoom())
    {
        noteDropped();
        return;
    }

    MidiMessageWithSource mws (m, source);
    mws.setTimeStamp (timeStamp);
    messages.add (mws);
}

static std::atomic<juce::int64> midiMessagesDropped { 0 };

void MidiMessageArray::noteDropped (int numMessages) noexcept
{
    midiMessagesDropped.fetch_add (numMessages, std::memory_order_relaxed);
}

juce::int64 MidiMessageArray::getAndClearNumDropped() noexcept
{
    // Read and zeroed in one step, so a drop counted meanwhile is not lost.
    return midiMessagesDropped.exchange (0);
}

int createUniqueMPESourceID() noexcept
{
    // The first id given out is 1001.
    static std::atomic<int> next { 1000 };
    return ++next;
}

} // namespace engine
