#include "platform/FatalSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::FatalSignals
{
namespace
{
std::atomic<Reporter> reporter { nullptr };
std::atomic<bool> reported { false };
pthread_t installingThread {};
std::atomic<bool> haveInstallingThread { false };

// The calling thread's own stack, so a fault just below it reads as an
// overflow. Written once by the thread itself (the thread that installs the
// handlers, and every thread started through pthread_create below), read by
// its fatal-signal handler. Initial-exec: reading it in a signal handler must
// not go through the loader's TLS allocation.
struct OwnStack
{
    std::uintptr_t low = 0;   // lowest address of the stack (its guard included)
    std::uintptr_t guard = 0; // bytes of guard at the low end
};
thread_local OwnStack ownStack __attribute__ ((tls_model ("initial-exec")));
constexpr std::uintptr_t overflowZone = 256 * 1024;

// The installing thread's alternate stack: a static buffer, there before any
// mapping can fail. 64 KiB is ample for the reporter: it formats into static
// buffers.
constexpr size_t altStackBytes = 64 * 1024;
alignas (16) char altStack[altStackBytes];

bool onInstallingThread() noexcept
{
    return haveInstallingThread.load() && pthread_equal (pthread_self(), installingThread) != 0;
}

void recordOwnStack() noexcept
{
    pthread_attr_t attributes;
    if (pthread_getattr_np (pthread_self(), &attributes) != 0)
        return;

    void* low = nullptr;
    size_t size = 0, guard = 0;
    if (pthread_attr_getstack (&attributes, &low, &size) == 0)
    {
        pthread_attr_getguardsize (&attributes, &guard);
        ownStack.guard = guard;
        ownStack.low = reinterpret_cast<std::uintptr_t> (low);
    }
    pthread_attr_destroy (&attributes);
}

bool isStackOverflow (const siginfo_t* info) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t> (info != nullptr ? info->si_addr : nullptr);
    const auto low = ownStack.low;
    const auto page = (std::uintptr_t) 4096;
    return low != 0 && address < low + ownStack.guard + page && address + overflowZone >= low;
}

const char* reasonFor (int signal, const siginfo_t* info) noexcept
{
    switch (signal)
    {
        case SIGSEGV: return isStackOverflow (info) ? Reasons::stackOverflow : Reasons::segmentationFault;
        case SIGBUS:  return Reasons::busError;
        case SIGFPE:  return Reasons::arithmeticFault;
        case SIGILL:  return Reasons::illegalInstruction;
        case SIGABRT: return Reasons::abort;
        default:      return "fatal signal";
    }
}

void handleSignal (int signal, siginfo_t* info, void*)
{
    reportOnce (reasonFor (signal, info));

    if (signal == SIGABRT)
        return; // abort() itself ends the process once the handler returns

    // SA_RESETHAND put the default action back; raising again ends the process
    // with the original signal once this handler returns (and leaves a core).
    ::raise (signal);
}

[[noreturn]] void handleTerminate() noexcept
{
    reportOnce (Reasons::terminate);
    std::abort();
}
} // namespace

bool reportOnce (const char* reason) noexcept
{
    auto* r = reporter.load();
    if (r == nullptr || reported.exchange (true))
        return false;

    r (reason, onInstallingThread());
    return true;
}

