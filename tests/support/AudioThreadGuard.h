#pragma once

// The audio-thread guard: a test executable that links tolva_audio_thread_guard
// watches every thread a test marks as an audio thread. While marked, a thread that
// takes from or gives back to the heap (malloc, calloc, realloc, free, the aligned
// allocators, and so operator new and delete), waits for a lock (pthread mutexes,
// read-write locks, condition variables, semaphores: std::mutex, juce::CriticalSection,
// std::condition_variable and juce::WaitableEvent all end there) or opens a file
// (open, openat, fopen) is noted, and the test that was running fails with the
// counts and the first offending call's backtrace.
//
// A try-lock that never waits is allowed: the device callback uses one to skip a block
// rather than wait. juce::SpinLock spins on an atomic and is not seen.
//
// The watching is done by the executable's own definitions of those functions, which
// forward to the C library's. Only marked threads are watched. A live graph's helper
// threads are marked while they look for and run jobs where the test program hands
// audioBlockObserver to engine::graph::WorkerPool::setHelperObserver (the engine's
// graph and device tests do).

#include <string>

namespace audiothreadguard
{

/** Marks the calling thread as an audio thread while it lives (nests). */
struct AudioThreadScope
{
    AudioThreadScope() noexcept;
    ~AudioThreadScope() noexcept;
    AudioThreadScope (const AudioThreadScope&) = delete;
    AudioThreadScope& operator= (const AudioThreadScope&) = delete;
};

/** The scope's two halves, for a hook that is told when a block begins and ends
    (engine::DeviceManager::setAudioBlockObserver, and a helper's jobs through
    engine::graph::WorkerPool::setHelperObserver). */
void audioBlockObserver (bool blockBegins) noexcept;

/** True on a thread inside an AudioThreadScope. */
bool isAudioThread() noexcept;

/** What marked threads did since the current test began (or since reset()). */
struct Counts
{
    long long allocations = 0, frees = 0, locks = 0, fileOpens = 0;
    long long total() const noexcept    { return allocations + frees + locks + fileOpens; }
};

/** Any thread. */
Counts getCounts() noexcept;

/** The first offending call since the test began: what it was and its symbolised
    backtrace; empty if there was none. Not for the audio thread (it allocates). */
std::string describeFirstViolation();

/** Forgets everything seen so far: the guard's own tests call it after provoking
    violations on purpose. Call it while no marked thread runs. */
void reset() noexcept;

/** For a test whose engine code is known to break the rules on the audio thread:
    what it saw is printed instead of failing the test. `why` names the fault. */
void allowViolationsInThisTest (const char* why);

} // namespace audiothreadguard
