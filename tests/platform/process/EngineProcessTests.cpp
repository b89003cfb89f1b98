// The engine service's process control against real processes: the local
// stand-in service started in a group of its own, ended with its group, gone
// after its parent is killed with SIGKILL; stale processes on a port found by
// the kernel's socket tables and ended only when they are this user's and run
// the engine, with their children and the start script's shell.

#include "platform/process/EngineProcess.h"
#include "tests/platform/process/ProcessTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sys/prctl.h>

using namespace processtest;
namespace pp = platform::process;

namespace
{
bool listensOn (int port, int pid)
{
    const auto ids = pp::listeningProcessIds (port);
    return std::find (ids.begin(), ids.end(), pid) != ids.end();
}

int processGroupOf (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto rest = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
    return rest.size() > 2 ? rest[2].getIntValue() : -1;
}

juce::File scriptFolder()
{
    static juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    return folder.getFile();
}

pp::Launch standInLaunch (int port, const juce::String& scriptName = "tolva_engine.py")
{
    pp::Launch l;
    l.executable = standIn();
    l.arguments.add (scriptFolder().getChildFile (scriptName).getFullPathName());
    l.workingFolder = scriptFolder();
    l.extraEnvironment.set ("TOLVA_ENGINE_PORT", juce::String (port));
    return l;
}
} // namespace

TEST (EngineProcess, StartsInItsOwnGroupListensAndEndsWithItsGroup)
{
    const int port = freePort();
    auto l = standInLaunch (port);
    l.extraEnvironment.set ("TOLVA_STANDIN_CHILD", "1");
    auto child = pp::EngineProcess::start (l);
    ASSERT_NE (child, nullptr);
    const int pid = child->getPid();

    ASSERT_TRUE (waitFor ([&] { return listensOn (port, pid); })) << "the stand-in never listened on " << port;
    EXPECT_TRUE (child->isAlive());
    EXPECT_EQ (processGroupOf (pid), pid) << "the child leads a group of its own";
    EXPECT_NE (processGroupOf (pid), processGroupOf ((int) ::getpid()));
    EXPECT_TRUE (pp::processCommandLine (pid).contains ("tolva_engine.py")) << pp::processCommandLine (pid);
    EXPECT_EQ (pp::processUserId (pid), (int) ::getuid());

    // Its worker is in the same group, and goes with it.
    int worker = 0;
    ASSERT_TRUE (waitFor ([&]
    {
        for (auto& e : pp::processSnapshot())
            if (e.parentPid == pid)
                worker = e.pid;
        return worker != 0;
    }));
    EXPECT_EQ (processGroupOf (worker), pid);

    child->terminate (3000);
    EXPECT_FALSE (child->isAlive());
    EXPECT_EQ (processState (pid), 0) << "the terminated child is reaped";
    EXPECT_TRUE (waitFor ([&] { return hasEnded (worker); })) << "the worker outlived its group's end";
    EXPECT_FALSE (portAccepts (port));
}

TEST (EngineProcess, AProgramThatCannotRunGivesNoProcess)
{
    auto missing = standInLaunch (freePort());
    missing.executable = scriptFolder().getChildFile ("no such program");
    EXPECT_EQ (pp::EngineProcess::start (missing), nullptr);

    // A file that exists but is not executable: the exec fails in the child.
    const auto plain = scriptFolder().getChildFile ("not a program");
    ASSERT_TRUE (plain.replaceWithText ("just text"));
    auto notProgram = standInLaunch (freePort());
    notProgram.executable = plain;
    EXPECT_EQ (pp::EngineProcess::start (notProgram), nullptr);

    auto noFolder = standInLaunch (freePort());
    noFolder.workingFolder = scriptFolder().getChildFile ("gone");
    EXPECT_EQ (pp::EngineProcess::start (noFolder), nullptr);
}

