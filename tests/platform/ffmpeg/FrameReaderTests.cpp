// The frame reader: the picture it gives for a frame carries that frame's own
// number, at every rate and size, paused and playing; it seeks only when it
// has to; and a film it cannot read, a missing or a stalled ffmpeg give a
// message, never a hang or a child left behind.

#include "tests/platform/ffmpeg/FFmpegTesting.h"
#include "platform/ffmpeg/FrameReader.h"

#include <cstdlib>
#include <random>

namespace
{
using namespace videotest;

// Drives the frame reader with short films whose pictures carry their own frame number, so a
// returned picture is checked against the number asked for. Most tests probe a film, build a
// reader for a box size, set a target and poll until the exact frame or an error message turns up,
// because decoding runs in the background. The restart counter tells decoding on from seeking.
// Films and probe results have to be made before ffmpeg is hidden or replaced, and the shared
// fixture checks at the end of a test that no child process is left.
class FrameReaderTest : public NoChildrenLeft {};

/** Waits (generously: the machine is shared) until the reader has frame n exactly. */
juce::Image waitForExactFrame (FFmpeg::FrameReader& reader, juce::int64 n, bool playing = false, double limitMs = 30000.0)
{
    // The deadline keeps a reader that never delivers from hanging the test program; it only costs
    // time when something has already failed.
    const auto until = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        // The target is set again on each pass, as a caller that redraws would do, so repeating
        // the same target must not make the reader start over.
        reader.setTarget (n, playing);
        juce::int64 got = -1;
        auto picture = reader.frameAtOrBefore (n, &got);
        // The reader may answer with an earlier frame while the wanted one is still being decoded.
        // Such a picture is valid but has got < n, so it is passed over here.
        if (picture.isValid() && got == n)
            return picture;
        juce::Thread::sleep (2);
    }
    // On timeout the caller gets an invalid image, so a test has to check isValid() or the frame
    // number.
    return {};
}

// Stands in for a probe, so sizes and arguments can be tested with values no film on disk needs to
// have, such as a rate or duration of 0.
FFmpeg::MediaInfo infoOf (int w, int h, double fps, double duration, bool vfr = false)
{
    FFmpeg::MediaInfo info;
    info.ok = true;
    info.width = w;
    info.height = h;
    info.fps = fps;
    info.duration = duration;
    info.variableFrameRate = vfr;
    return info;
}

TEST_F (FrameReaderTest, SizesCacheAndReadAheadFollowTheFilmAndTheBox)
{
    // The second group of columns is what the reader must work out. 1080x1920 in 640x360 gives 360
    // x 1080 / 1920 = 202.5, brought down to the even 202; 640x360 in a larger box is not
    // enlarged. A duration of 0 still counts as 1 frame, and a rate of 0 counts as 25, so 2
    // seconds give 50 frames. Read-ahead is about half a second (25 fps: 13) unless the cache is
    // too small for it: 60 fps gets 26 of 32, and the largest picture 2 of 8.
    struct Case { int w, h; double fps, duration; int boxW, boxH; int width, height, capacity, readAhead; juce::int64 frames; };
    const Case cases[] = {
        { 1920, 1080, 25, 10, 640, 360,     640, 360, 48, 13, 250 },
        { 1920, 1080, 25, 10, 1920, 1080,   1920, 1080, 32, 13, 250 },
        { 1920, 1080, 60, 10, 1920, 1080,   1920, 1080, 32, 26, 600 },
        { 3840, 2160, 25, 1, 3840, 2160,    3840, 2160, 8, 2, 25 },
        { 1080, 1920, 25, 1, 640, 360,      202, 360, 48, 13, 25 },
        { 3840, 2160, 25, 1, 1500, 844,     1500, 842, 48, 13, 25 },
        { 640, 360, 30000.0 / 1001.0, 0, 1920, 1080, 640, 360, 48, 15, 1 },
        { 3, 3, 0, 2, 100, 100,             2, 2, 48, 13, 50 },
    };
    // The file need not exist: the values compared here are ready once the reader is constructed,
    // with no target set and no frame asked for.
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no such film.mp4");
    for (const auto& c : cases)
    {
        FFmpeg::FrameReader reader (missing, infoOf (c.w, c.h, c.fps, c.duration), c.boxW, c.boxH);
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " in " + juce::String (c.boxW) + "x" + juce::String (c.boxH));
        EXPECT_EQ (reader.width, c.width);
        EXPECT_EQ (reader.height, c.height);
        EXPECT_EQ (reader.cacheCapacity, c.capacity);
        EXPECT_EQ (reader.readAhead, c.readAhead);
        EXPECT_EQ (reader.frameCount, c.frames);
        EXPECT_EQ (reader.decodeSize (c.w, c.h, c.boxW, c.boxH), juce::Point<int> (c.width, c.height));
    }
}

