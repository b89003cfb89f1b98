// The pad sampler's cost: all 64 pads hit at once, and a pattern of 16th notes
// at 120 BPM over 16 pads, each at 64- and 512-sample blocks (the share of one
// core is the time taken over the audio's own length); and the time to load a
// 64-pad kit of half-second stereo files from its kit file.

#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "bench/builtin/BuiltInBench.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace builtinbench;

juce::File writeSound (const juce::File& file, double seconds, int seed)
{
    juce::AudioBuffer<float> b (2, (int) (44100.0 * seconds));
    juce::Random r (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (r.nextFloat() - 0.5f) * 0.5f);

    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return file;
}

struct Pads
{
    Host host;
    juce::ReferenceCountedObjectPtr<TolvaPadsPlugin> plugin;

    Pads (int numPads, double seconds)
    {
        host.registerTypes<TolvaPadsPlugin>();
        plugin = host.make<TolvaPadsPlugin>();
        for (int p = 0; p < numPads; ++p)
            plugin->setPadFile (p, writeSound (host.folder.getChildFile ("pad" + juce::String (p) + ".wav"), seconds, p));
        plugin->waitForLoads (60000);
    }
};

void reportCoreShare (benchmark::State& state, double audioSeconds)
{
    state.counters["core_%"] = benchmark::Counter (audioSeconds / 100.0,
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: block size. 64 voices that sound for the whole run.
void BM_SixtyFourPadsAtOnce (benchmark::State& state)
{
    const int block = (int) state.range (0);
    Pads pads (64, 12.0);
    auto& p = *pads.plugin;
    p.baseClassInitialise ({ 0.0, sampleRate, block });

    juce::AudioBuffer<float> work (2, block);
    engine::MidiMessageArray midi;
    midi.reserve (128);
    engine::PluginRenderContext rc;
    rc.destBuffer = &work;
    rc.bufferNumSamples = block;
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;

    for (int pad = 0; pad < 64; ++pad)
        midi.addMidiMessage (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) 100), 0.0, 0);
    p.applyToBuffer (rc);
    midi.clear();

    const int blocks = 48000 / block;     // one second
    for (auto _ : state)
        for (int b = 0; b < blocks; ++b)
            p.applyToBuffer (rc);

    reportCoreShare (state, blocks * block / sampleRate);
    p.baseClassDeinitialise();
}

// Arguments: block size. Four bars of 16ths at 120 BPM (one every 6000 samples)
// cycling over 16 pads of 0.3 s sounds, the hits placed inside the blocks.
void BM_SixteenthsOverSixteenPads (benchmark::State& state)
{
    const int block = (int) state.range (0);
    Pads pads (16, 0.3);
    auto& p = *pads.plugin;
    p.baseClassInitialise ({ 0.0, sampleRate, block });

    juce::AudioBuffer<float> work (2, block);
    engine::MidiMessageArray midi;
    midi.reserve (128);
    engine::PluginRenderContext rc;
    rc.destBuffer = &work;
    rc.bufferNumSamples = block;
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;

    constexpr int step = 6000, steps = 64;
    const int total = step * steps;

    for (auto _ : state)
    {
        for (int start = 0; start < total; start += block)
        {
            midi.clear();
            const int first = (start + step - 1) / step;
            for (int s = first; s * step < start + block && s < steps; ++s)
            {
                const int at = s * step - start;
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, 36 + s % 16, (juce::uint8) (80 + 40 * (s % 2))), at / sampleRate, 0);
            }
            p.applyToBuffer (rc);
        }
    }

    reportCoreShare (state, total / sampleRate);
    p.baseClassDeinitialise();
}

void BM_LoadSixtyFourPadKit (benchmark::State& state)
{
    Pads pads (64, 0.5);
    const auto kit = pads.host.folder.getChildFile ("Bench.tolvakit");
    pads.plugin->saveKitFile (kit);

    for (auto _ : state)
    {
        auto fresh = pads.host.make<TolvaPadsPlugin>();
        fresh->loadKitFile (kit);
        fresh->waitForLoads (60000);
        benchmark::DoNotOptimize (fresh->getPadSound (63));
    }
}
} // namespace

BENCHMARK (BM_SixtyFourPadsAtOnce)->ArgName ("block")->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SixteenthsOverSixteenPads)->ArgName ("block")->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadSixtyFourPadKit)->Unit (benchmark::kMillisecond)->Iterations (5);

BENCHMARK_MAIN();
