// The keyboard's note queue and the published set of sounding notes.

#include "builtin/common/NoteQueue.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using builtin::LitNotes;
using builtin::NoteQueue;

// The packed word holds the note in bits 0 to 6, the on flag in bit 7 and the velocity in bits 8
// to 14. Note 60 on at full level is 60 + 128 + 127 * 256 = 32700.
TEST (NoteQueue, EventsArePackedWithTheirLimits)
{
    struct Case { int note; bool on; float velocity; int note2; int velocity2; };
    const Case cases[] = {
        { 60, true, 1.0f, 60, 127 },
        { 60, false, 0.5f, 60, 64 },           // round (63.5)
        { 200, true, 0.0f, 127, 1 },           // note limited, velocity at least 1
        { -1, true, 0.004f, 0, 1 },            // round (0.508) = 1
        { 0, true, 0.01f, 0, 1 },
        { 127, true, 2.0f, 127, 127 },         // louder than full: full
        { 64, true, -1.0f, 64, 1 },
        { 64, true, std::nanf (""), 64, 1 },   // not a number: the softest
    };

    for (auto& c : cases)
    {
        auto word = NoteQueue::pack (c.note, c.on, c.velocity);
        EXPECT_EQ (word & 0x7fu, (unsigned) c.note2) << c.note;
        EXPECT_EQ ((word >> 7) & 1u, c.on ? 1u : 0u) << c.note;
        EXPECT_EQ ((word >> 8) & 0x7fu, (unsigned) c.velocity2) << c.note << " " << c.velocity;
        EXPECT_EQ (word >> 15, 0u);

        // The velocity comes back as a step of 127, not as it was given: 0.5 was packed as 64 and
        // reads 64 / 127, about 0.504.
        auto e = NoteQueue::unpack (word);
        EXPECT_EQ (e.note, c.note2);
        EXPECT_EQ (e.on, c.on);
        EXPECT_FLOAT_EQ (e.velocity, (float) c.velocity2 / 127.0f);
    }
}

TEST (NoteQueue, AFullQueueKeepsTheFirst255AndDropsTheRest)
{
    NoteQueue queue;
    int accepted = 0;

    // The one refused is the last, i = 255 (note 127, off); a refusal returns false and leaves the
    // notes already waiting as they are.
    for (int i = 0; i < 256; ++i)
        accepted += queue.queueNote (i % 128, (i & 1) == 0, 0.5f) ? 1 : 0;

    EXPECT_EQ (accepted, 255);
    EXPECT_EQ (queue.getNumWaiting(), 255);

    // Reserved beyond 255 so that push_back does not allocate while the drain runs as the audio
    // thread.
    std::vector<NoteQueue::Event> got;
    got.reserve (300);
    {
        audiothreadguard::AudioThreadScope audio;
        queue.drain ([&got] (const NoteQueue::Event& e) { got.push_back (e); });
    }

    // An assert, since the loop below indexes up to 254.
    ASSERT_EQ (got.size(), 255u);
    for (int i = 0; i < 255; ++i)
    {
        EXPECT_EQ (got[(size_t) i].note, i % 128) << i;
        EXPECT_EQ (got[(size_t) i].on, (i & 1) == 0) << i;
    }

    // Drained: room again, and the order holds across the wrap of the ring.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (queue.queueNote (100 + i, true, 1.0f));

    got.clear();
    queue.drain ([&got] (const NoteQueue::Event& e) { got.push_back (e); });
    ASSERT_EQ (got.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (got[(size_t) i].note, 100 + i);
}

TEST (LitNotes, OnlyNotesOfTheKeyboardAreLit)
{
    LitNotes lit;
    LitNotes::Builder b;
    for (int note : { -1, 0, 63, 64, 127, 128, 1000 })
        b.add (note);

    {
        audiothreadguard::AudioThreadScope audio;
        lit.publish (b);
    }

    // Asked beyond both ends as well, where the answer must be false. A note outside 0 to 127 must
    // not wrap onto a key either: 1000 cut to seven bits would light 104.
    for (int note = -5; note < 140; ++note)
    {
        const bool expected = note == 0 || note == 63 || note == 64 || note == 127;
        EXPECT_EQ (lit.isNoteLit (note), expected) << note;
    }

    lit.clear();
    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (lit.isNoteLit (note));
}
