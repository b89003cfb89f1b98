#pragma once

// A JACK server with the dummy driver for a test, under a name of its own so
// that tests running at the same time never meet. It is stopped with SIGTERM
// and waited for: a server killed outright leaves its entry in JACK's shared
// registry, and after a handful of those no JACK server starts on the machine
// at all ("too many servers already active").

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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

    /** Starts "jackd -n <name> -r -d dummy -r 48000 -p <period>" and the driver
        arguments given; its output goes nowhere. False when it could not start. */
    bool start (int periodFrames, const juce::StringArray& driverArguments = {})
    {
        if (! isInstalled())
            return false;

        std::vector<std::string> args { "/usr/bin/jackd", "-n", name.toStdString(), "-r", "-d", "dummy",
                                        "-r", "48000", "-p", std::to_string (periodFrames) };
        for (const auto& a : driverArguments)
            args.push_back (a.toStdString());

        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool failed = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0;
        posix_spawn_file_actions_destroy (&actions);

        if (failed)
            pid = 0;
        return ! failed;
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

    /** Waits up to five seconds until jack_lsp lists the port named. */
    bool waitForPort (const juce::String& port)
    {
        for (int i = 0; i < 100 && isRunning(); ++i)
        {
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
    pid_t pid = 0;
};
} // namespace testsupport
