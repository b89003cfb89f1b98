// Cut detection over a ten-minute 1080p film at 25 fps, made here by ffmpeg
// (two of ffmpeg's moving test pictures, with a hard cut between them every 20 s,
// so the detector's checks run as they do on an edit): how many times faster
// than real time the whole search runs, decoding included. The goal is at
// least 8x on the build machine.

#include "video/cuts/FindCuts.h"
#include "platform/ffmpeg/FFmpegProcess.h"
#include "platform/ffmpeg/MediaProbe.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
constexpr double filmSeconds = 600.0;

const juce::File& film()
{
    static const struct Film
    {
        Film()
        {
            folder.createDirectory();
            file = folder.getChildFile ("ten-minutes-1080p.mp4");
            // Shots of 20 s alternating between two of ffmpeg's test pictures.
            const juce::String graph = "testsrc2=s=1920x1080:r=25:d=" + juce::String (filmSeconds) + "[a];"
                                       "testsrc=s=1920x1080:r=25:d=" + juce::String (filmSeconds) + "[b];"
                                       "[a][b]overlay=enable='gte(mod(t,40),20)'";
            const auto error = FFmpeg::run ({ "-f", "lavfi", "-i", graph, "-c:v", "libx264", "-preset", "ultrafast",
                                              "-crf", "23", "-g", "50", "-pix_fmt", "yuv420p", file.getFullPathName() }, {}, 3600.0);
            if (error.isNotEmpty())
                std::fprintf (stderr, "could not make the film: %s\n", error.toRawUTF8());
        }
        ~Film() { folder.deleteRecursively(); }
        juce::File folder = juce::File::createTempFile ("tolva-cuts-bench");
        juce::File file;
    } instance;
    return instance.file;
}

void BM_CutDetectionTenMinutes1080p (benchmark::State& state)
{
    const auto& file = film();
    const auto info = FFmpeg::probe (file);
    if (! info.ok)
    {
        state.SkipWithError ("no film");
        return;
    }

    size_t cuts = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        cuts = FFmpeg::findCuts (file, info, {}, {}, 0.32).size();
        seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
    state.counters["film_s"] = info.duration;
    state.counters["cuts"] = (double) cuts;
    state.counters["x_realtime"] = info.duration / std::max (seconds, 1.0e-6);
    std::printf ("cut detection: %.0f s of 1080p film in %.1f s, %.1fx real time (goal 8x), %zu cuts\n",
                 info.duration, seconds, info.duration / std::max (seconds, 1.0e-6), cuts);
}
BENCHMARK (BM_CutDetectionTenMinutes1080p)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
