#include <gtest/gtest.h>
#include "engine/util/MidiMessageArray.h"
#include "tests/support/AudioThreadGuard.h"

using namespace engine;

// What the audio thread fills is given its room at prepare: a busy block drops
// (and counts) what does not fit rather than allocating.
TEST (MidiMessageArray, AReservedArrayDropsAndCountsWhatHasNoRoom)
{
    MidiMessageArray::getAndClearNumDropped();
    MidiMessageArray reserved;
    reserved.reserve (64);

    {
        audiothreadguard::AudioThreadScope audioThread;

        for (int i = 0; i < 1000; ++i)
            reserved.addMidiMessage (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100), i * 1.0e-4, 7);

        for (int i = 0; i < 10; ++i)
            reserved.add ({ juce::MidiMessage::noteOff (1, i), 3 });
    }

    ASSERT_EQ (reserved.size(), 64);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (reserved[i].getNoteNumber(), i) << "the first ones are kept, in order";
        EXPECT_EQ (reserved[i].mpeSourceID, 7);
    }

    EXPECT_EQ (MidiMessageArray::getAndClearNumDropped(), 1000 - 64 + 10);
    EXPECT_EQ (MidiMessageArray::getAndClearNumDropped(), 0) << "the count starts again once taken";

    // Cleared, the block after has its room again.
    reserved.clear();
    reserved.addMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0.0, 0);
    EXPECT_EQ (reserved.size(), 1);

    // An array never reserved (message-thread use) grows as needed.
    MidiMessageArray growing;
    for (int i = 0; i < 1000; ++i)
        growing.addMidiMessage (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1), 0.0, 0);

    EXPECT_EQ (growing.size(), 1000);
    EXPECT_EQ (MidiMessageArray::getAndClearNumDropped(), 0);
}

// Sorting a block is allowed on the audio thread: in place, by time, stable
// among equal times except that a note-off goes before a note-on.
TEST (MidiMessageArray, AMidiBufferTakesEventsOnlyWithinItsRoom)
{
    MidiMessageArray::getAndClearNumDropped();
    constexpr int room = 900;       // bytes: a 3-byte message takes 9 of them
    juce::MidiBuffer buffer;
    buffer.ensureSize (room);
    int added = 0;

    {
        audiothreadguard::AudioThreadScope audioThread;

        for (int i = 0; i < 500; ++i)
            added += addEventWithinRoom (buffer, room, juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 90), i) ? 1 : 0;
    }

    EXPECT_EQ (added, 100);
    EXPECT_EQ (buffer.getNumEvents(), 100);
    EXPECT_EQ (buffer.getLastEventTime(), 99);
    EXPECT_EQ (MidiMessageArray::getAndClearNumDropped(), 400);
}
