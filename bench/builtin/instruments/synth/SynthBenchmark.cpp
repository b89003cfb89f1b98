// The built-in synth with a plain two-oscillator patch: two saws a few cents
// apart, the 24 dB low-pass at 2 kHz with a little resonance, the amplifier
// held at its sustain, no effects. Sixteen notes held on one synth make 16
// sounding voices; four synths with sixteen each make 64 (one synth has at
// most sixteen voices).
//
// BM_SynthVoices/voices:N/block:B: N voices at 48 kHz in blocks of B samples.
// The counters: "core", the share of one core the voices take in real time,
// and "us_per_voice_second", the microseconds one voice costs per second of
// sound.

#include "bench/builtin/BuiltInBench.h"
#include "builtin/instruments/synth/TolvaSynthPlugin.h"

#include <vector>

namespace
{
using namespace builtin::synth;

void twoOscillatorPatch (TolvaSynthPlugin& p)
{
    p.initPreset();
    p.setParameter (o2On, 1.0f);
    p.setParameter (o2Fine, 7.0f);
    p.setParameter (o2Level, 1.0f);
    p.setParameter (fCutoff, 2000.0f);
    p.setParameter (fRes, 0.2f);
    p.setParameter (aS, 1.0f);
    p.setParameter (voices, 16.0f);
}

void BM_SynthVoices (benchmark::State& state)
{
    const int wanted = (int) state.range (0), block = (int) state.range (1);
    const int synths = std::max (1, wanted / 16);

    builtinbench::Host host;
    host.registerTypes<TolvaSynthPlugin>();
    std::vector<juce::ReferenceCountedObjectPtr<TolvaSynthPlugin>> plugins;

    engine::PluginInitialisationInfo info;
    info.sampleRate = builtinbench::sampleRate;
    info.blockSizeSamples = block;

    for (int i = 0; i < synths; ++i)
    {
        auto p = host.make<TolvaSynthPlugin>();
        twoOscillatorPatch (*p);
        p->baseClassInitialise (info);
        plugins.push_back (p);
    }

    juce::AudioBuffer<float> work (2, block);
    engine::MidiMessageArray midi;
    midi.reserve (32);
    engine::PluginRenderContext rc;
    rc.destBuffer = &work;
    rc.bufferNumSamples = block;
    rc.bufferForMidiMessages = &midi;
    rc.isPlaying = true;

    // Sixteen notes over three octaves, struck once; the sustain holds them.
    for (auto& p : plugins)
    {
        midi.clear();
        for (int n = 0; n < 16; ++n)
            midi.addMidiMessage (juce::MidiMessage::noteOn (1, 40 + 2 * n, (juce::uint8) 100), 0.0, 0);
        p->applyToBuffer (rc);
    }
    midi.clear();

    for (auto _ : state)
    {
        for (auto& p : plugins)
            p->applyToBuffer (rc);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    int sounding = 0;
    for (auto& p : plugins)
        for (int v = 0; v < VoiceEngine::numVoices; ++v)
            sounding += p->getVoiceEngine().getVoice (v).active ? 1 : 0;

    const auto blockSeconds = (double) block / builtinbench::sampleRate;
    state.counters["voices"] = sounding;
    state.counters["core"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["us_per_voice_second"] = benchmark::Counter (blockSeconds * std::max (1, sounding) / 1.0e6,
                                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_SynthVoices)->ArgNames ({ "voices", "block" })->ArgsProduct ({ { 16, 64 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
