#pragma once

// What the process-control tests and the engine manager's tests share: free
// ports, waiting for a condition with a generous limit, starting the local
// stand-in service as a test's own child (optionally as another user), and
// telling whether a process has ended (gone, or a zombie nobody reaped yet).

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace processtest
{
// Limits for a machine shared by many builds: a condition usually holds in
// milliseconds, the limit only stops a test that would hang.
inline constexpr int generousMs = 30000;

inline bool waitFor (const std::function<bool()>& condition, int limitMs = generousMs,
                     const std::function<void()>& between = {})
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (between)
            between();
        else
            juce::Thread::sleep (10);
    }
    return true;
}

inline int freePort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a));
    socklen_t length = sizeof (a);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &length);
    ::close (fd);
    return ntohs (a.sin_port);
}

inline bool portAccepts (int port)
{
    juce::StreamingSocket s;
    return s.connect ("127.0.0.1", port, 500);
}

// The process's state letter in /proc/<pid>/stat ('R', 'S', 'Z' ...); 0 when gone.
inline char processState (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const int close = stat.lastIndexOfChar (')');
    return close < 0 || close + 2 >= stat.length() ? 0 : (char) stat[close + 2];
}

inline bool hasEnded (int pid)
{
    const auto s = processState (pid);
    return s == 0 || s == 'Z' || s == 'X';
}

inline juce::File standIn() { return juce::File (TOLVA_TEST_STANDIN); }

// Starts argv (argv[0] the program) as this test's child with the variables
// added; uid >= 0 runs it as that user (only a root test may). 0 on failure.
inline int spawn (const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment, int uid = -1)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back (*e);
    env.insert (env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> a, e;
    for (auto& s : argv)   a.push_back (const_cast<char*> (s.c_str()));
    for (auto& s : env)    e.push_back (const_cast<char*> (s.c_str()));
    a.push_back (nullptr);
    e.push_back (nullptr);

    const pid_t child = ::fork();
    if (child == 0)
    {
        ::setpgid (0, 0);
        const int null = ::open ("/dev/null", O_RDWR);
        ::dup2 (null, 0); ::dup2 (null, 1); ::dup2 (null, 2);
        if (uid >= 0 && (::setgid ((gid_t) uid) != 0 || ::setuid ((uid_t) uid) != 0))
            ::_exit (126);
        ::execve (a[0], a.data(), e.data());
        ::_exit (127);
    }
    return child > 0 ? (int) child : 0;
}

// The stand-in service on the port, its command line naming `script`.
inline int spawnStandIn (int port, const juce::String& script, std::vector<std::string> extra = {}, int uid = -1)
{
    extra.push_back ("TOLVA_ENGINE_PORT=" + std::to_string (port));
    return spawn ({ standIn().getFullPathName().toStdString(), script.toStdString() }, extra, uid);
}

// Ends and reaps a child this test started (whatever is left of it).
inline void endChild (int pid)
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGKILL);
    int status = 0;
    ::waitpid (pid, &status, 0);
}

// Reaps the child if it has ended; true when it has.
inline bool reaped (int pid, int* signal = nullptr)
{
    int status = 0;
    if (::waitpid (pid, &status, WNOHANG) != pid)
        return false;
    if (signal != nullptr)
        *signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return true;
}
} // namespace processtest
