/*
 * Fills a CompanionVideo with functions that call the FFmpeg namespace and translate the records
 * of the two sides. The probe function stores the full record by path, and the frame reader
 * function looks it up again, so a reader gets the details that its caller's shorter record lacks.
 * Both go through one store for the whole process, which has its own mutex because these functions
 * may run on different threads.
 */
#include "companion/CompanionFFmpeg.h"

#include "video/encoders/EncoderQueries.h"
#include "platform/ffmpeg/FFmpegProcess.h"
#include "platform/ffmpeg/FrameReader.h"
#include "platform/ffmpeg/MediaProbe.h"

#include <map>
#include <mutex>

namespace
{
    /** The whole probe of each film probed, by path: the frame reader takes the
        full record (rotation, variable rate) that the server's copy leaves out. */
    struct Probes
    {
        std::mutex lock;
        std::map<juce::String, FFmpeg::MediaInfo> byPath;

        FFmpeg::MediaInfo probe (const juce::File& file)
        {
            auto info = FFmpeg::probe (file);
            // Taken after the probe has returned, so a slow probe holds up neither find() nor
            // another probe. Two threads probing one film both do the work, and the later record
            // stays.
            std::lock_guard<std::mutex> l (lock);
            // Tested before the insertion: with 64 records a new path becomes the 65th, and the
            // next probe empties the map first. A forgotten path costs a reader only the extra
            // details, since find() then uses its fallback.
            if (byPath.size() > 64)
                byPath.clear();
            byPath[file.getFullPathName()] = info;
            return info;
        }

        FFmpeg::MediaInfo find (const juce::File& file, const CompanionVideo::MediaInfo& fallback)
        {
            {
                std::lock_guard<std::mutex> l (lock);
                if (auto found = byPath.find (file.getFullPathName()); found != byPath.end())
                    return found->second;
            }
            // No record for this path: the fields that both types share are copied, and the others
            // keep the defaults of FFmpeg::MediaInfo.
            FFmpeg::MediaInfo info;
            info.ok = fallback.ok;
            info.width = fallback.width;
            info.height = fallback.height;
            info.fps = fallback.frameRate;
            info.duration = fallback.duration;
            return info;
        }
    };

    Probes& probes()
    {
        static Probes p;
        return p;
    }

    /** The video library's reader behind the companion's interface. */
    class Reader final : public CompanionVideo::FrameReader
    {
    public:
        Reader (const juce::File& file, const FFmpeg::MediaInfo& info, int boxWidth, int boxHeight)
            : reader (file, info, boxWidth, boxHeight) {}

        double getFrameRate() const override    { return reader.fps; }
        int getFrameCount() const override      { return (int) std::min<juce::int64> (reader.frameCount, std::numeric_limits<int>::max()); }
        int getWidth() const override           { return reader.width; }
        int getHeight() const override          { return reader.height; }
        void setTarget (int frameIndex, bool playing) override { reader.setTarget (frameIndex, playing); }
        void checkStalled() override            { reader.checkStalled(); }

        juce::Image frameAtOrBefore (int frameIndex, int& foundIndex) override
        {
            juce::int64 got = -1;
            auto picture = reader.frameAtOrBefore (frameIndex, &got);
            // The index counts only together with a picture, so a null picture gives -1 whatever
            // the reader wrote to `got`.
            foundIndex = picture.isNull() ? -1 : (int) got;
            return picture;
        }

    private:
        FFmpeg::FrameReader reader;
    };
}

CompanionVideo makeFFmpegVideoServices()
{
    CompanionVideo v;
    v.isAvailable = [] { return FFmpeg::isAvailable(); };

    // The installed ffmpeg's encoders, asked once for the whole workstation.
    v.hasEncoder = [] (const juce::String& name) { return FFmpeg::hasEncoder (name); };

    v.probe = [] (const juce::File& file)
    {
        const auto full = probes().probe (file);
        CompanionVideo::MediaInfo info;
        info.ok = full.ok;
        info.error = full.error;
        info.width = full.width;
        info.height = full.height;
        // A rate that is zero or negative is reported as 25, so that callers can divide by it. The
        // stored record keeps the value as probed, and that is what find() hands to the reader.
        info.frameRate = full.fps > 0.0 ? full.fps : 25.0;
        info.duration = full.duration;
        return info;
    };

    v.runWithProgress = [] (const juce::StringArray& args, std::function<void (double)> progress,
                            std::function<bool()> stop, double limit)
    {
        return FFmpeg::runWithProgress (args, std::move (progress), std::move (stop), limit);
    };

    v.makeFrameReader = [] (const juce::File& file, const CompanionVideo::MediaInfo& info, int boxWidth, int boxHeight)
        -> std::unique_ptr<CompanionVideo::FrameReader>
    {
        return std::make_unique<Reader> (file, probes().find (file, info), boxWidth, boxHeight);
    };

    return v;
}
