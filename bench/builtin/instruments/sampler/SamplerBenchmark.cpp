// The one-sample sampler per stereo sample frame at 48 kHz in 64-sample blocks,
// next to a plain copy of the same blocks: voices at each interpolation quality,
// the filter, and a full voice limit. The sound is a stereo 44.1 kHz file, so
// every voice reads between samples.

#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "bench/builtin/BuiltInBench.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace builtinbench;

juce::File writeSound (const juce::File& folder)
{
    // Ten seconds of stereo noise at 44.1 kHz, long enough that no voice ends.
    juce::AudioBuffer<float> b (2, 441000);
    juce::Random r (42);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, (r.nextFloat() - 0.5f) * 0.5f);

    auto file = folder.getChildFile ("bench.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return file;
}

void BM_Copy (benchmark::State& state)
{
    runCopy (state);
}

// Arguments: voices sounding, quality (0..3), filter type.
void BM_Sampler (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    Host host;
    host.manager.createBuiltInType<TolvaSamplerPlugin>();
    auto created = host.cache.createNewPlugin (engine::Plugin::create (TolvaSamplerPlugin::xmlTypeName));
    auto* p = dynamic_cast<TolvaSamplerPlugin*> (created.get());

    p->setFile (writeSound (host.folder).getFullPathName());
    p->waitUntilLoaded (60000);
    p->quality = (int) state.range (1);
    p->filterType.set ((int) state.range (2));
    p->cutoffParam->setParameter (2000.0f, juce::sendNotification);
    p->maxVoices.set (64);
    p->playMode.set (2);        // loops: the voices sound for as long as the run lasts

    engine::PluginInitialisationInfo info;
    info.sampleRate = sampleRate;
    info.blockSizeSamples = blockSize;
    p->baseClassInitialise (info);

    juce::AudioBuffer<float> work (2, blockSize);
    engine::MidiMessageArray midi;
    midi.reserve (128);

    engine::PluginRenderContext rc;
    rc.destBuffer = &work;
    rc.bufferStartSample = 0;
    rc.bufferNumSamples = blockSize;
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;

    for (int v = 0; v < numVoices; ++v)
        midi.addMidiMessage (juce::MidiMessage::noteOn (1, 48 + v % 24, (juce::uint8) 100), 0.0, 0);

    p->applyToBuffer (rc);
    midi.clear();

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerRun; ++b)
            p->applyToBuffer (rc);

        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    p->baseClassDeinitialise();
    reportPerFrame (state);
}
} // namespace

BENCHMARK (BM_Copy);
BENCHMARK (BM_Sampler)->ArgNames ({ "voices", "quality", "filter" })
    ->Args ({ 1, 0, 0 })->Args ({ 8, 0, 0 })->Args ({ 8, 0, 1 })->Args ({ 64, 0, 0 })
    ->Args ({ 8, 1, 0 })->Args ({ 8, 2, 0 })->Args ({ 8, 3, 0 });

BENCHMARK_MAIN();
