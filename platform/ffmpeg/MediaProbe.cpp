/*
 * Runs ffprobe as a child, gathers its JSON from the pipe and condenses it into one MediaInfo.
 * probe() does the waiting and enforces the time limit; parseProbeOutput() needs no process and
 * does the choosing: the first usable video stream, the first audio stream, then the container's
 * own values for what the streams left open. Missing or malformed fields turn into empty text or
 * zero rather than stopping the parse.
 */
#include "platform/ffmpeg/MediaProbe.h"

#include "platform/NumberText.h"
#include "platform/SafeJson.h"
#include "platform/ffmpeg/FFmpegProcess.h"

#include <cmath>
#include <limits>

namespace FFmpeg
{
namespace
{
constexpr double probeLimitMs = 20000.0;

juce::String textOf (const juce::var& object, const char* name)
{
    const auto& v = object[name];
    return v.isVoid() ? juce::String() : v.toString();
}

// ffprobe writes most of its numbers as JSON strings: they are read by the
// bounded reader (JUCE's overflows its exponent), and one that is no number
// counts as 0, as a missing one does.
double decimalOf (const juce::var& object, const char* name)  { return platform::NumberText::toDouble (textOf (object, name), 0.0); }
int integerTextOf (const juce::var& object, const char* name)  { return platform::NumberText::toInt (textOf (object, name), 0); }

int integerOf (const juce::var& object, const char* name)
{
    const auto& v = object[name];
    if (v.isDouble())
    {
        // Limited as a double: a cast of 1e300 to a whole number is undefined.
        const auto d = (double) v;
        return std::isfinite (d) ? (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d) : 0;
    }
    // 64-bit values are limited rather than cut off: 5000000000 becomes 2147483647.
    if (v.isInt() || v.isInt64() || v.isBool())
        return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), (juce::int64) v);
    return platform::NumberText::toInt (v.toString(), 0);
}

void takePicture (MediaInfo& info, const juce::var& stream)
{
    info.width = integerOf (stream, "width");
    info.height = integerOf (stream, "height");
    info.codec = textOf (stream, "codec_name");

    auto rate = parseRational (textOf (stream, "r_frame_rate"));
    // Written as a negated test so that a rate that is not a number fails too. A nominal rate of
    // 90000/1 is refused and the average is tried; if that is no better, fps keeps its default of
    // 25.
    if (! (rate > 0.0 && rate <= 240.0))
        rate = parseRational (textOf (stream, "avg_frame_rate"));
    if (rate > 0.0 && rate <= 240.0)
        info.fps = rate;

    const auto& tags = stream["tags"];
    if (auto tc = textOf (tags, "timecode"); tc.isNotEmpty())
        info.timecode = tc;

    info.pixelFormat = textOf (stream, "pix_fmt");
    info.profile = textOf (stream, "profile");

    // Compared with the rate just chosen, so it must come after it: 30/1 against an average of
    // 2997/100 differs by 0.03 and counts as variable.
    const auto average = parseRational (textOf (stream, "avg_frame_rate"));
    info.variableFrameRate = average > 0.0 && std::abs (average - info.fps) > 0.01;

    auto rotation = integerTextOf (tags, "rotate");
    if (const auto* sideData = stream["side_data_list"].getArray())
        for (const auto& element : *sideData)
            if (auto* object = element.getDynamicObject(); object != nullptr && object->hasProperty ("rotation"))
                rotation = integerOf (element, "rotation");
    // The remainder keeps its sign in C++, so -90 stays -90 and then becomes 270, and a 1920 x
    // 1080 picture is reported as 1080 x 1920.
    info.rotation = ((rotation % 360) + 360) % 360;
    if (info.rotation == 90 || info.rotation == 270)
        std::swap (info.width, info.height);

    if (const auto d = decimalOf (stream, "duration"); d > 0.0)
        info.duration = d;
}