TEST_F (FrameReaderTest, TheDecoderStartsAQuarterFrameEarlyAtTheReadersSize)
{
    const auto missing = juce::File ("/tmp/a film.mov");
    FFmpeg::FrameReader constant (missing, infoOf (1920, 1080, 25, 20), 640, 360);
    const auto args = constant.decoderArguments (250);
    EXPECT_EQ (args[0], "/usr/bin/ffmpeg");
    // Frame 250 at 25 fps starts at 10 s; a quarter of a 0.04 s frame earlier is 9.99 s. Seeking
    // to the exact time could lose the frame to rounding.
    EXPECT_EQ (args[args.indexOf ("-ss") + 1], "9.990000");
    EXPECT_EQ (args[args.indexOf ("-i") + 1], "/tmp/a film.mov");
    EXPECT_EQ (args[args.indexOf ("-vf") + 1], "scale=640:360:flags=fast_bilinear");
    // A quarter frame before frame 0 would be negative, so it is held at 0. The index comes from
    // the other argument list, so this also relies on -ss keeping its place.
    EXPECT_EQ (constant.decoderArguments (0)[args.indexOf ("-ss") + 1], "0.000000");
    // The reader cuts the pipe into pictures by byte count alone, so pixel format and raw output
    // have to match what it expects; passthrough keeps ffmpeg from repeating or dropping frames.
    EXPECT_EQ (args.joinIntoString (" ").fromFirstOccurrenceOf ("-pix_fmt", true, false),
               "-pix_fmt bgra -fps_mode passthrough -f rawvideo pipe:1");

    FFmpeg::FrameReader variable (missing, infoOf (1920, 1080, 30000.0 / 1001.0, 20, true), 640, 360);
    const auto vargs = variable.decoderArguments (10);
    // With a variable rate the frames are first evened out to the nominal rate, so that frame
    // number n again means time n / fps. The filter stands before the scaling.
    EXPECT_EQ (vargs[vargs.indexOf ("-vf") + 1], "fps=29.970030,scale=640:360:flags=fast_bilinear");
}

struct RateCase { const char* rate; double fps; };

// Deriving from the fixture keeps the check for leftover children in the parameterised runs too.
class FrameReaderRates : public FrameReaderTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P (FrameReaderRates, EachFrameAskedForIsThatFrame)
{
    const auto c = GetParam();
    const auto filmFile = film ({ c.rate, 2.0 });
    const auto info = FFmpeg::probe (filmFile);
    ASSERT_TRUE (info.ok) << info.error;

    // The first box is the film's own size, the second forces a smaller picture: 160x90 in 100x100
    // becomes 100 wide, and the number must still be readable.
    for (auto box : { juce::Point<int> (160, 90), juce::Point<int> (100, 100) })
    {
        FFmpeg::FrameReader reader (filmFile, info, box.x, box.y);
        // The last frame is asked for as well, where an error of one in the frame count or the
        // seek time would show as a frame that never comes.
        const auto last = reader.frameCount - 1;
        // Forwards, backwards, far and near, paused: every answer is checked
        // against the number the film carries.
        const juce::int64 frames[] = { 0, 1, 12, 13, last, 5, last - 1, 2, 44, last / 2, 3 };
        for (auto n : frames)
        {
            const auto picture = waitForExactFrame (reader, n);
            ASSERT_TRUE (picture.isValid()) << "frame " << n << " never came; error: " << reader.getError();
            EXPECT_EQ (frameNumberIn (picture), n) << c.rate << " at " << box.x << "x" << box.y;
        }
        EXPECT_EQ (reader.width, box.x == 160 ? 160 : 100);
        // Reaching the end of the film is not a failure, so asking for the last frame must leave
        // no message.
        EXPECT_TRUE (reader.getError().isEmpty()) << reader.getError();
    }
}