namespace
{
// The stand-in workstation, started as this test's child, starting the
// service on the port the way the engine manager does. Gives the two pids;
// the service's is 0 when the stub printed none.
struct StubAndService
{
    int stub = 0, service = 0;
};

StubAndService startWorkstationStub (int port)
{
    int out[2];
    if (::pipe (out) != 0)
        return {};
    const auto program = juce::File (TOLVA_TEST_WORKSTATION_STUB).getFullPathName().toStdString();
    const auto service = standIn().getFullPathName().toStdString();
    const auto script = scriptFolder().getChildFile ("tolva_engine.py").getFullPathName().toStdString();
    const auto portVariable = "TOLVA_ENGINE_PORT=" + std::to_string (port);
    const pid_t stub = ::fork();
    if (stub == 0)
    {
        ::dup2 (out[1], 1);
        ::close (out[0]);
        ::putenv (const_cast<char*> (portVariable.c_str()));
        ::execl (program.c_str(), program.c_str(), service.c_str(), script.c_str(), (char*) nullptr);
        ::_exit (127);
    }
    ::close (out[1]);

    std::string line;
    char c = 0;
    for (;;)
    {
        const auto got = ::read (out[0], &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || c == '\n')
            break;
        line += c;
    }
    ::close (out[0]);
    return { stub > 0 ? (int) stub : 0, std::atoi (line.c_str()) };
}
} // namespace

TEST (EngineProcess, TheServiceEndsWhenItsWorkstationIsKilled)
{
    // This test adopts orphans, so the service comes back to it to be reaped
    // and its end can be read.
    ASSERT_EQ (::prctl (PR_SET_CHILD_SUBREAPER, 1), 0);

    // A port found free may be taken by another program before the service
    // binds it (the service then ends at once): another port is tried.
    int port = 0;
    StubAndService started;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        port = freePort();
        started = startWorkstationStub (port);
        ASSERT_GT (started.stub, 0);
        ASSERT_GT (started.service, 0) << "the stub started no service";
        ASSERT_TRUE (waitFor ([&] { return listensOn (port, started.service) || hasEnded (started.service); }))
            << "the service neither listened on " << port << " nor ended";
        if (! hasEnded (started.service))
            break;
        endChild (started.stub);
        waitFor ([&] { return reaped (started.service); });
    }
    ASSERT_FALSE (hasEnded (started.service)) << "the service could have no port";

    ::kill (started.stub, SIGKILL);
    int status = 0;
    ASSERT_EQ (::waitpid (started.stub, &status, 0), started.stub);
    EXPECT_EQ (WTERMSIG (status), SIGKILL);

    int endSignal = -1;
    EXPECT_TRUE (waitFor ([&] { return reaped (started.service, &endSignal); }))
        << "the service outlived its workstation (its state: " << processState (started.service) << ")";
    EXPECT_EQ (endSignal, SIGKILL) << "ended by the kernel's parent-death signal";
    EXPECT_EQ (processState (started.service), 0);
    EXPECT_FALSE (portAccepts (port));
    ::prctl (PR_SET_CHILD_SUBREAPER, 0);
}

//==============================================================================
// Who listens on the port, and whether the stale search ends it.
struct StaleCase
{
    const char* name;
    const char* script;      // the engine script's name on its command line
    bool otherUser;          // runs as "nobody" (root tests only)
    bool ended;
};

class StaleProcesses : public ::testing::TestWithParam<StaleCase> {};

TEST_P (StaleProcesses, OnlyThisUsersEngineIsEnded)
{
    const auto& c = GetParam();
    constexpr int nobody = 65534;
    if (c.otherUser && ::getuid() != 0)
        GTEST_SKIP() << "another user's process needs a root test to start one; not run as root here";

    const int port = freePort();
    const auto script = scriptFolder().getChildFile (c.script);
    if (c.otherUser)
    {
        ASSERT_EQ (::chmod (scriptFolder().getFullPathName().toRawUTF8(), 0755), 0);
    }
    const int pid = spawnStandIn (port, script.getFullPathName(), {}, c.otherUser ? nobody : -1);
    ASSERT_GT (pid, 0);
    if (! waitFor ([&] { return portAccepts (port) || hasEnded (pid); }) || hasEnded (pid))
    {
        endChild (pid);
        if (c.otherUser)
        {
            GTEST_SKIP() << "user nobody cannot run the stand-in from the build tree here";
        }
        FAIL() << "the stand-in never listened";
    }
    ASSERT_TRUE (waitFor ([&] { return listensOn (port, pid); })) << "root sees every process's sockets";
    if (c.otherUser)
    {
        EXPECT_EQ (pp::processUserId (pid), nobody);
    }

    EXPECT_EQ (pp::killStaleEngineProcesses (port), c.ended ? 1 : 0);
    if (c.ended)
        EXPECT_TRUE (waitFor ([&] { return hasEnded (pid); }));
    else
    {
        juce::Thread::sleep (200);
        EXPECT_FALSE (hasEnded (pid)) << c.name << " was ended";
        EXPECT_TRUE (portAccepts (port));
    }
    endChild (pid);
}

