// What an instrument costs with nothing to play: each built-in instrument at
// its defaults (the orchestra's, drums' and acoustic guitar's reverbs on) over
// the libraries the build made, after one note has been played and its sound
// and its room's tail have died away (30 s). The counter "core" is the share
// of one core the instrument takes in real time at 64-sample blocks at 48 kHz;
// BM_IdleCopy is the least a block costs (a copy of it).

#include "bench/builtin/BuiltInBench.h"
#include "builtin/instruments/drums/TolvaDrumsPlugin.h"
#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"
#include "builtin/instruments/keys/TolvaKeysPlugin.h"
#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"
#include "builtin/instruments/synth/TolvaSynthPlugin.h"

namespace
{
const juce::File instruments (TOLVA_BUILT_INSTRUMENTS);

/** The library folder the plug-in type reads, named to it by its variable;
    false (and the bench skipped) when the build made none. */
bool useLibrary (benchmark::State& state, const char* variable, const char* folder, const char* manifest)
{
    if (variable == nullptr)
        return true;
    const auto dir = instruments.getChildFile (folder);
    if (! dir.getChildFile (manifest).existsAsFile())
    {
        state.SkipWithError ("the build made no such library");
        return false;
    }
    setenv (variable, dir.getFullPathName().toRawUTF8(), 1);
    return true;
}

template <typename Plugin>
void runIdle (benchmark::State& state, const char* variable, const char* folder, const char* manifest, int note, int channels = 2)
{
    if (! useLibrary (state, variable, folder, manifest))
        return;

    builtinbench::Host host;
    host.registerTypes<Plugin>();
    auto p = host.make<Plugin>();
    if constexpr (requires { p->waitUntilLoaded (1); })
        if (! p->waitUntilLoaded (60000))
        {
            state.SkipWithError ("the instrument did not load");
            return;
        }

    constexpr int block = builtinbench::blockSize;
    builtinbench::PlayingBlocks playing (*p, block, channels);
    auto& work = playing.work;
    auto& midi = playing.midi;
    auto& rc = playing.rc;

    const auto render = [&]
    {
        work.clear();
        rc.isBufferClear = true;
        p->applyToBuffer (rc);
        midi.clear();
    };

    // One note of half a second, then its release and the room's tail.
    midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0, 0);
    render();
    const auto second = (int) (builtinbench::sampleRate / block);
    for (int b = 0; b < second / 2; ++b)
        render();
    midi.addMidiMessage (juce::MidiMessage::noteOff (1, note), 0.0, 0);
    for (int b = 0; b < 30 * second; ++b)
        render();

    float left = 0.0f;
    for (auto _ : state)
    {
        render();
        left = std::max (left, work.getMagnitude (0, 0, block));
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    state.counters["peak"] = left;
    state.counters["core"] = benchmark::Counter ((double) block / builtinbench::sampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_IdleCopy (benchmark::State& state)
{
    const auto source = builtinbench::noise (2);
    juce::AudioBuffer<float> work (2, builtinbench::blockSize);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            work.copyFrom (c, 0, source, c, 0, builtinbench::blockSize);
        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    state.counters["core"] = benchmark::Counter ((double) builtinbench::blockSize / builtinbench::sampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_IdleKeys (benchmark::State& s)      { runIdle<TolvaKeysPlugin> (s, "TOLVA_KEYS_DIR", "Keys", "instruments.json", 60); }
void BM_IdleSynth (benchmark::State& s)     { runIdle<TolvaSynthPlugin> (s, nullptr, "", "", 60); }
void BM_IdleOrchestra (benchmark::State& s) { runIdle<TolvaOrchestraPlugin> (s, "TOLVA_ORCHESTRA_DIR", "Orchestra", "orchestra.json", 60); }
void BM_IdleDrums (benchmark::State& s)     { runIdle<TolvaDrumsPlugin> (s, "TOLVA_DRUMS_DIR", "Drums", "drums.json", 38); }
void BM_IdleGuitars (benchmark::State& s)   { runIdle<TolvaGuitarsPlugin> (s, "TOLVA_GUITARS_DIR", "Guitars", "guitars.json", 52); }

BENCHMARK (BM_IdleCopy);
BENCHMARK (BM_IdleKeys);
BENCHMARK (BM_IdleSynth);
BENCHMARK (BM_IdleOrchestra);
BENCHMARK (BM_IdleDrums);
BENCHMARK (BM_IdleGuitars);
} // namespace

BENCHMARK_MAIN();
