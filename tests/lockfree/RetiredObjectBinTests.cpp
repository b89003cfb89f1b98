// The lock-free queue and the retire bin: what goes in comes out once and in
// order, a full one refuses and keeps nothing of the refused item, and handing
// an object to the bin neither allocates, frees nor locks on the audio thread.

#include "lockfree/LockFreeQueue.h"
#include "lockfree/RetiredObjectBin.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

TEST (LockFreeQueue, KeepsOrderAndRefusesWhenFullOrEmpty)
{
    // The capacity is the size asked for, rounded up to a power of two and never below 2: 3 gives
    // 4, and 100 gives 128.
    struct Case { std::size_t asked, capacity; };
    const Case cases[] = { { 1, 2 }, { 2, 2 }, { 3, 4 }, { 64, 64 }, { 100, 128 } };

    for (const auto& c : cases)
    {
        lockfree::LockFreeQueue<int> q (c.asked);
        ASSERT_EQ (q.capacity(), c.capacity);

        // Several rounds, so the turns of every slot wrap more than once.
        for (int round = 0; round < 3; ++round)
        {
            int out = -1;
            EXPECT_FALSE (q.pop (out)) << c.asked;

            // The round is part of the value, and no capacity here reaches 1000, so a value left
            // in a slot from an earlier round can't pass for a new one.
            for (int i = 0; i < (int) c.capacity; ++i)
                EXPECT_TRUE (q.push (round * 1000 + i)) << c.asked;

            // The refused -7 must leave no trace: the pops below expect this round's values alone,
            // and the next round starts by finding the queue empty.
            EXPECT_FALSE (q.push (-7)) << c.asked << ": a full queue took one more";
            EXPECT_EQ (q.sizeApprox(), c.capacity);

            for (int i = 0; i < (int) c.capacity; ++i)
            {
                ASSERT_TRUE (q.pop (out)) << c.asked;
                EXPECT_EQ (out, round * 1000 + i) << c.asked;
            }
        }
    }
}

TEST (LockFreeQueue, ManyProducersEachValueOnceInEachProducersOrder)
{
    constexpr int producers = 4, perProducer = 20000;
    // Sixteen slots for 80000 values, so the slots are reused thousands of times while producers
    // compete for them. A refused push is tried again after a yield.
    lockfree::LockFreeQueue<int> q (16);
    std::vector<std::thread> threads;

    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&q, p]
        {
            // Each value names its producer and its place in that producer's run: 45007 is number
            // 5007 from producer 2.
            for (int i = 0; i < perProducer; ++i)
                while (! q.push (p * perProducer + i))
                    std::this_thread::yield();
        });

    std::vector<int> lastSeen (producers, -1);
    std::vector<char> seen ((size_t) (producers * perProducer), 0);
    int taken = 0;

    while (taken < producers * perProducer)
    {
        int v = 0;
        if (! q.pop (v))
        {
            std::this_thread::yield();
            continue;
        }
        // The range is checked first because v indexes seen, and its producer indexes lastSeen.
        ASSERT_GE (v, 0);
        ASSERT_LT (v, producers * perProducer);
        EXPECT_EQ (seen[(size_t) v]++, 0) << v << " came out twice";
        const auto producer = v / perProducer;
        // Order is promised within one producer only; values of different producers may interleave
        // in whatever way the threads ran.
        EXPECT_GT (v % perProducer, lastSeen[(size_t) producer]) << "producer " << producer << " out of order";
        lastSeen[(size_t) producer] = v % perProducer;
        ++taken;
    }

    for (auto& t : threads)
        t.join();

    int none = 0;
    EXPECT_FALSE (q.pop (none));
}

namespace
{
// Notes the thread each destructor runs on, which shows who freed the object. It holds the list by
// reference, so the list must outlive every Tracked.
struct Tracked
{
    explicit Tracked (std::vector<std::thread::id>& d) : deaths (d) {}
    ~Tracked() { deaths.push_back (std::this_thread::get_id()); }
    std::vector<std::thread::id>& deaths;
};
} // namespace

TEST (RetiredObjectBin, TheAudioThreadHandsOverWithoutTouchingTheHeapAndTheOwnerFrees)
{
    // Declared before the bin and the objects, so it is destroyed after them and their destructors
    // can still write to it. The reserve keeps those writes from allocating.
    std::vector<std::thread::id> deaths;
    deaths.reserve (16);
    lockfree::RetiredObjectBin bin (4);
    std::vector<std::unique_ptr<Tracked>> objects;

    for (int i = 0; i < 6; ++i)
        objects.push_back (std::make_unique<Tracked> (deaths));

    std::vector<bool> taken;
    // Reserved here because push_back runs inside the guarded scope, where growing the vector
    // would itself count as an allocation.
    taken.reserve (6);
    std::thread audio ([&]
    {
        audiothreadguard::AudioThreadScope audioThread;
        // Six objects for four places: the first four go in and the last two are refused.
        for (auto& o : objects)
            taken.push_back (bin.retire (o));
    });
    audio.join();

    EXPECT_EQ (audiothreadguard::getCounts().total(), 0) << audiothreadguard::describeFirstViolation();
    EXPECT_TRUE (deaths.empty()) << "an object was freed on the audio thread";
    EXPECT_EQ (std::count (taken.begin(), taken.end(), true), 4);
    EXPECT_FALSE (taken[4]);
    // retire takes the unique_ptr by reference: it empties it on success and leaves it as it was
    // on refusal.
    EXPECT_NE (objects[4], nullptr) << "a full bin must leave the object with its owner";
    EXPECT_EQ (objects[0], nullptr);

    std::vector<const void*> told;
    // The callback is told the address of each object, and the return value is how many were
    // freed.
    EXPECT_EQ (bin.freeRetired ([&] (const void* p) { told.push_back (p); }), 4);
    EXPECT_EQ (told.size(), 4u);
    ASSERT_EQ (deaths.size(), 4u);
    for (auto id : deaths)
        EXPECT_EQ (id, std::this_thread::get_id());

    // Room again for what did not fit; the bin frees what is left when it goes.
    EXPECT_TRUE (bin.retire (objects[4]));
    {
        // A bin of its own that never has freeRetired called, so the fifth death can only come
        // from its destructor. objects[4] still waits in the outer bin, which is why the count is
        // 5 and not 6.
        lockfree::RetiredObjectBin last (2);
        EXPECT_TRUE (last.retire (objects[5]));
    }
    EXPECT_EQ (deaths.size(), 5u);
    EXPECT_EQ (bin.freeRetired(), 1);
    EXPECT_EQ (deaths.size(), 6u);
}
