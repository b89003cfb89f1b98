// The guard's definitions of the C library's heap, lock and file functions: each
// notes the call when the calling thread is marked, then forwards to the library.
//
// The heap functions forward to glibc's __libc_* entry points, so nothing has to be
// looked up before the first allocation (dlsym itself allocates). In a sanitizer
// build they forward to the sanitizer's allocator instead (its __interceptor_*
// entry points, weak here, so a plain build finds them null): the sanitizer must
// see every block, or it reports a block from glibc as a bad free and loses the
// allocation history its reports need. The others are
// looked up with dlsym(RTLD_NEXT) by a static initialiser, before any test runs, and
// again on first use should a call come before it.
//
// A hook never allocates or locks: it counts, and the first violation keeps its raw
// return addresses; symbolising them waits for the test's end, on the main thread.

#undef _FORTIFY_SOURCE      // the file functions are defined here, not wrapped inline

#include "AudioThreadGuard.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <semaphore.h>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);

[[gnu::weak]] void* __interceptor_malloc (size_t);
[[gnu::weak]] void* __interceptor_calloc (size_t, size_t);
[[gnu::weak]] void* __interceptor_realloc (void*, size_t);
[[gnu::weak]] void __interceptor_free (void*);
[[gnu::weak]] void* __interceptor_memalign (size_t, size_t);
}

namespace
{
void* heapMalloc (size_t n)                 { return __interceptor_malloc != nullptr ? __interceptor_malloc (n) : __libc_malloc (n); }
void* heapCalloc (size_t n, size_t size)    { return __interceptor_calloc != nullptr ? __interceptor_calloc (n, size) : __libc_calloc (n, size); }
void* heapRealloc (void* p, size_t n)       { return __interceptor_realloc != nullptr ? __interceptor_realloc (p, n) : __libc_realloc (p, n); }
void heapFree (void* p)                     { __interceptor_free != nullptr ? __interceptor_free (p) : __libc_free (p); }
void* heapMemalign (size_t alignment, size_t n)
{
    return __interceptor_memalign != nullptr ? __interceptor_memalign (alignment, n) : __libc_memalign (alignment, n);
}
}

namespace audiothreadguard
{
namespace
{
enum Kind { allocation, release, lock, fileOpen, numKinds };

const char* const kindNames[] = { "allocation", "free", "blocking lock", "file open" };

// Audio thread: set and read by the marked thread itself.
thread_local int markDepth = 0;
thread_local bool insideHook = false;

std::atomic<long long> counts[numKinds];

constexpr int maxFrames = 48;

// The first violation: 0 = none, 1 = being written by the thread that saw it, 2 = kept.
std::atomic<int> firstState { 0 };
Kind firstKind = allocation;
const char* firstFunction = "";
void* firstFrames[maxFrames];
int numFirstFrames = 0;

std::string allowedWhy;     // main thread

// Not inlined: the backtrace then always starts with this and the guard's function.
[[gnu::noinline]] void note (Kind kind, const char* function) noexcept
{
    if (markDepth == 0 || insideHook)
        return;

    insideHook = true;
    counts[kind].fetch_add (1, std::memory_order_relaxed);

    int expected = 0;

    if (firstState.compare_exchange_strong (expected, 1, std::memory_order_acquire))
    {
        firstKind = kind;
        firstFunction = function;
        numFirstFrames = backtrace (firstFrames, maxFrames);     // warmed up below: no allocation
        firstState.store (2, std::memory_order_release);
    }

    insideHook = false;
}

template <typename Fn>
Fn lookUp (const char* name, const char* version = nullptr) noexcept
{
    // A sanitizer's runtime has its own of these functions (unversioned), and
    // it must see every lock and wait: a wait it does not see releasing and
    // taking the mutex back makes it report double locks and races under that
    // mutex. Its entry points go first when it is there.
    char intercepted[96];
    std::snprintf (intercepted, sizeof (intercepted), "__interceptor_%s", name);
    void* p = dlsym (RTLD_NEXT, intercepted);

    if (p == nullptr && version != nullptr)
        p = dlvsym (RTLD_NEXT, name, version);

    if (p == nullptr)
        p = dlsym (RTLD_NEXT, name);

    if (p == nullptr)
    {
        std::fprintf (stderr, "audio-thread guard: the C library has no %s\n", name);
        std::abort();
    }

    return reinterpret_cast<Fn> (p);
}

using MutexFn = int (*) (pthread_mutex_t*);
using TimedMutexFn = int (*) (pthread_mutex_t*, const timespec*);
using ClockMutexFn = int (*) (pthread_mutex_t*, clockid_t, const timespec*);
using RwFn = int (*) (pthread_rwlock_t*);
using CondWaitFn = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedFn = int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*);
using CondClockFn = int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
using SemFn = int (*) (sem_t*);
using OpenFn = int (*) (const char*, int, ...);
using OpenAtFn = int (*) (int, const char*, int, ...);
using FopenFn = FILE* (*) (const char*, const char*);

struct Real
{
    MutexFn mutexLock = nullptr;
    TimedMutexFn mutexTimedLock = nullptr;
    ClockMutexFn mutexClockLock = nullptr;
    RwFn rdlock = nullptr, wrlock = nullptr;
    CondWaitFn condWait = nullptr;
    CondTimedFn condTimedWait = nullptr;
    CondClockFn condClockWait = nullptr;
    SemFn semWait = nullptr;
    OpenFn open = nullptr, open64 = nullptr;
    OpenAtFn openat = nullptr;
    FopenFn fopen = nullptr, fopen64 = nullptr;
    std::atomic<bool> resolved { false };

