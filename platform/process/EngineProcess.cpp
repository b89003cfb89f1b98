/*
 * Starts programs with fork and execve, watches over them and ends them, and finds leftover ones
 * through /proc. Both ways of starting build an ExecImage before the fork and learn through a
 * close-on-exec pipe whether the exec worked. start() gives the child its own process group, which
 * terminate() signals as a whole; startDetached() forks twice so that the program lives on alone.
 * killStaleEngineProcesses() goes from a port to process ids, checks owner and command line, takes
 * a snapshot of parents and ends the tree through endProcess().
 */
#include "platform/process/EngineProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::process
{
namespace
{
// What a child needs, made before fork: after it only calls that are safe in
// a child of a threaded process are made.
struct ExecImage
{
    std::vector<std::string> argumentTexts, environmentTexts;
    std::vector<char*> argv, envp;
    std::string folder, output;

    explicit ExecImage (const Launch& launch)
    {
        argumentTexts.push_back (launch.executable.getFullPathName().toStdString());
        for (auto& a : launch.arguments)
            argumentTexts.push_back (a.toStdString());

        const auto& added = launch.extraEnvironment;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        {
            const auto entry = juce::String::fromUTF8 (*e);
            // An inherited entry is dropped when the launch sets the same name, so that the child
            // does not find two values for it.
            if (! added.containsKey (entry.upToFirstOccurrenceOf ("=", false, false)))
                environmentTexts.emplace_back (*e);
        }
        for (int i = 0; i < added.size(); ++i)
            environmentTexts.push_back ((added.getAllKeys()[i] + "=" + added.getAllValues()[i]).toStdString());

        // Pointers are taken only once the lists are complete: a growing vector moves its strings,
        // and short ones keep their characters inside themselves.
        for (auto& t : argumentTexts)
            argv.push_back (t.data());
        argv.push_back (nullptr);
        for (auto& t : environmentTexts)
            envp.push_back (t.data());
        envp.push_back (nullptr);

        folder = launch.workingFolder.getFullPathName().toStdString();
        output = launch.outputFile.getFullPathName().toStdString();
    }
};

void closeDescriptorsAbove (int lowest)
{
#ifdef SYS_close_range
    if (::syscall (SYS_close_range, (unsigned) lowest, ~0u, 0u) == 0)
        return;
#endif
    for (int fd = lowest; fd < 4096; ++fd)
        ::close (fd);
}

[[noreturn]] void failInChild (int statusFd)
{
    // Saved first, since write() may change errno. The _exit below skips the exit handlers and
    // buffered output that the child copied from the parent.
    const int error = errno;
    [[maybe_unused]] auto written = ::write (statusFd, &error, sizeof (error));
    ::_exit (127);
}

// In the child, before exec: standard input from /dev/null, output to the
// file, default signal handling, nothing else open but the status pipe (which
// closes on exec).
void prepareChild (const ExecImage& image, int statusFd)
{
    // A signal mask and ignored signals survive exec, so without this the program would inherit
    // whatever the calling thread had blocked.
    sigset_t none;
    sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);
    for (int s : { SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD })
        ::signal (s, SIG_DFL);

    const int in = ::open ("/dev/null", O_RDONLY);
    const int out = image.output.empty() ? ::open ("/dev/null", O_WRONLY)
                                         : ::open (image.output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || ::dup2 (in, 0) < 0 || ::dup2 (out, 1) < 0 || ::dup2 (out, 2) < 0)
        failInChild (statusFd);
    // The status pipe moves to 3 so that everything from 4 up can be closed in one sweep. dup2
    // clears the close-on-exec flag, hence it is set again afterwards; without it the parent would
    // go on waiting for as long as the program kept the pipe open.
    if (statusFd != 3 && ::dup2 (statusFd, 3) < 0)
        failInChild (statusFd);
    ::fcntl (3, F_SETFD, FD_CLOEXEC);
    closeDescriptorsAbove (4);

    if (! image.folder.empty() && ::chdir (image.folder.c_str()) != 0)
        failInChild (3);
}

// Waits for the exec (end of file on the status pipe) or its failure (errno).
bool execSucceeded (int readFd)
{
    // Nothing read means the pipe closed without an errno being sent. The caller must have closed
    // its own write end before, or that end of file would never come.
    int error = 0;
    ssize_t got;
    do
        got = ::read (readFd, &error, sizeof (error));
    while (got < 0 && errno == EINTR);
    ::close (readFd);
    return got == 0;
}

int openPidFd (int pid)
{
#ifdef SYS_pidfd_open
    return (int) ::syscall (SYS_pidfd_open, pid, 0);
#else
    juce::ignoreUnused (pid);
    errno = ENOSYS;
    return -1;
#endif
}

bool signalPidFd (int pidFd, int signal)
{
#ifdef SYS_pidfd_send_signal
    return ::syscall (SYS_pidfd_send_signal, pidFd, signal, nullptr, 0) == 0;
#else
    juce::ignoreUnused (pidFd, signal);
    return false;
#endif
}

juce::String readProcFile (int pid, const char* name)
{
    return juce::File ("/proc/" + juce::String (pid) + "/" + name).loadFileAsString();
}

bool isShellName (const juce::String& name)
{
    return name == "sh" || name == "bash" || name == "dash" || name == "zsh";
}

bool belongsToUs (int pid)
{
    // Zero and negative numbers address whole groups in kill(), so they are refused; a process
    // that has gone reports -1 as its owner and fails as well.
    return pid > 0 && pid != (int) ::getpid() && processUserId (pid) == (int) ::getuid();
}
} // namespace

