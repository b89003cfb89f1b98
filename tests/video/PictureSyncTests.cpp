// Picture sync: the display clock, the mapping from the timeline to the film
// (offset, pull-up and pull-down, the Video track's pieces), seeking, the
// decode size, and the choice of the picture to show from a real reader.

#include "tests/session/SessionTestEngine.h"
#include "tests/platform/ffmpeg/FFmpegTesting.h"
#include "video/PictureSync.h"
#include "video/VideoPicture.h"
#include "session/ops/SessionVideoLane.h"

namespace
{
using namespace PictureSync;

// Checks the path from a transport position to the picture on screen, one link at a time. The
// clock smooths the position, sourcesAt turns it into a time in the film, frameAt turns that into
// a frame number, and seekPosition goes the other way. The sizing, text, cue and frame-age rules
// are tried as plain functions on literal values. The tests that map through a session share a
// fixture whose video model they edit before each call. Two tests decode a generated film and must
// poll VideoPicture::update, because the wanted frame may arrive some calls after it is asked for.
TEST (DisplayClock, FollowsTheTransportSmoothlyAndJumpsWithIt)
{
    DisplayClock clock;
    EXPECT_DOUBLE_EQ (clock.timeFor (5.0, false, 0.0, 25.0, 1000.0), 5.0);
    EXPECT_FALSE (clock.isRunning());

    // Anchored at the first call while playing.
    EXPECT_DOUBLE_EQ (clock.timeFor (5.0, true, 0.0, 25.0, 1000.0), 5.0);
    EXPECT_TRUE (clock.isRunning());
    // 100 ms on the computer's clock, the transport 10 ms behind: 4% of it is taken.
    EXPECT_NEAR (clock.timeFor (5.09, true, 0.0, 25.0, 1100.0), 5.0 + 0.1 + 0.04 * -0.01, 1.0e-12);
    // A jump of more than 0.12 s anchors again at once.
    EXPECT_DOUBLE_EQ (clock.timeFor (9.0, true, 0.0, 25.0, 1200.0), 9.0);
    EXPECT_NEAR (clock.timeFor (9.05, true, 0.0, 25.0, 1250.0), 9.05, 1.0e-12);
    // Stopping drops the anchor and shows the position as it is.
    EXPECT_DOUBLE_EQ (clock.timeFor (3.0, false, 2.0, 25.0, 1300.0), 3.0);
    // The stopped call above was given two frames of delay and still returned exactly 3.0, so the
    // delay counts only while playing. The next playing call anchors afresh at 3.0.
    EXPECT_FALSE (clock.isRunning());
    // Two frames of delay at 25 fps show the picture 80 ms ahead while playing.
    EXPECT_NEAR (clock.timeFor (3.0, true, 2.0, 25.0, 1400.0), 3.08, 1.0e-12);
}

// A session linked to a 25 fps, 20 s film through model values alone. The mapping tests work from
// those values and need no decodable file.
class PictureSyncSession : public SessionTest
{
protected:
    std::unique_ptr<Session> s;
    void SetUp() override
    {
        // Must come first: the session below takes its engine, and the film its folder, from
        // SessionTest.
        SessionTest::SetUp();
        s = std::make_unique<Session> (getEngine());
        auto film = scratch.getFile().getChildFile ("Reel1_take3.mp4");
        // Plain text, so nothing can be decoded from it. A test that needs pictures has to point
        // the model at a real film, as the dissolve test does.
        film.replaceWithText ("a film");
        auto& video = s->editModel().video;
        video.file = film.getFullPathName();
        video.fps = 25.0;
        video.duration = 20.0;
    }
    // Releasing the session here ends it before any of SessionTest's own members are destroyed.
    void TearDown() override { s.reset(); }
};

TEST_F (PictureSyncSession, TimelineTimeMapsToVideoTimeWithOffsetAndPull)
{
    // The offset is subtracted from the timeline time; pull 1 multiplies by 1.001 and pull 2
    // divides by it. Results are not clamped: 1.0 s with an offset of 2.0 gives -1.0, and without
    // a Video track 1000 s still maps although the film lasts 20 s.
    struct Case { double offset; int pull; double timeline, video; };
    for (auto c : { Case { 0.0, 0, 1000.0, 1000.0 }, Case { 0.0, 1, 1000.0, 1001.0 }, Case { 0.0, 2, 1001.0, 1000.0 },
                    Case { 2.0, 0, 1.0, -1.0 }, Case { 2.0, 0, 2.0, 0.0 }, Case { -1.5, 0, 0.0, 1.5 } })
    {
        auto& video = s->editModel().video;
        video.offset = c.offset;
        video.pull = c.pull;
        const auto sources = sourcesAt (*s, c.timeline);
        EXPECT_NEAR (sources.mainTime, c.video, 1.0e-9) << c.offset << " " << c.pull << " " << c.timeline;
        EXPECT_FALSE (sources.fromVideoTrack);
        EXPECT_FLOAT_EQ (sources.mainOpacity, 1.0f);
    }
}

TEST_F (PictureSyncSession, SeekingLandsAQuarterFrameIntoTheFrame)
{
    auto& video = s->editModel().video;
    video.pull = 1;
    // seekPosition takes a film time and returns a timeline position. Here 1001 s is frame 25025;
    // a quarter frame more is 1001.01 s, and undoing the pull gives about 1000.01 s. Without the
    // quarter, rounding on the way back could land just below the frame's start and show 25024.
    EXPECT_DOUBLE_EQ (seekPosition (1001.0, 25.0, video), (25025.0 + 0.25) / 25.0 / 1.001);
    // And the mapping back shows that very frame.
    EXPECT_EQ (frameAt (sourcesAt (*s, seekPosition (1001.0, 25.0, video)).mainTime, 25.0), 25025);

    video.pull = 0;
    video.offset = 2.0;
    // A quarter frame at 25 fps is 0.01 s, added to the offset of 2.0.
    EXPECT_DOUBLE_EQ (seekPosition (0.0, 25.0, video), 2.01);
    video.offset = -5.0;
    // 1.01 - 5.0 would be -3.99; a position before the timeline's start becomes 0.
    EXPECT_DOUBLE_EQ (seekPosition (1.0, 25.0, video), 0.0);
    video.offset = 0.0;
    // At the fractional rates n / fps has no exact value, so these round trips would expose a seek
    // that lands on a frame's edge, early in the film and far into it.
    for (double fps : { 24000.0 / 1001.0, 25.0, 30000.0 / 1001.0, 60.0 })
        for (juce::int64 n : { 0, 1, 7, 1439, 86399 })
            EXPECT_EQ (frameAt (sourcesAt (*s, seekPosition ((double) n / fps, fps, video)).mainTime, fps), n) << fps << " " << n;
}

TEST_F (PictureSyncSession, TheVideoTrackDecidesWhatShowsAndHowOpaque)
{
    // From here on the track's item decides, not the bare offset. The item is as long as the 20 s
    // film, so 25 s lies in a gap, which is reported as a negative mainTime.
    ASSERT_TRUE (s->getVideoLane().addVideoLane());
    // The track's item covers the film from 0: a picture at once, from the track.
    auto at = sourcesAt (*s, 3.0);
    EXPECT_TRUE (at.fromVideoTrack);
    EXPECT_NEAR (at.mainTime, 3.0, 1.0e-9);
    // Past the item: a gap, nothing shows.
    EXPECT_LT (sourcesAt (*s, 25.0).mainTime, 0.0);
}

TEST (PictureSyncRules, DecodeBoxesAndReaderSizes)
{
    // A 4K film in Fit on a 1000-wide area at display scale 1.5.
    const auto bounds = pictureBounds ({ 0, 0, 1000, 700 }, 3840, 2160, fit, {});
    EXPECT_FLOAT_EQ (bounds.getWidth(), 1000.0f);
    EXPECT_FLOAT_EQ (bounds.getHeight(), 562.5f);
    // The box is in physical pixels: 1000 x 1.5 = 1500 and 562.5 x 1.5 = 843.75, which gives 844.
    const auto box = decodeBox (fit, 3840, 2160, bounds, 1.5);
    EXPECT_EQ (box, juce::Point<int> (1500, 844));
    // The decoder keeps the film's shape inside the box and uses even sides: 1500 wide calls for
    // 843.75 high, which drops to 842.
    EXPECT_EQ (FFmpeg::FrameReader::decodeSize (3840, 2160, box.x, box.y), juce::Point<int> (1500, 842));
    EXPECT_TRUE (readerFits ({ 1500, 842 }, 3840, 2160, box));
    // Each side may differ by up to 4 pixels from 1500 x 842, so small resizes don't restart
    // decoding. 1504 x 846 is just within that; 1506 is 6 away.
    EXPECT_TRUE (readerFits ({ 1504, 846 }, 3840, 2160, box));
    EXPECT_FALSE (readerFits ({ 1506, 842 }, 3840, 2160, box));

    // Half and full follow the film's size and ignore both the bounds and the display scale. Odd
    // sizes round down: 1921 / 2 gives 960.
    EXPECT_EQ (decodeBox (half, 1921, 1081, {}, 1.0), juce::Point<int> (960, 540));
    EXPECT_EQ (decodeBox (full, 1920, 1080, {}, 2.0), juce::Point<int> (1920, 1080));
    // Fit has limits at both ends: a tiny area still decodes 64 wide in the film's shape, and a
    // large one never asks for more than the film's own size.
    EXPECT_EQ (decodeBox (fit, 1920, 1080, { 0, 0, 10, 5 }, 1.0), juce::Point<int> (64, 36));
    EXPECT_EQ (decodeBox (fit, 1920, 1080, { 0, 0, 4000, 3000 }, 1.0), juce::Point<int> (1920, 1080));
}

TEST (PictureSyncRules, PictureBoundsPanOnlyAsFarAsThePictureOverhangs)
{
    // The unpanned picture is centred on (210, 170), so full size starts at 210 - 960 = -750 and
    // 170 - 540 = -370. A huge pan stops when an edge of the picture meets the area's edge: left
    // at 10, and top at 320 - 1080 = -760. In Fit nothing overhangs, so the pan of 50 has no
    // effect.
    const juce::Rectangle<int> area (10, 20, 400, 300);
    struct Case { int zoom; juce::Point<float> pan; juce::Rectangle<float> bounds; };
    for (const auto& c : { Case { fit, { 50, 50 }, { 10, 57.5f, 400, 225 } },
                           Case { full, { 0, 0 }, { -750, -370, 1920, 1080 } },
                           Case { full, { 10000, -10000 }, { 10, -760, 1920, 1080 } },
                           Case { half, { -100, 0 }, { -370, -100, 960, 540 } } })
    {
        const auto b = pictureBounds (area, 1920, 1080, c.zoom, c.pan);
        EXPECT_EQ (b, c.bounds) << c.zoom << " " << b.toString();
    }
}

TEST (PictureSyncRules, TextsOfThePanel)
{
    EXPECT_EQ (frameCounterText (3600.0, 0.0, 25.0), "90 000");
    // The second argument is a start time added to the first: 36001 s at 30 fps is 1 080 030
    // frames.
    EXPECT_EQ (frameCounterText (0.0, 3600.0 * 10 + 1.0, 30.0), "1 080 030");
    EXPECT_EQ (frameCounterText (-1.0, 0.0, 25.0), "-25");
    // Frames are cut down, not rounded: 0.0399999 x 25 is just under 1 and still reads 0.
    EXPECT_EQ (frameCounterText (0.0399999, 0.0, 25.0), "0");
    EXPECT_EQ (frameCounterText (0.04, 0.0, 25.0), "1");

    // 24.5 is equally far from 24 and 25 and goes to the higher one; rates outside the list go to
    // its nearest end. The text keeps the real rate, so 120 reads "120 fps" although its nearest
    // standard rate is 60.
    struct Rate { double fps, nearest; const char* text; };
    for (auto r : { Rate { 30000.0 / 1001.0, 29.97, "29.97 fps" }, Rate { 24.5, 25.0, "24.5 fps" }, Rate { 120.0, 60.0, "120 fps" },
                    Rate { 24000.0 / 1001.0, 23.976, "23.976 fps" }, Rate { 24.0, 24.0, "24 fps" }, Rate { 1.0, 23.976, "1 fps" } })
    {
        EXPECT_DOUBLE_EQ (nearestStandardRate (r.fps), r.nearest) << r.fps;
        EXPECT_EQ (describeRate (r.fps), r.text);
    }

    // The profile matters for ProRes and DNxHD but not for H.264, where "High" is dropped. A 4444
    // profile takes the place of 422 in the name; HQ follows it.
    struct Codec { const char* codec; const char* profile; const char* text; };
    for (auto c : { Codec { "prores", "HQ", "ProRes 422 HQ" }, Codec { "prores", "4444 XQ", "ProRes 4444 XQ" },
                    Codec { "prores", "", "ProRes 422" }, Codec { "H264", "High", "H.264" }, Codec { "hevc", "", "HEVC" },
                    Codec { "dnxhd", "DNXHR HQ", "DNXHR HQ" }, Codec { "dnxhd", "", "DNxHD" },
                    Codec { "mpeg2video", "", "MPEG-2" }, Codec { "mjpeg", "", "Motion JPEG" }, Codec { "vp9", "", "VP9" } })
        EXPECT_EQ (describeCodec (c.codec, c.profile), c.text);

    // Two cuts make three shots. A time exactly on a cut belongs to the shot that starts there, so
    // 2.0 is "Kitchen". An empty name, or none in the list as at 6.0, falls back to the shot's
    // number. The film's part of the label stops at the underscore.
    VideoLink link;
    link.file = "/films/Reel1_take3.mov";
    link.cuts = { 2.0, 5.0 };
    link.shotNames = { "", "Kitchen" };
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    EXPECT_EQ (shotLabel (link, 0.5), "Reel1" + dot + "Shot 01");
    EXPECT_EQ (shotLabel (link, 2.0), "Reel1" + dot + "Kitchen");
    link.file = "/films/plain.mov";
    EXPECT_EQ (shotLabel (link, 6.0), "plain" + dot + "Shot 03");
}

TEST (PictureSyncRules, StreamersRunIntoACutAndAPunchMarksIt)
{
    const juce::Rectangle<float> picture (100, 50, 800, 450);
    // The streamer crosses the picture in the two seconds before the cut: one second ahead it is
    // halfway, 100 + 800 / 2 = 500, and two seconds ahead it is at the left edge.
    const auto oneBefore = cueFor (10.0, 9.0, 25.0, picture);
    EXPECT_EQ (oneBefore.kind, Cue::streamer);
    EXPECT_FLOAT_EQ (oneBefore.leadingEdge, 500.0f);
    EXPECT_FLOAT_EQ (oneBefore.width, 5.6f);
    EXPECT_FLOAT_EQ (cueFor (10.0, 8.0, 25.0, picture).leadingEdge, 100.0f);
    EXPECT_EQ (cueFor (10.0, 7.99, 25.0, picture).kind, Cue::none);
    EXPECT_EQ (cueFor (10.0, 10.0, 25.0, picture).kind, Cue::punch);
    // The punch lasts two frames from the cut, 80 ms at 25 fps, with the end excluded.
    EXPECT_EQ (cueFor (10.0, 10.079, 25.0, picture).kind, Cue::punch);
    EXPECT_EQ (cueFor (10.0, 10.08, 25.0, picture).kind, Cue::none);
    // The width grows with the picture but does not go below 4, so the line stays visible on a
    // small one.
    EXPECT_FLOAT_EQ (cueFor (10.0, 9.5, 25.0, { 0, 0, 100, 50 }).width, 4.0f);
}

TEST (PictureSyncRules, OnlyTheExactFrameWhilePausedAndUpToASecondOldWhilePlaying)
{
    EXPECT_TRUE (acceptable (10, 10, false, 25.0));
    EXPECT_FALSE (acceptable (10, 9, false, 25.0));
    // The arguments are the wanted frame, then the one at hand. While playing, a lag of 25 frames
    // passes at 25 fps and 26 does not; at 23.976 the limit is 24.
    EXPECT_TRUE (acceptable (35, 10, true, 25.0));
    EXPECT_FALSE (acceptable (36, 10, true, 25.0));
    EXPECT_TRUE (acceptable (34, 10, true, 23.976));
    EXPECT_FALSE (acceptable (35, 10, true, 23.976));
    // -1 means there is no picture. It has to be refused by itself, since a lag of 11 frames would
    // otherwise pass.
    EXPECT_FALSE (acceptable (10, -1, true, 25.0));
}

class VideoPictureTest : public videotest::NoChildrenLeft {};

TEST_F (VideoPictureTest, PicturesAreTakenByTheRulesAndClearedOutsideTheFilm)
{
    const auto film = videotest::film ({ "25", 2.0 });
    VideoPicture pictures;
    pictures.setFilm (film, FFmpeg::probe (film));
    ASSERT_TRUE (pictures.useBox ({ 160, 90 }));
    EXPECT_FALSE (pictures.useBox ({ 162, 92 })) << "a size within 4 pixels keeps the reader";

    // Calls update again and again until the given index shows, because one call may return before
    // the frame is decoded. The 30 s limit turns a stuck reader into a failed test instead of a
    // hang.
    auto showUntil = [&] (double t, bool playing, juce::int64 index)
    {
        Sources sources;
        sources.mainTime = t;
        const auto until = juce::Time::getMillisecondCounterHiRes() + 30000.0;
        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            pictures.update (sources, playing);
            if (pictures.getPictureIndex() == index)
                return true;
            juce::Thread::sleep (2);
        }
        return false;
    };

