// Reading large editors' timelines: an AAF of 10,000 and of 20,000 clips (the
// objects straight from the compound file, the composition walked, each
// clip's source followed to its media) and an EDL of as many events. Goal:
// under 1 s for 10,000, and twice the clips at most 2.2 times as long.

#include <benchmark/benchmark.h>

#include "bench/interchange/BenchTimelines.h"
#include "interchange/AafReader.h"
#include "interchange/EdlReader.h"

namespace
{
void BM_ReadAaf (benchmark::State& state)
{
    const auto file = benchtimelines::aaf ((int) state.range (0));
    size_t clips = 0;
    juce::String error;
    for (auto _ : state)
    {
        const auto t = Interchange::readAaf (file);
        clips = t.clips.size();
        error = t.error;
        benchmark::DoNotOptimize (clips);
    }
    state.counters["clips"] = (double) clips;
    state.SetLabel (error.toStdString());
}
BENCHMARK (BM_ReadAaf)->Arg (10000)->Arg (20000)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_ReadEdl (benchmark::State& state)
{
    const auto text = benchtimelines::edl ((int) state.range (0));
    size_t clips = 0;
    for (auto _ : state)
    {
        const auto t = Interchange::readEdl (text, 25.0, false);
        clips = t.clips.size();
        benchmark::DoNotOptimize (clips);
    }
    state.counters["clips"] = (double) clips;
}
BENCHMARK (BM_ReadEdl)->Arg (10000)->Arg (20000)->Unit (benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
