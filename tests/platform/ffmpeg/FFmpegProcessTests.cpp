// The FFmpeg process interface: arguments reach the child exactly as given,
// runs end with the right text (success, failure, cancel, time-out, missing
// program), progress is reported, and no child outlives its owner.

#include "tests/platform/ffmpeg/FFmpegTesting.h"

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace videotest;

// The base class checks after each test that this process has no child left, so each Process must
// have ended its child by the time the test body is left.
class FFmpegProcessTest : public NoChildrenLeft {};

// Reads until a call brings nothing more, either at the end of the output or after 10 seconds
// without any. The bytes are decoded as UTF-8 only at the end, so a character split between two
// 256-byte reads stays whole.
juce::String readAll (FFmpeg::Process& p)
{
    juce::MemoryOutputStream out;
    char buffer[256];
    for (int n; (n = p.readAvailable (buffer, (int) sizeof (buffer), 10000)) > 0;)
        out.write (buffer, (size_t) n);
    return out.toUTF8();
}

TEST_F (FFmpegProcessTest, ArgumentsReachTheChildExactlyAsGiven)
{
    // printf by full path, no shell: each argument comes back between brackets.
    const juce::StringArray odd { "plain", "with space", "it's \"quoted\"", "-leading-dash", "$HOME",
                                  "back\\slash\\", "", "semi;colon && echo no", "line\nfeed", "ünï cödé" };
    // printf repeats its format until the arguments are used up, so one "[%s]" serves all ten. The
    // empty argument has to come back as "[]"; if it were dropped, the brackets would show it.
    juce::StringArray args { "/usr/bin/printf", "[%s]" };
    args.addArray (odd);

    FFmpeg::Process p;
    ASSERT_TRUE (p.start (args));
    juce::String expected;
    for (auto& a : odd)
        expected << "[" << a << "]";
    EXPECT_EQ (readAll (p), expected);
    EXPECT_EQ (p.waitForExit (10000), 0);
}

TEST_F (FFmpegProcessTest, AnOddFileNameIsOneArgumentToFFmpeg)
{
    Scratch scratch;
    const auto input = film ({});
    // The name starts with a dash, but the full path passed below starts with a slash, so ffmpeg
    // doesn't take it for an option.
    auto odd = scratch.folder.getChildFile ("-odd 'name' \"q\" $x;.mp4");
    const auto error = FFmpeg::run ({ "-i", input.getFullPathName(), "-frames:v", "3", "-c", "copy", odd.getFullPathName() });
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_TRUE (odd.existsAsFile());
    EXPECT_GT (odd.getSize(), 0);
}

TEST_F (FFmpegProcessTest, StartingNothingOrAMissingProgramFails)
{
    // An empty list, an empty program name and a path that doesn't exist must all fail in start()
    // itself, not later through an exit code.
    for (const auto& args : { juce::StringArray(), juce::StringArray { "" },
                              juce::StringArray { "/nonexistent/ffmpeg", "-version" } })
    {
        FFmpeg::Process p;
        EXPECT_FALSE (p.start (args)) << args.joinIntoString (" ");
        EXPECT_FALSE (p.wasStarted());
        EXPECT_FALSE (p.isRunning());
        char b[4];
        EXPECT_EQ (p.read (b, 4), 0);
        // -1 stands for "no exit code", which keeps a process that was not started apart from one
        // that ended with 0.
        EXPECT_EQ (p.waitForExit (0), -1);
    }
}

TEST_F (FFmpegProcessTest, StandardErrorIsMergedOnlyWhenAsked)
{
    for (bool merge : { false, true })
    {
        FFmpeg::Process p;
        // The last "sh" becomes $0 of the script, not a word of it.
        ASSERT_TRUE (p.start ({ "/bin/sh", "-c", "echo out; echo err >&2", "sh" }, merge));
        EXPECT_EQ (readAll (p), merge ? "out\nerr\n" : "out\n");
        EXPECT_EQ (p.waitForExit (10000), 0);
    }
}

TEST_F (FFmpegProcessTest, OtherDescriptorsDoNotReachTheChild)
{
    // A descriptor opened without close-on-exec (as some libraries do) stays with us.
    // With its input fed too: our end of that input stays with us.
    for (bool fed : { false, true })
    {
        // Without O_CLOEXEC a plain fork and exec would hand this descriptor on, so its absence in
        // the child is the work of start().
        const auto fd = open ("/dev/null", O_RDONLY);
        ASSERT_GE (fd, 0);
        FFmpeg::Process p;
        ASSERT_TRUE (p.start ({ "/bin/ls", "/proc/self/fd" }, false, fed));
        const auto listed = juce::StringArray::fromLines (readAll (p).trim());
        close (fd);
        p.waitForExit (10000);
        // 0, 1, 2 and the folder ls itself reads.
        EXPECT_LE (listed.size(), 4) << fed << ": " << listed.joinIntoString (" ");
        // ls opens the folder on its lowest free number, usually 3. If our descriptor has that
        // number too, finding it in the list proves nothing, so only higher numbers count.
        EXPECT_FALSE (listed.contains (juce::String (fd)) && fd > 3) << fed << ": " << listed.joinIntoString (" ");
    }
}

