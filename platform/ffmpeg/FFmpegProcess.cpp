/*
 * Finds the ffmpeg tools, runs them as child processes and turns their output into a result text.
 * A run looks up the tool, starts a Process, drains its output pipe through a sink until the pipe
 * ends, then collects the exit code; cancelling or running out of time kills the child instead.
 * Process keeps the pipe, an optional input socket and an event descriptor with which kill() wakes
 * a thread blocked in a poll. One lock guards the child's id against being signalled after it was
 * collected. The progress variant also splits the output into lines, telling progress values from
 * error text.
 */
#include "platform/ffmpeg/FFmpegProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace FFmpeg
{
namespace
{
// Guards the map below; toolCache() takes no lock itself, so hold this for as long as its
// reference is used.
std::mutex toolCacheLock;
std::map<juce::String, juce::File>& toolCache()
{
    static std::map<juce::String, juce::File> cache;
    return cache;
}

// The first executable match wins: beside the program, in its ffmpeg subfolder, under
// external/ffmpeg/bin in its folder and each parent, then along PATH. So a copy shipped with the
// program goes before an installed one. Returns an empty File when nothing matches.
juce::File searchTool (const juce::String& name)
{
    juce::Array<juce::File> candidates;
    const auto programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    candidates.add (programFolder.getChildFile (name));
    candidates.add (programFolder.getChildFile ("ffmpeg").getChildFile (name));
    // Stops at the folder that is its own parent, the root, which is not tried itself.
    for (auto folder = programFolder; folder.getParentDirectory() != folder; folder = folder.getParentDirectory())
        candidates.add (folder.getChildFile ("external/ffmpeg/bin").getChildFile (name));

    auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    for (auto entry : juce::StringArray::fromTokens (path, ":", {}))
    {
        // Relative and empty PATH entries are skipped, so the current directory has no say in
        // which tool is found.
        entry = entry.trim().unquoted();
        if (entry.isNotEmpty() && juce::File::isAbsolutePath (entry))
            candidates.add (juce::File (entry).getChildFile (name));
    }

    for (auto& c : candidates)
        if (c.existsAsFile() && access (c.getFullPathName().toRawUTF8(), X_OK) == 0)
            return c;
    return {};
}

// With -nostdin and -y ffmpeg never stops to ask a question nobody can answer, and "-v error"
// leaves only errors in the output, which run() returns as the failure text.
const char* prefixArguments[] = { "-nostdin", "-hide_banner", "-v", "error", "-y" };

juce::String failedText (int exitCode)
{
    return "FFmpeg failed (code " + juce::String (exitCode) + ")";
}

/** What a run does with output as it arrives; the rest of the loop is shared. */
using OutputSink = std::function<void (const char* data, int size)>;

/** Runs one ffmpeg child to its end: the exit code, or nothing with `failure`
    set to the text to return. */
std::optional<int> runToEnd (const juce::StringArray& arguments, const OutputSink& sink,
                             const std::function<bool()>& shouldCancel, double timeoutSeconds,
                             int chunkBytes, juce::String& failure)
{
    // Error output is merged into the one pipe, so draining that pipe is enough to keep the child
    // from blocking on either stream. The destructor kills and collects the child on any way out,
    // also when the sink throws.
    Process child;
    if (! child.start (arguments, true))
    {
        failure = "Could not start FFmpeg.";
        return {};
    }

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    // A negative timeout counts as 0, which ends the run on the first check that finds any time
    // has passed.
    const auto limitMs = juce::jmax (0.0, timeoutSeconds) * 1000.0;
    std::vector<char> chunk ((size_t) chunkBytes);
    bool outputEnded = false;

    for (;;)
    {
        // Checked once per pass, and each pass waits at most about 20 ms, so a silent child is
        // cancelled promptly too. Running out of time gives the same text as cancelling.
        if ((shouldCancel != nullptr && shouldCancel())
            || juce::Time::getMillisecondCounterHiRes() - startMs > limitMs)
        {
            child.kill();
            child.waitForExit (2000);
            failure = "Cancelled.";
            return {};
        }

        if (! outputEnded)
        {
            const auto n = child.readAvailable (chunk.data(), chunkBytes, 20);
            if (n > 0)
                sink (chunk.data(), n);
            else if (n < 0)
                outputEnded = true;
            continue;
        }

        // The output is closed; the child is ending (or closed its output and
        // goes on: the same limits hold).
        const auto code = child.waitForExit (20);
        // Negative means still running; a child that ended without a known code gives 255, so this
        // loop can't wait for it forever.
        if (code >= 0)
            return code;
    }
}
} // namespace

juce::File findTool (const juce::String& toolName)
{
    // Held during the search as well, so threads asking at the same time search only once.
    std::lock_guard<std::mutex> lock (toolCacheLock);
    auto& cache = toolCache();
    if (auto found = cache.find (toolName); found != cache.end())
        return found->second;
    auto file = searchTool (toolName);
    // A failed search is cached too, as an empty File: a tool installed later is found only after
    // forgetFoundTools().
    cache[toolName] = file;
    return file;
}

bool isAvailable()
{
    return findTool ("ffmpeg").existsAsFile() && findTool ("ffprobe").existsAsFile();
}

void forgetFoundTools()
{
    std::lock_guard<std::mutex> lock (toolCacheLock);
    toolCache().clear();
}

juce::String notFoundMessage()
{
    return "FFmpeg not found. Install the ffmpeg package (apt install ffmpeg) and start again.";
}

// --- Process -------------------------------------------------------------------

Process::Process() = default;

Process::~Process()
{
    // Must come before the waiting below, or a child still at work would use up the whole two
    // seconds. It does nothing to a child already collected.
    kill();

    if (readFd >= 0)
        close (readFd);
    closeInput();

    if (pid > 0 && ! reapIfEnded (false))
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + 2000.0;
        while (! reapIfEnded (false) && juce::Time::getMillisecondCounterHiRes() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        if (! reapIfEnded (false))
        {
            // SIGKILL was sent; a child in uninterruptible sleep still goes
            // eventually, and someone has to collect it then.
            std::thread ([p = pid] { waitpid (p, nullptr, 0); }).detach();
        }
    }

    if (wakeFd >= 0)
        close (wakeFd);
}

bool Process::start (const juce::StringArray& arguments, bool mergeErrorOutput, bool feedInput)
{
    // The id stays set after the child has ended, so an object runs one child only; after a failed
    // start it may be tried again.
    if (arguments.isEmpty() || pid > 0 || arguments[0].isEmpty())
        return false;

    // The input is a socket rather than a pipe: sending on it with
    // MSG_NOSIGNAL tells of a child that has gone by an error, where writing
    // to a pipe whose reader ended would raise SIGPIPE in the whole program.
    int input[2] = { -1, -1 };
    if (feedInput && socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return false;

    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
    {
        if (feedInput)
        {
            close (input[0]);
            close (input[1]);
        }
        return false;
    }

    // As large as allowed: Linux lets an unprivileged program ask for
    // pipe-max-size at most, so the sizes are tried from the largest down.
    for (int size = pipeBytes; size >= 65536; size /= 2)
        if (fcntl (fds[1], F_SETPIPE_SZ, size) >= 0)
            break;

    // Lets kill() end a poll that is waiting on the child. Without it (-1) the polls watch only
    // the child's descriptor and see the killed flag when that one wakes them or the wait runs
    // out.
    wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);

    // The child carries out these actions in the order they are added, so closing everything from
    // 3 up has to stay last: earlier, it would close the pipe and socket ends before they are
    // copied to 0, 1 and 2.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (feedInput)
        posix_spawn_file_actions_adddup2 (&actions, input[1], 0);
    else
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    if (mergeErrorOutput)
        posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);
    else
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours reaches the child, also descriptors opened elsewhere
    // without close-on-exec (device handles, another thread's pipes).
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // The child starts with default signal handling and an empty mask, whatever
    // the workstation's threads have blocked or caught.
    sigset_t all, none;
    sigfillset (&all);
    sigemptyset (&none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // All strings are in place before any pointer is taken: a vector that grew afterwards would
    // move them and leave argv dangling.
    std::vector<std::string> strings;
    strings.reserve ((size_t) arguments.size());
    for (auto& a : arguments)
        strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    pid_t child = 0;
    // No PATH search happens here, so the first argument has to be a path, as findTool gives. The
    // result is the error number itself; errno is not used.
    const auto result = posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    // While this process held a writing end of its own, the reader would never see the end of the
    // output.
    close (fds[1]);
    if (feedInput)
        close (input[1]);

    if (result != 0)
    {
        close (fds[0]);
        if (feedInput)
            close (input[0]);
        if (wakeFd >= 0)
            close (wakeFd);
        wakeFd = -1;
        return false;
    }

    // Set without a lock, so start() has to return before another thread uses the object.
    pid = child;
    readFd = fds[0];
    inputFd = feedInput ? input[0] : -1;
    return true;
}

// True once the socket has taken every byte, which doesn't mean the child has read them. The
// timeout applies to each wait for room, not to the whole call, so a slow but steady reader can
// take longer.
bool Process::write (const void* data, int numBytes, int timeoutMs)
{
    const auto* bytes = static_cast<const char*> (data);
    int sent = 0;
    while (sent < numBytes)
    {
        if (inputFd < 0 || killed.load())
            return false;

        // Must not block: a thread stuck inside send would miss the wake-up from kill(), which
        // only the poll below watches for.
        const auto n = ::send (inputFd, bytes + sent, (size_t) (numBytes - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
        {
            sent += (int) n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;   // EPIPE, ECONNRESET: the child no longer reads

        // Full: wait for the child to take some, or for kill().
        pollfd polled[2] = { { inputFd, POLLOUT, 0 }, { wakeFd, POLLIN, 0 } };
        const auto r = poll (polled, wakeFd >= 0 ? 2 : 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || killed.load() || (polled[0].revents & (POLLERR | POLLHUP)) != 0)
            return false;
    }
    return true;
}

// The child sees the end of its input, while its output can still be read. Safe to repeat, and the
// destructor does.
void Process::closeInput()
{
    if (inputFd >= 0)
        close (inputFd);
    inputFd = -1;
}

// Gives 1 when a read won't block, 0 when the time ran out and -1 after kill() or an error. A wait
// of -1 has no limit. The end of the output counts as readable; the read itself then reports it.
int Process::waitForReadable (int waitMs)
{
    if (readFd < 0 || killed.load())
        return -1;

    pollfd polled[2] = { { readFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
    const auto count = wakeFd >= 0 ? 2 : 1;
    for (;;)
    {
        const auto r = poll (polled, (nfds_t) count, waitMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || killed.load())
            return -1;
        if (r == 0)
            return 0;
        // Readable, or hung up (the read then sees the end).
        return (polled[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : -1;
    }
}

// Blocks until the buffer is full, so a short count means the output ended, failed or was killed.
// If the child writes 1000 bytes and closes, a request for 4096 returns 1000 and the next one 0.
int Process::read (void* buffer, int numBytes)
{
    auto* out = static_cast<char*> (buffer);
    int total = 0;
    while (total < numBytes)
    {
        if (waitForReadable (-1) <= 0)
            break;
        const auto n = ::read (readFd, out + total, (size_t) (numBytes - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += (int) n;
    }
    return total;
}

int Process::readAvailable (void* buffer, int maxBytes, int waitMs)
{
    const auto ready = waitForReadable (waitMs);
    if (ready <= 0)
        return ready;
    for (;;)
    {
        const auto n = ::read (readFd, buffer, (size_t) maxBytes);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the output, a read of 0, becomes -1 because 0 already means "nothing yet" to
        // the caller.
        return n > 0 ? (int) n : -1;
    }
}

void Process::kill()
{
    {
        // Checking and signalling share one lock with reapIfEnded, so the child can't be collected
        // between the two.
        std::lock_guard<std::mutex> lock (stateLock);
        // A reaped child's id may already belong to another process.
        if (pid > 0 && ! reaped)
            ::kill (pid, SIGKILL);
    }
    // Set before the wake-up, so a woken poll finds the flag. Nothing reads the event back: it
    // stays readable, and later polls return at once too.
    killed.store (true);
    if (wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write (wakeFd, &one, sizeof (one));
    }
}

// True once the child is gone, and the code is stored the first time. The lock is held across
// waitpid, so a call with wait set keeps kill() out until the child ends.
bool Process::reapIfEnded (bool wait)
{
    std::lock_guard<std::mutex> lock (stateLock);
    if (pid <= 0)
        return false;
    if (reaped)
        return true;

    int status = 0;
    pid_t r;
    do
        r = waitpid (pid, &status, wait ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);

    if (r == pid)
    {
        reaped = true;
        // Signals are reported the way a shell does: exit (3) gives 3, death by SIGKILL (9) gives
        // 128 + 9 = 137.
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status)
                 : WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1;
    }
    else if (r < 0)
    {
        // Collected elsewhere (SIGCHLD ignored, or another waiter): gone all the same.
        reaped = true;
        exitCode = -1;
    }
    return reaped;
}

bool Process::isRunning()
{
    return pid > 0 && ! reapIfEnded (false);
}

// Returns -1 when nothing was started or the time ran out, else a code of 0 or more. A timeout of
// 0 checks once without sleeping.
int Process::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return -1;
    const auto until = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
    while (! reapIfEnded (false))
    {
        if (juce::Time::getMillisecondCounterHiRes() >= until)
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    std::lock_guard<std::mutex> lock (stateLock);
    // A child that was reaped elsewhere has no code to give; it still ended.
    return exitCode >= 0 ? exitCode : 255;
}

// --- running to completion -------------------------------------------------------

juce::String run (const juce::StringArray& arguments, std::function<bool()> shouldCancel, double timeoutSeconds)
{
    const auto ffmpeg = findTool ("ffmpeg");
    if (! ffmpeg.existsAsFile())
        return notFoundMessage();

    juce::StringArray all (ffmpeg.getFullPathName());
    for (auto* a : prefixArguments)
        all.add (a);
    all.addArray (arguments);

    juce::MemoryOutputStream output;
    juce::String failure;
    const auto code = runToEnd (all, [&] (const char* d, int n) { output.write (d, (size_t) n); },
                                shouldCancel, timeoutSeconds, 1024, failure);
    if (! code)
        return failure;
    // An empty text means success; whatever a successful run printed is dropped.
    if (*code == 0)
        return {};
    auto text = output.toUTF8().trim();
    return text.isNotEmpty() ? text : failedText (*code);
}

juce::String runWithProgress (const juce::StringArray& arguments, std::function<void (double)> progress,
                              std::function<bool()> shouldCancel, double timeoutSeconds)
{
    const auto ffmpeg = findTool ("ffmpeg");
    if (! ffmpeg.existsAsFile())
        return notFoundMessage();

    juce::StringArray all (ffmpeg.getFullPathName());
    for (auto* a : prefixArguments)
        all.add (a);
    // Progress goes to standard output as key=value lines, in the same pipe as the errors;
    // ProgressLines tells the two apart.
    all.addArray ({ "-nostats", "-progress", "pipe:1" });
    all.addArray (arguments);

    ProgressLines lines (std::move (progress));
    // Bytes wait here until a line feed completes them, so a character split
    // between two reads is decoded whole.
    juce::MemoryBlock pendingBytes;
    juce::String failure;
    const auto code = runToEnd (all, [&] (const char* d, int n)
    {
        pendingBytes.append (d, (size_t) n);
        const auto* bytes = static_cast<const char*> (pendingBytes.getData());
        // Only whole lines are passed on: with "abc\nde" waiting, the feed is at 3, four bytes are
        // decoded and "de" stays for the next read.
        auto lastFeed = (int) pendingBytes.getSize() - 1;
        while (lastFeed >= 0 && bytes[lastFeed] != '\n')
            --lastFeed;
        if (lastFeed < 0)
            return;
        lines.add (juce::String::fromUTF8 (bytes, lastFeed + 1));
        pendingBytes.removeSection (0, (size_t) lastFeed + 1);
    }, shouldCancel, timeoutSeconds, 4096, failure);
    if (! code)
        return failure;

    // A last line without a line feed is still waiting here; finish() then completes it, so a
    // final error message isn't lost.
    lines.add (juce::String::fromUTF8 (static_cast<const char*> (pendingBytes.getData()), (int) pendingBytes.getSize()));
    lines.finish();
    if (*code == 0)
        return {};
    auto text = lines.getErrorText().trim();
    return text.isNotEmpty() ? text : failedText (*code);
}

// --- ProgressLines ------------------------------------------------------------------

void ProgressLines::add (const juce::String& text)
{
    pending += text;
    for (auto feed = pending.indexOfChar ('\n'); feed >= 0; feed = pending.indexOfChar ('\n'))
    {
        handleLine (pending.substring (0, feed));
        pending = pending.substring (feed + 1);
    }
}

void ProgressLines::finish()
{
    // With nothing pending this makes an empty line, which handleLine ignores.
    add ("\n");
}

void ProgressLines::handleLine (const juce::String& rawLine)
{
    const auto line = rawLine.trim();
    // ffmpeg gives out_time_ms in microseconds as well, hence one divisor for both: 1500000
    // reports 1.5 seconds. A value that isn't a number, such as N/A, reads as 0 and is not
    // reported.
    if (line.startsWith ("out_time_us=") || line.startsWith ("out_time_ms="))
    {
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().getLargeIntValue();
        if (value > 0 && progress != nullptr)
            progress ((double) value / 1000000.0);
        return;
    }
    // Any other line with a '=' is taken for a progress key and left out of the error text.
    if (line.isNotEmpty() && ! line.containsChar ('='))
        errorText << line << "\n";
}

} // namespace FFmpeg
