// The orchestra over the library the build made (build/bin/Instruments/Orchestra).
//
// BM_OrchestraVoices/voices/block: the strings' sustain (layers crossfaded by
// the mod wheel, which sweeps every block) with notes held until `voices`
// voices sound (at most 64 can: with 96, two held notes are struck again every
// block so that their old voices fade beside them and fill the 96 slots); the
// reverb at 20 %; blocks of 64 or 512 samples at 48 kHz. The counter "core" is
// the share of one core the instrument takes in real time, "active" the voices
// in use on average.

#include "bench/builtin/BuiltInBench.h"
#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"

namespace
{
const juce::File orchestraFolder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Orchestra");

void BM_OrchestraVoices (benchmark::State& state)
{
    if (! orchestraFolder.getChildFile ("orchestra.json").existsAsFile())
    {
        state.SkipWithError ("the build made no orchestra library");
        return;
    }

    const auto voices = (int) state.range (0);
    const auto block = (int) state.range (1);
    setenv ("TOLVA_ORCHESTRA_DIR", orchestraFolder.getFullPathName().toRawUTF8(), 1);

    builtinbench::Host host;
    host.registerTypes<TolvaOrchestraPlugin>();
    auto p = host.make<TolvaOrchestraPlugin>();
    if (! p->waitUntilLoaded (60000))
    {
        state.SkipWithError ("the strings did not load");
        return;
    }

    builtinbench::PlayingBlocks playing (*p, block);
    auto& work = playing.work;
    auto& midi = playing.midi;
    auto& rc = playing.rc;

    // Hold notes, spread over the strings' range, until enough voices sound.
    std::vector<int> held;
    for (int step = 0; step < 200 && p->getCore().countSounding() < std::min (voices, 64); ++step)
    {
        const auto note = 36 + (step * 7) % 60;
        if (std::find (held.begin(), held.end(), note) != held.end())
            continue;
        held.push_back (note);
        midi.clear();
        midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0, 0);
        rc.isBufferClear = false;
        p->applyToBuffer (rc);
    }

    juce::int64 blocks = 0;
    double active = 0.0;
    for (auto _ : state)
    {
        midi.clear();
        midi.addMidiMessage (juce::MidiMessage::controllerEvent (1, 1, (int) (64 + 60 * std::sin ((double) blocks * 0.05))), 0.0, 0);
        if (voices > 64 && ! held.empty())
            for (int k = 0; k < 2; ++k)
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, held[(size_t) ((blocks * 2 + k) % (juce::int64) held.size())],
                                                                (juce::uint8) 100), 0.0, 0);
        rc.isBufferClear = false;
        p->applyToBuffer (rc);
        active += p->getCore().countActive();
        ++blocks;
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    state.counters["active"] = blocks > 0 ? active / (double) blocks : 0.0;
    state.counters["core"] = benchmark::Counter ((double) block / builtinbench::sampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_OrchestraVoices)->ArgNames ({ "voices", "block" })->ArgsProduct ({ { 32, 96 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
