// The guitars instrument over the guitars the build made (build/bin/Instruments/Guitars).
//
// BM_GuitarsStrum/guitar/block: a six-string chord strummed on every eighth note
// at 120 bpm (alternating, 12 ms between strings, held for a quarter note), with
// all eight effect stages on; blocks of 64 or 512 samples at 48 kHz. The counter
// "core" is the share of one core the instrument takes in real time, "slots" the
// note slots sounding on average.

#include "bench/builtin/BuiltInBench.h"
#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"

namespace
{
const juce::File guitarsFolder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Guitars");

void BM_GuitarsStrum (benchmark::State& state)
{
    if (! guitarsFolder.getChildFile ("guitars.json").existsAsFile())
    {
        state.SkipWithError ("the build made no guitars library");
        return;
    }

    const auto guitar = (int) state.range (0);
    const auto block = (int) state.range (1);
    setenv ("TOLVA_GUITARS_DIR", guitarsFolder.getFullPathName().toRawUTF8(), 1);

    builtinbench::Host host;
    host.registerTypes<TolvaGuitarsPlugin>();
    auto p = host.make<TolvaGuitarsPlugin>();
    p->setParameter (builtin::guitars::guitarRow, (float) guitar);
    p->setParameter (builtin::guitars::modeRow, (float) builtin::guitars::strumMode);
    for (const auto& stage : TolvaGuitarsPlugin::effectStages())
        p->setParameter (stage.onParam, 1.0f);

    if (! p->waitUntilLoaded (60000))
    {
        state.SkipWithError ("the guitar did not load");
        return;
    }

    engine::PluginInitialisationInfo info;
    info.sampleRate = builtinbench::sampleRate;
    info.blockSizeSamples = block;
    p->baseClassInitialise (info);

    const int chord[] { 40, 47, 52, 56, 59, 64 };
    juce::AudioBuffer<float> work (2, block);
    engine::MidiMessageArray midi;
    engine::PluginRenderContext rc;
    rc.destBuffer = &work;
    rc.bufferNumSamples = block;
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;

    const auto eighth = (juce::int64) (0.25 * builtinbench::sampleRate);
    juce::int64 position = 0, strums = 0;
    double sounding = 0.0;
    int blocks = 0;

    for (auto _ : state)
    {
        midi.clear();
        const auto next = (position + eighth - 1) / eighth * eighth;

        if (next < position + block)
        {
            const auto at = (double) (next - position) / builtinbench::sampleRate;
            for (auto n : chord)
            {
                midi.addMidiMessage (juce::MidiMessage::noteOff (1, n), at, 0);
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, n, (juce::uint8) (80 + (strums * 13) % 40)), at, 0);
            }
            ++strums;
        }

        rc.isBufferClear = false;
        p->applyToBuffer (rc);
        position += block;
        int active = 0;
        for (const auto& s : p->getCore().getSlots())
            active += s.state != builtin::guitars::GuitarCore::idle ? 1 : 0;
        sounding += active;
        ++blocks;
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    state.SetLabel (p->getLibrary().getInfos()[(size_t) guitar].name.toStdString());
    state.counters["slots"] = blocks > 0 ? sounding / blocks : 0.0;
    state.counters["core"] = benchmark::Counter ((double) block / builtinbench::sampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_GuitarsStrum)->ArgNames ({ "guitar", "block" })->ArgsProduct ({ { 0, 1 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
