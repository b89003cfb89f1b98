// What Tonvar's zero-latency equaliser costs per stereo sample at 48 kHz with
// three bells at work (200 Hz +3 dB, 1 kHz -3 dB, 5 kHz +2 dB, Q 1: the heavy
// render's), by block size and by the way a long stretch goes through the
// stages (one sample through all of them after the other, skewed, skewed two
// stages to an AVX2 register). Each block is copied in from the same noise
// first, as a host hands over its input: the copy is in the figure.
// Not a test: speed is measured here, never asserted.

#include "plugins/tonvar/dsp/TonvarFilters.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
using Passes = tonvar::ZeroLatencyBands::Passes;

tonvar::Bands workingBells()
{
    tonvar::Bands bands;
    bands[0] = { tonvar::lowCut, 30.0, 0.0, 0.71, 0, false };
    bands[1] = { tonvar::bell, 200.0, 3.0, 1.0, 0, true };
    bands[2] = { tonvar::bell, 1000.0, -3.0, 1.0, 0, true };
    bands[3] = { tonvar::bell, 5000.0, 2.0, 1.0, 0, true };
    bands[4] = { tonvar::highCut, 18000.0, 0.0, 0.71, 0, false };
    return bands;
}

void zeroLatencyBands (benchmark::State& state)
{
    const int block = (int) state.range (0);
    const auto passes = (Passes) state.range (1);
    if (passes == Passes::ahead && ! tonvar::ZeroLatencyBands::hasAvx2Build())
    {
        state.SkipWithError ("no AVX2 on this processor");
        return;
    }
    constexpr int length = 48000;
    std::vector<float> source[2] = { std::vector<float> (length), std::vector<float> (length) };
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 0.12f);
    for (auto& channel : source)
        for (auto& s : channel)
            s = noise (random);

    const auto bands = workingBells();
    tonvar::ZeroLatencyBands eq;
    eq.usePasses (passes);
    eq.prepare (48000.0, bands, 1.0);
    std::vector<float> work[2] = { std::vector<float> ((size_t) block), std::vector<float> ((size_t) block) };
    int at = 0;
    for (auto _ : state)
    {
        if (at + block > length)
            at = 0;
        for (int c = 0; c < 2; ++c)
            std::copy_n (source[c].data() + at, block, work[c].data());
        float* channels[2] = { work[0].data(), work[1].data() };
        eq.setTargets (bands, 1.0);
        eq.process (channels, 2, block);
        benchmark::DoNotOptimize (work[0].data());
        benchmark::DoNotOptimize (work[1].data());
        at += block;
    }
    state.counters["ns_per_stereo_sample"] =
        benchmark::Counter ((double) state.iterations() * block * 1.0e-9,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (zeroLatencyBands)
    ->ArgNames ({ "block", "passes" })
    ->ArgsProduct ({ { 64, 512, 2048 }, { (int) Passes::perSample, (int) Passes::skewed, (int) Passes::ahead } });

BENCHMARK_MAIN();