TEST_F (FFmpegProcessTest, ExitCodesAndSignalsAreReported)
{
    struct Case { const char* script; int code; };
    // In the last case the shell sends SIGTERM to itself. A death by signal is reported as a shell
    // would do it: 128 + 15 = 143.
    for (auto c : { Case { "exit 0", 0 }, Case { "exit 3", 3 }, Case { "kill -TERM $$", 128 + SIGTERM } })
    {
        FFmpeg::Process p;
        ASSERT_TRUE (p.start ({ "/bin/sh", "-c", c.script }));
        EXPECT_EQ (p.waitForExit (10000), c.code) << c.script;
        EXPECT_FALSE (p.isRunning());
    }
}

TEST_F (FFmpegProcessTest, AFedInputReachesTheChildWholeAndAChildThatStoppedReadingFailsTheWrite)
{
    // More than the socket holds at once, so the writes wait for the child
    // (cat) to take them; what it gives back is drained as it comes.
    juce::MemoryBlock data (4 * 1024 * 1024);
    // A fixed seed gives the same bytes on each run.
    juce::Random random (7);
    random.fillBitsRandomly (data.getData(), data.getSize());
    FFmpeg::Process p;
    ASSERT_TRUE (p.start ({ "/bin/cat" }, false, true));
    juce::MemoryOutputStream back;
    char buffer[65536];
    auto drain = [&] (int waitMs)
    {
        for (int n; (n = p.readAvailable (buffer, (int) sizeof (buffer), waitMs)) > 0;)
            back.write (buffer, (size_t) n);
    };
    // 4 MiB is exactly 64 pieces of 65536 bytes, so the last write ends at the end of the block.
    for (size_t at = 0; at < data.getSize(); at += 65536)
    {
        ASSERT_TRUE (p.write (static_cast<const char*> (data.getData()) + at, 65536, 10000));
        // Takes what has come back without waiting. If nobody read it, cat would block on its full
        // output, stop taking input, and the next writes would time out.
        drain (0);
    }
    // cat ends only when it sees the end of its input. Without this the drain below would sit out
    // its 10 seconds and the child would still be running.
    p.closeInput();
    drain (10000);
    EXPECT_EQ (p.waitForExit (10000), 0);
    EXPECT_TRUE (back.getMemoryBlock() == data) << back.getDataSize() << " bytes came back";

    // A child that ends without reading: the write says so (no SIGPIPE ends us).
    FFmpeg::Process gone;
    ASSERT_TRUE (gone.start ({ "/bin/true" }, false, true));
    // Waits for the end first, so that no reader is left when the writes start.
    EXPECT_EQ (gone.waitForExit (10000), 0);
    bool failed = false;
    for (int i = 0; i < 64 && ! failed; ++i)
        failed = ! gone.write (data.getData(), 65536, 1000);
    EXPECT_TRUE (failed);

    // A child that never reads: the write gives up after its time, and a
    // process without a fed input has nothing to write to.
    FFmpeg::Process stuck;
    ASSERT_TRUE (stuck.start ({ "/bin/sleep", "60" }, false, true));
    failed = false;
    // The first writes may succeed while the socket still has room. 256 pieces are 16 MiB, meant
    // to be far more than it holds, so one of them has to run into its 50 ms limit.
    for (int i = 0; i < 256 && ! failed; ++i)
        failed = ! stuck.write (data.getData(), 65536, 50);
    EXPECT_TRUE (failed);
    // This child and the one above would sleep for a minute; their owners end them when the test
    // body is left, before the check for leftover children.
    FFmpeg::Process plain;
    ASSERT_TRUE (plain.start ({ "/bin/sleep", "60" }));
    EXPECT_FALSE (plain.write (data.getData(), 16, 50));
}

TEST_F (FFmpegProcessTest, KillWakesAReadBlockedOnAnotherThread)
{
    FFmpeg::Process p;
    ASSERT_TRUE (p.start ({ "/bin/sleep", "60" }));
    // -2 is a value the test doesn't expect from read(), so the 0 checked below must have come
    // from the call.
    std::atomic<int> got { -2 };
    std::thread reader ([&] { char b[64]; got = p.read (b, (int) sizeof (b)); });
    // Gives the reader time to block inside read() before the kill.
    juce::Thread::sleep (50);
    p.kill();
    reader.join();
    EXPECT_EQ (got.load(), 0);
    // SIGKILL is 9, so the code is 137.
    EXPECT_EQ (p.waitForExit (10000), 128 + SIGKILL);
}