    // 0.5 s x 25 is 12.5, which lies in frame 12.
    ASSERT_TRUE (showUntil (0.5, false, 12));
    // Reads the number out of the image itself, so a right index on a wrong picture would fail.
    EXPECT_EQ (videotest::frameNumberIn (pictures.getPicture()), 12);
    // Paused on a frame far away: the old picture stays until the exact one comes.
    Sources far;
    far.mainTime = 1.6;
    pictures.update (far, false);
    // Either answer is right, depending on how fast the reader is; a frame on the way from 12 to
    // 40 must not show.
    EXPECT_TRUE (pictures.getPictureIndex() == 12 || pictures.getPictureIndex() == 40);
    ASSERT_TRUE (showUntil (1.6, false, 40));
    EXPECT_EQ (videotest::frameNumberIn (pictures.getPicture()), 40);

    // Before the film and past its end: nothing.
    Sources before;
    before.mainTime = -0.5;
    // update returns true because the shown picture changed, here by being cleared.
    EXPECT_TRUE (pictures.update (before, false));
    EXPECT_FALSE (pictures.getPicture().isValid());
    EXPECT_EQ (pictures.getPictureIndex(), -1);
    // Brings a picture back first, so that the clearing past the end is a real change too.
    ASSERT_TRUE (showUntil (0.0, false, 0));
    Sources after;
    after.mainTime = 2.5;
    EXPECT_TRUE (pictures.update (after, false));
    EXPECT_FALSE (pictures.getPicture().isValid());
}

