// Click repair of one minute of stereo audio at 48 kHz: a tone under faint
// noise, clean or with a click every 100 ms in each channel. The figure is the
// time per minute of audio; an hour-long item costs sixty of them.

#include "builtin/effects/clickrepair/ClickRepair.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
juce::AudioBuffer<float> minute (int clicksPerSecond)
{
    const double rate = 48000.0;
    juce::AudioBuffer<float> b (2, 48000 * 60);
    juce::Random r (3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.1f * (float) std::sin (2.0 * 3.14159265358979 * 220.0 * i / rate) + 0.001f * (r.nextFloat() - 0.5f));

    if (clicksPerSecond > 0)
        for (int c = 0; c < 2; ++c)
            for (int i = 1000 + c * 333; i < b.getNumSamples() - 1000; i += 48000 / clicksPerSecond)
                b.setSample (c, i, 0.8f);

    return b;
}

void BM_DeclickMinute (benchmark::State& state)
{
    const auto source = minute ((int) state.range (0));
    int repaired = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto work = source;
        state.ResumeTiming();

        repaired = builtin::clickrepair::declickBuffer (work, 48000.0, 3);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    state.counters["repaired"] = repaired;
}
} // namespace

BENCHMARK (BM_DeclickMinute)->ArgName ("clicksPerSecond")->Arg (0)->Arg (10)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
