// The kit's capture store: what is written reads back across chunk ends,
// frames past the ready ones read as silence and are not written, and the
// audio thread's writes neither allocate nor lock while another thread grows
// and shrinks the store under them.

#include "plugins/common/CaptureStore.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Positions below are counted in chunks, so the tests follow the store's own chunk size. The first
// test's fixed offsets need at least 1820 frames in a chunk: only then does the run ending at
// chunk + 900 stay clear of the write at chunk * 3 / 2 - 10.
constexpr int chunk = tolva::CaptureStore::chunkFrames;

std::vector<float> ramp (int n, float from)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = from + (float) i;
    return v;
}
} // namespace

TEST (CaptureStore, WritesReadBackAcrossChunksAndStopAtTheReadyFrames)
{
    tolva::CaptureStore store;
    EXPECT_EQ (store.getReadyFrames(), 0);
    EXPECT_EQ (store.getAllocatedBytes(), 0u);
    store.setLimit (chunk * 3 / 2);
    store.reserve (chunk * 5); // bounded by the limit: two chunks
    EXPECT_EQ (store.getAllocatedBytes(), 2u * 2u * (size_t) chunk * sizeof (float));
    // Memory comes in whole chunks, but the ready frames stop at the limit, half way through the
    // second chunk.
    EXPECT_EQ (store.getReadyFrames(), chunk * 3 / 2);

    // The run straddles a chunk end: 100 frames fall in the first chunk and 900 in the second.
    const int start = chunk - 100, n = 1000;
    // Left holds 1 to 1000 and right -5000 to -4001, so swapped channels show and no written frame
    // can pass for silence.
    const auto left = ramp (n, 1.0f), right = ramp (n, -5000.0f);
    EXPECT_EQ (store.write (start, left.data(), right.data(), n), n);
    EXPECT_EQ (store.write (chunk * 3 / 2 - 10, left.data(), right.data(), n), 10) << "written only as far as the limit";
    EXPECT_EQ (store.write (chunk * 2, left.data(), right.data(), n), 0);

    std::vector<float> back ((size_t) n + 20);
    store.read (1, start - 10, back.data(), n + 20);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (back[(size_t) i], 0.0f) << "never written";
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (back[(size_t) i + 10], right[(size_t) i]) << i;
    EXPECT_EQ (store.sample (0, start + 500), left[500]);
    EXPECT_EQ (store.sample (0, chunk * 2), 0.0f) << "past the ready frames";

    juce::AudioBuffer<float> copy (2, n);
    store.copyTo (copy, start, n);
    EXPECT_EQ (copy.getSample (0, n - 1), left[(size_t) n - 1]);
    EXPECT_EQ (copy.getSample (1, 0), right[0]);
    const auto body = store.interleaved (3);
    ASSERT_EQ (body.getSize(), 3u * 2u * sizeof (float));

    // Ten frames still need the whole first chunk. The second goes, so start + 500, which is chunk
    // + 400, turns silent.
    store.shrinkTo (10);
    EXPECT_EQ (store.getReadyFrames(), chunk) << "kept to the chunk that holds the frames";
    EXPECT_EQ (store.sample (0, start + 500), 0.0f);
    store.shrinkTo (0);
    EXPECT_EQ (store.getAllocatedBytes(), 0u);
}

TEST (CaptureStore, TheAudioThreadWritesWithoutWaitingWhileAnotherThreadGrowsAndShrinksIt)
{
    tolva::CaptureStore store;
    // Reserved before the owner starts, and the owner never shrinks below it, so the first chunk
    // is there throughout.
    store.reserve (chunk);
    std::atomic<bool> done { false };
    std::atomic<int> cycles { 0 };
    std::thread owner ([&] {
        while (! done)
        {
            store.reserve (chunk * 4);
            store.shrinkTo (chunk);
            ++cycles;
        }
    });
    const auto block = ramp (512, 0.0f);
    int written = 0, partial = 0;
    {
        audiothreadguard::AudioThreadScope audio;
        // Goes on past 20000 writes if need be, until the owner has grown and shrunk the store 20
        // times; otherwise the two might hardly overlap.
        for (int i = 0; i < 20000 || cycles.load() < 20; ++i)
        {
            // Walks over four chunks while one to four are ready, so a write may rightly return 0.
            const int at = (i * 512) % (chunk * 4);
            const int n = store.write (at, block.data(), block.data(), 512);
            written += n;
            partial += n != 0 && n != 512; // chunks end on block ends here

        }
    }
    // Set after the audio scope has closed, because joining the owner may wait.
    done = true;
    owner.join();
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    EXPECT_GT (written, 0);
    EXPECT_EQ (partial, 0);
    EXPECT_EQ (store.sample (0, 511), 511.0f) << "the first chunk was never let go";
}