void takeAudio (MediaInfo& info, const juce::var& stream)
{
    info.hasAudio = true;
    info.audioChannels = integerOf (stream, "channels");
    info.audioBits = integerTextOf (stream, "bits_per_raw_sample");
    if (info.audioBits == 0)
        info.audioBits = integerTextOf (stream, "bits_per_sample");
    info.audioSampleRate = decimalOf (stream, "sample_rate");
}
} // namespace

double parseRational (const juce::String& text)
{
    const auto numerator = platform::NumberText::toDouble (text.upToFirstOccurrenceOf ("/", false, false), 0.0);
    // A text without a slash is divided by 1, while "0/0" or a slash with nothing behind it gives
    // a divisor of 0 and so the result 0.
    const auto divisor = text.containsChar ('/') ? platform::NumberText::toDouble (text.fromFirstOccurrenceOf ("/", false, false), 0.0) : 1.0;
    return divisor > 0.0 ? numerator / divisor : 0.0;
}

MediaInfo parseProbeOutput (const juce::String& jsonText)
{
    MediaInfo info;
    const auto parsed = platform::SafeJson::parse (jsonText);
    if (! parsed || parsed.value.getDynamicObject() == nullptr)
    {
        info.error = "not a video file FFmpeg can read";
        return info;
    }
    const auto& root = parsed.value;

    if (const auto* streams = root["streams"].getArray())
        for (const auto& stream : *streams)
        {
            // A cover image is listed as a video stream marked attached_pic and is passed over, so
            // that it is not taken for the film.
            const auto type = textOf (stream, "codec_type");
            if (type == "video" && info.width == 0 && textOf (stream["disposition"], "attached_pic") != "1")
                takePicture (info, stream);
            else if (type == "audio" && ! info.hasAudio)
                takeAudio (info, stream);
            else if (type == "data" && info.timecode.isEmpty())
                info.timecode = textOf (stream["tags"], "timecode");
        }

    const auto& format = root["format"];
    if (info.duration <= 0.0)
        info.duration = decimalOf (format, "duration");
    info.startTime = decimalOf (format, "start_time");
    // The container is asked last. A timecode on the picture stream wins over one from a data
    // stream, whichever order the streams come in.
    if (info.timecode.isEmpty())
        info.timecode = textOf (format["tags"], "timecode");

    if (info.width <= 0 || info.height <= 0)
        info.error = "no picture in this file";
    else
        info.ok = true;
    return info;
}

MediaInfo probe (const juce::File& file)
{
    MediaInfo info;
    const auto ffprobe = findTool ("ffprobe");
    if (! ffprobe.existsAsFile())
    {
        info.error = "ffprobe not found";
        return info;
    }

    Process child;
    if (! child.start ({ ffprobe.getFullPathName(), "-v", "error", "-print_format", "json",
                         "-show_streams", "-show_format", file.getFullPathName() }, true))
    {
        info.error = "could not start ffprobe";
        return info;
    }

    // The limit holds also while ffprobe is silent (a file on a stalled
    // network share), since nothing else would end the wait.
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    juce::MemoryBlock output (256);
    size_t used = 0;
    char chunk[8192];
    for (;;)
    {
        // Waiting in slices of 50 ms returns here even when nothing arrives, so the limit below is
        // tested throughout.
        const auto n = child.readAvailable (chunk, (int) sizeof (chunk), 50);
        if (n < 0)
            break;
        if (n > 0)
        {
            // The block may be larger than its contents, so the used count alone tells how much
            // was read.
            output.ensureSize (used + (size_t) n, false);
            memcpy (static_cast<char*> (output.getData()) + used, chunk, (size_t) n);
            used += (size_t) n;
        }
        if (juce::Time::getMillisecondCounterHiRes() - startMs > probeLimitMs)
        {
            child.kill();
            info.error = "ffprobe took too long to read the file";
            return info;
        }
    }
    // The exit code is not looked at: whether the text parses and holds a picture decides the
    // result.
    child.waitForExit (2000);
    return parseProbeOutput (juce::String::fromUTF8 (static_cast<const char*> (output.getData()), (int) used));
}

} // namespace FFmpeg
