/*
 * Imports a tiny MIDI file built from bytes and checks where its note and its controller change
 * land in a sequence. The target channel has to exist first, so the tests add one; its sample file
 * is never written, as only the notes matter. Adding it marks the session as changed, and the mark
 * is cleared before an import so that what follows shows the import's own effect.
 */
#include "session/import/MidiImport.h"

#include "tests/session/SessionTestEngine.h"
#include "session/ops/SessionChannels.h"

namespace
{
    // Format 0, 96 ticks a quarter: a note at beat 0 (1 beat long) and a modulation change at beat 1.
    const juce::uint8 twoEventFile[] {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
        'M', 'T', 'r', 'k', 0, 0, 0, 16,
        0x00, 0x90, 60, 100,
        0x60, 0x80, 60, 0,
        0x00, 0xb0, 1, 64,
        0x00, 0xff, 0x2f, 0x00,
    };
}

class SessionMidiImport : public SessionTest {};

TEST_F (SessionMidiImport, NeedsAnExistingChannelAndSequence)
{
    auto s = newSession();
    const auto file = scratch.getFile().getChildFile ("a.mid");
    ASSERT_TRUE (file.replaceWithData (twoEventFile, sizeof (twoEventFile)));

    // A new session has no channels, so even index 0 is refused.
    auto result = importMidiFile (*s, file, 0, 0, 0.0);
    EXPECT_EQ (result.error, "No channel to put it on");
    EXPECT_FALSE (s->isModified());

    ASSERT_TRUE (s->getChannels().addSampleChannel (scratch.getFile().getChildFile ("missing.wav"), "Lead").isEmpty());
    ASSERT_EQ (s->getModel().channels.size(), 1u);
    s->setModified (false);

    // Each pair spoils one index and keeps the other at 0: a channel past the end or negative,
    // then a sequence past the end or negative.
    for (auto [channel, sequence] : { std::pair { 1, 0 }, std::pair { -1, 0 }, std::pair { 0, 20 }, std::pair { 0, -1 } })
    {
        EXPECT_EQ (importMidiFile (*s, file, channel, sequence, 0.0).error, "No channel to put it on");
    }
    EXPECT_FALSE (s->isModified());
}

TEST_F (SessionMidiImport, TwoImportsLandAtTheirBeatsAsSeparateSteps)
{
    auto s = newSession();
    ASSERT_TRUE (s->getChannels().addSampleChannel (scratch.getFile().getChildFile ("missing.wav"), "Lead").isEmpty());
    const auto file = scratch.getFile().getChildFile ("a.mid");
    ASSERT_TRUE (file.replaceWithData (twoEventFile, sizeof (twoEventFile)));
    s->setModified (false);

    // The last argument is the beat the file's start is put on. The note from beat 0 to 1 becomes
    // 8 to 9, and the modulation change at beat 1 becomes beat 9.
    auto first = importMidiFile (*s, file, 0, 2, 8.0);
    ASSERT_TRUE (first.error.isEmpty()) << first.error;
    EXPECT_EQ (first.notes, 1);
    EXPECT_EQ (first.points, 1);
    EXPECT_DOUBLE_EQ (first.start, 8.0);
    EXPECT_DOUBLE_EQ (first.end, 9.0);
    EXPECT_TRUE (s->isModified());
    EXPECT_TRUE (s->getUndo().getMergeTag().isEmpty());     // the next import is a step of its own

    auto second = importMidiFile (*s, file, 0, 2, 0.0);
    ASSERT_TRUE (second.error.isEmpty());

    const auto& notes = s->getModel().sequences[2].notes.at (0);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_DOUBLE_EQ (notes[0].start, 8.0);     // appended, not re-sorted into the old notes
    EXPECT_DOUBLE_EQ (notes[1].start, 0.0);
    // Sequence 2, channel 0, controller 1. Unlike the notes, the lane is in order of time: the
    // second import's point, 0 + 1, comes before the first one's, 8 + 1.
    const auto& lane = s->editModel().getControllerLane (2, 0, 1);
    ASSERT_EQ (lane.size(), 2u);
    EXPECT_DOUBLE_EQ (lane[0].beat, 1.0);
    EXPECT_DOUBLE_EQ (lane[1].beat, 9.0);

    // The file was never written, so this is the path of an unreadable file.
    auto none = importMidiFile (*s, scratch.getFile().getChildFile ("nothing.mid"), 0, 2, 0.0);
    EXPECT_EQ (none.error, "Couldn't read nothing.mid as a MIDI file");
}