TEST_F (PictureSyncSession, ADissolveOnTheVideoTrackDrawsTheSecondPieceOverTheFirst)
{
    const auto filmFile = videotest::film ({ "25", 4.0 });
    auto& video = s->editModel().video;
    video.file = filmFile.getFullPathName();
    // Set before the lane is added, because the lane's item takes its extent from the film.
    video.duration = 4.0;
    ASSERT_TRUE (s->getVideoLane().addVideoLane());
    // The track's one piece becomes two: 0..2 s from the film's start, and
    // 1.5..3.5 s from 2.5 s into the film, dissolving over the first from 1.5 s to 2 s.
    auto items = s->getVideoLane().getVideoEditItems();
    ASSERT_EQ (items.size(), 1u);
    // A copy, not a reference: push_back below may move the vector's storage.
    auto first = s->getModel().audioItems[(size_t) items[0]];
    first.start = 0.0;
    first.offset = 0.0;
    first.length = 2.0;
    auto second = first;
    second.start = 1.5;
    second.offset = 2.5;
    s->editModel().audioItems[(size_t) items[0]] = first;
    s->editModel().audioItems.push_back (second);

    VideoPicture pictures;
    pictures.setFilm (filmFile, FFmpeg::probe (filmFile));
    ASSERT_TRUE (pictures.useBox ({ 160, 90 }));

    auto showUntil = [&] (double position, juce::int64 main, juce::int64 over)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + 30000.0;
        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            pictures.update (sourcesAt (*s, position), false);
            if (pictures.getPictureIndex() == main && pictures.getSecondIndex() == over)
                return true;
            juce::Thread::sleep (2);
        }
        return false;
    };

    // The first piece is at 1.75 s, 43.75 frames, so 43. The second is 0.25 s into its piece, 2.5
    // + 0.25 = 2.75 s, 68.75 frames, so 68.
    ASSERT_TRUE (showUntil (1.75, 43, 68)) << pictures.getPictureIndex() << " " << pictures.getSecondIndex();
    EXPECT_EQ (videotest::frameNumberIn (pictures.getPicture()), 43);
    EXPECT_EQ (videotest::frameNumberIn (pictures.getSecondPicture()), 68);
    // 0.25 s into a dissolve of 0.5 s is half way.
    EXPECT_NEAR (pictures.getSecondOpacity(), 0.5f, 0.01f);
    ASSERT_NE (pictures.getSecondReader(), nullptr);

    // Past the overlap only the second piece shows, as the main picture.
    ASSERT_TRUE (showUntil (2.5, 87, -1));
    // At 2.5 s the second piece is at 2.5 + 1.0 = 3.5 s of the film, frame 87. It moves to the
    // main slot, and the second slot must not keep its old picture.
    EXPECT_FALSE (pictures.getSecondPicture().isValid());
    EXPECT_FLOAT_EQ (pictures.getSecondOpacity(), 0.0f);
    // In the gap after the pieces nothing shows.
    ASSERT_TRUE (showUntil (3.75, -1, -1));
    // 3.75 s would still be inside the 4 s film, but the last piece ends at 3.5 s and the track
    // decides.
    EXPECT_FALSE (pictures.getPicture().isValid());
}
} // namespace
