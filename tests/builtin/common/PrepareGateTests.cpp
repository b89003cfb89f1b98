/*
 * Checks the gate that keeps the audio blocks of an instance apart from each other and from its
 * preparation, each holding it for the life of a scoped object. A block that finds the gate taken
 * does not wait: it reports that it has not entered. Preparing does wait, until the running block
 * has left.
 */
#include "builtin/common/PrepareGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using builtin::PrepareGate;

TEST (PrepareGate, ABlockEntersOnlyWhileNothingElseHoldsTheGate)
{
    PrepareGate gate;
    {
        const PrepareGate::Block first (gate);
        EXPECT_TRUE (first.entered());
        const PrepareGate::Block second (gate);
        EXPECT_FALSE (second.entered()) << "two blocks of one instance at once";
    }
    {
        const PrepareGate::Preparing preparing (gate);
        const PrepareGate::Block during (gate);
        EXPECT_FALSE (during.entered()) << "a block while the instance is being prepared";
    }
    const PrepareGate::Block after (gate);
    EXPECT_TRUE (after.entered()) << "the gate is open again once both have left";
}

TEST (PrepareGate, PreparingWaitsForTheRunningBlockToEnd)
{
    PrepareGate gate;
    std::atomic<bool> blockRuns { false }, endBlock { false }, prepared { false };

    std::thread audio ([&]
    {
        const PrepareGate::Block block (gate);
        blockRuns.store (block.entered());
        while (! endBlock.load())
            std::this_thread::yield();
    });

    // The preparer may start only once the block is in; if it came first, the block would not
    // enter and this loop would never end.
    while (! blockRuns.load())
        std::this_thread::yield();

    std::thread preparer ([&]
    {
        const PrepareGate::Preparing preparing (gate);
        prepared.store (true);
    });

    // Time for the preparer to reach the gate and, if it did not wait there, to set its flag.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (prepared.load()) << "prepared while a block ran";

    endBlock.store (true);
    audio.join();
    preparer.join();
    EXPECT_TRUE (prepared.load());
}