//==============================================================================
std::unique_ptr<EngineProcess> EngineProcess::start (const Launch& launch)
{
    if (! launch.executable.existsAsFile())
        return {};

    // Built before the fork because it allocates: in the child, the heap's lock could be left held
    // by a thread that no longer exists there.
    const ExecImage image (launch);
    int status[2];
    if (::pipe2 (status, O_CLOEXEC) != 0)
        return {};

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close (status[0]);
        ::close (status[1]);
        return {};
    }

    // The own group lets terminate() reach the engine's children too. Linux ties the death signal
    // to the thread that forked, so the engine also ends when the thread that called start() does.
    if (child == 0)
    {
        ::close (status[0]);
        ::setpgid (0, 0);
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the request was made.
        if (::getppid() != parent)
            ::_exit (127);
        prepareChild (image, status[1]);
        ::execve (image.argv[0], image.argv.data(), image.envp.data());
        failInChild (3);
    }

    // Set here too, so that the group exists before this returns whichever
    // side runs first.
    ::setpgid (child, child);
    ::close (status[1]);
    std::unique_ptr<EngineProcess> process (new EngineProcess ((int) child));
    if (! execSucceeded (status[0]))
    {
        // The failed child is leaving through _exit, so the blocking wait is short; it also sets
        // ended, which makes the destructor's terminate() return at once.
        process->reap (true);
        return {};
    }
    return process;
}

EngineProcess::~EngineProcess()
{
    terminate();
}

bool EngineProcess::reap (bool block)
{
    // Once the child is reaped its number may belong to another process, so it is not waited for
    // again.
    if (ended)
        return true;
    int status = 0;
    pid_t got;
    do
        got = ::waitpid (pid, &status, block ? 0 : WNOHANG);
    while (got < 0 && errno == EINTR);
    // Zero means still running; an error, such as a child already collected elsewhere, counts as
    // ended.
    if (got == 0)
        return false;
    ended = true;
    if (got == pid && WIFSIGNALED (status))
        endSignal = WTERMSIG (status);
    return true;
}

bool EngineProcess::isAlive()
{
    return ! reap (false);
}

