// The stack sampler: a thread is sampled wherever it is stopped (blocked in the
// C library under a function of ours, spinning in our own code, on a small
// stack of its own, or inside dlopen with the loader's lock held) and the
// frames name the functions it was in.

#include "platform/StackSampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <future>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace
{
// Where the sampled thread waits until the test has its sample.
class Gate
{
public:
    void reset()
    {
        const std::lock_guard<std::mutex> l (lock);
        there = false;
        open = false;
    }

    void arrive()
    {
        const std::lock_guard<std::mutex> l (lock);
        there = true;
        changed.notify_all();
    }

    bool waitForArrival()
    {
        std::unique_lock<std::mutex> l (lock);
        return changed.wait_for (l, std::chrono::seconds (20), [this] { return there; });
    }

    void waitUntilOpen()
    {
        std::unique_lock<std::mutex> l (lock);
        changed.wait (l, [this] { return open.load(); });
    }

    void letGo()
    {
        const std::lock_guard<std::mutex> l (lock);
        open = true;
        changed.notify_all();
    }

    bool isOpen() const { return open.load (std::memory_order_relaxed); }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool there = false;
    std::atomic<bool> open { false };
};

Gate gate;
void* gateLibrary = nullptr;
} // namespace

// Exported and kept out of line, so the sampler's names find them.
#define TOLVA_SAMPLED extern "C" __attribute__ ((noinline, visibility ("default")))

TOLVA_SAMPLED void tolvaTestWaitsOnACondition()
{
    gate.arrive();
    gate.waitUntilOpen();
}

TOLVA_SAMPLED void tolvaTestSleeps()
{
    gate.arrive();
    while (! gate.isOpen())
        usleep (1000);
}

TOLVA_SAMPLED void tolvaTestSpins()
{
    gate.arrive();
    while (! gate.isOpen()) {}
}

// Called by the gate library's constructor: the thread is inside dlopen here.
TOLVA_SAMPLED void tolvaTestWhileLoading()
{
    gate.arrive();
    gate.waitUntilOpen();
}

TOLVA_SAMPLED void tolvaTestLoadsTheGateLibrary()
{
    gateLibrary = dlopen (TOLVA_TEST_LOADER_GATE, RTLD_NOW | RTLD_LOCAL);
}

namespace
{
struct StoppedCase
{
    const char* name;
    void (*stopHere)();
    std::vector<const char*> frames; // each must be named, innermost first
    size_t stackBytes = 0;           // the thread's own stack size (0: the default)
};

struct Target
{
    void (*stopHere)();
    platform::SampledThread handle;
    std::atomic<bool> ready { false };
};

class StoppedThread : public ::testing::TestWithParam<StoppedCase> {};
} // namespace

TOLVA_SAMPLED void* tolvaTestRunTarget (void* value)
{
    auto* target = static_cast<Target*> (value);
    target->handle = platform::currentThreadForSampling();
    target->ready = true;
    target->stopHere();
    return nullptr;
}

TEST_P (StoppedThread, IsSampledAndItsFunctionsAreNamed)
{
    gate.reset();
    Target target;
    target.stopHere = GetParam().stopHere;

    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    if (GetParam().stackBytes != 0)
        pthread_attr_setstacksize (&attributes, GetParam().stackBytes);
    pthread_t thread;
    ASSERT_EQ (pthread_create (&thread, &attributes, tolvaTestRunTarget, &target), 0);
    pthread_attr_destroy (&attributes);

    ASSERT_TRUE (gate.waitForArrival());
    ASSERT_TRUE (target.ready);

    // Sampled from another thread, so a sampler that waits for a lock the
    // stopped thread holds fails the test instead of hanging it.
    auto captured = std::async (std::launch::async, [&] { return platform::StackSampler::capture (target.handle, 40); });
    const auto answered = captured.wait_for (std::chrono::seconds (20)) == std::future_status::ready;

    gate.letGo();
    const auto frames = captured.get();
    pthread_join (thread, nullptr);
    if (gateLibrary != nullptr)
        dlclose (std::exchange (gateLibrary, nullptr));

    EXPECT_TRUE (answered) << "the sample is taken while the thread is still stopped";
    ASSERT_FALSE (frames.empty());

    juce::StringArray names;
    names.addLines (platform::StackSampler::describe (frames));
    int from = 0;
    for (auto* expected : GetParam().frames)
    {
        const auto at = names.indexOf (expected, false, from);
        EXPECT_GE (at, 0) << expected << " (in this order) in:\n" << names.joinIntoString ("\n");
        from = juce::jmax (from, at + 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Places, StoppedThread,
                          ::testing::Values (
                              StoppedCase { "blocked on a condition variable", tolvaTestWaitsOnACondition, { "tolvaTestWaitsOnACondition", "tolvaTestRunTarget" } },
                              StoppedCase { "sleeping", tolvaTestSleeps, { "tolvaTestSleeps", "tolvaTestRunTarget" } },
                              StoppedCase { "spinning in our own code", tolvaTestSpins, { "tolvaTestSpins", "tolvaTestRunTarget" } },
                              StoppedCase { "on a small stack of its own", tolvaTestWaitsOnACondition, { "tolvaTestWaitsOnACondition", "tolvaTestRunTarget" }, 64 * 1024 },
                              StoppedCase { "inside dlopen", tolvaTestLoadsTheGateLibrary,
                                            { "tolvaTestWhileLoading", "tolvaTestLoadsTheGateLibrary", "tolvaTestRunTarget" } }),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
                          });

TEST (StackSampler, AnInvalidThreadGivesNoFramesAtOnce)
{
    EXPECT_TRUE (platform::StackSampler::capture ({}, 40).empty());
    EXPECT_TRUE (platform::StackSampler::sample ({}, 40).isEmpty());
}