TEST_F (FFmpegProcessTest, DestroyingTheOwnerEndsAndReapsTheChild)
{
    pid_t id = 0;
    {
        FFmpeg::Process p;
        ASSERT_TRUE (p.start ({ "/bin/sleep", "60" }));
        // Kept outside the block because the Process is gone when the second look is taken.
        id = p.getProcessId();
        EXPECT_TRUE (p.isRunning());
        const auto children = childProcesses();
        EXPECT_NE (std::find (children.begin(), children.end(), (int) id), children.end());
    }
    const auto children = childProcesses();
    // A child that was killed but not reaped would still be listed in /proc under our process, so
    // its absence shows that both were done.
    EXPECT_EQ (std::find (children.begin(), children.end(), (int) id), children.end());
}

TEST_F (FFmpegProcessTest, ThePipeIsLargerThanTheDefault)
{
    // A child writes 512 KiB and exits without anyone reading: only a pipe
    // far above the default 64 KiB lets it finish.
    FFmpeg::Process p;
    ASSERT_TRUE (p.start ({ "/usr/bin/head", "-c", "524288", "/dev/zero" }));
    // Waits before reading anything: with a smaller pipe, head would block in its write and this
    // would time out.
    EXPECT_EQ (p.waitForExit (10000), 0);
    // Larger than the 524288 bytes written, so read() has to stop at the end of the output and not
    // at a full buffer.
    std::vector<char> all (600000);
    EXPECT_EQ (p.read (all.data(), (int) all.size()), 524288);
}

TEST_F (FFmpegProcessTest, FindsTheInstalledProgramsOnThePath)
{
    // Drops results remembered from earlier tests, so the search really uses the current PATH. The
    // test needs both programs installed in /usr/bin.
    FFmpeg::forgetFoundTools();
    EXPECT_EQ (FFmpeg::findTool ("ffmpeg"), juce::File ("/usr/bin/ffmpeg"));
    EXPECT_EQ (FFmpeg::findTool ("ffprobe"), juce::File ("/usr/bin/ffprobe"));
    EXPECT_FALSE (FFmpeg::findTool ("no-such-tool-here").exists());
    EXPECT_TRUE (FFmpeg::isAvailable());
}

TEST_F (FFmpegProcessTest, AMissingFFmpegGivesAClearMessageAndStartsNothing)
{
    // PATH points to an empty folder until this object goes at the end of the test.
    const WithoutFFmpeg without;
    EXPECT_FALSE (FFmpeg::isAvailable());
    EXPECT_EQ (FFmpeg::findTool ("ffmpeg"), juce::File());
    EXPECT_EQ (FFmpeg::run ({ "-version" }), FFmpeg::notFoundMessage());
    EXPECT_EQ (FFmpeg::runWithProgress ({ "-version" }, {}), FFmpeg::notFoundMessage());
    EXPECT_TRUE (FFmpeg::notFoundMessage().contains ("ffmpeg package"));
    EXPECT_TRUE (childProcesses().empty());
}

TEST_F (FFmpegProcessTest, RunEndsWithTheRightText)
{
    Scratch scratch;
    auto textFile = scratch.folder.getChildFile ("not a film.mp4");
    textFile.replaceWithText ("This is a text file, not a film.\n");
    auto truncated = scratch.folder.getChildFile ("truncated.mp4");
    {
        juce::MemoryBlock bytes;
        film ({}).loadFileAsData (bytes);
        // ffmpeg writes the index of an MP4 at the end unless told otherwise, and film() doesn't
        // ask for that, so the first third of the file has no index.
        truncated.replaceWithData (bytes.getData(), bytes.getSize() / 3);
    }
    auto out = scratch.folder.getChildFile ("out.wav");

    struct Case { juce::StringArray args; bool ok; juce::String contains; };
    // With "-v quiet" ffmpeg prints nothing, so the text has to fall back on the exit code.
    // Otherwise ffmpeg's own message is expected in it.
    const Case cases[] = {
        { { "-f", "lavfi", "-i", "sine=d=0.2", out.getFullPathName() }, true, {} },
        { { "-v", "quiet", "-i", scratch.folder.getChildFile ("missing.mp4").getFullPathName(), out.getFullPathName() }, false, "FFmpeg failed (code 1)" },
        { { "-i", textFile.getFullPathName(), out.getFullPathName() }, false, "Invalid data" },
        { { "-i", truncated.getFullPathName(), "-f", "null", "-" }, false, "" },
    };
    for (const auto& c : cases)
    {
        const auto result = FFmpeg::run (c.args, {}, 60.0);
        if (c.ok)
        {
            EXPECT_TRUE (result.isEmpty()) << result;
            continue;
        }
        // An empty contains leaves open what ffmpeg says about the film; such a run must still
        // end, and with trimmed text.
        EXPECT_TRUE (result.isNotEmpty() || c.contains.isEmpty()) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.contains (c.contains)) << result;
        EXPECT_EQ (result, result.trim());
    }
}

