// The cut search on films made by ffmpeg here, with hard cuts, a dissolve and
// fades at frames the film's own filter graph fixes, and a pan and a zoom
// with no cut at all; cancelling leaves no decoder behind.

#include "video/cuts/FindCuts.h"

#include "tests/platform/ffmpeg/FFmpegTesting.h"

#include <atomic>

namespace
{
using namespace videotest;
using FFmpeg::CutDetector;

class FindCutsTest : public NoChildrenLeft {};

constexpr const char* size = "s=160x90:r=25";

/** A still of a test picture for the given number of frames. */
juce::String still (const juce::String& source, int frames, const juce::String& label)
{
    return source + "=" + size + ":d=0.04,tpad=stop_mode=clone:stop_duration=" + juce::String (frames / 25.0 + 1.0)
         + ",trim=end_frame=" + juce::String (frames) + ",setpts=PTS-STARTPTS[" + label + "]";
}

/** A 25 fps film of 160 x 90 from a filter graph, made once per test program. */
juce::File filmOf (const juce::String& name, const juce::String& graph)
{
    static Scratch scratch;
    auto file = scratch.folder.getChildFile (name + ".mp4");
    if (! file.existsAsFile())
    {
        const auto error = FFmpeg::run ({ "-f", "lavfi", "-i", graph, "-c:v", "libx264", "-preset", "ultrafast", "-crf", "10",
                                          "-pix_fmt", "yuv420p", "-g", "25", file.getFullPathName() }, {}, 120.0);
        EXPECT_TRUE (error.isEmpty()) << error;
    }
    return file;
}

FFmpeg::FilmPicture pictureOf (int frames)
{
    FFmpeg::FilmPicture p;
    p.width = 160;
    p.height = 90;
    p.fps = 25.0;
    p.duration = frames / 25.0;
    return p;
}

struct Found
{
    std::vector<double> times;
    std::vector<int> kinds;

