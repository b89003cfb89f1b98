#include "companion/CompanionFFmpeg.h"
#include "companion/CompanionFrameReader.h"

#include "platform/SafeJson.h"
#include "video/ffmpeg/FFmpegProcess.h"

#include <mutex>

namespace
{
    /** Runs a tool to its end and gives its standard output (at most 4 MB);
        empty when it could not start, failed or took longer than the limit. */
    juce::String outputOf (const juce::String& tool, const juce::StringArray& args, int timeoutMs)
    {
        const auto program = FFmpeg::findTool (tool);
        if (program == juce::File())
            return {};

        juce::StringArray command { program.getFullPathName() };
        command.addArray (args);

        FFmpeg::Process process;
        if (! process.start (command))
            return {};

        juce::MemoryOutputStream out;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        char buffer[4096];

        for (;;)
        {
            if (juce::Time::getMillisecondCounter() > deadline || out.getDataSize() > 4 * 1024 * 1024)
            {
                process.kill();
                return {};
            }

            const int n = process.readAvailable (buffer, (int) sizeof (buffer), 100);
            if (n < 0)
                break;
            if (n > 0)
                out.write (buffer, (size_t) n);
        }

        if (process.waitForExit (2000) != 0)
            return {};

        return out.toString();
    }

    double rateOf (const juce::String& fraction)
    {
        const auto num = fraction.upToFirstOccurrenceOf ("/", false, false).getDoubleValue();
        const auto den = fraction.contains ("/") ? fraction.fromFirstOccurrenceOf ("/", false, false).getDoubleValue() : 1.0;
        const auto rate = den > 0.0 ? num / den : 0.0;
        return std::isfinite (rate) && rate > 0.0 && rate < 1000.0 ? rate : 0.0;
    }
}

juce::StringArray parseEncoderList (const juce::String& output)
{
    juce::StringArray names;
    for (auto& line : juce::StringArray::fromLines (output))
    {
        auto words = juce::StringArray::fromTokens (line.trim(), " \t", {});
        words.removeEmptyStrings();
        if (words.size() >= 2 && words[0].length() == 6)
            names.addIfNotAlreadyThere (words[1]);
    }
    return names;
}

CompanionVideo::MediaInfo parseProbe (const juce::String& json)
{
    CompanionVideo::MediaInfo info;
    const auto parsed = platform::SafeJson::parse (json, platform::SafeJson::Limits().withMaxBytes (1024 * 1024).withMaxDepth (16));

    if (! parsed || ! parsed.value.isObject())
    {
        info.error = "not a video file FFmpeg can read";
        return info;
    }

    const auto* streams = parsed.value["streams"].getArray();
    juce::var picture;
    if (streams != nullptr)
        for (auto& s : *streams)
            if (s["codec_type"].toString() == "video" && picture.isVoid())
                picture = s;

    if (picture.isVoid())
    {
        info.error = "no picture in this file";
        return info;
    }

    auto number = [] (const juce::var& v) -> double
    {
        const auto d = v.isString() ? v.toString().getDoubleValue() : (double) v;
        return std::isfinite (d) ? d : 0.0;
    };

    info.width = juce::jlimit (0, 65536, (int) number (picture["width"]));
    info.height = juce::jlimit (0, 65536, (int) number (picture["height"]));

    int rotation = 0;
    if (const auto* sideData = picture["side_data_list"].getArray())
        for (auto& d : *sideData)
            if (d.hasProperty ("rotation"))
                rotation = (int) number (d["rotation"]);
    if (picture["tags"].hasProperty ("rotate"))
        rotation = (int) number (picture["tags"]["rotate"]);
    if (std::abs (rotation) % 180 == 90)
        std::swap (info.width, info.height);

    const auto rate = rateOf (picture["avg_frame_rate"].toString());
    info.frameRate = rate > 0.0 ? rate : (rateOf (picture["r_frame_rate"].toString()) > 0.0 ? rateOf (picture["r_frame_rate"].toString()) : 25.0);

    const auto streamDuration = number (picture["duration"]);
    info.duration = streamDuration > 0.0 ? streamDuration : std::max (0.0, number (parsed.value["format"]["duration"]));
    info.ok = true;
    return info;
}

CompanionVideo makeFFmpegVideoServices()
{
    CompanionVideo v;
    v.isAvailable = [] { return FFmpeg::isAvailable(); };

    v.hasEncoder = [] (const juce::String& name)
    {
        // Asked once per run: the list does not change while the program runs.
        static std::once_flag once;
        static juce::StringArray encoders;
        std::call_once (once, [] { encoders = parseEncoderList (outputOf ("ffmpeg", { "-hide_banner", "-encoders" }, 5000)); });
        return encoders.contains (name);
    };

    v.probe = [] (const juce::File& file)
    {
        if (FFmpeg::findTool ("ffprobe") == juce::File())
        {
            CompanionVideo::MediaInfo info;
            info.error = "ffprobe not found";
            return info;
        }

        const auto json = outputOf ("ffprobe", { "-v", "error", "-print_format", "json", "-show_streams", "-show_format",
                                                 file.getFullPathName() }, 15000);
        return parseProbe (json);
    };

    v.runWithProgress = [] (const juce::StringArray& args, std::function<void (double)> progress,
                            std::function<bool()> stop, double limit)
    {
        return FFmpeg::runWithProgress (args, std::move (progress), std::move (stop), limit);
    };

    v.makeFrameReader = [] (const juce::File& file, const CompanionVideo::MediaInfo& info, int boxWidth, int boxHeight)
        -> std::unique_ptr<CompanionVideo::FrameReader>
    {
        return std::make_unique<CompanionFrameReader> (file, info, boxWidth, boxHeight);
    };

    return v;
}
