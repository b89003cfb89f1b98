// The take that follows the host's play head, block by block, as the three
// engine-client plug-ins capture: a table of hosts that play on, stop, jump,
// or fill the take's room, checked against the timeline a staircase marks (the
// value of a frame is its position, so a frame stored at the wrong place shows).

#include "plugins/common/CaptureTake.h"

#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// The test's own numbering. followTake is handed armed, capturing and ended on each call; idle is
// not among them, and stands for a region the owner has cleared.
enum State
{
    idle = 0,
    armed = 1,
    capturing = 2,
    ended = 3
};

// Adds no behaviour: the using-declarations only make the base's members public, so the tests can
// set the state and read the counts directly.
struct Take : tolva::CaptureTake
{
    using tolva::CaptureTake::captureRate;
    using tolva::CaptureTake::capturedSamples;
    using tolva::CaptureTake::captureState;
    using tolva::CaptureTake::followTake;
    using tolva::CaptureTake::hostPosition;
    using tolva::CaptureTake::readHost;
    using tolva::CaptureTake::regionLength;
    using tolva::CaptureTake::regionStartSample;
};

struct Block
{
    bool playing;
    juce::int64 position;
    int frames;
};

// One host's run and what must be left after its last block. The room is the size of the store in
// frames; a take that stops with fewer than leastFrames arms again instead of ending. Block
// indices count from 0.
struct TakeCase
{
    const char* name;
    int room, leastFrames;
    std::vector<Block> blocks;
    int endingBlock; // the block that ends the take (-1: none)
    int finalState;
    juce::int64 start;
    int captured;
};

// The added 1 keeps position 0 from looking like the store's silence. Dividing by a power of two
// is exact for these small positions, so frames can be compared for equality: position 1000 gives
// 1001 / 65536.
float frameAt (juce::int64 position) { return (float) (position + 1) / 65536.0f; }

class CaptureTakeFollows : public ::testing::TestWithParam<TakeCase>
{
};
} // namespace

TEST_P (CaptureTakeFollows, TheHostsPlayHead)
{
    const auto& c = GetParam();
    Take take;
    take.captureState = armed;
    std::vector<float> store ((std::size_t) c.room, 0.0f);
    // Must hold the longest block of the table; the loop below fills it without a bounds check.
    std::vector<float> input (8192);
    int endedAt = -1;
    for (int b = 0; b < (int) c.blocks.size(); ++b)
    {
        const auto& block = c.blocks[(std::size_t) b];
        for (int i = 0; i < block.frames; ++i)
            input[(std::size_t) i] = frameAt (block.position + i);
        bool endedHere = false;
        {
            // Guards followTake and the copy it calls, and closes before the expectations, whose
            // own allocations must not be counted.
            audiothreadguard::AudioThreadScope audio;
            endedHere = take.followTake ({ armed, capturing, ended }, { block.playing, block.position }, block.frames, c.room,
                                         c.leastFrames, 44100.0, [&] (int start, int n) {
                                             // A block is taken from its front: when the room is
                                             // 250 and 200 frames are in, the copy gets start 200
                                             // and n 50.
                                             for (int i = 0; i < n; ++i)
                                                 store[(std::size_t) (start + i)] = input[(std::size_t) i];
                                         });
        }
        if (endedHere)
        {
            EXPECT_EQ (endedAt, -1) << "a take ends once";
            endedAt = b;
        }
    }
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    EXPECT_EQ (endedAt, c.endingBlock);
    EXPECT_EQ (take.captureState.load(), c.finalState);
    EXPECT_EQ (take.capturedSamples.load(), c.captured);
    EXPECT_EQ (take.regionLength.load(), c.captured);
    EXPECT_EQ (take.regionStartSample.load(), c.start);
    const bool started = std::any_of (c.blocks.begin(), c.blocks.end(), [] (const Block& b) { return b.playing; });
    // The table passes 44100 so that it differs from the 48000 a take holds before any play, which
    // shows that the rate is recorded only once a take starts.
    EXPECT_EQ (take.captureRate.load(), started ? 44100.0 : 48000.0) << "the rate a take was captured at";
    for (int i = 0; i < c.captured; ++i)
        ASSERT_EQ (store[(std::size_t) i], frameAt (c.start + i)) << "frame " << i;
    // A restarted take writes over the earlier one from frame 0, so a case with two takes needs
    // the second to be the longer, as 128 frames are over 100.
    for (int i = c.captured; i < c.room; ++i)
        ASSERT_EQ (store[(std::size_t) i], 0.0f) << "frame " << i << " beyond the take";
}

