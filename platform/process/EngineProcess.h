#pragma once

// Process control for the AI engine service: a child that must not outlive the
// workstation, its termination, and the search for engine processes left over
// on the service's port from earlier runs or started by other means.
//
// The child is started by fork and exec from an argument list (no shell, so a
// path from the settings is only ever one argument). Before exec it takes a
// process group of its own, so that stopping it signals every process it
// started in that group, and asks the kernel for SIGKILL when its parent dies
// (PR_SET_PDEATHSIG): a workstation killed with SIGKILL takes its service with
// it. The kernel sends that signal when the *thread* that forked ends, so a
// child is started from a thread that lives as long as the program (the
// message thread). Every descriptor above the standard three is closed in the
// child: a listening socket of the workstation must not stay open in it.
//
// Stale processes are found as the kernel lists them: the listening sockets
// of a port in /proc/net/tcp and tcp6, the processes holding those sockets
// through /proc/<pid>/fd, command lines in /proc/<pid>/cmdline and owners in
// /proc/<pid>/status. Only processes of this program's own user are ever
// signalled, and each is first pinned by a pidfd, so the process checked is the
// process signalled even if its id is reused meanwhile.
//
// Every function runs on its calling thread and holds no lock; the owner of an
// EngineProcess guards it.

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace platform::process
{
/** What to start: the program, its arguments (not the program itself), the
    working folder, and variables added to this program's environment. */
struct Launch
{
    juce::File executable;
    juce::StringArray arguments;
    juce::File workingFolder;
    juce::StringPairArray extraEnvironment;
    /** Standard output and error go here (appended), or to /dev/null when empty. */
    juce::File outputFile;
};

/** A child started in its own process group that ends with this program. */
class EngineProcess
{
public:
    /** Starts it; null when the program could not be run (the exec failed,
        the folder is missing). Returns once the exec has happened. */
    static std::unique_ptr<EngineProcess> start (const Launch&);

    /** Terminates it (below). */
    ~EngineProcess();

    /** Not ended yet. Reaps it when it has ended. */
    bool isAlive();

    /** Ends the whole group: SIGTERM, then after up to a third of the time
        SIGKILL, waiting up to `waitMs` in all for the child itself. */
    void terminate (int waitMs = 3000);

    int getPid() const noexcept { return pid; }

private:
    explicit EngineProcess (int childPid) : pid (childPid) {}
    bool reap (bool block);

    int pid = 0;
    bool ended = false;
    int endSignal = 0;
};

//==============================================================================
/** The processes that hold a listening TCP socket (IPv4 or IPv6) on the port,
    each once, as far as this user may see their descriptors. */
std::vector<int> listeningProcessIds (int port);

/** The command line, its arguments joined by single blanks; empty when it
    cannot be read. */
juce::String processCommandLine (int pid);

/** The real user id of the process, or -1 when it cannot be read. */
int processUserId (int pid);

/** One process as the snapshot saw it. */
struct SnapshotEntry
{
    int pid = 0, parentPid = 0;
    juce::String executableName; // the kernel's name of its program, in lower case
};

std::vector<SnapshotEntry> processSnapshot();

/** Ends the process after its descendants (visited down to depth 8), each
    only when it belongs to this user and is not this program. */
void killProcessTree (int pid, const std::vector<SnapshotEntry>& snapshot, int depth);

/** Ends one process of this user: SIGKILL, then waits up to `waitMs` for it to
    go. False when it was not ended (another user's, gone, this program). */
bool endProcess (int pid, int waitMs = 2000);

/** Ends every process of this user that listens on the port and whose command
    line holds `marker` (in any letter case), with its descendants, and the
    shell that ran the engine's start script when that is its parent. Returns
    how many listening processes it ended. */
int killStaleEngineProcesses (int port, const juce::String& marker = "tolva_engine");

/** Starts the program detached (its own session, adopted by init, never
    waited for). For scripts the user watches in a terminal window. */
bool startDetached (const Launch&);
} // namespace platform::process
