// The built-in synth with a plain two-oscillator patch: two saws a few cents
// apart, the 24 dB low-pass at 2 kHz with a little resonance, the amplifier
// held at its sustain, no effects. Sixteen notes held on one synth make 16
// sounding voices; four synths with sixteen each make 64 (one synth has at
// most sixteen voices).
//
// BM_SynthVoices/voices:N/block:B: N voices at 48 kHz in blocks of B samples
// (up to 16 notes a synth). Its peer, amsynth, is in AmsynthBenchmark.cpp.
// The counters: "core", the share of one core the voices take in real time,
// and "us_per_voice_second", the microseconds one voice costs per second of
// sound.
//
// BM_SynthSawAliasing/note:N: the Init saw holding note N (C1 24 .. C8 108) at
// 48 kHz; "worst_dB" is its strongest partial away from the harmonics (what
// the oscillator folds back from above Nyquist) against the fundamental, in a
// Blackman-Harris window of 65536 samples.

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
        for (int n = 0; n < std::min (16, wanted); ++n)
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
        for (int v = 0; v < VoiceCore::numVoices; ++v)
            sounding += p->getVoiceCore().getVoice (v).active ? 1 : 0;

    const auto blockSeconds = (double) block / builtinbench::sampleRate;
    state.counters["voices"] = sounding;
    state.counters["core"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["us_per_voice_second"] = benchmark::Counter (blockSeconds * std::max (1, sounding) / 1.0e6,
                                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_SynthVoices)->ArgNames ({ "voices", "block" })->ArgsProduct ({ { 1, 8, 16, 64 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);

/** The strongest partial more than 6 Hz from every harmonic of f0, in dB
    against the strongest partial of all. */
double worstInharmonicDb (const float* x, int size, double f0)
{
    const int order = (int) std::round (std::log2 ((double) size));
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const auto a = juce::MathConstants<double>::twoPi * i / (size - 1);
        const auto w = 0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2 * a) - 0.01168 * std::cos (3 * a);
        data[(size_t) i] = (float) (x[i] * w);
    }
    fft.performFrequencyOnlyForwardTransform (data.data());

    double strongest = 0.0, worst = 0.0;
    for (int k = 1; k < size / 2; ++k)
    {
        const double hz = (double) k * builtinbench::sampleRate / size;
        const double m = data[(size_t) k];
        strongest = std::max (strongest, m);
        const double nearest = std::max (1.0, std::round (hz / f0)) * f0;
        if (std::abs (hz - nearest) > 6.0 && hz > f0 * 0.5)
            worst = std::max (worst, m);
    }
    return 20.0 * std::log10 (std::max (worst, 1.0e-12) / strongest);
}

void BM_SynthSawAliasing (benchmark::State& state)
{
    const int note = (int) state.range (0);
    const double f0 = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    constexpr int size = 65536, block = 512, total = 2 * size;

    builtinbench::Host host;
    host.registerTypes<TolvaSynthPlugin>();
    double worst = 0.0;

    for (auto _ : state)
    {
        auto p = host.make<TolvaSynthPlugin>();
        p->initPreset();
        engine::PluginInitialisationInfo info;
        info.sampleRate = builtinbench::sampleRate;
        info.blockSizeSamples = block;
        p->baseClassInitialise (info);

        juce::AudioBuffer<float> out (2, total);
        engine::MidiMessageArray midi;
        midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0, 0);
        engine::PluginRenderContext rc;
        rc.destBuffer = &out;
        rc.bufferNumSamples = block;
        rc.bufferForMidiMessages = &midi;
        rc.isPlaying = true;
        for (int start = 0; start < total; start += block)
        {
            rc.bufferStartSample = start;
            p->applyToBuffer (rc);
            midi.clear();
        }
        worst = worstInharmonicDb (out.getReadPointer (0, total - size), size, f0);
    }

    state.counters["worst_dB"] = worst;
}
BENCHMARK (BM_SynthSawAliasing)->ArgName ("note")->DenseRange (24, 108, 12)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