// The stop case adds up 100 + 100 + 37 = 237 frames and ends in the stopped block, index 4. In the
// jump case position 700 was due and 9000 came, so the take ends at 200 without that block. A full
// room ends the take in the block that fills it, and the block after must not report an end again.
// The short take has 200 of the 300 frames needed: it reports no end and is armed again, its
// counts left standing until the next play.
INSTANTIATE_TEST_SUITE_P (
    Hosts, CaptureTakeFollows,
    ::testing::Values (
        TakeCase { "waitsForPlay", 1000, 1, { { false, 0, 64 }, { false, 64, 64 } }, -1, armed, 0, 0 },
        TakeCase { "endsWhenTheHostStops", 1000, 1, { { false, 0, 64 }, { true, 1000, 100 }, { true, 1100, 100 }, { true, 1200, 37 }, { false, 1237, 100 } }, 4, ended, 1000, 237 },
        TakeCase { "endsAtAJump", 1000, 1, { { true, 500, 100 }, { true, 600, 100 }, { true, 9000, 100 } }, 2, ended, 500, 200 },
        TakeCase { "fillsItsRoom", 250, 1, { { true, 0, 100 }, { true, 100, 100 }, { true, 200, 100 }, { true, 300, 100 } }, 2, ended, 0, 250 },
        TakeCase { "aShortTakeArmsAgain", 1000, 300, { { true, 0, 100 }, { true, 100, 100 }, { false, 200, 100 } }, -1, armed, 0, 200 },
        TakeCase { "andTheNextPlayStartsAfresh", 1000, 300, { { true, 0, 100 }, { false, 100, 100 }, { true, 7000, 64 }, { true, 7064, 64 } }, -1, capturing, 7000, 128 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (CaptureTake, ARegionClearedDuringABlockKeepsItsOwnCounts)
{
    Take take;
    take.captureState = armed;
    bool endedHere = take.followTake ({ armed, capturing, ended }, { true, 0 }, 64, 1000, 1, 48000.0, [&] (int, int) {});
    ASSERT_FALSE (endedHere);
    ASSERT_EQ (take.capturedSamples.load(), 64);

    // The message thread clears the region while the audio thread copies.
    endedHere = take.followTake ({ armed, capturing, ended }, { true, 64 }, 64, 1000, 1, 48000.0, [&] (int, int) {
        // Clearing from inside the copy puts the change at a fixed point, after followTake has
        // begun the block and before it returns, with no second thread needed. A take that then
        // stored its own sum would bring back 128 frames in a cleared region.
        take.captureState = idle;
        take.capturedSamples = 0;
        take.regionLength = 0;
    });
    EXPECT_FALSE (endedHere);
    EXPECT_EQ (take.captureState.load(), idle);
    EXPECT_EQ (take.capturedSamples.load(), 0);
    EXPECT_EQ (take.regionLength.load(), 0);
}

TEST (CaptureTake, TheHostPositionIsThePlayHeadsPlusThePiece)
{
    // A play head with three switches: no answer at all, stopped or playing, and an answer that
    // lacks the time in samples.
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! answers)
                return {};
            PositionInfo info;
            info.setIsPlaying (playing);
            if (hasTime)
                info.setTimeInSamples (4800);
            return info;
        }
        bool answers = true, playing = true, hasTime = true;
    } head;

    Take take;
    auto host = take.readHost (&head, 256);
    EXPECT_TRUE (host.playing);
    // The second argument is the piece's offset into the host's block, added to the position the
    // head gives for the block's start.
    EXPECT_EQ (host.position, 4800 + 256);
    EXPECT_EQ (take.hostPosition.load(), 4800 + 256);

    head.hasTime = false;
    head.playing = false;
    host = take.readHost (&head, 0);
    EXPECT_FALSE (host.playing);
    EXPECT_EQ (host.position, 0);

    head.answers = false;
    host = take.readHost (&head, 128);
    EXPECT_FALSE (host.playing);
    // The offset of 128 is not added here: without an answer the position is plainly 0.
    EXPECT_EQ (host.position, 0) << "a head that gives no position is a stopped host at the start";
    host = take.readHost (nullptr, 128);
    EXPECT_FALSE (host.playing);
    EXPECT_EQ (take.hostPosition.load(), 0);
}