void install (Reporter newReporter)
{
    if (reporter.exchange (newReporter) == nullptr)
    {
        installingThread = pthread_self();
        haveInstallingThread = true;
        recordOwnStack();

        stack_t alternate {};
        alternate.ss_sp = altStack;
        alternate.ss_size = altStackBytes;
        sigaltstack (&alternate, nullptr);
    }

    // Always (again): JUCE's crash handler puts its own signal() handlers back
    // each time it is set, and those end the process without a reason.
    std::set_terminate (handleTerminate);

    struct sigaction action {};
    action.sa_sigaction = handleSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset (&action.sa_mask);

    for (auto signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
        sigaction (signal, &action, nullptr);
}

// --- An alternate signal stack for every thread ---------------------------------
//
// A signal handler cannot run on a stack that has overflowed, and the alternate
// stack set by sigaltstack belongs to one thread. So every thread of the
// process gets its own: pthread_create is defined here, in the program, and so
// comes before the C library's for every caller (our code, JUCE's threads, the
// C++ runtime's std::thread, and plug-ins loaded later, since the program
// exports its symbols). It maps the new thread's alternate stack with a guard
// page below it, and the thread sets it up before its own function runs and
// gives it back after everything else of the thread has ended.
//
// Sanitizers start threads through their own pthread_create and must see every
// thread: a sanitized build keeps the C library's.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
namespace
{
using CreateFunction = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);

// What the new thread needs, stored at the top of its alternate-stack mapping
// (so starting a thread allocates nothing from the heap).
struct Launch
{
    void* (*start) (void*);
    void* argument;
    void* mapping;
    size_t mappingBytes;
    char* stackLow;
    size_t stackBytes;
};

std::atomic<CreateFunction> realCreate { nullptr };
pthread_once_t keyOnce = PTHREAD_ONCE_INIT;
pthread_key_t launchKey;
bool haveLaunchKey = false;

size_t pageBytes() noexcept
{
    const auto page = sysconf (_SC_PAGESIZE);
    return page > 0 ? (size_t) page : 4096;
}

size_t threadAltStackBytes() noexcept
{
    // Room for the reporter plus the processor's signal frame, which is larger
    // on machines with wide vector registers.
    const auto minimum = sysconf (_SC_MINSIGSTKSZ);
    const auto wanted = (size_t) altStackBytes + (minimum > 0 ? (size_t) minimum : 0);
    const auto page = pageBytes();
    return (wanted + page - 1) / page * page;
}

// Runs on the ending thread, after its thread_local objects are destroyed.
void releaseAltStack (void* value)
{
    auto* launch = static_cast<Launch*> (value);

    stack_t current {};
    if (sigaltstack (nullptr, &current) == 0 && current.ss_sp == launch->stackLow)
    {
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        if (sigaltstack (&off, nullptr) != 0)
            return; // still in use (cannot happen at thread exit): keep the memory
    }

    munmap (launch->mapping, launch->mappingBytes);
}

void makeLaunchKey()
{
    haveLaunchKey = pthread_key_create (&launchKey, releaseAltStack) == 0;
}

void* startWithAltStack (void* value)
{
    auto* launch = static_cast<Launch*> (value);

    stack_t alternate {};
    alternate.ss_sp = launch->stackLow;
    alternate.ss_size = launch->stackBytes;
    sigaltstack (&alternate, nullptr);
    pthread_setspecific (launchKey, launch);

    recordOwnStack();
    return launch->start (launch->argument);
}

CreateFunction findRealCreate() noexcept
{
    auto create = realCreate.load (std::memory_order_acquire);
    if (create == nullptr)
    {
        create = reinterpret_cast<CreateFunction> (dlsym (RTLD_NEXT, "pthread_create"));
        realCreate.store (create, std::memory_order_release);
    }
    return create;
}

// Looked up while the program starts, single-threaded: a first lookup later
// would wait for the loader's lock, which a thread inside dlopen holds (and its
// library's constructor might be waiting for the very thread being started).
[[maybe_unused]] const bool realCreateFound = findRealCreate() != nullptr;

// A mapping of a guard page and the alternate stack, with the Launch record at
// its top; null when the memory cannot be had (the thread then starts without).
Launch* prepareLaunch (void* (*start) (void*), void* argument) noexcept
{
    pthread_once (&keyOnce, makeLaunchKey);
    if (! haveLaunchKey)
        return nullptr;

    const auto page = pageBytes();
    const auto stackBytes = threadAltStackBytes();
    const auto bytes = page + stackBytes + page; // guard, stack, Launch record

    void* mapping = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;

    auto* base = static_cast<char*> (mapping);
    if (mprotect (base, page, PROT_NONE) != 0)
    {
        munmap (mapping, bytes);
        return nullptr;
    }

    auto* launch = reinterpret_cast<Launch*> (base + page + stackBytes);
    *launch = { start, argument, mapping, bytes, base + page, stackBytes };
    return launch;
}
} // namespace
#endif
} // namespace platform::FatalSignals

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
extern "C" __attribute__ ((visibility ("default")))
int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*), void* argument)
{
    using namespace platform::FatalSignals;

    const auto create = findRealCreate();
    if (create == nullptr)
        return EAGAIN;

    auto* launch = prepareLaunch (start, argument);
    if (launch == nullptr)
        return create (thread, attributes, start, argument);

    const auto result = create (thread, attributes, startWithAltStack, launch);
    if (result != 0)
        munmap (launch->mapping, launch->mappingBytes);
    return result;
}
#endif

// A call of a pure virtual function lands here instead of in the C++ runtime's
// own version (which prints to stderr and terminates without saying why).
extern "C" void __cxa_pure_virtual()
{
    platform::FatalSignals::reportOnce (platform::FatalSignals::Reasons::pureCall);
    std::abort();
}
