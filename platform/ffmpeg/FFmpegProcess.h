#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>

/** The workstation links no video codec: probing, frame reading, sound
    extraction, MP3 encoding and muxing all go through Debian's `ffmpeg` and
    `ffprobe` programs, run as child processes whose output is read through a
    pipe. This is the one place that finds the programs, starts and stops them
    and turns their exit into a result; render, the companion server, the
    self-tests and the video panel all use it.

    Children are started with posix_spawn from an argument list, never through
    a shell, so a file name with spaces, quotes, "$" or a leading "-" reaches
    the program as one argument exactly as given (a caller that passes a file
    that starts with "-" where ffmpeg expects an option still has to write it as
    a path, "./-x.mp4" or a full path, as with any program). Only the pipe's
    write end, the null device and, for a child fed its input, the far end of
    that input reach the child: every other descriptor of the
    workstation is closed in it, so a child never holds an audio device or
    another child's pipe open.

    Every child is killed and reaped when its Process goes away, and every run
    has a time-out, so no test and no closed window leaves a program behind.
    Failures are returned as text, never thrown. All functions may be called on
    any thread. */
namespace FFmpeg
{

// --- finding the programs ------------------------------------------------------

/** The program's file, or an empty file when it is nowhere to be found. Looked
    for, in order: the folder of the running program, its sub-folder "ffmpeg",
    "external/ffmpeg/bin" under that folder and under each folder above it
    (the root itself is not searched), then each entry of PATH. The answer for
    a name is kept for the rest of the run, found or not. */
juce::File findTool (const juce::String& toolName);

/** Both "ffmpeg" and "ffprobe" were found. */
bool isAvailable();

/** Forgets every answer of findTool, so that the next search sees a changed
    PATH: for the tests and self-tests that run with and without FFmpeg. */
void forgetFoundTools();

/** What the runs return when ffmpeg is not there: says what to install. */
juce::String notFoundMessage();

// --- one child process -----------------------------------------------------------

/** One child: its standard output on a pipe of up to 16 MiB (raw pictures are
    written ahead of a slow reader without the decoder blocking on small
    writes), its standard input on the null device or, when asked, fed by
    write() (an encoder taking sound as it is rendered) and, unless merged into
    the pipe, its standard error on the null device (so error text can never
    fill a second pipe and stall it).

    start() and the reads belong to one owner thread; kill() may be called from
    any thread, also while the owner is blocked in read(): it ends the child and
    wakes the read, which then returns what it had. The destructor kills the
    child (also one that already ended), closes the pipe and reaps it, waiting
    up to 2000 ms; a child that has still not gone by then (stuck in the
    kernel) is reaped by a small thread of its own, so it never stays a zombie.
    Not copyable. */
class Process
{
public:
    Process();
    ~Process();

    /** Starts the program at arguments[0] (a full path) with the rest as its
        arguments. `mergeErrorOutput` sends standard error into the pipe too;
        `feedInput` gives it a standard input that write() fills. False,
        holding nothing, when the list is empty, the pipes cannot be made or
        the program cannot be started. Call once. */
    bool start (const juce::StringArray& arguments, bool mergeErrorOutput = false, bool feedInput = false);

    /** With `feedInput`: hands all of `numBytes` to the child's standard input,
        waiting while it is busy. False once the child stopped reading (ended,
        or closed its input), when it took nothing for `timeoutMs`, or after
        kill(): a child that has gone never raises SIGPIPE here. Owner thread. */
    bool write (const void* data, int numBytes, int timeoutMs);

    /** Ends the child's standard input: it reads the end of its file. Owner thread. */
    void closeInput();

    /** Reads until `numBytes` arrived, the output ended or kill() was called;
        returns the bytes read. */
    int read (void* buffer, int numBytes);

    /** Waits up to `waitMs` (0: not at all, -1: for ever) for some output and
        reads what is there, at most `maxBytes`: the bytes read, 0 when nothing
        came in time, -1 once the output has ended (or after kill()). */
    int readAvailable (void* buffer, int maxBytes, int waitMs);

    /** Ends the child (SIGKILL) and wakes a pending read; the pipe stays open
        until destruction. Any thread; harmless when it has already ended. */
    void kill();

    /** False once the child has ended (it is reaped then); false when never started. */
    bool isRunning();

    /** Waits up to `timeoutMs` for the child to end and reaps it: its exit code,
        128 + the signal number when a signal ended it, or -1 when it is still
        running (or was never started). */
    int waitForExit (int timeoutMs);

    bool wasStarted() const noexcept                    { return pid > 0; }
    /** The child's process id, for tests that look it up in /proc; 0 when not started. */
    pid_t getProcessId() const noexcept                 { return pid; }

    /** The pipe size asked for; the system may grant less (Linux caps what an
        unprivileged program may ask at /proc/sys/fs/pipe-max-size). */
    static constexpr int pipeBytes = 16 * 1024 * 1024;

private:
    pid_t pid = 0;
    int readFd = -1;
    int inputFd = -1;                   // our end of the child's standard input (a socket, for MSG_NOSIGNAL)
    int wakeFd = -1;                    // an eventfd written by kill() to wake poll()
    std::atomic<bool> killed { false };

    std::mutex stateLock;               // guards reaped and exitCode against kill() on another thread
    bool reaped = false;
    int exitCode = -1;

    bool reapIfEnded (bool wait);
    int waitForReadable (int waitMs);

    JUCE_DECLARE_NON_COPYABLE (Process)
};

// --- running ffmpeg to completion ---------------------------------------------

/** Runs ffmpeg with "-nostdin -hide_banner -v error -y" and then `arguments`,
    its output and error text merged. Empty text when it exits with 0; else
    its error output trimmed, or "FFmpeg failed (code N)" when it printed
    nothing; "Cancelled." when `shouldCancel` returned true or `timeoutSeconds`
    passed (the child is killed either way); notFoundMessage() when there is no
    ffmpeg; "Could not start FFmpeg." when it could not be started. Blocks the
    calling thread; `shouldCancel` (may be empty) is asked on it about every
    20 ms. Callers pass 3600 s unless they know better. */
juce::String run (const juce::StringArray& arguments,
                  std::function<bool()> shouldCancel = {},
                  double timeoutSeconds = 3600.0);

/** As run(), with "-nostats -progress pipe:1" before `arguments`: `progress`
    (may be empty) is called on the calling thread with the seconds of output
    written so far each time ffmpeg reports them. Callers pass 14400 s unless
    they know better. */
juce::String runWithProgress (const juce::StringArray& arguments,
                              std::function<void (double seconds)> progress,
                              std::function<bool()> shouldCancel = {},
                              double timeoutSeconds = 14400.0);

/** The lines of ffmpeg's "-progress" output: "out_time_us=" and "out_time_ms="
    (both in microseconds, whatever the second's name says) report the time
    written when above 0; a non-empty line without "=" is error text; any
    other "key=value" line is ignored. Text may arrive in pieces of any size. */
class ProgressLines
{
public:
    explicit ProgressLines (std::function<void (double seconds)> progressToCall)
        : progress (std::move (progressToCall)) {}

    /** Takes more output; handles every line it completes. */
    void add (const juce::String& text);
    /** Handles what is left as a last line (after the child ended). */
    void finish();

    /** The error lines so far, each followed by a line feed. */
    const juce::String& getErrorText() const noexcept  { return errorText; }

    /** One line: reported, collected or ignored. */
    void handleLine (const juce::String& line);

private:
    std::function<void (double)> progress;
    juce::String pending, errorText;
};

} // namespace FFmpeg
