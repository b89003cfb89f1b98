// The crash log: a child process that dies of a fatal condition leaves exactly
// one complete block, with the condition's reason and thread, in both logs,
// with CR LF line breaks; a stack overflow is reported on any thread, however
// the thread was started; a log that cannot be written is skipped.

#include "app/diagnostics/CrashLog.h"
#include "platform/FatalSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Outside any anonymous namespace: the compiler must not assume it sees every
// class derived from it (it would turn the pure call into a call of the child's).
struct PureCallVictim
{
    PureCallVictim();
    virtual ~PureCallVictim() = default;
    virtual void act() = 0;
};

// Calling a pure virtual function while the object is still being built; the
// object is reached through a pointer the compiler cannot see through.
inline PureCallVictim* volatile underConstruction = nullptr;
__attribute__ ((noinline)) PureCallVictim::PureCallVictim()
{
    underConstruction = this;
    std::thread ([] { underConstruction->act(); }).join();
}
struct PureCallVictimChild : PureCallVictim { void act() override {} };

namespace
{
using namespace platform::FatalSignals;

// Hidden from the compiler's view so it does not warn about the very fault tested.
void throwSomething() { throw std::runtime_error ("nobody catches this"); }
void (*volatile thrower)() = throwSomething;
void throwThroughNoexcept() noexcept { thrower(); }

// Endless recursion with a frame the compiler cannot drop.
void overflowTheStack()
{
    std::function<int (int)> recurse = [&] (int depth) { volatile char pad[4096]; pad[0] = (char) depth; return recurse (depth + 1) + pad[0]; };
    recurse (0);
}

void* overflowTheStackOnThisThread (void*)
{
    overflowTheStack();
    return nullptr;
}

class OverflowingThread final : public juce::Thread
{
public:
    OverflowingThread() : juce::Thread ("Overflowing") {}
    void run() override { overflowTheStack(); }
};

// A thread the library starts with its own call of pthread_create, as a
// plug-in's threads are.
void overflowOnALoadedLibrarysThread()
{
    void* library = dlopen (TOLVA_TEST_OWN_THREADS, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        _exit (3);
    using Run = void* (*) (void* (*) (void*), void*);
    if (auto run = reinterpret_cast<Run> (dlsym (library, "tolvaTestRunOnOwnThread")))
        run (overflowTheStackOnThisThread, nullptr);
    _exit (4);
}

struct CrashCase
{
    const char* name;
    std::function<void()> crash;
    const char* reason;
    const char* thread;
    int signal; // how the process must end
};

std::vector<CrashCase> crashCases()
{
    return {
        { "segfault", [] { volatile int* nowhere = nullptr; *nowhere = 1; }, Reasons::segmentationFault, "  [UI thread]", SIGSEGV },
        { "raised SIGSEGV", [] { raise (SIGSEGV); }, Reasons::segmentationFault, "  [UI thread]", SIGSEGV },
        { "terminate", [] { throwThroughNoexcept(); }, Reasons::terminate, "  [UI thread]", SIGABRT },
        { "abort on a worker", [] { std::thread ([] { std::abort(); }).join(); }, Reasons::abort, "  [another thread]", SIGABRT },
        { "pure virtual call on a worker", [] { PureCallVictimChild d; }, Reasons::pureCall, "  [another thread]", SIGABRT },
        { "division by zero", [] { volatile int zero = 0, seven = 7; volatile int x = seven / zero; (void) x; }, Reasons::arithmeticFault, "  [UI thread]", SIGFPE },
        { "stack overflow", []
          {
              std::function<int (int)> recurse = [&] (int depth) { volatile char pad[4096]; pad[0] = (char) depth; return recurse (depth + 1) + pad[0]; };
              recurse (0);
          },
          Reasons::stackOverflow, "  [UI thread]", SIGSEGV },
        { "stack overflow on a std::thread", [] { std::thread (overflowTheStack).join(); }, Reasons::stackOverflow, "  [another thread]", SIGSEGV },
        { "stack overflow on a JUCE thread", []
          {
              OverflowingThread thread;
              thread.startThread();
              thread.waitForThreadToExit (-1);
          },
          Reasons::stackOverflow, "  [another thread]", SIGSEGV },
        { "stack overflow on a thread a loaded library started", overflowOnALoadedLibrarysThread, Reasons::stackOverflow, "  [another thread]", SIGSEGV },
    };
}

class CrashBlock : public ::testing::TestWithParam<CrashCase>
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile ("tolva-crash");
        beside = root.getChildFile ("bin");
        user = root.getChildFile ("home").getChildFile ("Tolva").getChildFile ("TolvaDAW"); // not there yet
        beside.createDirectory();
    }

    void TearDown() override { root.deleteRecursively(); }

    int crashInChild()
    {
        const auto child = fork();
        if (child == 0)
        {
            CrashLog::prepare (beside, user);
            install (CrashLog::reportFatal);
            GetParam().crash();
            _exit (0); // not reached
        }
        int status = 0;
        waitpid (child, &status, 0);
        return status;
    }

    juce::File root, beside, user;
};
} // namespace

