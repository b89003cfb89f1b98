#include "engine/util/MidiMessageArray.h"

namespace engine
{

void MidiMessageArray::addMidiMessage (const juce::MidiMessage& m, double timeStamp, int source)
{
    MidiMessageWithSource mws (m, source);
    mws.setTimeStamp (timeStamp);
    messages.add (mws);
}

void MidiMessageArray::sortByTimestamp()
{
    std::stable_sort (messages.begin(), messages.end(), [] (const MidiMessageWithSource& a, const MidiMessageWithSource& b)
    {
        if (a.getTimeStamp() != b.getTimeStamp())
            return a.getTimeStamp() < b.getTimeStamp();

        return a.isNoteOff() && b.isNoteOn();
    });
}

int createUniqueMPESourceID() noexcept
{
    static std::atomic<int> next { 1000 };
    return ++next;
}

} // namespace engine