// Test names may not hold a slash, so 24000/1001 becomes 24000_1001.
INSTANTIATE_TEST_SUITE_P (Rates, FrameReaderRates,
                          ::testing::Values (RateCase { "24000/1001", 24000.0 / 1001.0 }, RateCase { "25", 25.0 },
                                             RateCase { "30000/1001", 30000.0 / 1001.0 }, RateCase { "60", 60.0 }),
                          [] (const auto& info) { return juce::String (info.param.rate).replaceCharacter ('/', '_').toStdString(); });

TEST_F (FrameReaderTest, TimesMapToTheFramesThatShowThen)
{
    // A table of times in a 29.97 film: the frame shown at time t is floor(t x fps).
    const auto filmFile = film ({ "30000/1001", 2.0 });
    const auto info = FFmpeg::probe (filmFile);
    FFmpeg::FrameReader reader (filmFile, info, 160, 90);
    struct Case { double seconds; int frame; };
    // The times sit close to frame borders: 0.0333 x 29.97003 is 0.998, still frame 0, while
    // 0.03337 gives 1.0001, frame 1.
    for (auto c : { Case { 0.0, 0 }, Case { 0.0333, 0 }, Case { 0.03337, 1 }, Case { 1.0, 29 }, Case { 1.001, 30 }, Case { 0.5, 14 } })
    {
        // 1.001 s is exactly 30 frames, but the product may come out a hair below 30 and floor to
        // 29; the small addition prevents that.
        const auto n = (juce::int64) std::floor (c.seconds * reader.fps + 0.000001);
        EXPECT_EQ (n, c.frame) << c.seconds;
        EXPECT_EQ (frameNumberIn (waitForExactFrame (reader, n)), c.frame) << c.seconds;
    }
}

// The steps depend on each other: where the decoder stands after one wait decides whether the next
// target is reached by decoding on or by a seek, so they cannot be reordered or given other
// numbers singly.
TEST_F (FrameReaderTest, PausedItDecodesForwardUpToFortyFramesAndSeeksBeyond)
{
    const auto filmFile = film ({ "25", 6.0 });
    FFmpeg::FrameReader reader (filmFile, FFmpeg::probe (filmFile), 160, 90);
    ASSERT_TRUE (waitForExactFrame (reader, 10).isValid());
    // The first start of the decoder counts as a restart, hence 1 and not 0.
    const auto afterFirst = reader.restarts.load();
    EXPECT_EQ (afterFirst, 1);

    // The decoder waits at frame 11: 11 + 40 is reached by decoding on.
    ASSERT_TRUE (waitForExactFrame (reader, 51).isValid());
    EXPECT_EQ (reader.restarts.load(), afterFirst);
    // Still cached (the cache keeps four behind the target): no restart either.
    ASSERT_TRUE (waitForExactFrame (reader, 48).isValid());
    EXPECT_EQ (reader.restarts.load(), afterFirst);
    // 52 + 41 is too far: a seek.
    ASSERT_TRUE (waitForExactFrame (reader, 93).isValid());
    EXPECT_EQ (reader.restarts.load(), afterFirst + 1);
    // Behind the decoder and not cached: a seek back.
    EXPECT_EQ (frameNumberIn (waitForExactFrame (reader, 20)), 20);
    EXPECT_EQ (reader.restarts.load(), afterFirst + 2);
}

