/*
 * Runs ffmpeg as a child process that writes small raw RGB frames to a pipe, and feeds them one by
 * one to a detector. The search size fixes both the scale filter and the number of bytes read per
 * frame, so the two must always agree. Cut positions come back as frame numbers and become seconds
 * through the same rate that the filter and the detector were given.
 */
#include "video/cuts/FindCuts.h"

#include "platform/ffmpeg/FFmpegProcess.h"

#include <cmath>

namespace FFmpeg
{

FilmPicture FilmPicture::of (const MediaInfo& info)
{
    FilmPicture p;
    p.width = info.width;
    p.height = info.height;
    p.fps = info.fps;
    p.duration = info.duration;
    p.variableFrameRate = info.variableFrameRate;
    return p;
}

// 1920 by 1080 gives 192 by 108, and 1080 by 1920 gives 108 by 192; a computed side of 81 becomes
// 80. Both arguments must be above zero, which findCuts() checks beforehand.
SearchSize cutSearchSize (int width, int height)
{
    // The short side: rounded, then made even; very wide pictures keep 16 rows.
    auto side = [] (double v) { const auto r = (int) std::lround (v); return r < 18 ? 16 : r - (r % 2); };
    const double aspect = (double) width / (double) height;
    if (aspect >= 1.0)
        return { 192, side (192.0 / aspect) };
    return { side (aspect * 192.0), 192 };
}

std::vector<double> findCuts (const juce::File& file, const FilmPicture& picture,
                              std::function<void (double)> progress,
                              std::function<bool()> shouldCancel,
                              double threshold,
                              std::vector<int>* kinds)
{
    const auto program = findTool ("ffmpeg");
    if (! program.existsAsFile() || picture.width <= 0 || picture.height <= 0)
        return {};

    const double fps = picture.fps > 0.0 ? picture.fps : 25.0;
    const auto size = cutSearchSize (picture.width, picture.height);

    // Area averaging gives each small pixel the mean of the pixels it covers,
    // so film grain and compression noise average out before any comparison.
    juce::String filter;
    // Times are later computed as frame number over fps, which holds only for evenly spaced
    // frames. A variable rate is therefore resampled first.
    if (picture.variableFrameRate)
        filter << "fps=" << juce::String (fps, 6) << ",";
    filter << "scale=" << size.width << ":" << size.height << ":flags=area,format=rgb24";

    Process decoder;
    // Passthrough keeps ffmpeg from repeating or dropping frames on output. Raw video has no
    // headers, so the pipe carries nothing but pixel bytes.
    if (! decoder.start ({ program.getFullPathName(), "-nostdin", "-hide_banner", "-loglevel", "error",
                           "-i", file.getFullPathName(), "-map", "0:v:0", "-an", "-sn", "-dn",
                           "-vf", filter, "-pix_fmt", "rgb24", "-fps_mode", "passthrough",
                           "-f", "rawvideo", "pipe:1" }))
        return {};

    CutDetector detector (size.width, size.height, CutDetector::Params::forThreshold (threshold, fps));
    // At least 1, so that an unknown duration does not lead to a division by zero; progress is
    // clamped for films longer than stated.
    const double expected = std::max (fps * picture.duration, 1.0);
    const int frameBytes = size.width * size.height * 3;
    juce::HeapBlock<juce::uint8> frame ((size_t) frameBytes, true);

    for (juce::int64 n = 0;; ++n)
    {
        if (shouldCancel && shouldCancel())
        {
            decoder.kill();
            return {};
        }
        // A short read means the stream has ended; an incomplete last frame is not pushed.
        if (decoder.read (frame.get(), frameBytes) < frameBytes)
            break;
        detector.pushFrame (frame.get());
        if (progress && n % 25 == 0)
            progress (juce::jlimit (0.0, 1.0, (double) n / expected));
    }

    std::vector<double> times;
    for (const auto& cut : detector.finish())
    {
        // Frame 50 at 25 per second becomes 2.0 seconds. Kinds are appended without clearing the
        // vector, so it should arrive empty if its indices are to match the times.
        times.push_back ((double) cut.frame / fps);
        if (kinds != nullptr)
            kinds->push_back (cut.kind);
    }
    if (progress)
        progress (1.0);
    return times;
}

std::vector<double> findCuts (const juce::File& file, const MediaInfo& info,
                              std::function<void (double)> progress,
                              std::function<bool()> shouldCancel,
                              double threshold,
                              std::vector<int>* kinds)
{
    return findCuts (file, FilmPicture::of (info), std::move (progress), std::move (shouldCancel), threshold, kinds);
}

} // namespace FFmpeg
