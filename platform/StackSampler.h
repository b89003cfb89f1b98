#pragma once

// Looks at what another thread is doing, from outside: the hang watchdog uses
// it to see where the message thread is stuck.
//
// A sample is taken by sending the thread a real-time signal whose handler only
// copies the interrupted registers and the used part of the thread's stack into
// a buffer prepared in advance: it calls no unwinder and no loader, so a thread
// stopped while holding their locks (inside dlopen of a plug-in, say) answers
// all the same. The sampler waits at most 40 ms for the answer, so the target is
// never held for long, and finds the frames in the copy on its own thread: the
// frame-pointer chain (our code, JUCE and the plug-ins are built to keep it,
// see the top CMakeLists.txt), and the return addresses that code without frame
// pointers (the C library, the loader, most system libraries) leaves between
// the stack pointer and the next frame of ours. Those are found by scanning
// (a word pointing just behind a call instruction), so among them a stale one,
// left by a call that has returned, can show up; the chain's frames are exact.
// Turning addresses into names is a separate step, because the loader's lookup
// waits while any thread is inside dlopen.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <pthread.h>
#include <sys/types.h>
#include <vector>

namespace platform
{
struct SampledThread
{
    pthread_t thread {};
    pid_t id = 0;
    // The thread's stack, [stackLow, stackHigh): the only memory its handler reads.
    std::uintptr_t stackLow = 0, stackHigh = 0;
    bool isValid() const noexcept { return id != 0; }
};

// A handle of the calling thread that StackSampler::capture can use from any
// other thread (the stand-in of duplicating a thread handle). Records the
// thread's stack range, so call it on the thread itself.
SampledThread currentThreadForSampling();

namespace StackSampler
{
// Code addresses, innermost first: the interrupted instruction, then return addresses.
using Frames = std::vector<const void*>;

// Where the thread is executing; empty when no sample could be taken in time.
// Takes no lock the sampled thread could hold, so it may be called while that
// thread is stuck anywhere. One caller thread at a time (calls from several
// threads are serialised).
Frames capture (const SampledThread& thread, int maxFrames);

// One line per frame (describeAddress of the instruction, and of the call
// before each return address), joined by line feeds. Uses the loader's lookup,
// which waits while any thread is inside dlopen or dlclose: call it once the
// sampled thread runs again (the hang watchdog does, when the freeze is over).
juce::String describe (const Frames& frames);

// capture, then describe: for a thread that is not stuck inside the loader.
juce::String sample (const SampledThread& thread, int maxFrames);

// The text for one code address: the function's name, else the module's name
// and "!?", else the address in hexadecimal. Cached. Waits like describe.
juce::String describeAddress (const void* address);
} // namespace StackSampler
} // namespace platform