TEST_F (FrameReaderTest, PlayingItKeepsAheadOfThePlayheadAndEveryPictureIsItsFrame)
{
    const auto filmFile = film ({ "25", 4.0 });
    FFmpeg::FrameReader reader (filmFile, FFmpeg::probe (filmFile), 160, 90);
    ASSERT_TRUE (waitForExactFrame (reader, 0).isValid());

    // The playhead moves at the film's rate for two seconds.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int shown = 0, aheadSeen = 0;
    juce::int64 lastGot = -1;
    for (;;)
    {
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        // Two of the film's four seconds are played, which leaves frames for the read-ahead and
        // for the stop at the end.
        if (elapsed > 2.0)
            break;
        const auto wanted = (juce::int64) std::floor (elapsed * 25.0);
        reader.setTarget (wanted, true);
        juce::int64 got = -1;
        const auto picture = reader.frameAtOrBefore (wanted, &got);
        if (picture.isValid() && got != lastGot)
        {
            // Compared with got, not with wanted: on a busy machine the picture may be late, but
            // it must be the frame the reader says it is.
            ASSERT_EQ (frameNumberIn (picture), got);
            lastGot = got;
            ++shown;
        }
        juce::int64 ahead = -1;
        // Asking at the far end of the read-ahead window returns the newest frame held up to
        // there; a number above wanted proves that decoding ran ahead of the playhead.
        if (reader.frameAtOrBefore (wanted + reader.readAhead, &ahead).isValid() && ahead > wanted)
            ++aheadSeen;
        juce::Thread::sleep (5);
    }
    // About 50 frames pass in two seconds; the low bound leaves room for a slow machine.
    EXPECT_GT (shown, 10);
    EXPECT_GT (aheadSeen, 0);
    // Stopped where it is, the exact frame arrives.
    const auto here = juce::jmax<juce::int64> (lastGot, 0) + 3;
    EXPECT_EQ (frameNumberIn (waitForExactFrame (reader, here)), here);
}

TEST_F (FrameReaderTest, ARotatedFilmDecodesUpright)
{
    const auto filmFile = film ({ "25", 1.0, 160, 90, false, 90, "", "mov" });
    const auto info = FFmpeg::probe (filmFile);
    FFmpeg::FrameReader reader (filmFile, info, 160, 160);
    // The quarter turn swaps the sides: 160x90 becomes 90x160, which fits the 160x160 box
    // unscaled.
    EXPECT_EQ (reader.width, 90);
    EXPECT_EQ (reader.height, 160);
    const auto picture = waitForExactFrame (reader, 7);
    ASSERT_TRUE (picture.isValid()) << reader.getError();
    EXPECT_EQ (picture.getWidth(), 90);
    EXPECT_EQ (picture.getHeight(), 160);
}

