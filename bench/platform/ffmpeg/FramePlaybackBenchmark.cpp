// Playing a 1080p film the way the video panel does: the reader decodes at the
// panel's size on its own thread while this (message) thread, once per display
// refresh, moves the target at the film's rate, takes the newest picture and
// draws it scaled into the panel. Counted: pictures shown per second (goal: the
// film's rate), the longest time the "message thread" spent per refresh (goal:
// far below a frame, it never waits on the pipe), and the time from a random
// seek to its exact frame (goal: within 150 ms).

#include "platform/ffmpeg/FrameReader.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// A seek decodes from the key frame before the wanted frame: its time grows
// with the distance between key frames, so films with a short (half a second)
// and a long (two seconds, as cameras write) one are both measured.
struct Film
{
    juce::File folder = juce::File::createTempFile ("tolva-video-bench");
    juce::File file;
    FFmpeg::MediaInfo info;

    explicit Film (int keyFrameDistance)
    {
        folder.createDirectory();
        file = folder.getChildFile ("film-1080p25-g" + juce::String (keyFrameDistance) + ".mp4");
        const auto error = FFmpeg::run ({ "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=12", "-c:v", "libx264",
                                          "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", juce::String (keyFrameDistance),
                                          file.getFullPathName() }, {}, 600.0);
        if (error.isNotEmpty())
            std::fprintf (stderr, "could not make the film: %s\n", error.toRawUTF8());
        info = FFmpeg::probe (file);
    }
    ~Film() { folder.deleteRecursively(); }
};

Film& film (int keyFrameDistance = 50)
{
    static Film shortGop (12), longGop (50);
    return keyFrameDistance == 12 ? shortGop : longGop;
}

void BM_PlayScaledToPanel (benchmark::State& state)
{
    auto& f = film();
    const int panelWidth = (int) state.range (0), panelHeight = panelWidth * 9 / 16;
    for (auto _ : state)
    {
        FFmpeg::FrameReader reader (f.file, f.info, panelWidth, panelHeight);
        juce::Image panel (juce::Image::RGB, panelWidth, panelHeight, true, juce::SoftwareImageType());
        // Decoder started and paused on the first frame, as after opening.
        reader.setTarget (0, false);
        while (! reader.frameAtOrBefore (0).isValid())
            juce::Thread::sleep (1);

        const double seconds = 8.0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::int64 shownIndex = -1;
        int shown = 0, stale = 0;
        double longestRefreshMs = 0.0;
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            const auto elapsed = (now - start) / 1000.0;
            if (elapsed > seconds)
                break;
            const auto wanted = (juce::int64) std::floor (elapsed * reader.fps + 0.000001);
            reader.setTarget (wanted, true);
            juce::int64 got = -1;
            auto picture = reader.frameAtOrBefore (wanted, &got);
            if (picture.isValid() && got != shownIndex)
            {
                juce::Graphics g (panel);
                g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
                g.drawImage (picture, panel.getBounds().toFloat());
                shownIndex = got;
                ++shown;
                stale += got < wanted ? 1 : 0;
            }
            longestRefreshMs = std::max (longestRefreshMs, juce::Time::getMillisecondCounterHiRes() - now);
            // One display refresh at 60 Hz.
            juce::Thread::sleep (16);
        }
        state.counters["shown_fps"] = shown / seconds;
        state.counters["film_fps"] = reader.fps;
        state.counters["shown_late"] = stale;
        state.counters["dropped"] = reader.dropped.load();
        state.counters["restarts"] = reader.restarts.load();
        state.counters["longest_refresh_ms"] = longestRefreshMs;
        state.counters["decode_w"] = reader.width;
    }
}
BENCHMARK (BM_PlayScaledToPanel)->Arg (960)->Arg (1920)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_RandomSeek (benchmark::State& state)
{
    auto& f = film ((int) state.range (0));
    FFmpeg::FrameReader reader (f.file, f.info, 960, 540);
    std::mt19937 random (75);
    std::uniform_int_distribution<juce::int64> frames (0, reader.frameCount - 1);
    double total = 0.0, longest = 0.0;
    int count = 0;
    for (auto _ : state)
    {
        const auto n = frames (random);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::int64 got = -1;
        reader.setTarget (n, false);
        while (! (reader.frameAtOrBefore (n, &got).isValid() && got == n))
            juce::Thread::sleep (1);
        const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
        total += ms;
        longest = std::max (longest, ms);
        ++count;
    }
    state.counters["seek_avg_ms"] = total / juce::jmax (count, 1);
    state.counters["seek_max_ms"] = longest;
}
BENCHMARK (BM_RandomSeek)->Arg (12)->Arg (50)->Iterations (30)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
