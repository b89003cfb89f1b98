// Importing editors' timelines into a project: an EDL read, its media looked
// up (100 takes beside it) and placed by Session::importTimeline; and the
// clips of the 10,000-clip AAF, read and looked up once, placed. A fresh
// project for each import, made outside the timing.
//
// The goal is 10,000 clips under 1 s, twice the clips at most 2.2 times as
// long. Reading and looking up meet it (interchange_bench); placing does not
// yet: the engine gives every clip it inserts a unique id by walking the whole
// Edit (engine::Edit::ensureUniqueIDs from ClipTrack::insertClip), so placing
// grows with the square of the clips. The sizes here show that growth and end
// in reasonable time.

#include <benchmark/benchmark.h>

#include "bench/interchange/BenchTimelines.h"
#include "bench/session/ItemBenchEngine.h"
#include "interchange/Interchange.h"
#include "interchange/MediaLookup.h"
#include "session/import/SessionTimelineImport.h"

namespace
{
engine::Engine& getEngine()
{
    return itembench::getEngine ({ "TolvaTimelineImportBench", 1 });
}

/** The timeline file and, beside it, the 100 takes its clips name (two seconds each). */
juce::File prepared (bool isAaf, int clips)
{
    const auto folder = benchtimelines::scratch().getChildFile (juce::String (isAaf ? "aaf" : "edl") + juce::String (clips));
    const auto file = folder.getChildFile (isAaf ? "big.aaf" : "big.edl");
    if (file.existsAsFile())
        return file;
    folder.createDirectory();
    if (isAaf)
        benchtimelines::aaf (clips).copyFileTo (file);
    else
        file.replaceWithText (benchtimelines::edl (clips));

    for (int n = 0; n < 100; ++n)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            folder.getChildFile ("take_" + juce::String (n) + ".wav").createOutputStream().release(), 48000, 1, 16, {}, 0));
        juce::AudioBuffer<float> silence (1, 96000);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }
    return file;
}

void BM_ImportEdl (benchmark::State& state)
{
    const auto file = prepared (false, (int) state.range (0));
    int placed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto session = std::make_unique<Session> (getEngine());
        state.ResumeTiming();

        auto t = Interchange::read (file, 25.0, false);
        Interchange::resolveMedia (t, {}, file.getParentDirectory().getChildFile ("Imported Media"), true, {});
        placed = session->importTimeline (t, t.start).clips;
        benchmark::DoNotOptimize (placed);

        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["placed"] = placed;
}

BENCHMARK (BM_ImportEdl)->Arg (1000)->Arg (2000)->Arg (4000)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);

void BM_PlaceAafClips (benchmark::State& state)
{
    static const auto resolved = []
    {
        const auto file = prepared (true, 10000);
        auto t = Interchange::read (file, 25.0, false);
        Interchange::resolveMedia (t, {}, file.getParentDirectory().getChildFile ("Imported Media"), true, {});
        return t;
    }();
    auto t = resolved;
    t.clips.resize (std::min (t.clips.size(), (size_t) state.range (0)));
    int placed = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto session = std::make_unique<Session> (getEngine());
        state.ResumeTiming();
        placed = session->importTimeline (t, t.start).clips;
        benchmark::DoNotOptimize (placed);
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.counters["placed"] = placed;
}
BENCHMARK (BM_PlaceAafClips)->Arg (1000)->Arg (2000)->Arg (4000)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    itembench::releaseEngine();
    return 0;
}