    juce::String describe() const
    {
        juce::String s;
        for (size_t i = 0; i < times.size(); ++i)
            s << "(frame " << juce::String (times[i] * 25.0, 2) << " kind " << kinds[i] << ") ";
        return s.isEmpty() ? "no cuts" : s;
    }
};

Found search (const juce::File& file, int frames)
{
    Found f;
    f.times = FFmpeg::findCuts (file, pictureOf (frames), {}, {}, 0.32, &f.kinds);
    EXPECT_EQ (f.times.size(), f.kinds.size());
    return f;
}

//==============================================================================
TEST_F (FindCutsTest, HardCutsAreFoundOnTheirFrames)
{
    // Shots of 30, 22 and 40 frames: cuts at frames 30 and 52. The first shot
    // is ffmpeg's moving test picture, the others stills.
    const auto file = filmOf ("hard", "testsrc2=" + juce::String (size) + ",trim=end_frame=30,setpts=PTS-STARTPTS[a];"
                                      + still ("smptehdbars", 22, "b") + ";" + still ("rgbtestsrc", 40, "c")
                                      + ";[a][b][c]concat=n=3:v=1:a=0");
    const auto found = search (file, 92);
    std::vector<int> kinds;
    EXPECT_EQ (FFmpeg::findCuts (file, FFmpeg::probe (file), {}, {}, 0.32, &kinds), found.times);
    EXPECT_EQ (kinds, found.kinds);
    ASSERT_EQ (found.times.size(), 2u) << found.describe();
    EXPECT_NEAR (found.times[0] * 25.0, 30.0, 1.0);
    EXPECT_NEAR (found.times[1] * 25.0, 52.0, 1.0);
    EXPECT_EQ (found.kinds, (std::vector<int> { CutDetector::hardCut, CutDetector::hardCut }));
}

TEST_F (FindCutsTest, ADissolveIsOneCutInItsMiddle)
{
    // A one-second cross-dissolve over frames 25..50: its middle is frame 37.5.
    const auto file = filmOf ("dissolve", still ("testsrc2", 50, "a") + ";" + still ("smptehdbars", 50, "b")
                                          + ";[a][b]xfade=transition=fade:duration=1:offset=1");
    const auto found = search (file, 75);
    ASSERT_EQ (found.times.size(), 1u) << found.describe();
    EXPECT_EQ (found.kinds[0], CutDetector::dissolve);
    EXPECT_NEAR (found.times[0] * 25.0, 37.5, 1.0);
}

TEST_F (FindCutsTest, FadesToAndFromBlackAreFoundWhereTheBlackBeginsAndEnds)
{
    // Picture to frame 29 fading over its last 8 frames, black 30..44 (0.6 s),
    // the next picture from frame 45 fading in over 8 frames.
    const auto file = filmOf ("fades", still ("testsrc2", 30, "a0") + ";[a0]fade=t=out:s=22:n=8[a];"
                                       "color=c=black:" + juce::String (size) + ":d=0.6[k];"
                                       + still ("smptehdbars", 40, "b0") + ";[b0]fade=t=in:s=0:n=8[b];"
                                       "[a][k][b]concat=n=3:v=1:a=0");
    const auto found = search (file, 85);
    ASSERT_EQ (found.times.size(), 2u) << found.describe();
    EXPECT_EQ (found.kinds, (std::vector<int> { CutDetector::fadeOut, CutDetector::fadeIn }));
    EXPECT_NEAR (found.times[0] * 25.0, 30.0, 1.0);
    EXPECT_NEAR (found.times[1] * 25.0, 45.0, 1.0);
}

TEST_F (FindCutsTest, NoCutInASteadyPanOrAZoom)
{
    // A large still picture panned under a 160 x 90 window, 3 pixels right and
    // 1 down each frame; and ffmpeg's Mandelbrot zoom, which has no flashes.
    const auto pan = filmOf ("pan", "testsrc2=s=1280x360:r=25:d=0.04,tpad=stop_mode=clone:stop_duration=5,"
                                    "crop=160:90:x='n*3':y='n',trim=end_frame=100");
    const auto panned = search (pan, 100);
    EXPECT_TRUE (panned.times.empty()) << panned.describe();

    const auto zoom = filmOf ("zoom", "mandelbrot=" + juce::String (size) + ",trim=end_frame=100");
    const auto zoomed = search (zoom, 100);
    EXPECT_TRUE (zoomed.times.empty()) << zoomed.describe();
}

TEST_F (FindCutsTest, ProgressRunsToOneAndACancelReturnsNothing)
{
    const auto file = filmOf ("dissolve", still ("testsrc2", 50, "a") + ";" + still ("smptehdbars", 50, "b")
                                          + ";[a][b]xfade=transition=fade:duration=1:offset=1");
    std::vector<double> reports;
    FFmpeg::findCuts (file, pictureOf (75), [&] (double p) { reports.push_back (p); }, {}, 0.32);
    ASSERT_GE (reports.size(), 3u);             // frames 0, 25, 50 and the end
    EXPECT_EQ (reports.front(), 0.0);
    EXPECT_EQ (reports.back(), 1.0);
    EXPECT_TRUE (std::is_sorted (reports.begin(), reports.end()));

    // Cancelled after the decoder has delivered some frames: no partial list.
    std::atomic<int> asked { 0 };
    const auto cancelled = FFmpeg::findCuts (file, pictureOf (75), {}, [&] { return ++asked > 40; }, 0.32);
    EXPECT_TRUE (cancelled.empty());
    EXPECT_EQ (asked.load(), 41);
}

TEST_F (FindCutsTest, WithoutAPictureOrWithoutFFmpegNothingIsSearched)
{
    const auto file = filmOf ("dissolve", still ("testsrc2", 50, "a") + ";" + still ("smptehdbars", 50, "b")
                                          + ";[a][b]xfade=transition=fade:duration=1:offset=1");
    auto noPicture = pictureOf (75);
    noPicture.width = 0;
    int asked = 0;
    EXPECT_TRUE (FFmpeg::findCuts (file, noPicture, {}, [&] { ++asked; return false; }, 0.32).empty());
    EXPECT_EQ (asked, 0);

    WithoutFFmpeg absent;
    EXPECT_TRUE (FFmpeg::findCuts (file, pictureOf (75), {}, [&] { ++asked; return false; }, 0.32).empty());
    EXPECT_EQ (asked, 0);
}
} // namespace