    void resolve() noexcept
    {
        mutexLock = lookUp<MutexFn> ("pthread_mutex_lock");
        mutexTimedLock = lookUp<TimedMutexFn> ("pthread_mutex_timedlock");
        mutexClockLock = lookUp<ClockMutexFn> ("pthread_mutex_clocklock");
        rdlock = lookUp<RwFn> ("pthread_rwlock_rdlock");
        wrlock = lookUp<RwFn> ("pthread_rwlock_wrlock");
        // The unversioned names would find the old condition variables of glibc 2.2.5.
        condWait = lookUp<CondWaitFn> ("pthread_cond_wait", "GLIBC_2.3.2");
        condTimedWait = lookUp<CondTimedFn> ("pthread_cond_timedwait", "GLIBC_2.3.2");
        condClockWait = lookUp<CondClockFn> ("pthread_cond_clockwait", "GLIBC_2.34");
        semWait = lookUp<SemFn> ("sem_wait");
        open = lookUp<OpenFn> ("open");
        open64 = lookUp<OpenFn> ("open64");
        openat = lookUp<OpenAtFn> ("openat");
        fopen = lookUp<FopenFn> ("fopen");
        fopen64 = lookUp<FopenFn> ("fopen64");
        resolved.store (true, std::memory_order_release);
    }
};

Real real;

inline Real& getReal() noexcept
{
    if (! real.resolved.load (std::memory_order_acquire))
        real.resolve();

    return real;
}

inline bool takesMode (int flags) noexcept
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

std::string symbolise (void* const* frames, int numFrames, int skip)
{
    std::string out;
    char** symbols = backtrace_symbols (frames, numFrames);

    for (int i = skip; i < numFrames; ++i)
    {
        std::string line = symbols != nullptr ? symbols[i] : "?";

        // "file(mangled+0x12) [0x...]": the mangled name made readable.
        auto open = line.find ('('), plus = line.find ('+', open);

        if (open != std::string::npos && plus != std::string::npos && plus > open + 1)
        {
            auto mangled = line.substr (open + 1, plus - open - 1);
            int status = 0;

            if (char* readable = abi::__cxa_demangle (mangled.c_str(), nullptr, nullptr, &status); status == 0 && readable != nullptr)
            {
                line = line.substr (0, open + 1) + readable + line.substr (plus);
                std::free (readable);
            }
        }

        out += "    #" + std::to_string (i - skip) + " " + line + "\n";
    }

    std::free (symbols);
    return out;
}

/** Fails the test that ran if a marked thread broke the rules during it. */
struct Listener : public ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override
    {
        reset();
        allowedWhy.clear();
    }

    void OnTestEnd (const ::testing::TestInfo&) override
    {
        auto c = getCounts();

        if (c.total() == 0)
            return;

        auto report = "On the audio thread: " + std::to_string (c.allocations) + " allocations, "
                    + std::to_string (c.frees) + " frees, " + std::to_string (c.locks) + " blocking locks, "
                    + std::to_string (c.fileOpens) + " file opens. " + describeFirstViolation();

        if (! allowedWhy.empty())
            std::printf ("[ known fault ] %s\n%s", allowedWhy.c_str(), report.c_str());
        else
            ADD_FAILURE() << report;
    }
};

