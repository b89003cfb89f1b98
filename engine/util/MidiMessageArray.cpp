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
    return midiMessagesDropped.exchange (0);
}

void MidiMessageArray::sortByTimestamp()
{
    // An insertion sort: stable and in place, so the audio thread may call it
    // (std::stable_sort takes a buffer from the heap), and linear on a block
    // that is already nearly in order, which is what blocks are.
    const auto before = [] (const MidiMessageWithSource& a, const MidiMessageWithSource& b)
    {
        if (a.getTimeStamp() != b.getTimeStamp())
            return a.getTimeStamp() < b.getTimeStamp();

        return a.isNoteOff() && b.isNoteOn();
    };

    auto* m = messages.begin();

    for (int i = 1; i < messages.size(); ++i)
    {
        if (! before (m[i], m[i - 1]))
            continue;

        auto moving = std::move (m[i]);
        auto j = i;

        for (; j > 0 && before (moving, m[j - 1]); --j)
            m[j] = std::move (m[j - 1]);

        m[j] = std::move (moving);
    }
}

int createUniqueMPESourceID() noexcept
{
    static std::atomic<int> next { 1000 };
    return ++next;
}

} // namespace engine
