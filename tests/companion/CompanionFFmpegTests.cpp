// The companion's video services on the real FFmpeg programs: a proxy made
// by ffmpeg from a film it made first, and the frames of a film through the
// video library's reader.

#include "companion/CompanionFFmpeg.h"
#include "tests/companion/CompanionFixture.h"
#include "companion/CompanionServerParts.h"

#include "platform/ffmpeg/FFmpegProcess.h"
#include "session/ops/SessionTransport.h"
#include "engine/model/Edit.h"

#include <gtest/gtest.h>

#include <future>

// Runs the companion's video services against the installed ffmpeg, and skips where it is missing.
// Films are synthesised first, so size, length and picture content are known in advance. The first
// test probes a film, has a proxy made of it and probes the result. The other two use a ramp film
// whose grey level gives away the frame number: one asks the frame reader directly, the other
// moves the session's playhead and fetches pictures over HTTP from a running server.
TEST (CompanionFFmpeg, FfmpegMakesAProxyOfAFilmThatTheProbeReadsBack)
{
    if (! FFmpeg::isAvailable())
        GTEST_SKIP() << "ffmpeg and ffprobe are not installed";

    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto film = folder.getChildFile ("test film.mp4");

    // Larger than the proxy's limit on purpose, so that the proxy has to be scaled: 1280 x 720
    // times 0.75 is 960 x 540.
    const auto made = FFmpeg::run ({ "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=2", "-pix_fmt", "yuv420p",
                                     film.getFullPathName() }, {}, 120.0);
    ASSERT_EQ (made, "");

    auto services = makeFFmpegVideoServices();
    ASSERT_TRUE (services.available());
    const auto info = services.probe (film);
    ASSERT_TRUE (info.ok) << info.error;
    EXPECT_EQ (info.width, 1280);
    EXPECT_NEAR (info.duration, 2.0, 0.1);
    EXPECT_TRUE (services.hasEncoder ("libx264") || services.hasEncoder ("libvpx-vp9") || services.hasEncoder ("libvpx"));

    CompanionServer::Proxy proxy (services, film, 25.0, folder.getChildFile ("proxies"));
    // The proxy is made while this thread sleeps. The wait ends as soon as the state leaves
    // Working, so a failure shows at once in the assertion below; otherwise it gives up after
    // 24000 x 5 ms, about two minutes.
    for (int i = 0; i < 24000 && proxy.state.load() == CompanionServer::Proxy::Working; ++i)
        juce::Thread::sleep (5);
    ASSERT_EQ (proxy.state.load(), CompanionServer::Proxy::Ready);

    const auto made2 = services.probe (proxy.getFile());
    ASSERT_TRUE (made2.ok);
    EXPECT_EQ (made2.width, 960) << "at most 960 x 540, proportions kept";
    EXPECT_EQ (made2.height, 540);
    EXPECT_NEAR (made2.duration, 2.0, 0.1);
    EXPECT_NEAR (proxy.aspect.load(), 16.0 / 9.0, 1e-9);
    EXPECT_GT (proxy.progress.load(), 0.5) << "ffmpeg reported its progress";
}

