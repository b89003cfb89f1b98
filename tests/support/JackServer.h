#pragma once

// A JACK server with the dummy driver for a test, under a name of its own so
// that tests running at the same time never meet. It is stopped with SIGTERM
// and waited for: a server killed outright leaves its entry in JACK's shared
// registry, and after a handful of those no JACK server starts on the machine
// at all ("too many servers already active").
//
// JACK keeps its registry, its shared memory and its metadata database in
// /dev/shm, a path built into libjack. Where the user may not write there (a
// bare chroot, whose /dev/shm is the device folder's own, owned by root) no
// JACK server can run for that user at all; unavailableReason() says so, and
// only then may a test skip. Any other failure to start is a failure, with
// what jackd said.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace testsupport
{
class JackServer
{
public:
    /** Names the server and makes it the default one of this process's JACK clients. */
    explicit JackServer (const juce::String& prefix = "tolva-test")
        : name (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))
    {
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    }

    ~JackServer() { stop(); }

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    static bool isInstalled() { return juce::File ("/usr/bin/jackd").existsAsFile(); }

    /** Why no JACK server can run for this user on this machine, or empty when one can. */
    static juce::String unavailableReason()
    {
        if (! isInstalled())
            return "jackd is not installed";
        if (access ("/dev/shm", W_OK | X_OK) != 0)
            return "this user may not write to /dev/shm, where JACK keeps its shared memory, "
                   "so no JACK server can run here (a normal system mounts a tmpfs there for everyone)";
        return {};
    }

    /** Starts "jackd -n <name> -r -d dummy -r 48000 -p <period>" and the driver
        arguments given; its output goes to output(). False when it could not start. */
    bool start (int periodFrames, const juce::StringArray& driverArguments = {})
    {
        startedPeriod = periodFrames;
        startedArguments = driverArguments;
        return spawn();
    }

    /** True while the server process runs (reaps it once it has ended). */
    bool isRunning()
    {
        if (pid <= 0)
            return false;
        if (waitpid (pid, nullptr, WNOHANG) == pid)
        {
            pid = 0;
            return false;
        }
        return true;
    }

    /** What jackd has written so far (for a test's failure message). */
    juce::String output() const { return "jackd said:\n" + log.getFile().loadFileAsString(); }

    /** Waits up to fifteen seconds (a loaded machine is slow to start it) until
        jack_lsp lists the port named. */
    bool waitForPort (const juce::String& port)
    {
        for (int i = 0, restarts = 0; i < 300; ++i)
        {
            if (! isRunning())
            {
                // All of JACK's server slots taken by other tests: wait for one
                // (for up to a minute), then try again.
                if (restarts >= 60 || ! output().contains ("Too many servers already active"))
                    return false;
                juce::Thread::sleep (1000);
                ++restarts;
                i = 0;
                log.getFile().replaceWithText ({});
                if (! spawn())
                    return false;
                continue;
            }
            juce::ChildProcess probe;
            if (probe.start (juce::StringArray { "/usr/bin/jack_lsp" }, juce::ChildProcess::wantStdOut)
                && probe.readAllProcessOutput().contains (port))
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    }

    /** SIGTERM, up to three seconds for it to go, SIGKILL only after that. */
    void stop()
    {
        if (pid <= 0)
            return;

        ::kill (pid, SIGTERM);
        for (int i = 0; i < 60 && waitpid (pid, nullptr, WNOHANG) != pid; ++i)
            juce::Thread::sleep (50);

        if (::kill (pid, 0) == 0)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        pid = 0;
    }

    const juce::String name;

private:
    // Starts jackd with the arguments start() was given. JACK's registry holds
    // eight servers on a machine at once; a server that found them all taken
    // ends at once, and waitForPort() starts it again once one is free.
    bool spawn()
    {
        if (! isInstalled())
            return false;

        std::vector<std::string> args { "/usr/bin/jackd", "-n", name.toStdString(), "-r", "-d", "dummy",
                                        "-r", "48000", "-p", std::to_string (startedPeriod) };
        for (const auto& a : startedArguments)
            args.push_back (a.toStdString());

        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto logPath = log.getFile().getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        const bool failed = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0;
        posix_spawn_file_actions_destroy (&actions);

        if (failed)
            pid = 0;
        return ! failed;
    }

    int startedPeriod = 256;
    juce::StringArray startedArguments;

    juce::TemporaryFile log { ".log" };
    pid_t pid = 0;
};
} // namespace testsupport
