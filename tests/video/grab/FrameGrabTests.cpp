// Frame grabs: the picture at a time (the first frame starting at or after
// it) is the frame ffmpeg itself extracts when it decodes the film from the
// start and picks that frame by number (no seek involved), at every size; a time past the end, a missing ffmpeg and a
// decoder that never answers give a null image and leave no child behind.

#include "video/grab/FrameGrab.h"

#include "tests/platform/ffmpeg/FFmpegTesting.h"

#include <sys/stat.h>

namespace
{
using namespace videotest;

class FrameGrabTest : public NoChildrenLeft {};

/** Frame n of the film at w x h as BGRA bytes, selected by number while
    decoding from the first frame. */
juce::MemoryBlock frameByNumber (const juce::File& film, int n, int w, int h)
{
    Scratch scratch;
    const auto raw = scratch.folder.getChildFile ("frame.raw");
    const auto error = FFmpeg::run ({ "-i", film.getFullPathName(), "-vf",
                                      "select=eq(n\\," + juce::String (n) + "),scale=" + juce::String (w) + ":" + juce::String (h) + ":flags=fast_bilinear",
                                      "-frames:v", "1", "-pix_fmt", "bgra", "-f", "rawvideo", raw.getFullPathName() }, {}, 60.0);
    EXPECT_TRUE (error.isEmpty()) << error;
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    return bytes;
}

/** The mean absolute difference of the image's bytes from BGRA bytes. */
double meanDifference (const juce::Image& image, const juce::MemoryBlock& bgra)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto* expected = static_cast<const juce::uint8*> (bgra.getData());
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth() * 4; ++x)
            sum += std::abs ((int) data.getLinePointer (y)[x] - (int) expected[((size_t) y * (size_t) image.getWidth()) * 4 + (size_t) x]);
    return sum / ((double) image.getWidth() * image.getHeight() * 4);
}

double startTimeOf (const juce::File& file)
{
    FFmpeg::Process p;
    if (! p.start ({ FFmpeg::findTool ("ffprobe").getFullPathName(), "-v", "error", "-show_entries", "format=start_time",
                     "-of", "default=noprint_wrappers=1:nokey=1", file.getFullPathName() }))
        return -1.0;
    char buffer[256] = {};
    p.read (buffer, (int) sizeof (buffer) - 1);
    p.waitForExit (5000);
    return juce::String (buffer).trim().getDoubleValue();
}

TEST_F (FrameGrabTest, TheGrabIsTheFrameFFmpegExtracts)
{
    const auto numbered = film ({});                    // 160 x 90, 25 fps, 50 frames
    struct Case { int frame, width, height; };
    for (const auto& k : { Case { 0, 160, 90 }, Case { 7, 160, 90 }, Case { 31, 80, 44 }, Case { 49, 320, 180 }, Case { 12, 101, 57 } })
    {
        const auto image = FFmpeg::grabFrame (numbered, (k.frame - 0.5) / 25.0, k.width, k.height);
        ASSERT_TRUE (image.isValid()) << k.frame;
        const int w = k.width & ~1, h = k.height & ~1;
        EXPECT_EQ (image.getWidth(), w);
        EXPECT_EQ (image.getHeight(), h);
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (frameNumberIn (image), k.frame);
        const auto reference = frameByNumber (numbered, k.frame, w, h);
        ASSERT_EQ ((int) reference.getSize(), w * h * 4);
        EXPECT_LT (meanDifference (image, reference), 0.5) << "frame " << k.frame << " at " << w << "x" << h;
    }
}

TEST_F (FrameGrabTest, TimesCountFromTheFirstFrameWhateverTheContainersStart)
{
    // The same pictures in a Matroska file whose clock starts five seconds in.
    Scratch scratch;
    const auto late = scratch.folder.getChildFile ("late.mkv");
    const auto error = FFmpeg::run ({ "-i", film ({}).getFullPathName(), "-c", "copy", "-output_ts_offset", "5", late.getFullPathName() });
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_GT (startTimeOf (late), 4.0);

    for (int frame : { 0, 20, 44 })
        EXPECT_EQ (frameNumberIn (FFmpeg::grabFrame (late, (frame - 0.5) / 25.0, 160, 90)), frame);
}

TEST_F (FrameGrabTest, TinySizesArePairsOfPixels)
{
    const auto image = FFmpeg::grabFrame (film ({}), 0.5, 101, 1);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 100);
    EXPECT_EQ (image.getHeight(), 2);
}

TEST_F (FrameGrabTest, NoPictureGivesANullImage)
{
    EXPECT_FALSE (FFmpeg::grabFrame (film ({}), 30.0, 160, 90).isValid());          // past the end
    EXPECT_FALSE (FFmpeg::grabFrame (juce::File ("/nonexistent/film.mp4"), 0.0, 160, 90).isValid());

    const auto numbered = film ({});
    WithoutFFmpeg absent;
    EXPECT_FALSE (FFmpeg::grabFrame (numbered, 0.5, 160, 90).isValid());
}

TEST_F (FrameGrabTest, ADecoderThatNeverAnswersIsKilledAfterTenSeconds)
{
    // ffmpeg waits for ever to open a named pipe nobody writes to.
    Scratch scratch;
    const auto fifo = scratch.folder.getChildFile ("silent.mp4");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (FFmpeg::grabFrame (fifo, 0.0, 160, 90).isValid());
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 9000.0);
}
} // namespace