TEST (CompanionFFmpeg, TheFrameReaderGivesEachFrameOfAFilmAtItsIndex)
{
    if (! FFmpeg::isAvailable())
        GTEST_SKIP() << "ffmpeg and ffprobe are not installed";

    // A film whose brightness is twice its frame number, kept lossless.
    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto film = folder.getChildFile ("ramp.mkv");
    // 25 frames a second for 4 s makes frames 0 to 99, so the luma peaks at 198 and never wraps in
    // 8 bits. Chroma held at 128 keeps the picture grey.
    ASSERT_EQ (FFmpeg::run ({ "-f", "lavfi", "-i", "nullsrc=s=1280x720:r=25:d=4,geq=lum='2*N':cb=128:cr=128",
                              "-c:v", "ffv1", "-pix_fmt", "yuv444p", film.getFullPathName() }, {}, 120.0), "");

    auto services = makeFFmpegVideoServices();
    const auto info = services.probe (film);
    ASSERT_TRUE (info.ok) << info.error;
    auto reader = services.makeFrameReader (film, info, 640, 360);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getWidth(), 640);
    EXPECT_EQ (reader->getHeight(), 360);
    EXPECT_EQ (reader->getFrameCount(), 100);
    EXPECT_DOUBLE_EQ (reader->getFrameRate(), 25.0);

    // In a grey picture one channel is enough, and the centre is clear of any edge effects of
    // scaling.
    auto brightnessOf = [] (const juce::Image& image) { return (int) image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getGreen(); };

    // Stopped on a frame: that frame comes; then one further on, and one back.
    for (int wanted : { 10, 60, 30, 99 })
    {
        SCOPED_TRACE (wanted);
        reader->setTarget (wanted, false);
        juce::Image picture;
        int found = -1;
        // An earlier frame may be handed out while the wanted one is still being decoded, so only
        // the exact index ends the wait, after at most 3000 rounds of 5 ms.
        for (int i = 0; i < 3000 && found != wanted; ++i)
        {
            juce::Thread::sleep (5);
            reader->checkStalled();
            picture = reader->frameAtOrBefore (wanted, found);
        }
        ASSERT_EQ (found, wanted);
        EXPECT_EQ (picture.getWidth(), 640);
        // Luma 2n in video range (16..235) is (2n - 16) x 255 / 219 in the
        // picture; neighbouring frames differ by 2.3.
        const double expected = std::max (0.0, (2.0 * wanted - 16.0) * 255.0 / 219.0);
        // Frame 60 should read (120 - 16) x 255 / 219 = 121.1 and frame 61 123.4, so a tolerance
        // of 1.2 tells them apart. Frames 0 to 8 all clamp to black, which is why no wanted index
        // lies there.
        EXPECT_NEAR (brightnessOf (picture), expected, 1.2) << "the picture of that frame, not a neighbour's";
    }

    int none = 0;
    reader->setTarget (500, false);
    EXPECT_TRUE (reader->frameAtOrBefore (-1, none).isNull()) << "nothing before the first frame";
}

TEST_F (CompanionFixture, TheFramesOfARealFilmFollowThePlayheadThroughFfmpeg)
{
    if (! FFmpeg::isAvailable())
        GTEST_SKIP() << "ffmpeg and ffprobe are not installed";

    const auto film = scratch.getFile().getChildFile ("ramp.mkv");
    ASSERT_EQ (FFmpeg::run ({ "-f", "lavfi", "-i", "nullsrc=s=1280x720:r=25:d=4,geq=lum='2*N':cb=128:cr=128",
                              "-c:v", "ffv1", "-pix_fmt", "yuv444p", film.getFullPathName() }, {}, 120.0), "");
    session->applyEdit ({}, [&] (SessionModel& m) { m.video.file = film.getFullPathName(); m.video.fps = 25.0; });
    startServer (makeFFmpegVideoServices());

    // Moves the playhead, then asks up to 40 times for a picture newer than `after`. Every 200
    // advances `after`, even if its picture is rejected as not yet the right one; a null image
    // means none matched.
    auto pictureAt = [&] (double seconds, juce::int64& after) -> juce::Image
    {
        session->getEdit().getTransport().setPosition (seconds);
        for (int i = 0; i < 40; ++i)
        {
            // The request blocks, so it runs on another thread while this one keeps the message
            // loop going for the server.
            auto f = std::async (std::launch::async, [&] { return companiontest::get (port, "/frame?after=" + juce::String (after)); });
            while (f.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            const auto r = f.get();
            if (r.status == 200)
            {
                after = r.header ("X-Frame").getLargeIntValue();
                auto image = juce::ImageFileFormat::loadFrom (r.body.getData(), r.body.getSize());
                // The small addend keeps a product that lands just under a whole number from
                // flooring to the frame before. 0.4 s gives frame 10 and a level of 4.7, 2.0 s
                // frame 50 and 97.8.
                const double expected = std::max (0.0, (2.0 * std::floor (seconds * 25.0 + 0.000001) - 16.0) * 255.0 / 219.0);
                // Looser than the reader's test: a direct neighbour passes too, but plain black (0
                // against 4.7) does not.
                if (image.isValid() && std::abs (image.getPixelAt (320, 180).getGreen() - expected) <= 4.0)
                    return image;
            }
        }
        return {};
    };

    juce::int64 after = 0;
    const auto first = pictureAt (0.4, after);
    ASSERT_TRUE (first.isValid()) << "frame 10's picture";
    EXPECT_EQ (first.getWidth(), 640);
    EXPECT_EQ (first.getHeight(), 360);
    // Kept because the next call overwrites `after`; the later picture must carry a higher number.
    const auto firstNumber = after;
    EXPECT_TRUE (pictureAt (2.0, after).isValid()) << "frame 50's picture";
    EXPECT_GT (after, firstNumber);
}
