// The arpeggiator's cost on the audio thread: what one 64-sample stereo block of
// a Sequencer channel costs it (with a chord held and the arpeggio stepping, with
// the arpeggio off, and with parameter lanes and linked controllers to filter),
// next to a plain copy of the same block. Counted per stereo sample.

#include <benchmark/benchmark.h>
#include "builtin/midi/arp/TolvaArpPlugin.h"
#include "engine/hosting/AutomatableParameter.h"
#include "bench/builtin/BuiltInBench.h"
#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/util/MessageThreadCalls.h"

namespace
{
constexpr int blockSize = builtinbench::blockSize;
constexpr double rate = builtinbench::sampleRate;


struct Channel
{
    explicit Channel (int mode)
    {
        host.manager.createBuiltInType<TolvaArpPlugin>();
        arp = dynamic_cast<TolvaArpPlugin*> (host.cache.createNewPlugin (TolvaArpPlugin::xmlTypeName, {}).get());
        arp->setMode (mode);
        arp->setRate (5);
        arp->baseClassInitialise ({ 0.0, rate, blockSize });
        midi.reserve (2048);
    }

    /** One block at its place on the timeline; the chord arrives in the first. */
    void process (juce::int64 block, bool withControllers)
    {
        midi.clear();

        if (block == 0)
            for (int note : { 60, 64, 67, 71 })
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0, 1);

        if (withControllers)
        {
            midi.addMidiMessage (juce::MidiMessage::controllerEvent (1, 111, (int) (block % 128)), 0.0001, 1);
            midi.addMidiMessage (juce::MidiMessage::controllerEvent (1, 7, 64), 0.0002, 1);
            midi.addMidiMessage (juce::MidiMessage::pitchWheel (1, 8192), 0.0003, 1);
        }

        engine::PluginRenderContext rc;
        rc.destBuffer = &audio;
        rc.bufferNumSamples = blockSize;
        rc.bufferForMidiMessages = &midi;
        rc.editTime = engine::TimeRange (block * blockSize / rate, (block + 1) * blockSize / rate);
        rc.isPlaying = true;
        rc.position.tempoMap = &tempo;
        arp->applyToBuffer (rc);
    }

    juce::ScopedJuceInitialiser_GUI gui;    // the host's timers and the plug-in's tree want JUCE up
    builtinbench::Host host;
    TolvaArpPlugin::Ptr arp;
    engine::TempoMap tempo;
    engine::MidiMessageArray midi;
    juce::AudioBuffer<float> audio { 2, blockSize };
};

void BM_CopyStereoBlock (benchmark::State& st)
{
    juce::AudioBuffer<float> in (2, blockSize), out (2, blockSize);
    in.clear();

    for (auto _ : st)
    {
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, 0, in, ch, 0, blockSize);

        benchmark::DoNotOptimize (out.getWritePointer (0));
        benchmark::ClobberMemory();
    }

    st.SetItemsProcessed (st.iterations() * blockSize);
}

void BM_ArpBlock (benchmark::State& st)
{
    const int mode = (int) st.range (0);
    const bool filter = st.range (1) != 0;
    Channel c (mode);

    if (filter)
    {
        auto volume = c.host.cache.createNewPlugin ("volume", {});
        std::array<engine::AutomatableParameter::Ptr, TolvaArpPlugin::numParameterLanes> lanes;
        lanes[1] = dynamic_cast<engine::VolumeAndPanPlugin*> (volume.get())->volParam;
        c.arp->setParameterLaneTargets (lanes);
        builtin::LinkedControllers::global().set (1, 7, true);
        builtin::LinkedControllers::global().set (1, builtin::LinkedControllers::pitchWheel, true);
    }

    juce::int64 block = 0;

    for (auto _ : st)
    {
        c.process (block++, filter);
        benchmark::DoNotOptimize (c.midi.size());
    }

    builtin::LinkedControllers::global().clear();
    st.SetItemsProcessed (st.iterations() * blockSize);
}
} // namespace

BENCHMARK (BM_CopyStereoBlock);
// Arguments: mode (0 off, 1 up, 4 random), and 1 for lanes and linked controllers to filter.
BENCHMARK (BM_ArpBlock)->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 4, 0 })->Args ({ 1, 1 });

BENCHMARK_MAIN();
