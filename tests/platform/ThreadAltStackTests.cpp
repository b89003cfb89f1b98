// Every thread of the process gets an alternate signal stack of its own, with a
// guard page below it, however it was started (ours, JUCE's, the C++ runtime's,
// a loaded library's own pthread_create); the stack is given back when the
// thread ends, however it ends.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
// The protection of the mapping that holds the address, as the kernel's list
// writes it ("rw-p"); empty when nothing is mapped there.
std::string protectionAt (std::uintptr_t address);

// What one thread saw of its own alternate signal stack. The protections are copied as text
// because the mapping can be gone once the thread has ended.
struct AltStack
{
    bool enabled = false;
    std::uintptr_t low = 0;
    size_t size = 0;
    std::string protection, protectionBelow; // while the thread runs
};

// With a null first argument sigaltstack only asks, and it answers for the calling thread alone,
// so this has to run on the thread under test. If the call fails, the result has enabled false,
// which the tests assert on first.
AltStack currentAltStack()
{
    stack_t current {};
    if (sigaltstack (nullptr, &current) != 0)
        return {};
    const auto low = reinterpret_cast<std::uintptr_t> (current.ss_sp);
    return { (current.ss_flags & SS_DISABLE) == 0, low, current.ss_size, protectionAt (low), protectionAt (low - 1) };
}

// Has the signature of a pthread start routine, so each starter can run it unchanged. The AltStack
// behind the pointer must outlive the thread.
void* recordAltStack (void* into)
{
    *static_cast<AltStack*> (into) = currentAltStack();
    return nullptr;
}

std::string protectionAt (std::uintptr_t address)
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
    {
        std::istringstream fields (line);
        std::string range, protection;
        fields >> range >> protection;
        const auto dash = range.find ('-');
        const auto start = std::stoull (range.substr (0, dash), nullptr, 16);
        const auto end = std::stoull (range.substr (dash + 1), nullptr, 16);
        // The end of a range is exclusive, so neighbouring mappings don't overlap: with
        // 7f0000001000-7f0000011000, the address 7f0000001000 is inside and 7f0000000fff belongs
        // to whatever lies below. That is how low and low - 1 tell the stack from its guard page.
        if (address >= start && address < end)
            return protection;
    }
    return {};
}

using ThreadFunction = void* (*) (void*);

class JuceThread final : public juce::Thread
{
public:
    JuceThread (ThreadFunction f, void* a) : juce::Thread ("Test thread"), function (f), argument (a) {}
    void run() override { function (argument); }

private:
    ThreadFunction function;
    void* argument;
};

struct StarterCase
{
    const char* name;
    // Must not return before the function has run, because the test reads the result, a local of
    // its own, right afterwards.
    std::function<void (ThreadFunction, void*)> runOnNewThread;
};

std::vector<StarterCase> starters()
{
    return {
        { "std::thread", [] (ThreadFunction f, void* a) { std::thread ([=] { f (a); }).join(); } },
        { "a JUCE thread", [] (ThreadFunction f, void* a)
          {
              JuceThread thread (f, a);
              // A failed ASSERT only leaves this lambda. The test then goes on with an untouched
              // AltStack and stops at its check of enabled.
              ASSERT_TRUE (thread.startThread());
              thread.waitForThreadToExit (-1);
          } },
        { "pthread_create", [] (ThreadFunction f, void* a)
          {
              pthread_t thread;
              ASSERT_EQ (pthread_create (&thread, nullptr, f, a), 0);
              pthread_join (thread, nullptr);
          } },
        { "a loaded library's own pthread_create", [] (ThreadFunction f, void* a)
          {
              void* library = dlopen (TOLVA_TEST_OWN_THREADS, RTLD_NOW | RTLD_LOCAL);
              ASSERT_NE (library, nullptr) << dlerror();
              using Run = void* (*) (ThreadFunction, void*);
              auto run = reinterpret_cast<Run> (dlsym (library, "tolvaTestRunOnOwnThread"));
              ASSERT_NE (run, nullptr);
              EXPECT_NE (run (f, a), reinterpret_cast<void*> (-1));
              // Unloaded only after run has returned, since the code of run lives in the library.
              dlclose (library);
          } },
    };
}

class NewThread : public ::testing::TestWithParam<StarterCase> {};
} // namespace

TEST_P (NewThread, HasAnAlternateStackOfItsOwnWithAGuardPageBelow)
{
    AltStack stack;
    GetParam().runOnNewThread (recordAltStack, &stack);

    ASSERT_TRUE (stack.enabled);
    // The starting thread still has its own stack here, so equal addresses would mean that the two
    // threads had shared one.
    EXPECT_NE (stack.low, currentAltStack().low) << "not the starting thread's";
    EXPECT_GE (stack.size, (size_t) 64 * 1024) << "room for the crash reporter";
    EXPECT_EQ (stack.protection, "rw-p");
    EXPECT_EQ (stack.protectionBelow, "---p") << "an overflow of the alternate stack faults at once";
}

INSTANTIATE_TEST_SUITE_P (Starters, NewThread, ::testing::ValuesIn (starters()),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, so "std::thread" becomes "stdthread".
                              return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
                          });

namespace
{
struct EndingCase
{
    const char* name;
    void (*end)();
    bool cancelled;
};

std::atomic<bool> recorded { false };

void* recordThenEnd (void* value)
{
    auto* endCase = static_cast<std::pair<AltStack*, const EndingCase*>*> (value);
    *endCase->first = currentAltStack();
    // Set after the AltStack is written and before end(), which may not return: pthread_exit and
    // cancellation both leave the thread from inside it. The atomic also makes the written
    // AltStack visible to the waiting test.
    recorded = true;
    endCase->second->end();
    return nullptr;
}

class EndingThread : public ::testing::TestWithParam<EndingCase> {};
} // namespace

TEST_P (EndingThread, GivesItsAlternateStackBack)
{
    const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);

    for (int round = 0; round < 3; ++round)
    {
        AltStack stack;
        std::pair<AltStack*, const EndingCase*> value { &stack, &GetParam() };
        recorded = false;

        pthread_t thread;
        ASSERT_EQ (pthread_create (&thread, nullptr, recordThenEnd, &value), 0);
        // Cancelling sooner could end the thread at a cancellation point while it still reads its
        // mappings, with nothing recorded.
        while (! recorded)
            std::this_thread::yield();
        if (GetParam().cancelled)
            pthread_cancel (thread);
        // The mappings are looked up only after the join, when the thread has fully ended.
        pthread_join (thread, nullptr);

        ASSERT_TRUE (stack.enabled);
        ASSERT_EQ (stack.protection, "rw-p");
        EXPECT_EQ (protectionAt (stack.low), "") << "the stack is unmapped";
        EXPECT_EQ (protectionAt (stack.low - page), "") << "and so is its guard page";
    }
}

INSTANTIATE_TEST_SUITE_P (Endings, EndingThread,
                          ::testing::Values (EndingCase { "returns", [] {}, false },
                                             EndingCase { "calls pthread_exit", [] { pthread_exit (nullptr); }, false },
                                             EndingCase { "is cancelled", []
                                                          {
                                                              // pause() returns after a handled signal, so the
                                                              // loop keeps the thread here until it is cancelled.
                                                              for (;;)
                                                                  pause(); // a cancellation point
                                                          }, true }),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
                          });
