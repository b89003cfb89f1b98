#pragma once

// What every benchmark of a built-in processor shares: a host without an Edit,
// and the run that times a processor on stereo noise at 48 kHz in 64-sample
// blocks, next to a plain copy of the same blocks (the least any processor in a
// chain costs). The figure is the time per stereo sample frame.
//
// A processor's benchmark is a few lines:
//
//     static void BM_MyThing (benchmark::State& state)
//     {
//         builtinbench::Host host;
//         host.registerTypes<MyPlugin>();
//         auto p = host.make<MyPlugin>();
//         p->someSetting.set (1);
//         builtinbench::run (state, *p);
//     }
//     BENCHMARK (BM_MyThing);

#include "engine/hosting/AutomatableParameter.h"
#include "engine/hosting/Plugin.h"
#include "engine/hosting/PluginCache.h"
#include "engine/hosting/PluginHost.h"
#include "engine/hosting/PluginManager.h"
#include "engine/util/MessageThreadCalls.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace builtinbench
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int blocksPerRun = 750;    // one second

/** Message thread: a plug-in prepared at the benchmarks' rate for blocks of
    `block` samples, and the buffer, MIDI list and context a playing transport
    hands it each block. */
struct PlayingBlocks
{
    PlayingBlocks (engine::Plugin& p, int block, int channels = 2) : work (channels, block)
    {
        engine::PluginInitialisationInfo info;
        info.sampleRate = sampleRate;
        info.blockSizeSamples = block;
        p.baseClassInitialise (info);
        rc.destBuffer = &work;
        rc.bufferNumSamples = block;
        rc.bufferForMidiMessages = &midi;
        rc.isPlaying = true;
    }

    juce::AudioBuffer<float> work;
    engine::MidiMessageArray midi;
    engine::PluginRenderContext rc;
};

/** Message thread: stands in for the Edit; keeps its settings in a folder of its own. */
struct Host : engine::PluginHost
{
    Host()
    {
        folder.createDirectory();
    }

    ~Host() override
    {
        folder.deleteRecursively();
    }

    template <typename... Types>
    void registerTypes()
    {
        (manager.createBuiltInType<Types>(), ...);
    }

    template <typename T>
    juce::ReferenceCountedObjectPtr<T> make()
    {
        auto p = cache.createNewPlugin (engine::Plugin::create (T::xmlTypeName));
        return dynamic_cast<T*> (p.get());
    }

    engine::EditItemID createNewItemID() override                   { return engine::EditItemID::fromRawID (nextID++); }
    juce::UndoManager& getUndoManager() noexcept override           { return undoManager; }
    engine::PluginCache& getPluginCache() noexcept override         { return cache; }
    void markChanged() override {}
    void restartPlayback() override {}
    engine::PluginManager& getPluginManager() const noexcept override { return manager; }
    engine::ParameterChangeDispatcher& getParameterChangeDispatcher() const noexcept override { return dispatcher; }
    engine::MessageThreadCalls& getMessageThreadCalls() const noexcept override { return calls; }
    std::unique_ptr<juce::Component> createPluginWindow (engine::PluginWindowState&) override { return {}; }

    juce::ScopedJuceInitialiser_GUI juceRunning;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tolva-builtin-bench-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    engine::PropertyStorage settings { "TolvaBuiltInBench", folder };
    mutable engine::PluginManager manager { settings, [] { return false; } };
    mutable engine::ParameterChangeDispatcher dispatcher;
    mutable engine::MessageThreadCalls calls;
    juce::UndoManager undoManager;
    engine::PluginCache cache { *this };
    std::uint64_t nextID = 1;
};

/** One second of noise, the same in every run. */
inline juce::AudioBuffer<float> noise (int channels)
{
    juce::AudioBuffer<float> b (channels, blockSize * blocksPerRun);
    juce::Random r (42);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, r.nextFloat() - 0.5f);
    return b;
}

/** Reports the time per sample frame (each iteration is one second of frames). */
inline void reportPerFrame (benchmark::State& state)
{
    const auto frames = (double) blockSize * blocksPerRun;
    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) frames);
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** The baseline: each 64-sample block copied from the source into the work buffer. */
inline void runCopy (benchmark::State& state, int channels = 2)
{
    const auto source = noise (channels);
    juce::AudioBuffer<float> work (channels, blockSize);

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerRun; ++b)
            for (int c = 0; c < channels; ++c)
                work.copyFrom (c, 0, source, c, b * blockSize, blockSize);

        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportPerFrame (state);
}

/** The processor: each block copied in as above, then processed in place. */
inline void run (benchmark::State& state, engine::Plugin& plugin, int channels = 2)
{
    engine::PluginInitialisationInfo info;
    info.sampleRate = sampleRate;
    info.blockSizeSamples = blockSize;
    plugin.baseClassInitialise (info);

    const auto source = noise (channels);
    juce::AudioBuffer<float> work (channels, blockSize);

    engine::PluginRenderContext rc;
    rc.destBuffer = &work;
    rc.bufferStartSample = 0;
    rc.bufferNumSamples = blockSize;
    rc.isPlaying = true;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerRun; ++b)
        {
            for (int c = 0; c < channels; ++c)
                work.copyFrom (c, 0, source, c, b * blockSize, blockSize);

            plugin.applyToBuffer (rc);
        }

        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    plugin.baseClassDeinitialise();
    reportPerFrame (state);
}

} // namespace builtinbench
