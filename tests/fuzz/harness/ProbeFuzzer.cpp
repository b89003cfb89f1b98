// Any bytes as ffprobe's JSON report on a media file: the record read from it
// holds only usable numbers (a finite rate within what a picture has, a
// rotation of 0 to 359 degrees, finite times and a finite sample rate).

#include "platform/ffmpeg/MediaProbe.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The program reads the report as text (FFmpegProcess hands it on as UTF-8).
    const auto n = (int) std::min<std::size_t> (size, 1 << 20);
    if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), n))
        return 0;
    const auto info = FFmpeg::parseProbeOutput (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), n));
    check (info.ok || info.error.isNotEmpty());
    check (std::isfinite (info.fps) && info.fps > 0.0 && info.fps <= 240.0);
    check (info.rotation >= 0 && info.rotation < 360);
    check (std::isfinite (info.duration) && std::isfinite (info.startTime) && std::isfinite (info.audioSampleRate));
    for (const auto* rate : { "30000/1001", "nan", "1e4294967297/3" })
        check (std::isfinite (FFmpeg::parseRational (rate)));
    return 0;
}
