// The drums instrument over the kits the build made (build/bin/Instruments/Drums).
//
// BM_DrumsPattern/kit/block: a sixteenth note on every key of the kit at
// 120 bpm (each key struck every 125 ms, velocities varying), every part and the
// room routed to an output of its own (16 channels), the room at 30 %; blocks
// of 64 or 512 samples at 48 kHz. The counter "core" is the share of one core
// the instrument takes in real time, "voices" the voices sounding on average.

#include "bench/builtin/BuiltInBench.h"
#include "builtin/instruments/drums/TolvaDrumsPlugin.h"

namespace
{
const juce::File drumsFolder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Drums");

void BM_DrumsPattern (benchmark::State& state)
{
    if (! drumsFolder.getChildFile ("drums.json").existsAsFile())
    {
        state.SkipWithError ("the build made no drums library");
        return;
    }

    const auto kit = (int) state.range (0);
    const auto block = (int) state.range (1);
    setenv ("TOLVA_DRUMS_DIR", drumsFolder.getFullPathName().toRawUTF8(), 1);

    builtinbench::Host host;
    host.registerTypes<TolvaDrumsPlugin>();
    auto p = host.make<TolvaDrumsPlugin>();
    p->setParameter (TolvaDrumsPlugin::kitIndex, (float) kit);
    p->setParameter (TolvaDrumsPlugin::roomIndex, 30.0f);
    if (! p->waitUntilLoaded (60000))
    {
        state.SkipWithError ("the kit did not load");
        return;
    }
    p->setUsedOutputs ({ 1, 2, 3, 4, 5, 6, 7 });

    engine::PluginInitialisationInfo info;
    info.sampleRate = builtinbench::sampleRate;
    info.blockSizeSamples = block;
    p->baseClassInitialise (info);

    std::vector<int> notes;
    for (const auto& k : p->getLibrary().getInfos()[(size_t) kit].keys)
        notes.push_back (k.key);

    juce::AudioBuffer<float> work (16, block);
    engine::MidiMessageArray midi;
    engine::PluginRenderContext rc;
    rc.destBuffer = &work;
    rc.bufferNumSamples = block;
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;

    const auto sixteenth = (juce::int64) (0.125 * builtinbench::sampleRate);
    juce::int64 position = 0, hits = 0;
    double sounding = 0.0;
    int blocks = 0;

    for (auto _ : state)
    {
        midi.clear();
        const auto next = (position + sixteenth - 1) / sixteenth * sixteenth;
        if (next < position + block)
            for (size_t i = 0; i < notes.size(); ++i)
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, notes[i], (juce::uint8) (60 + (hits + (juce::int64) i * 7) % 68)),
                                     (double) (next - position) / builtinbench::sampleRate, 0);
        hits += next < position + block ? 1 : 0;
        rc.isBufferClear = false;
        p->applyToBuffer (rc);
        position += block;
        sounding += p->getCore().countSounding();
        ++blocks;
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    state.SetLabel (p->getLibrary().getInfos()[(size_t) kit].name.toStdString() + ", " + std::to_string (notes.size()) + " keys");
    state.counters["voices"] = blocks > 0 ? sounding / blocks : 0.0;
    state.counters["core"] = benchmark::Counter ((double) block / builtinbench::sampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_DrumsPattern)->ArgNames ({ "kit", "block" })->ArgsProduct ({ { 0, 2 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
