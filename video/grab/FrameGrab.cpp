/*
 * Runs one ffmpeg process per picture and reads a single frame of raw pixels from its standard
 * output. The read blocks, so a second thread keeps the time and kills the process if it runs
 * over. A complete frame is then copied row by row into the image.
 */
#include "video/grab/FrameGrab.h"

#include "platform/ffmpeg/FFmpegProcess.h"

#include <atomic>
#include <thread>

namespace FFmpeg
{

juce::Image grabFrame (const juce::File& video, double seconds, int width, int height)
{
    // 1921 becomes 1920; 1 becomes 0 and is then raised to 2.
    const int w = std::max (2, width - (width % 2));
    const int h = std::max (2, height - (height % 2));

    const auto program = findTool ("ffmpeg");
    if (! program.existsAsFile())
        return {};

    Process decoder;
    if (! decoder.start ({ program.getFullPathName(), "-nostdin", "-v", "error",
                           "-ss", juce::String (std::max (seconds, 0.0), 3),
                           "-i", video.getFullPathName(), "-frames:v", "1", "-an", "-sn", "-dn",
                           "-vf", "scale=" + juce::String (w) + ":" + juce::String (h) + ":flags=fast_bilinear",
                           "-pix_fmt", "bgra", "-f", "rawvideo", "pipe:1" }))
        return {};

    // Raw video has no header, so a frame is exactly this long: 640 x 360 gives 921600 bytes.
    const int bytes = w * h * 4;
    juce::HeapBlock<juce::uint8> buffer ((size_t) bytes, true);

    // A decoder that hangs (a damaged file) is killed, which ends the read.
    std::atomic<bool> done { false };
    std::thread watchdog ([&]
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (! done.load() && juce::Time::getMillisecondCounterHiRes() - start < 10000.0)
            juce::Thread::sleep (20);
        if (! done.load())
            decoder.kill();
    });

    const int got = decoder.read (buffer.get(), bytes);
    done = true;
    // The thread uses done and decoder by reference, so it must end before either is destroyed.
    watchdog.join();
    decoder.kill();

    // A partly delivered picture is dropped, not shown with blank rows.
    if (got < bytes)
        return {};

    // JUCE's ARGB pixels lie in memory as B, G, R, A: the rows copy unchanged.
    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        std::memcpy (data.getLinePointer (y), buffer.get() + (size_t) y * (size_t) w * 4, (size_t) w * 4);
    return image;
}

} // namespace FFmpeg
