#include "platform/StackSampler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <mutex>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace platform
{
namespace
{
constexpr int capacity = 48;
constexpr int answerWaitMs = 40;
constexpr int lateAnswerWaitMs = 2000;

// Filled by the signal handler on the sampled thread.
void* addresses[capacity + 2];
std::atomic<int> addressCount { 0 };
std::atomic<bool> requestOpen { false };
sem_t answered;

std::mutex samplerMutex;
bool samplerReady = false;
int samplerSignal = 0;

std::mutex describeMutex;
std::unordered_map<const void*, juce::String> descriptions;

void handleSampleSignal (int, siginfo_t*, void*)
{
    if (! requestOpen.exchange (false))
        return; // a late signal after the sampler gave up

    const auto saved = errno;
    addressCount = backtrace (addresses, capacity + 2);
    sem_post (&answered);
    errno = saved;
}

bool prepareSampler()
{
    if (samplerReady)
        return true;

    if (sem_init (&answered, 0, 0) != 0)
        return false;

    // Load the unwinder now: its first use allocates, which the handler must not.
    void* warmUp[4];
    backtrace (warmUp, 4);

    samplerSignal = SIGRTMIN + 4;
    struct sigaction action {};
    action.sa_sigaction = handleSampleSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset (&action.sa_mask);

    if (sigaction (samplerSignal, &action, nullptr) != 0)
        return false;

    samplerReady = true;
    return true;
}

bool waitForAnswer (int ms)
{
    timespec deadline {};
    clock_gettime (CLOCK_REALTIME, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += (long) (ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    while (sem_timedwait (&answered, &deadline) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

bool isSignalTrampoline (const void* address)
{
    Dl_info info {};
    return dladdr (address, &info) != 0 && info.dli_sname != nullptr
        && juce::String (info.dli_sname) == "__restore_rt";
}
} // namespace

SampledThread currentThreadForSampling()
{
    return { pthread_self(), (pid_t) syscall (SYS_gettid) };
}

namespace StackSampler
{
juce::String sample (const SampledThread& thread, int maxFrames)
{
    if (! thread.isValid())
        return {};

    const std::lock_guard<std::mutex> guard (samplerMutex);

    if (! prepareSampler())
        return {};

    while (sem_trywait (&answered) == 0) {} // drop an answer that came after a give-up

    addressCount = 0;
    requestOpen = true;

    if (pthread_kill (thread.thread, samplerSignal) != 0)
    {
        requestOpen = false;
        return {};
    }

    if (! waitForAnswer (answerWaitMs))
    {
        // Either the thread is about to answer or it never will: make sure a
        // late handler finds the request closed, and let an answer in flight land.
        if (requestOpen.exchange (false))
            return {};
        waitForAnswer (lateAnswerWaitMs);
        return {};
    }

    // Frame 0 is the handler itself; the kernel's signal trampoline follows.
    const int count = addressCount;
    int first = 1;
    if (first < count && isSignalTrampoline (addresses[first]))
        ++first;

    juce::StringArray lines;
    for (int i = first; i < count && lines.size() < maxFrames; ++i)
        lines.add (describeAddress (addresses[i]));

    return lines.joinIntoString ("\n");
}

juce::String describeAddress (const void* address)
{
    const std::lock_guard<std::mutex> guard (describeMutex);

    if (auto found = descriptions.find (address); found != descriptions.end())
        return found->second;

    juce::String text;
    Dl_info info {};

    if (dladdr (address, &info) != 0)
    {
        if (info.dli_sname != nullptr)
        {
            int status = 0;
            char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
            text = juce::String (status == 0 && demangled != nullptr ? demangled : info.dli_sname);
            std::free (demangled);
        }

        if (text.isEmpty() && info.dli_fname != nullptr && info.dli_fname[0] != 0)
            text = juce::File (juce::String (info.dli_fname)).getFileName() + "!?";
    }

    if (text.isEmpty())
        text = "0x" + juce::String::toHexString ((juce::pointer_sized_int) address);

    descriptions.emplace (address, text);
    return text;
}
} // namespace StackSampler
} // namespace platform
