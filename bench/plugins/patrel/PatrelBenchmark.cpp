// What Patrel costs per stereo sample at 48 kHz in 64-sample blocks, next to a
// plain copy of the same block: with every module off (the drive's and the
// wobble's delays and the cuts still run), with each module on alone, with all
// seven on, and for a few scenes.

#include "plugins/patrel/PatrelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;

juce::AudioBuffer<float> programme()
{
    juce::AudioBuffer<float> b (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (c, i, 0.3f * std::sin (0.05f * (float) (i + 17 * c)));
    return b;
}

void setPlain (PatrelProcessor& p, const char* id, float plain)
{
    auto* q = p.getTree().getParameter (id);
    q->setValueNotifyingHost (q->convertTo0to1 (plain));
}

void runPatrel (benchmark::State& state, PatrelProcessor& p)
{
    p.prepareToPlay (rate, blockSize);
    const auto source = programme();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        block.makeCopyOf (source, true);
        p.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_CopyLoop (benchmark::State& state)
{
    const auto source = programme();
    juce::AudioBuffer<float> block (2, blockSize);
    for (auto _ : state)
    {
        block.makeCopyOf (source, true);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_CopyLoop);

const char* const switches[] { "noise_on", "wob_on", "drv_on", "tape_on", "dig_on", "sp_on", "dev_on" };

/** Argument: -1 every module off, 0..6 one module on, 7 all seven on. */
void BM_PatrelModules (benchmark::State& state)
{
    PatrelProcessor p;
    const auto which = state.range (0);
    for (int m = 0; m < 7; ++m)
        if (which == 7 || which == m)
            setPlain (p, switches[m], 1.0f);
    state.SetLabel (which < 0 ? "all off" : which == 7 ? "all on" : switches[which]);
    runPatrel (state, p);
}
BENCHMARK (BM_PatrelModules)->DenseRange (-1, 7);

/** Argument: the scene. */
void BM_PatrelScene (benchmark::State& state)
{
    PatrelProcessor p;
    p.setCurrentProgram ((int) state.range (0));
    state.SetLabel (p.getProgramName ((int) state.range (0)).toStdString());
    runPatrel (state, p);
}
BENCHMARK (BM_PatrelScene)->Arg (2)->Arg (5)->Arg (9)->Arg (12);
} // namespace

BENCHMARK_MAIN();