TEST_F (FFmpegProcessTest, CancelAndTimeOutKillTheChild)
{
    // Reads its input at the film's own rate: a minute unless stopped.
    const juce::StringArray slow { "-re", "-f", "lavfi", "-i", "testsrc2=s=64x36:r=25:d=60", "-f", "null", "-" };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    int asked = 0;
    // The callback says no five times and yes on the sixth call, so the run has to keep asking
    // while ffmpeg works. The 60 second limit is not what ends it.
    EXPECT_EQ (FFmpeg::run (slow, [&] { return ++asked > 5; }, 60.0), "Cancelled.");
    EXPECT_GT (asked, 5);
    EXPECT_EQ (FFmpeg::run (slow, {}, 0.3), "Cancelled.");
    EXPECT_EQ (FFmpeg::runWithProgress (slow, {}, {}, 0.3), "Cancelled.");
    // One run left to finish would take about 60 seconds by itself, so staying under 50 for all
    // three shows that each was cut short.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 50000.0);
}

TEST_F (FFmpegProcessTest, ProgressFollowsTheOutputWritten)
{
    std::vector<double> reported;
    const auto result = FFmpeg::runWithProgress ({ "-f", "lavfi", "-i", "testsrc2=s=64x36:r=25:d=3", "-f", "null", "-" },
                                                 [&] (double s) { reported.push_back (s); });
    EXPECT_TRUE (result.isEmpty()) << result;
    ASSERT_FALSE (reported.empty());
    // Equal neighbours are allowed: the same time may be reported twice, but it may not go back.
    EXPECT_TRUE (std::is_sorted (reported.begin(), reported.end()));
    // 3 seconds at 25 frames are 75 frames; the tolerance of 0.1 is two and a half of them.
    EXPECT_NEAR (reported.back(), 3.0, 0.1);
}

TEST (FFmpegProgressLines, LinesAreReportedCollectedOrIgnored)
{
    struct Case { const char* line; double reported; const char* collected; };
    // A reported value of -1 means that the callback was not called, as for times of zero or
    // below. Both keys count microseconds, whatever their names say: out_time_ms=1000000 is 1
    // second. Other key=value lines are dropped, and plain text is collected as error text.
    const Case cases[] = {
        { "out_time_us=2500000", 2.5, "" },
        { "  out_time_ms=1000000 ", 1.0, "" },
        { "out_time_ms=0", -1.0, "" },
        { "out_time_us=-5", -1.0, "" },
        { "progress=continue", -1.0, "" },
        { "frame=12", -1.0, "" },
        { "Invalid data found when processing input", -1.0, "Invalid data found when processing input\n" },
        { "   ", -1.0, "" },
    };
    for (const auto& c : cases)
    {
        double got = -1.0;
        FFmpeg::ProgressLines lines ([&] (double s) { got = s; });
        lines.handleLine (c.line);
        EXPECT_DOUBLE_EQ (got, c.reported) << c.line;
        EXPECT_EQ (lines.getErrorText(), juce::String (c.collected)) << c.line;
    }
}

TEST (FFmpegProgressLines, PiecesOfAnySizeMakeTheSameLines)
{
    const juce::String text = "out_time_us=1000000\nbad line\nprogress=continue\nout_time_us=2000000\nlast words";
    // Pieces of 1, 3 and 7 characters split keys, numbers and line ends; 1000 holds the whole text
    // at once.
    for (int piece : { 1, 3, 7, 1000 })
    {
        std::vector<double> got;
        FFmpeg::ProgressLines lines ([&] (double s) { got.push_back (s); });
        for (int i = 0; i < text.length(); i += piece)
            lines.add (text.substring (i, i + piece));
        // "last words" has no line end, so only finish() can hand it over as a line.
        lines.finish();
        EXPECT_EQ (got, (std::vector<double> { 1.0, 2.0 })) << piece;
        EXPECT_EQ (lines.getErrorText(), "bad line\nlast words\n") << piece;
    }
}
} // namespace
