// The keys instrument over the pianos the build made (build/bin/Instruments/Keys).
//
// BM_KeysLoad/new: a piano that no instance holds is decoded from its files
// (the operating system's file cache is left as it is: the files were read
// before, so this is the decoding, not the disk). BM_KeysLoad/shared: a piano
// another instance already holds comes back at once.
// BM_KeysVoices/N: N voices sounding, 512-sample blocks at 48 kHz; the counter
// "core" is the share of one core the instrument takes in real time.

#include "bench/builtin/BuiltInBench.h"
#include "builtin/instruments/keys/TolvaKeysPlugin.h"
#include "platform/SafeJson.h"

#include <chrono>
#include <set>

namespace
{
const juce::File keysFolder = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Keys");

// The piano whose files take the most room.
int largestPiano (const builtin::instruments::KeysLibrary&)
{
    int best = 0;
    juce::int64 bestBytes = -1;
    const auto manifest = platform::SafeJson::parse (keysFolder.getChildFile ("instruments.json").loadFileAsString());
    const auto* pianos = manifest.value.getProperty ("instruments", {}).getArray();

    for (int i = 0; pianos != nullptr && i < pianos->size(); ++i)
    {
        std::set<juce::String> files;
        for (auto& z : *(*pianos)[i].getProperty ("zones", {}).getArray())
            files.insert (z.getProperty ("file", {}).toString());
        juce::int64 bytes = 0;
        for (auto& f : files)
            bytes += keysFolder.getChildFile (f).getSize();
        if (bytes > bestBytes)
        {
            bestBytes = bytes;
            best = i;
        }
    }
    return best;
}

bool wait (const builtin::instruments::KeysPiano& p)
{
    while (! p.loaded.load() && ! p.failed.load())
        juce::Thread::sleep (1);
    return p.loaded.load();
}

void BM_KeysLoad (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (! keysFolder.getChildFile ("instruments.json").existsAsFile())
    {
        state.SkipWithError ("the build made no keys library");
        return;
    }

    const bool shared = state.range (0) != 0;
    builtin::instruments::KeysLibrary lib (keysFolder);
    const auto n = largestPiano (lib);
    auto holder = shared ? lib.get (n) : nullptr;
    if (holder != nullptr)
        wait (*holder);

    juce::int64 memory = 0;
    for (auto _ : state)
    {
        auto piano = lib.get (n);
        if (! wait (*piano))
            state.SkipWithError ("the piano failed to load");
        memory = piano->memory;
    }

    state.SetLabel (lib.getInfos()[(size_t) n].name.toStdString() + ", "
                    + std::to_string (lib.getInfos()[(size_t) n].zoneCount) + " zones, "
                    + std::to_string (memory / (1024 * 1024)) + " MB in memory");
}
BENCHMARK (BM_KeysLoad)->Arg (0)->ArgName ("shared")->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_KeysVoices (benchmark::State& state)
{
    if (! keysFolder.getChildFile ("instruments.json").existsAsFile())
    {
        state.SkipWithError ("the build made no keys library");
        return;
    }

    const auto wanted = (int) state.range (0);
    juce::String folder = keysFolder.getFullPathName();
    setenv ("TOLVA_KEYS_DIR", folder.toRawUTF8(), 1);

    builtinbench::Host host;
    host.registerTypes<TolvaKeysPlugin>();
    auto p = host.make<TolvaKeysPlugin>();
    p->setParameter (TolvaKeysPlugin::pianoIndex, (float) largestPiano (p->getLibrary()));
    p->setParameter (TolvaKeysPlugin::reverbIndex, 30.0f);
    p->waitUntilLoaded (60000);

    constexpr int block = 512;
    builtinbench::PlayingBlocks playing (*p, block);
    auto& work = playing.work;
    auto& midi = playing.midi;
    auto& rc = playing.rc;

    // Up to 64 notes are held (with the pedal down, so none ends early); beyond
    // that, notes struck again keep fading voices sounding beside them.
    const int held = std::min (wanted, 64);
    auto strike = [&] (int first, int count)
    {
        midi.clear();
        midi.addMidiMessage (juce::MidiMessage::controllerEvent (1, 64, 127), 0.0, 0);
        for (int i = first; i < first + count; ++i)
            midi.addMidiMessage (juce::MidiMessage::noteOn (1, 28 + i, (juce::uint8) 100), 0.0, 0);
        p->applyToBuffer (rc);
        midi.clear();
    };
    strike (0, held);

    int blocks = 0;
    double active = 0.0;
    for (auto _ : state)
    {
        // Every 2 blocks (21 ms) the notes above 64 strike again, so that each
        // fading voice is followed by another while its 50 ms fade lasts.
        // Every 300 blocks (3.2 s, before the shortest recordings end) the held
        // notes strike again.
        midi.clear();
        if (wanted > 64 && blocks % 2 == 0)
            for (int i = 0; i < (wanted - 64) / 2; ++i)
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, 28 + (blocks / 2 * 7 + i) % 64, (juce::uint8) 100), 0.0, 0);
        if (blocks % 300 == 299)
            for (int i = 0; i < held; ++i)
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, 28 + i, (juce::uint8) 100), 0.0, 0);
        p->applyToBuffer (rc);
        midi.clear();
        active += p->getCore().countActive();
        ++blocks;
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    state.counters["voices"] = blocks > 0 ? active / blocks : 0.0;
    state.counters["core"] = benchmark::Counter ((double) block / builtinbench::sampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_KeysVoices)->Arg (32)->Arg (96)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
