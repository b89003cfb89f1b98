#pragma once

// Looks at what another thread is doing, from outside: the hang watchdog uses
// it to see where the message thread is stuck.
//
// A sample is taken by sending the thread a real-time signal whose handler
// records its return addresses into a buffer prepared in advance; the sampler
// waits at most 40 ms for the answer, so the target is never held for long.
// Addresses are turned into function names on the sampler's own thread, each
// address once per process.

#include <juce_core/juce_core.h>

#include <pthread.h>
#include <sys/types.h>

namespace platform
{
struct SampledThread
{
    pthread_t thread {};
    pid_t id = 0;
    bool isValid() const noexcept { return id != 0; }
};

// A handle of the calling thread that StackSampler::sample can use from any
// other thread (the stand-in of duplicating a thread handle).
SampledThread currentThreadForSampling();

namespace StackSampler
{
// Where the thread is executing: one line per frame, innermost first, joined by
// line feeds; empty when no sample could be taken in time. One caller thread at
// a time (calls from several threads are serialised).
juce::String sample (const SampledThread& thread, int maxFrames);

// The text for one code address: the function's name, else the module's name
// and "!?", else the address in hexadecimal. Cached.
juce::String describeAddress (const void* address);
} // namespace StackSampler
} // namespace platform