TEST_F (FrameReaderTest, AFilmThatBreaksOffGivesWhatItHasAndAMessage)
{
    // The index at the front, then half the film: what is there is read,
    // the rest is reported once instead of being asked for again and again.
    Scratch scratch;
    const auto whole = film ({ "25", 4.0, 160, 90, false, 0, "", "mp4", "faststart" });
    auto front = scratch.folder.getChildFile ("front.mp4");
    // Copying the streams with +faststart puts the index before the picture data. Without it the
    // index would be lost with the second half and the probe below would fail.
    ASSERT_TRUE (FFmpeg::run ({ "-i", whole.getFullPathName(), "-c", "copy", "-movflags", "+faststart", front.getFullPathName() }).isEmpty());
    juce::MemoryBlock bytes;
    front.loadFileAsData (bytes);
    auto broken = scratch.folder.getChildFile ("broken.mp4");
    broken.replaceWithData (bytes.getData(), bytes.getSize() / 2);

    const auto info = FFmpeg::probe (broken);
    ASSERT_TRUE (info.ok) << info.error;
    FFmpeg::FrameReader reader (broken, info, 160, 90);
    EXPECT_EQ (frameNumberIn (waitForExactFrame (reader, 3)), 3);

    // The index still describes the whole film, so frameCount covers frames whose data is gone;
    // the last but one lies in the missing half.
    reader.setTarget (reader.frameCount - 2, false);
    const auto until = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (reader.getError().isEmpty() && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (10);
    EXPECT_TRUE (reader.getError().startsWith ("FFmpeg could not read the film from frame")) << reader.getError();
    const auto restarts = reader.restarts.load();
    juce::Thread::sleep (500);
    // Half a second is ample for a reader that keeps retrying to start many decoders; one further
    // start is allowed for.
    EXPECT_LE (reader.restarts.load(), restarts + 1);
    // Earlier frames are still there to be read.
    EXPECT_EQ (frameNumberIn (waitForExactFrame (reader, 1)), 1);
}

TEST_F (FrameReaderTest, AFileThatIsNoFilmGivesAMessage)
{
    Scratch scratch;
    auto text = scratch.folder.getChildFile ("text.mp4");
    text.replaceWithText ("no film here\n");
    // A probe would refuse this file, so a made-up description is passed in and the failure has to
    // come from the decoder itself.
    FFmpeg::FrameReader reader (text, infoOf (160, 90, 25, 2), 160, 90);
    reader.setTarget (10, false);
    const auto until = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (reader.getError().isEmpty() && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (10);
    EXPECT_FALSE (reader.getError().isEmpty());
    EXPECT_FALSE (reader.frameAtOrBefore (10).isValid());
}

TEST_F (FrameReaderTest, WithoutFFmpegItSaysSo)
{
    const auto filmFile = film ({});
    const auto info = FFmpeg::probe (filmFile);
    // Film and probe need the real programs and so come first. Being declared before the reader,
    // this object is destroyed after it, so PATH is not restored while the reader is still alive.
    const WithoutFFmpeg without;
    FFmpeg::FrameReader reader (filmFile, info, 160, 90);
    reader.setTarget (3, false);
    const auto until = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (reader.getError().isEmpty() && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep (10);
    EXPECT_EQ (reader.getError(), "Could not start FFmpeg");
    EXPECT_TRUE (childProcesses().empty());
}

TEST_F (FrameReaderTest, AStalledDecoderIsKilledAndStartedAgain)
{
    // An "ffmpeg" that never writes a byte.
    const auto filmFile = film ({});
    const auto info = FFmpeg::probe (filmFile);
    const WithoutFFmpeg without;
    auto fake = without.emptyFolder.getChildFile ("ffmpeg");
    // With exec the sleep takes over the shell's process id, so killing that id leaves no sleeper
    // behind. The path is absolute because PATH has no programs, and the line ending is given
    // because JUCE's default of \r\n would spoil the #! line.
    fake.replaceWithText ("#!/bin/sh\nexec /bin/sleep 600\n", false, false, "\n");
    fake.setExecutePermission (true);
    // The tool lookup is remembered, so it has to be forgotten for the script to be found.
    FFmpeg::forgetFoundTools();

    FFmpeg::FrameReader reader (filmFile, info, 160, 90);
    reader.setTarget (0, true);
    const auto until = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (reader.getError().isEmpty() && juce::Time::getMillisecondCounterHiRes() < until)
    {
        // The stall check is made by the reader's user, here in the polling loop.
        reader.checkStalled();
        juce::Thread::sleep (20);
    }
    EXPECT_TRUE (reader.getError().startsWith ("FFmpeg stopped answering at ")) << reader.getError();
    EXPECT_TRUE (reader.getError().endsWith (", restarted it"));
    const auto again = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (reader.restarts.load() < 2 && juce::Time::getMillisecondCounterHiRes() < again)
        juce::Thread::sleep (10);
    // One for the first start and one for the start after the kill.
    EXPECT_GE (reader.restarts.load(), 2);
}

TEST_F (FrameReaderTest, DebugWritesALinePerRestart)
{
    const auto filmFile = film ({});
    const auto info = FFmpeg::probe (filmFile);
    setenv ("TOLVA_VIDEO_DEBUG", "1", 1);
    testing::internal::CaptureStderr();
    {
        // The inner scope destroys the reader before the captured text is read, so it can write
        // nothing more to it.
        FFmpeg::FrameReader reader (filmFile, info, 160, 90);
        waitForExactFrame (reader, 30);
        waitForExactFrame (reader, 2);
    }
    const juce::String text (testing::internal::GetCapturedStderr());
    unsetenv ("TOLVA_VIDEO_DEBUG");
    const auto lines = juce::StringArray::fromLines (text.trim());
    // Going from 0 to 30 is within the forty frames decoded forward and adds no line; going back
    // to 2 is the one seek.
    ASSERT_EQ (lines.size(), 2) << text;
    // The first start may see target 0 or 30, as the thread meets the first call.
    EXPECT_TRUE (lines[0].startsWith ("restart: target ")) << text;
    EXPECT_TRUE (lines[0].endsWith (" next 0 atEnd 0 proc 0 playing 0")) << text;
    // After frame 30 the decoder stands at 31 and is still running, hence next 31 and proc 1.
    EXPECT_EQ (lines[1], "restart: target 2 next 31 atEnd 0 proc 1 playing 0");
}
} // namespace
