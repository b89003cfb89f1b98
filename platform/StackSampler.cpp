#include "platform/StackSampler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <unordered_map>

namespace platform
{
namespace
{
constexpr int answerWaitMs = 40;
constexpr int lateAnswerWaitMs = 2000;

// The used part of a message thread's stack is rarely more than a few dozen
// KiB; frames above this much are not seen.
constexpr size_t stackCopyBytes = 256 * 1024;

struct Registers
{
    std::uintptr_t pc = 0, sp = 0, fp = 0;
};

// What the sampler asks for; written before requestOpen is set, read by the
// handler after it takes the request.
struct Request
{
    std::uintptr_t stackLow = 0, stackHigh = 0;
};

// Filled by the signal handler on the sampled thread.
struct Answer
{
    Registers registers;
    size_t copied = 0;
};

Request request;
Answer answer;
alignas (16) unsigned char stackCopy[stackCopyBytes];
std::atomic<bool> requestOpen { false };
sem_t answered;

std::mutex samplerMutex;
bool samplerReady = false;
int samplerSignal = 0;

std::mutex describeMutex;
std::unordered_map<const void*, juce::String> descriptions;

Registers registersOf (const void* context) noexcept
{
    Registers r;
    const auto* uc = static_cast<const ucontext_t*> (context);
#if defined(__x86_64__)
    r.pc = (std::uintptr_t) uc->uc_mcontext.gregs[REG_RIP];
    r.sp = (std::uintptr_t) uc->uc_mcontext.gregs[REG_RSP];
    r.fp = (std::uintptr_t) uc->uc_mcontext.gregs[REG_RBP];
#elif defined(__aarch64__)
    r.pc = (std::uintptr_t) uc->uc_mcontext.pc;
    r.sp = (std::uintptr_t) uc->uc_mcontext.sp;
    r.fp = (std::uintptr_t) uc->uc_mcontext.regs[29];
#else
    (void) uc;
#endif
    return r;
}

// Runs on the sampled thread, wherever it was stopped: reads only its own
// registers and its own stack, above the stack pointer and inside the range
// recorded for it; no call but memcpy and sem_post.
void handleSampleSignal (int, siginfo_t*, void* context)
{
    if (! requestOpen.exchange (false))
        return; // a late signal after the sampler gave up

    const auto saved = errno;
    const auto registers = registersOf (context);
    size_t copied = 0;

    if (registers.sp >= request.stackLow && registers.sp < request.stackHigh)
    {
        copied = std::min ((size_t) (request.stackHigh - registers.sp), stackCopyBytes);
        std::memcpy (stackCopy, reinterpret_cast<const void*> (registers.sp), copied);
    }

    answer.registers = registers;
    answer.copied = copied;
    sem_post (&answered);
    errno = saved;
}

bool prepareSampler()
{
    if (samplerReady)
        return true;

    if (sem_init (&answered, 0, 0) != 0)
        return false;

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

// The executable mappings of the process, read from the kernel's list (no
// loader lock: a thread inside dlopen holds it).
class CodeMap
{
public:
    CodeMap()
    {
        const auto fd = open ("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;

        std::string text;
        char buffer[8192];
        for (;;)
        {
            const auto n = read (fd, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append (buffer, (size_t) n);
        }
        close (fd);

        // "start-end perms offset device inode path"
        size_t line = 0;
        while (line < text.size())
        {
            auto end = text.find ('\n', line);
            if (end == std::string::npos)
                end = text.size();

            const char* p = text.data() + line;
            char* after = nullptr;
            const auto start = std::strtoull (p, &after, 16);
            if (after != nullptr && *after == '-')
            {
                const auto stop = std::strtoull (after + 1, &after, 16);
                if (after != nullptr && after + 4 < text.data() + end && after[3] == 'x')
                    ranges.push_back ({ (std::uintptr_t) start, (std::uintptr_t) stop });
            }
            line = end + 1;
        }
        std::sort (ranges.begin(), ranges.end(), [] (auto& a, auto& b) { return a.start < b.start; });
    }

    struct Range
    {
        std::uintptr_t start, end;
    };

    // The executable mapping that holds the address, or null.
    const Range* find (std::uintptr_t address) const
    {
        auto it = std::upper_bound (ranges.begin(), ranges.end(), address,
                                    [] (std::uintptr_t a, const Range& r) { return a < r.start; });
        if (it == ranges.begin())
            return nullptr;
        --it;
        return address < it->end ? &*it : nullptr;
    }

private:
    std::vector<Range> ranges;
};

// Reads code bytes without trusting that the mapping is still there (a module
// can be unloaded meanwhile): the kernel reports a missing page as an error.
bool readCode (std::uintptr_t address, unsigned char* into, size_t bytes)
{
    iovec local { into, bytes };
    iovec remote { reinterpret_cast<void*> (address), bytes };
    const auto n = process_vm_readv (getpid(), &local, 1, &remote, 1, 0);
    if (n == (ssize_t) bytes)
        return true;
    if (n < 0 && (errno == ENOSYS || errno == EPERM))
    {
        // Not allowed here (a sandbox): the map was read a moment ago.
        std::memcpy (into, reinterpret_cast<const void*> (address), bytes);
        return true;
    }
    return false;
}

#if defined(__x86_64__)
// The length of an indirect call "FF /2" whose ModR/M byte comes first of the
// available bytes, prefixes not counted; 0 when it is not one.
size_t indirectCallLength (const unsigned char* modrmAndAfter, size_t available)
{
    const auto modrm = modrmAndAfter[0];
    if ((modrm & 0x38) != 0x10)
        return 0;

    const auto mod = modrm >> 6, rm = modrm & 7;
    size_t length = 2; // FF and ModR/M
    if (mod == 3)
        return length;
    if (rm == 4)
    {
        ++length; // SIB
        if (available < 2)
            return 0;
        if (mod == 0 && (modrmAndAfter[1] & 7) == 5)
            length += 4;
    }
    if (mod == 0 && rm == 5)
        length += 4; // relative to the instruction pointer
    if (mod == 1)
        length += 1;
    if (mod == 2)
        length += 4;
    return length;
}

// True when the bytes before a return address end with a call instruction.
bool endsWithCall (const unsigned char* before, size_t count) // before[count - 1] is the byte before
{
    if (count >= 5 && before[count - 5] == 0xE8)
        return true; // call rel32

    for (size_t length = 2; length <= 8 && length <= count; ++length)
    {
        const auto* start = before + count - length;
        size_t prefixes = 0;
        while (prefixes < length && (start[prefixes] == 0x3E /* notrack */ || (start[prefixes] & 0xF0) == 0x40 /* REX */))
            ++prefixes;
        if (prefixes >= length - 1 || start[prefixes] != 0xFF)
            continue;
        if (indirectCallLength (start + prefixes + 1, length - prefixes - 1) + prefixes == length)
            return true;
    }
    return false;
}
constexpr size_t callBytesChecked = 8;
#elif defined(__aarch64__)
bool endsWithCall (const unsigned char* before, size_t count)
{
    if (count < 4)
        return false;
    std::uint32_t instruction = 0;
    std::memcpy (&instruction, before + count - 4, 4);
    return (instruction & 0xFC000000u) == 0x94000000u      // BL
        || (instruction & 0xFFFFFC1Fu) == 0xD63F0000u;     // BLR
}
constexpr size_t callBytesChecked = 4;
#else
bool endsWithCall (const unsigned char*, size_t) { return false; }
constexpr size_t callBytesChecked = 1;
#endif

// Finds the frames of one answer, from the stack copy alone.
class FrameFinder
{
public:
    FrameFinder (const Answer& a, const unsigned char* copy) : registers (a.registers), copied (a.copied), stack (copy) {}

    StackSampler::Frames find (int maxFrames)
    {
        StackSampler::Frames frames;
        if (registers.pc == 0 || maxFrames <= 0)
            return frames;

        frames.push_back (reinterpret_cast<const void*> (registers.pc));
        const auto full = [&] { return (int) frames.size() >= maxFrames; };
        const auto add = [&] (std::uintptr_t address) { frames.push_back (reinterpret_cast<const void*> (address)); };
        const auto end = registers.sp + copied;
        constexpr auto wordBytes = sizeof (void*);

        std::uintptr_t fp = isFrameRecord (registers.fp) ? registers.fp : 0;
        std::uintptr_t a = registers.sp, value = 0;

        // Stopped in code without frame pointers that a function with them
        // called (the C library under our code), or in a function of ours: the
        // return addresses below its frame record are that code's callers.
        if (fp != 0)
            for (; a < fp && ! full(); a += wordBytes)
                if (word (a, value) && isReturnAddress (value))
                    add (value);

        while (! full())
        {
            if (fp == 0)
            {
                // Outside the chain (the frame-pointer register, or a saved
                // one, holds something else): keep the return addresses above
                // until one sits in a frame record, where the chain goes on.
                for (; a + wordBytes <= end && ! full(); a += wordBytes)
                {
                    if (! word (a, value) || ! isReturnAddress (value))
                        continue;
                    if (a >= registers.sp + wordBytes && isFrameRecord (a - wordBytes))
                    {
                        fp = a - wordBytes;
                        break;
                    }
                    add (value);
                }
                if (fp == 0)
                    break;
            }

            // The chain: each record (checked before fp took it) holds the
            // caller's record, higher up, and the return address.
            std::uintptr_t callerRecord = 0;
            word (fp + wordBytes, value);
            word (fp, callerRecord);
            add (value);

            if (callerRecord > fp && isFrameRecord (callerRecord))
            {
                fp = callerRecord;
                continue;
            }
            if (callerRecord > fp && isOutermostRecord (callerRecord))
            {
                if (word (callerRecord + wordBytes, value) && ! full())
                    add (value);
                break; // the thread's first function
            }

            // The caller keeps no frame pointer: search on above this record.
            a = fp + 2 * wordBytes;
            fp = 0;
        }

        return frames;
    }

private:
    bool word (std::uintptr_t address, std::uintptr_t& value) const
    {
        if (address < registers.sp || address % sizeof (void*) != 0 || address - registers.sp + sizeof (void*) > copied)
            return false;
        std::memcpy (&value, stack + (address - registers.sp), sizeof (value));
        return true;
    }

    // A frame record: the caller's record, higher up, and a return address.
    // (The outermost record, whose caller's is null, is only taken at the end
    // of a chain: a null word before a return address is too common to trust.)
    bool isFrameRecord (std::uintptr_t address) const
    {
        std::uintptr_t callerRecord = 0, returnAddress = 0;
        return address % 16 == 0 && word (address, callerRecord) && word (address + sizeof (void*), returnAddress)
            && callerRecord > address && isReturnAddress (returnAddress);
    }

    bool isOutermostRecord (std::uintptr_t address) const
    {
        std::uintptr_t callerRecord = 1, returnAddress = 0;
        return address % 16 == 0 && word (address, callerRecord) && word (address + sizeof (void*), returnAddress)
            && callerRecord == 0 && isReturnAddress (returnAddress);
    }

    bool isReturnAddress (std::uintptr_t address) const
    {
        const auto* range = code.find (address);
        if (range == nullptr || address - range->start < callBytesChecked)
            return false;

        if (auto known = checked.find (address); known != checked.end())
            return known->second;

        unsigned char before[callBytesChecked];
        const auto result = readCode (address - callBytesChecked, before, callBytesChecked)
                         && endsWithCall (before, callBytesChecked);
        checked.emplace (address, result);
        return result;
    }

    const Registers registers;
    const size_t copied;
    const unsigned char* const stack;
    const CodeMap code;
    mutable std::unordered_map<std::uintptr_t, bool> checked;
};
} // namespace

SampledThread currentThreadForSampling()
{
    SampledThread thread { pthread_self(), (pid_t) syscall (SYS_gettid) };

    pthread_attr_t attributes;
    if (pthread_getattr_np (pthread_self(), &attributes) == 0)
    {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack (&attributes, &low, &size) == 0)
        {
            thread.stackLow = reinterpret_cast<std::uintptr_t> (low);
            thread.stackHigh = thread.stackLow + size;
        }
        pthread_attr_destroy (&attributes);
    }
    return thread;
}

namespace StackSampler
{
Frames capture (const SampledThread& thread, int maxFrames)
{
    if (! thread.isValid())
        return {};

    const std::lock_guard<std::mutex> guard (samplerMutex);

    if (! prepareSampler())
        return {};

    while (sem_trywait (&answered) == 0) {} // drop an answer that came after a give-up

    request.stackLow = thread.stackLow;
    request.stackHigh = thread.stackHigh;
    answer = {};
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

    return FrameFinder (answer, stackCopy).find (maxFrames);
}

juce::String describe (const Frames& frames)
{
    juce::StringArray lines;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // A return address follows its call, which may be a function's last
        // instruction: the byte before it names the calling function.
        const auto* address = static_cast<const char*> (frames[i]);
        lines.add (describeAddress (i == 0 ? address : address - 1));
    }
    return lines.joinIntoString ("\n");
}

juce::String sample (const SampledThread& thread, int maxFrames)
{
    return describe (capture (thread, maxFrames));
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