TEST_P (CrashBlock, OneCompleteBlockInBothLogs)
{
    const auto status = crashInChild();
    ASSERT_TRUE (WIFSIGNALED (status)) << "the child must still die of its fault";
    EXPECT_EQ (WTERMSIG (status), GetParam().signal);

    for (auto& log : { beside.getChildFile (CrashLog::fileName), user.getChildFile (CrashLog::fileName) })
    {
        ASSERT_TRUE (log.existsAsFile()) << log.getFullPathName();
        const auto text = log.loadFileAsString();

        EXPECT_EQ (text.indexOf ("Tolva DAW crashed "), 0);
        EXPECT_EQ (text.indexOf (1, "Tolva DAW crashed "), -1) << "exactly one block (a following abort adds none)";
        EXPECT_TRUE (text.endsWith ("\r\n\r\n"));
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line break is CR LF";

        const auto firstLine = text.upToFirstOccurrenceOf ("\r\n", false, false);
        EXPECT_TRUE (firstLine.endsWith (juce::String (": ") + GetParam().reason + GetParam().thread)) << firstLine;
        EXPECT_TRUE (firstLine.contains ("  (" + juce::SystemStats::getOperatingSystemName() + "): ")) << firstLine;

        // "Tolva DAW crashed 21 Dec 2026 14:03:22  (": day, month, year and time as JUCE writes them.
        const auto stamp = firstLine.fromFirstOccurrenceOf ("crashed ", false, false).upToFirstOccurrenceOf ("  (", false, false);
        const auto parts = juce::StringArray::fromTokens (stamp, " ", {});
        ASSERT_EQ (parts.size(), 4) << stamp;
        EXPECT_EQ (parts[2].getIntValue(), juce::Time::getCurrentTime().getYear());
        EXPECT_EQ (parts[3].length(), 8);

        juce::StringArray lines;
        lines.addLines (text.fromFirstOccurrenceOf ("\r\n", false, false));
        lines.removeEmptyStrings();
        ASSERT_GE (lines.size(), 3) << "a backtrace follows the first line";
        EXPECT_TRUE (lines[0].startsWith ("0: "));
        EXPECT_TRUE (lines[1].startsWith ("1: "));
    }
}

INSTANTIATE_TEST_SUITE_P (Conditions, CrashBlock, ::testing::ValuesIn (crashCases()),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
                          });

namespace
{
// Takes away root's right to write where the permission bits forbid it, so a
// write-protected folder holds for root as it does for everybody else.
void dropPermissionOverride()
{
    if (geteuid() != 0)
        return;

    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (syscall (SYS_capget, &header, data) != 0)
        _exit (5);
    for (auto capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
        data[capability / 32].effective &= ~(1u << (capability % 32));
    if (syscall (SYS_capset, &header, data) != 0)
        _exit (6);
}

struct UnwritableCase
{
    const char* name;
    // Makes the program folder (inside root) one whose log cannot be written.
    std::function<juce::File (const juce::File& root)> make;
};

class UnwritableLog : public ::testing::TestWithParam<UnwritableCase> {};
} // namespace

TEST_P (UnwritableLog, IsSkippedAndTheOtherIsStillWritten)
{
    const auto root = juce::File::createTempFile ("tolva-crash-ro");
    root.createDirectory();
    const auto programFolder = GetParam().make (root);
    const auto user = root.getChildFile ("user");
    const auto before = programFolder.isDirectory() ? juce::String() : programFolder.loadFileAsString();

    const auto child = fork();
    if (child == 0)
    {
        dropPermissionOverride();
        CrashLog::prepare (programFolder, user);
        install (CrashLog::reportFatal);
        raise (SIGSEGV);
        _exit (0);
    }
    int status = 0;
    waitpid (child, &status, 0);

    ASSERT_TRUE (WIFSIGNALED (status)) << "exit code " << WEXITSTATUS (status);
    EXPECT_EQ (WTERMSIG (status), SIGSEGV);
    const auto log = programFolder.getChildFile (CrashLog::fileName);
    EXPECT_FALSE (log.existsAsFile()) << log.getFullPathName();
    EXPECT_TRUE (log.isDirectory() || ! log.exists());
    if (! programFolder.isDirectory())
        EXPECT_EQ (programFolder.loadFileAsString(), before) << "a file in the folder's place is left alone";
    EXPECT_TRUE (user.getChildFile (CrashLog::fileName).loadFileAsString().startsWith ("Tolva DAW crashed "));

    chmod (root.getChildFile ("ro").getFullPathName().toRawUTF8(), 0700);
    root.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Places, UnwritableLog,
                          ::testing::Values (
                              UnwritableCase { "a write-protected folder", [] (const juce::File& root)
                                               {
                                                   const auto folder = root.getChildFile ("ro");
                                                   folder.createDirectory();
                                                   chmod (folder.getFullPathName().toRawUTF8(), 0500);
                                                   return folder;
                                               } },
                              UnwritableCase { "a file where the folder should be", [] (const juce::File& root)
                                               {
                                                   const auto file = root.getChildFile ("bin");
                                                   file.replaceWithText ("a program, not a folder");
                                                   return file;
                                               } },
                              UnwritableCase { "a folder with the log's name", [] (const juce::File& root)
                                               {
                                                   const auto folder = root.getChildFile ("bin");
                                                   folder.getChildFile (CrashLog::fileName).createDirectory();
                                                   return folder;
                                               } }),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
                          });