void EngineProcess::terminate (int waitMs)
{
    if (ended)
        return;

    const auto waitFor = [this] (int ms)
    {
        for (int waited = 0;; waited += 10)
        {
            if (reap (false))
                return true;
            if (waited >= ms)
                return false;
            juce::Thread::sleep (10);
        }
    };

    ::killpg (pid, SIGTERM);
    // With a waitMs of 3000 the engine has 1000 ms to end on SIGTERM and, after SIGKILL, 2000 ms
    // more; only then does the wait have no limit.
    const int grace = juce::jmax (0, waitMs / 3);
    const bool endedAtOnce = waitFor (grace);
    // The group outlives its leader while any process of it runs.
    ::killpg (pid, SIGKILL);
    if (! endedAtOnce && ! waitFor (waitMs - grace))
        reap (true);
}

//==============================================================================
std::vector<int> listeningProcessIds (int port)
{
    // The kernel's tables name a listening socket by inode, not by process, so the inodes are
    // collected first and then searched for among the open descriptors of the running processes.
    std::set<juce::String> inodes;
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" })
    {
        auto lines = juce::StringArray::fromLines (juce::File (table).loadFileAsString());
        for (int i = 1; i < lines.size(); ++i)
        {
            const auto fields = juce::StringArray::fromTokens (lines[i], " ", "");
            juce::StringArray words;
            for (auto& f : fields)
                if (f.isNotEmpty())
                    words.add (f);
            // sl, local address:port, remote, state (0A = listening), ..., inode (10th)
            if (words.size() < 10 || words[3] != "0A")
                continue;
            // The port is in hexadecimal behind the last colon: 0100007F:1F90 gives 8080.
            const auto localPort = words[1].fromLastOccurrenceOf (":", false, false).getHexValue32();
            if (localPort == port && words[9] != "0")
                inodes.insert ("socket:[" + words[9] + "]");
        }
    }

    std::vector<int> ids;
    if (inodes.empty())
        return ids;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;
        const int pid = name.getIntValue();
        for (const auto& fd : juce::RangedDirectoryIterator (entry.getFile().getChildFile ("fd"), false, "*",
                                                            juce::File::findFilesAndDirectories))
        {
            char target[128] = {};
            const auto got = ::readlink (fd.getFile().getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
            if (got > 0 && inodes.count (juce::String (target, (size_t) got)) > 0)
            {
                ids.push_back (pid);
                break;
            }
        }
    }
    std::sort (ids.begin(), ids.end());
    return ids;
}

juce::String processCommandLine (int pid)
{
    // The kernel's files report no size: read to the end.
    juce::MemoryBlock raw;
    juce::FileInputStream in (juce::File ("/proc/" + juce::String (pid) + "/cmdline"));
    if (! in.openedOk() || in.readIntoMemoryBlock (raw) == 0)
        return {};
    // The kernel ends each argument with a zero byte; blanks make one searchable text, in which
    // the borders between arguments are lost.
    auto* bytes = static_cast<char*> (raw.getData());
    for (size_t i = 0; i < raw.getSize(); ++i)
        if (bytes[i] == 0)
            bytes[i] = ' ';
    return juce::String::fromUTF8 (bytes, (int) raw.getSize()).trimEnd();
}

int processUserId (int pid)
{
    for (auto& line : juce::StringArray::fromLines (readProcFile (pid, "status")))
        if (line.startsWith ("Uid:"))
        {
            // The line holds several ids, of which the first is the real user id, the one getuid()
            // also returns.
            const auto words = juce::StringArray::fromTokens (line.substring (4).trim(), " \t", "");
            return words.isEmpty() ? -1 : words[0].getIntValue();
        }
    return -1;
}

std::vector<SnapshotEntry> processSnapshot()
{
    std::vector<SnapshotEntry> entries;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and brackets.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const int open = stat.indexOfChar ('('), close = stat.lastIndexOfChar (')');
        // A process that ended during the walk leaves an empty text and is passed over. From "812
        // (my (odd) app) S 640" the name is "my (odd) app" and the parent 640.
        if (open < 0 || close < open)
            continue;
        const auto rest = juce::StringArray::fromTokens (stat.substring (close + 1).trim(), " ", "");
        if (rest.size() < 2)
            continue;
        entries.push_back ({ name.getIntValue(), rest[1].getIntValue(), stat.substring (open + 1, close).toLowerCase() });
    }
    return entries;
}