// Before main: the functions are looked up, backtrace() has loaded its unwinder
// (its first call allocates), and the listener waits for the first test.
const bool installed = []
{
    real.resolve();
    void* warm[2];
    backtrace (warm, 2);
    ::testing::UnitTest::GetInstance()->listeners().Append (new Listener());
    return true;
}();

} // namespace

AudioThreadScope::AudioThreadScope() noexcept   { ++markDepth; }
AudioThreadScope::~AudioThreadScope() noexcept  { --markDepth; }

void audioBlockObserver (bool blockBegins) noexcept  { markDepth += blockBegins ? 1 : -1; }

bool isAudioThread() noexcept                   { return markDepth > 0; }

Counts getCounts() noexcept
{
    return { counts[allocation].load(), counts[release].load(), counts[lock].load(), counts[fileOpen].load() };
}

std::string describeFirstViolation()
{
    if (firstState.load (std::memory_order_acquire) != 2)
        return {};

    // Frames 0 and 1 are note() and the guard's own function.
    return std::string ("First: ") + kindNames[firstKind] + " (" + firstFunction + ") at\n"
         + symbolise (firstFrames, numFirstFrames, 2);
}

void reset() noexcept
{
    for (auto& c : counts)
        c.store (0);

    firstState.store (0);
}

void allowViolationsInThisTest (const char* why)
{
    allowedWhy = why;
}

} // namespace audiothreadguard

//==============================================================================
using audiothreadguard::note;
using audiothreadguard::getReal;
using K = audiothreadguard::Kind;

extern "C"
{

void* malloc (size_t n)
{
    note (K::allocation, "malloc");
    return heapMalloc (n);
}

void* calloc (size_t n, size_t size)
{
    note (K::allocation, "calloc");
    return heapCalloc (n, size);
}

void* realloc (void* p, size_t n)
{
    note (K::allocation, "realloc");
    return heapRealloc (p, n);
}

void free (void* p)
{
    if (p != nullptr)
        note (K::release, "free");

    heapFree (p);
}

void* memalign (size_t alignment, size_t n)
{
    note (K::allocation, "memalign");
    return heapMemalign (alignment, n);
}

void* aligned_alloc (size_t alignment, size_t n)
{
    note (K::allocation, "aligned_alloc");
    return heapMemalign (alignment, n);
}

int posix_memalign (void** result, size_t alignment, size_t n)
{
    note (K::allocation, "posix_memalign");

    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;

    auto* p = heapMemalign (alignment, n);

    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    note (K::lock, "pthread_mutex_lock");
    return getReal().mutexLock (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const timespec* t)
{
    note (K::lock, "pthread_mutex_timedlock");
    return getReal().mutexTimedLock (m, t);
}

int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const timespec* t)
{
    note (K::lock, "pthread_mutex_clocklock");
    return getReal().mutexClockLock (m, c, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    note (K::lock, "pthread_rwlock_rdlock");
    return getReal().rdlock (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    note (K::lock, "pthread_rwlock_wrlock");
    return getReal().wrlock (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    note (K::lock, "pthread_cond_wait");
    return getReal().condWait (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
    note (K::lock, "pthread_cond_timedwait");
    return getReal().condTimedWait (c, m, t);
}

int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
{
    note (K::lock, "pthread_cond_clockwait");
    return getReal().condClockWait (c, m, clock, t);
}

int sem_wait (sem_t* s)
{
    note (K::lock, "sem_wait");
    return getReal().semWait (s);
}

int open (const char* path, int flags, ...)
{
    note (K::fileOpen, "open");
    mode_t mode = 0;

    if (audiothreadguard::takesMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = (mode_t) va_arg (args, int);
        va_end (args);
    }

    return getReal().open (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    note (K::fileOpen, "open64");
    mode_t mode = 0;

    if (audiothreadguard::takesMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = (mode_t) va_arg (args, int);
        va_end (args);
    }

    return getReal().open64 (path, flags, mode);
}

int openat (int dir, const char* path, int flags, ...)
{
    note (K::fileOpen, "openat");
    mode_t mode = 0;

    if (audiothreadguard::takesMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = (mode_t) va_arg (args, int);
        va_end (args);
    }

    return getReal().openat (dir, path, flags, mode);
}

FILE* fopen (const char* path, const char* mode)
{
    note (K::fileOpen, "fopen");
    return getReal().fopen (path, mode);
}

FILE* fopen64 (const char* path, const char* mode)
{
    note (K::fileOpen, "fopen64");
    return getReal().fopen64 (path, mode);
}

} // extern "C"
