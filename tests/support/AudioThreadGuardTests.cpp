// The guard itself: what a marked thread does against the rules is counted and its
// first offence named with a backtrace; what it may do, and what unmarked threads
// do, is not. Each test that provokes violations forgets them before it ends, so the
// guard's listener does not fail it.

#include "tests/support/AudioThreadGuard.h"
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace guardtest
{
// Escapes whatever the offences make, so the compiler cannot drop them.
void* volatile sink = nullptr;

// Named functions with external linkage: the backtrace shows them by name.
[[gnu::noinline]] void callMalloc()         { auto* p = std::malloc (32); sink = p; std::free (p); }
[[gnu::noinline]] void callNew()            { auto* v = new std::vector<int> (100); sink = v->data(); delete v; }
[[gnu::noinline]] void growAString()        { juce::String s ("a"); for (int i = 0; i < 40; ++i) s << "bc"; sink = (void*) s.toRawUTF8(); }
[[gnu::noinline]] void lockStdMutex()       { static std::mutex m; m.lock(); m.unlock(); }
[[gnu::noinline]] void lockCriticalSection() { static juce::CriticalSection c; const juce::ScopedLock sl (c); }
[[gnu::noinline]] void waitOnCondition()
{
    static std::mutex m;
    static std::condition_variable cv;
    std::unique_lock<std::mutex> l (m, std::try_to_lock);
    cv.wait_for (l, std::chrono::microseconds (1));
}
[[gnu::noinline]] void openWithFopen()      { if (auto* f = std::fopen ("/dev/null", "r")) std::fclose (f); }
[[gnu::noinline]] void openAJuceFile()      { juce::FileInputStream in (juce::File ("/dev/null")); sink = &in; }

/** Runs f on a new thread marked as an audio thread and returns what the guard saw. */
audiothreadguard::Counts runMarked (const std::function<void()>& f, std::string* first = nullptr)
{
    audiothreadguard::reset();
    std::thread t ([&] { audiothreadguard::AudioThreadScope audio; f(); });
    t.join();
    auto seen = audiothreadguard::getCounts();

    if (first != nullptr)
        *first = audiothreadguard::describeFirstViolation();

    audiothreadguard::reset();
    return seen;
}

TEST (AudioThreadGuard, EveryKindOfOffenceOnAMarkedThreadIsCaughtAndNamed)
{
    struct Case
    {
        const char* name;
        void (*offend)();
        long long audiothreadguard::Counts::* kind;
        const char* firstCall;
    };

    using C = audiothreadguard::Counts;
    const Case cases[] = {
        { "callMalloc",          callMalloc,          &C::allocations, "malloc" },
        { "callNew",             callNew,             &C::allocations, "malloc" },
        { "growAString",         growAString,         &C::allocations, "" },
        { "lockStdMutex",        lockStdMutex,        &C::locks,       "pthread_mutex_lock" },
        { "lockCriticalSection", lockCriticalSection, &C::locks,       "pthread_mutex_lock" },
        { "waitOnCondition",     waitOnCondition,     &C::locks,       "pthread_cond_" },
        { "openWithFopen",       openWithFopen,       &C::fileOpens,   "fopen" },
        { "openAJuceFile",       openAJuceFile,       &C::fileOpens,   "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string first;
        auto seen = runMarked (c.offend, &first);

        EXPECT_GE (seen.*c.kind, 1);
        EXPECT_NE (first.find (c.firstCall), std::string::npos) << first;
        EXPECT_NE (first.find (std::string ("guardtest::") + c.name), std::string::npos)
            << "the backtrace names the offending function:\n" << first;
    }

    // The counts are of the offences, not of anything else the thread did.
    auto frees = runMarked (callMalloc);
    EXPECT_EQ (frees.allocations, 1);
    EXPECT_EQ (frees.frees, 1);
    EXPECT_EQ (frees.locks + frees.fileOpens, 0);
}

TEST (AudioThreadGuard, WhatAnAudioThreadMayDoIsNotCounted)
{
    std::vector<float> buffer (4096, 0.5f);
    std::mutex contended;
    juce::SpinLock spin;
    std::atomic<int> counter { 0 };

    auto seen = runMarked ([&]
    {
        // Try-locks never wait: the device callback skips a block with one.
        if (contended.try_lock())
            contended.unlock();

        { const juce::SpinLock::ScopedTryLockType sl (spin); }

        for (auto& x : buffer)
            x = x * 0.5f + 0.25f;

        counter.fetch_add (1);
        sink = buffer.data();
    });

    EXPECT_EQ (seen.total(), 0);
    EXPECT_EQ (audiothreadguard::describeFirstViolation(), "");
    EXPECT_EQ (counter.load(), 1);
}

TEST (AudioThreadGuard, OnlyMarkedThreadsAreWatchedAndOnlyWhileMarked)
{
    audiothreadguard::reset();

    std::thread unmarked ([] { callMalloc(); lockStdMutex(); openWithFopen(); });
    unmarked.join();

    std::thread markedThenNot ([]
    {
        {
            audiothreadguard::AudioThreadScope outer;
            audiothreadguard::AudioThreadScope inner;
            EXPECT_TRUE (audiothreadguard::isAudioThread());
        }

        EXPECT_FALSE (audiothreadguard::isAudioThread());
        callMalloc();
    });
    markedThenNot.join();

    callMalloc();   // this thread was never marked
    EXPECT_EQ (audiothreadguard::getCounts().total(), 0);
}

} // namespace guardtest
