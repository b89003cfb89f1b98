// Quenra's sample queues: what goes in comes out in order and in one piece from
// data(), across the wrap of the storage, and the audio thread's calls neither
// allocate nor lock.

#include "plugins/quenra/dsp/SampleFifo.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace
{
// Feeds a queue and a plain deque the same random traffic and expects the same samples from both
// at every step. A step pushes a block, sometimes adds zeros, compares the contents, then pops, so
// what remains carries over to the next step. The seed fixes the traffic, which makes a failure
// repeatable. A second test checks by hand a pop larger than the contents, a refill to the brim
// and a clear.
struct Traffic
{
    int capacity;
    int largestPush;
    unsigned seed;
};

class SampleFifoTraffic : public ::testing::TestWithParam<Traffic>
{
};
} // namespace

TEST_P (SampleFifoTraffic, KeepsOrderAndReadsInOnePieceAcrossTheWrap)
{
    const auto traffic = GetParam();
    quenra::SampleFifo fifo;
    fifo.prepare (traffic.capacity);
    std::deque<float> expected;
    std::mt19937 random (traffic.seed);
    std::vector<float> block ((size_t) traffic.largestPush);
    float next = 1.0f;
    int wraps = 0, readPosition = 0;

    // The queue's calls run as the audio thread's; the reference beside it
    // (a deque, which allocates) does not.
    const auto asAudioThread = [] (auto&& call) {
        audiothreadguard::AudioThreadScope audio;
        call();
    };
    for (int step = 0; step < 4000; ++step)
    {
        // Capped at the free space, because the deque takes everything it is given: at capacity
        // 480 a draw of 512 would otherwise part the two.
        const int pushed = std::min ((int) (random() % (unsigned) (traffic.largestPush + 1)), fifo.getFreeSpace());
        for (int i = 0; i < pushed; ++i)
            block[(size_t) i] = next++;
        // Both gains are exact in binary, and the counter stays below 2^24 (at most 4000 * 4096 =
        // 16384000), so the samples can be compared for equality.
        const float gain = step % 3 == 0 ? 0.5f : 1.0f;
        asAudioThread ([&] { fifo.push (block.data(), pushed, gain); });
        for (int i = 0; i < pushed; ++i)
            expected.push_back (block[(size_t) i] * gain);
        if (step % 5 == 0)
        {
            const int zeros = std::min (7, fifo.getFreeSpace());
            asAudioThread ([&] { fifo.pushZeros (zeros); });
            expected.insert (expected.end(), (size_t) zeros, 0.0f);
        }

        ASSERT_EQ (fifo.getNumQueued(), (int) expected.size());
        const float* run = fifo.data();
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ (run[i], expected[i]) << "step " << step << " sample " << i;

        const int popped = (int) (random() % (unsigned) (fifo.getNumQueued() + 1));
        asAudioThread ([&] { fifo.pop (popped); });
        expected.erase (expected.begin(), expected.begin() + popped);
        // At capacity 16, popping 7 from position 12 gives 19: one wrap, and the next read starts
        // at 3.
        wraps += (readPosition + popped) / traffic.capacity;
        readPosition = (readPosition + popped) % traffic.capacity;
    }
    EXPECT_GT (wraps, 10) << "the traffic never crossed the end of the storage: the wrap went untested";
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
}

INSTANTIATE_TEST_SUITE_P (Sizes, SampleFifoTraffic,
                          ::testing::Values (Traffic { 16, 5, 1 }, Traffic { 480, 512, 2 }, Traffic { 1000, 999, 3 },
                                             Traffic { 20480, 4096, 4 }));

TEST (SampleFifo, APopBeyondWhatIsQueuedEmptiesItAndAFullQueueDropsTheExcess)
{
    quenra::SampleFifo fifo;
    fifo.prepare (8);
    const float samples[] = { 1, 2, 3, 4, 5, 6 };
    fifo.push (samples, 6);
    fifo.pop (100);
    EXPECT_EQ (fifo.getNumQueued(), 0);
    fifo.push (samples, 6);
    fifo.pop (4);
    fifo.push (samples, 6);
    EXPECT_EQ (fifo.getNumQueued(), 8);
    // The pop of 4 leaves 5 and 6, and the second block follows them.
    const float expected[] = { 5, 6, 1, 2, 3, 4, 5, 6 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (fifo.data()[i], expected[i]) << i;
    fifo.clear();
    EXPECT_EQ (fifo.getNumQueued(), 0);
    EXPECT_EQ (fifo.getFreeSpace(), 8);
}
