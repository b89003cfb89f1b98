#include "platform/FatalSignals.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <unistd.h>

namespace platform::FatalSignals
{
namespace
{
std::atomic<Reporter> reporter { nullptr };
std::atomic<bool> reported { false };
pthread_t installingThread {};
std::atomic<bool> haveInstallingThread { false };

// The message thread's stack, so a fault just below it reads as an overflow.
std::uintptr_t mainStackLow = 0;
constexpr std::uintptr_t overflowZone = 256 * 1024;

// 64 KiB is ample for the reporter: it formats into static buffers.
constexpr size_t altStackBytes = 64 * 1024;
alignas (16) char altStack[altStackBytes];

bool onInstallingThread() noexcept
{
    return haveInstallingThread.load() && pthread_equal (pthread_self(), installingThread) != 0;
}

const char* reasonFor (int signal, const siginfo_t* info) noexcept
{
    switch (signal)
    {
        case SIGSEGV:
        {
            const auto address = reinterpret_cast<std::uintptr_t> (info != nullptr ? info->si_addr : nullptr);
            if (onInstallingThread() && mainStackLow != 0
                && address < mainStackLow + 4096 && address + overflowZone >= mainStackLow)
                return Reasons::stackOverflow;
            return Reasons::segmentationFault;
        }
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

void findMainStack() noexcept
{
    pthread_attr_t attributes;
    if (pthread_getattr_np (pthread_self(), &attributes) != 0)
        return;

    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack (&attributes, &low, &size) == 0)
        mainStackLow = reinterpret_cast<std::uintptr_t> (low);
    pthread_attr_destroy (&attributes);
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
        findMainStack();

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
} // namespace platform::FatalSignals

// A call of a pure virtual function lands here instead of in the C++ runtime's
// own version (which prints to stderr and terminates without saying why).
extern "C" void __cxa_pure_virtual()
{
    platform::FatalSignals::reportOnce (platform::FatalSignals::Reasons::pureCall);
    std::abort();
}