bool endProcess (int pid, int waitMs)
{
    if (! belongsToUs (pid))
        return false;

    const int pidFd = openPidFd (pid);
    if (pidFd < 0)
    {
        // Only a kernel without pidfds falls back to the bare number; any other failure, such as a
        // process already gone, returns false.
        if (errno != ENOSYS || ! belongsToUs (pid) || ::kill (pid, SIGKILL) != 0)
            return false;
        for (int waited = 0; waited < waitMs && ::kill (pid, 0) == 0; waited += 10)
            juce::Thread::sleep (10);
        return true;
    }

    // The owner is read again now that the process is pinned.
    bool ended = false;
    if (belongsToUs (pid) && signalPidFd (pidFd, SIGKILL))
    {
        // A pidfd turns readable when its process ends. Running out of time still returns true,
        // which says that the signal was sent.
        pollfd p { pidFd, POLLIN, 0 };
        ended = true;
        for (int waited = 0; waited < waitMs; waited += 50)
            if (::poll (&p, 1, 50) > 0)
                break;
    }
    ::close (pidFd);
    return ended;
}

void killProcessTree (int pid, const std::vector<SnapshotEntry>& snapshot, int depth)
{
    // The depth limit bounds the recursion should reused numbers form a loop in the snapshot.
    // Children go before their parent.
    if (depth < 8)
        for (const auto& e : snapshot)
            if (e.parentPid == pid && e.pid != pid && e.pid != (int) ::getpid())
                killProcessTree (e.pid, snapshot, depth + 1);
    endProcess (pid);
}

int killStaleEngineProcesses (int port, const juce::String& marker)
{
    const auto self = (int) ::getpid();
    const auto wanted = marker.toLowerCase();
    int count = 0;

    for (const int pid : listeningProcessIds (port))
    {
        if (pid == 0 || pid == self || ! belongsToUs (pid))
            continue;
        if (! processCommandLine (pid).toLowerCase().contains (wanted))
            continue;

        // Taken before anything of this engine is ended: once it is gone its children have another
        // parent and could not be traced to it.
        const auto snapshot = processSnapshot();
        int parent = 0;
        juce::String parentName;
        for (const auto& e : snapshot)
            if (e.pid == pid)
                parent = e.parentPid;
        for (const auto& e : snapshot)
            if (e.pid == parent)
                parentName = e.executableName;

        for (const auto& e : snapshot)
            if (e.parentPid == pid && e.pid != pid && e.pid != self)
                killProcessTree (e.pid, snapshot, 1);

        if (endProcess (pid))
            ++count;

        // The terminal's shell that ran the start script goes with it.
        if (parent > 1 && parent != self && isShellName (parentName)
            && processCommandLine (parent).toLowerCase().contains ("start_engine"))
            endProcess (parent);
    }
    return count;
}

bool startDetached (const Launch& launch)
{
    if (! launch.executable.existsAsFile())
        return false;

    const ExecImage image (launch);
    int status[2];
    if (::pipe2 (status, O_CLOEXEC) != 0)
        return false;

    const pid_t first = ::fork();
    if (first < 0)
    {
        ::close (status[0]);
        ::close (status[1]);
        return false;
    }
    if (first == 0)
    {
        ::close (status[0]);
        // The first child exits at once, so the runner is orphaned and is reaped by the system
        // rather than by this program.
        const pid_t runner = ::fork();
        if (runner == 0)
        {
            ::setsid();
            prepareChild (image, status[1]);
            ::execve (image.argv[0], image.argv.data(), image.envp.data());
            failInChild (3);
        }
        ::_exit (runner < 0 ? 127 : 0);
    }

    ::close (status[1]);
    int childStatus = 0;
    while (::waitpid (first, &childStatus, 0) < 0 && errno == EINTR) {}
    // A failed second fork also closes the pipe without an errno, which looks like success; the
    // first child's exit code 127 is what reveals it.
    return execSucceeded (status[0]) && WIFEXITED (childStatus) && WEXITSTATUS (childStatus) == 0;
}
} // namespace platform::process
