/*
 * Replaces the program's global operator new and delete, so that C++ heap use passes through
 * allocate and release. Both look at a per-thread depth, which AudioThreadScope raises and lowers,
 * and add to the shared atomic counters only while it is above zero. Direct calls to malloc or
 * free are not counted.
 */
#include "HeapWatch.h"
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heapwatch
{

// A depth rather than a flag, so scopes can nest: after 1, 2 and back to 1 the thread is still
// marked.
static thread_local int audioThreadDepth = 0;
static std::atomic<long long> audioAllocations { 0 }, audioFrees { 0 };

AudioThreadScope::AudioThreadScope() noexcept   { ++audioThreadDepth; }
AudioThreadScope::~AudioThreadScope() noexcept  { --audioThreadDepth; }

long long getAudioThreadAllocations() noexcept  { return audioAllocations.load(); }
long long getAudioThreadFrees() noexcept        { return audioFrees.load(); }

// Returns null on failure; the request is counted before it is tried, so a failed one counts too.
static void* allocate (std::size_t size, std::size_t alignment) noexcept
{
    if (audioThreadDepth > 0)
        audioAllocations.fetch_add (1, std::memory_order_relaxed);

    // malloc (0) may return null, which allocateOrThrow would take for a failure.
    if (size == 0)
        size = 1;

    // The overloads without an alignment pass 0 and so land here.
    if (alignment <= alignof (std::max_align_t))
        return std::malloc (size);

    void* p = nullptr;
    // The result is an error code, and p is only used when that is 0.
    return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
}

static void release (void* p) noexcept
{
    // Deleting null is legal and leaves the count alone.
    if (p == nullptr)
        return;

    if (audioThreadDepth > 0)
        audioFrees.fetch_add (1, std::memory_order_relaxed);

    // free takes memory from both malloc and posix_memalign, so the delete overloads can ignore
    // size and alignment.
    std::free (p);
}

static void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    if (auto* p = allocate (size, alignment))
        return p;

    throw std::bad_alloc();
}

} // namespace heapwatch

using heapwatch::allocate;
using heapwatch::allocateOrThrow;
using heapwatch::release;

void* operator new (std::size_t n)                                          { return allocateOrThrow (n, 0); }
void* operator new[] (std::size_t n)                                        { return allocateOrThrow (n, 0); }
void* operator new (std::size_t n, std::align_val_t a)                      { return allocateOrThrow (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a)                    { return allocateOrThrow (n, (std::size_t) a); }
// The nothrow forms skip allocateOrThrow, so the caller gets null instead of std::bad_alloc.
void* operator new (std::size_t n, const std::nothrow_t&) noexcept          { return allocate (n, 0); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept        { return allocate (n, 0); }
void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept   { return allocate (n, (std::size_t) a); }
void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (n, (std::size_t) a); }

void operator delete (void* p) noexcept                                     { release (p); }
void operator delete[] (void* p) noexcept                                   { release (p); }
void operator delete (void* p, std::size_t) noexcept                        { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                      { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                   { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                 { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept      { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept    { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept              { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept            { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