INSTANTIATE_TEST_SUITE_P (EngineProcess, StaleProcesses, ::testing::Values (
    StaleCase { "the engine", "tolva_engine.py", false, true },
    StaleCase { "the engine in other letter case", "Tolva_Engine.PY", false, true },
    StaleCase { "an unrelated service", "other_service.py", false, false },
    StaleCase { "another user's engine", "tolva_engine.py", true, false }),
    [] (const auto& info) { return juce::String (info.param.name).replaceCharacter (' ', '_').replace ("'", "").toStdString(); });

TEST (EngineProcess, AStaleEngineGoesWithItsWorkerAndItsStartScriptsShell)
{
    const int port = freePort();
    const auto script = scriptFolder().getChildFile ("start_engine.sh");
    ASSERT_TRUE (script.replaceWithText ("\"$1\" \"$2\"\n", false, false, "\n"));   // not exec: the shell stays as the parent
    const int shell = spawn ({ "/bin/sh", script.getFullPathName().toStdString(), standIn().getFullPathName().toStdString(),
                               scriptFolder().getChildFile ("tolva_engine.py").getFullPathName().toStdString() },
                             { "TOLVA_ENGINE_PORT=" + std::to_string (port), "TOLVA_STANDIN_CHILD=1" });
    ASSERT_GT (shell, 0);
    int engine = 0, worker = 0;
    ASSERT_TRUE (waitFor ([&]
    {
        const auto ids = pp::listeningProcessIds (port);
        engine = ids.empty() ? 0 : ids.front();
        for (auto& e : pp::processSnapshot())
            if (engine != 0 && e.parentPid == engine)
                worker = e.pid;
        return engine != 0 && worker != 0;
    }));

    // A shell of another script that listens elsewhere is not touched.
    const int otherPort = freePort();
    const auto otherScript = scriptFolder().getChildFile ("run_something.sh");
    ASSERT_TRUE (otherScript.replaceWithText ("\"$1\" \"$2\"\n", false, false, "\n"));
    const int otherShell = spawn ({ "/bin/sh", otherScript.getFullPathName().toStdString(), standIn().getFullPathName().toStdString(),
                                    scriptFolder().getChildFile ("other_service.py").getFullPathName().toStdString() },
                                  { "TOLVA_ENGINE_PORT=" + std::to_string (otherPort) });
    ASSERT_TRUE (waitFor ([&] { return portAccepts (otherPort); }));

    EXPECT_EQ (pp::killStaleEngineProcesses (port), 1);
    EXPECT_TRUE (waitFor ([&] { return hasEnded (engine); }));
    EXPECT_TRUE (waitFor ([&] { return hasEnded (worker); })) << "the engine's worker is left";
    EXPECT_TRUE (waitFor ([&] { return hasEnded (shell); })) << "the start script's shell is left";
    EXPECT_FALSE (portAccepts (port));

    EXPECT_EQ (pp::killStaleEngineProcesses (otherPort), 0);
    EXPECT_FALSE (hasEnded (otherShell));
    EXPECT_TRUE (portAccepts (otherPort));

    ::killpg (otherShell, SIGKILL);
    endChild (otherShell);
    endChild (shell);
}

TEST (EngineProcess, ThisProgramIsNeverEnded)
{
    // This test listens on a port itself, under a marker its own command line holds.
    juce::StreamingSocket listener;
    const int port = freePort();
    ASSERT_TRUE (listener.createListener (port, "127.0.0.1"));
    const auto ids = pp::listeningProcessIds (port);
    EXPECT_NE (std::find (ids.begin(), ids.end(), (int) ::getpid()), ids.end());

    EXPECT_EQ (pp::killStaleEngineProcesses (port, "platform_process_tests"), 0);
    EXPECT_FALSE (pp::endProcess ((int) ::getpid()));
    EXPECT_TRUE (portAccepts (port));
}
