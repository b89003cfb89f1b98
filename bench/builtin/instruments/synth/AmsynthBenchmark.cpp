// The synth's peer: amsynth (Debian's `amsynth`), driven headless through its
// DSSI plug-in (/usr/lib/dssi/amsynth_dssi.so, loaded at run time; the host
// interface from `dssi-dev`) on the same notes as BM_SynthVoices: N notes over
// three octaves struck at velocity 100 and held at the sustain, two saws, the
// 24 dB low-pass, reverb and distortion off, 48 kHz, blocks of B samples.
//
// BM_AmsynthVoices/voices:N/block:B: "core" is the share of one core in real
// time and "us_per_voice_second" the microseconds a voice costs per second of
// sound, as BM_SynthVoices counts them. amsynth tells no voice count; the
// README compares the cost of 1, 8 and 16 notes to see every note sound.

#include "bench/builtin/BuiltInBench.h"

#include <dlfcn.h>
#include <dssi.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr const char* amsynthPath = "/usr/lib/dssi/amsynth_dssi.so";

/** The default a LADSPA port's hints give. */
float defaultOf (const LADSPA_PortRangeHint& h)
{
    const auto d = h.HintDescriptor;
    const float lo = h.LowerBound, hi = h.UpperBound;
    const bool log = LADSPA_IS_HINT_LOGARITHMIC (d) && lo > 0.0f && hi > 0.0f;
    auto between = [&] (float t) { return log ? std::exp (std::log (lo) * (1.0f - t) + std::log (hi) * t) : lo + (hi - lo) * t; };

    if (LADSPA_IS_HINT_DEFAULT_MINIMUM (d)) return lo;
    if (LADSPA_IS_HINT_DEFAULT_LOW (d))     return between (0.25f);
    if (LADSPA_IS_HINT_DEFAULT_MIDDLE (d))  return between (0.5f);
    if (LADSPA_IS_HINT_DEFAULT_HIGH (d))    return between (0.75f);
    if (LADSPA_IS_HINT_DEFAULT_MAXIMUM (d)) return hi;
    if (LADSPA_IS_HINT_DEFAULT_0 (d))       return 0.0f;
    if (LADSPA_IS_HINT_DEFAULT_1 (d))       return 1.0f;
    if (LADSPA_IS_HINT_DEFAULT_100 (d))     return 100.0f;
    if (LADSPA_IS_HINT_DEFAULT_440 (d))     return 440.0f;
    return LADSPA_IS_HINT_BOUNDED_BELOW (d) ? lo : 0.0f;
}

/** One amsynth instance with its ports connected; empty when the plug-in is not installed. */
struct Amsynth
{
    explicit Amsynth (int maxBlock)
    {
        library = dlopen (amsynthPath, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        auto describe = (DSSI_Descriptor_Function) dlsym (library, "dssi_descriptor");
        descriptor = describe != nullptr ? describe (0) : nullptr;
        if (descriptor == nullptr || descriptor->run_synth == nullptr)
            return;

        const auto* plugin = descriptor->LADSPA_Plugin;
        instance = plugin->instantiate (plugin, (unsigned long) builtinbench::sampleRate);
        if (instance == nullptr)
            return;

        controls.resize (plugin->PortCount, 0.0f);
        outputs.assign (2, std::vector<float> ((size_t) maxBlock, 0.0f));
        int audioOut = 0;

        for (unsigned long i = 0; i < plugin->PortCount; ++i)
        {
            const auto d = plugin->PortDescriptors[i];
            if (LADSPA_IS_PORT_AUDIO (d))
            {
                plugin->connect_port (instance, i, outputs[(size_t) std::min (audioOut++, 1)].data());
            }
            else
            {
                controls[i] = defaultOf (plugin->PortRangeHints[i]);
                named[plugin->PortNames[i]] = i;
                plugin->connect_port (instance, i, &controls[i]);
            }
        }

        if (plugin->activate != nullptr)
            plugin->activate (instance);
    }

    ~Amsynth()
    {
        if (instance != nullptr)
        {
            const auto* plugin = descriptor->LADSPA_Plugin;
            if (plugin->deactivate != nullptr)
                plugin->deactivate (instance);
            plugin->cleanup (instance);
        }
        if (library != nullptr)
            dlclose (library);
    }

    bool isReady() const noexcept               { return instance != nullptr; }

    void set (const char* port, float value)
    {
        if (auto it = named.find (port); it != named.end())
            controls[it->second] = value;
    }

    void run (int samples, std::vector<snd_seq_event_t>& events)
    {
        descriptor->run_synth (instance, (unsigned long) samples, events.empty() ? nullptr : events.data(),
                               (unsigned long) events.size());
    }

    void* library = nullptr;
    const DSSI_Descriptor* descriptor = nullptr;
    LADSPA_Handle instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<float>> outputs;
    std::map<std::string, unsigned long> named;
};

void BM_AmsynthVoices (benchmark::State& state)
{
    const int voices = (int) state.range (0), block = (int) state.range (1);
    Amsynth synth (block);

    if (! synth.isReady())
    {
        state.SkipWithError ("amsynth's DSSI plug-in is not installed (Debian's amsynth)");
        return;
    }

    // Two saws (amsynth's third wave), the second a few cents up, the 24 dB
    // low-pass, the amplifier held at full sustain, no reverb, no distortion.
    synth.set ("osc1_waveform", 2.0f);
    synth.set ("osc2_waveform", 2.0f);
    synth.set ("osc2_detune", 0.07f);
    synth.set ("osc_mix", 0.0f);
    synth.set ("filter_slope", 1.0f);
    synth.set ("amp_sustain", 1.0f);
    synth.set ("reverb_wet", 0.0f);
    synth.set ("distortion_crunch", 0.0f);

    std::vector<snd_seq_event_t> events ((size_t) voices);
    for (int n = 0; n < voices; ++n)
    {
        auto& e = events[(size_t) n];
        std::memset (&e, 0, sizeof (e));
        e.type = SND_SEQ_EVENT_NOTEON;
        e.data.note.channel = 0;
        e.data.note.note = (unsigned char) (40 + 2 * n);
        e.data.note.velocity = 100;
        e.time.tick = 0;
    }
    synth.run (block, events);
    events.clear();

    // Past the attack, as the held notes of BM_SynthVoices are.
    for (int i = 0; i < (int) (builtinbench::sampleRate / block); ++i)
        synth.run (block, events);

    for (auto _ : state)
    {
        synth.run (block, events);
        benchmark::DoNotOptimize (synth.outputs[0].data());
    }

    float peak = 0.0f;
    for (const auto& channel : synth.outputs)
        for (float x : channel)
            peak = std::max (peak, std::abs (x));

    const auto blockSeconds = (double) block / builtinbench::sampleRate;
    state.counters["peak"] = peak;     // the last block's: the notes do sound
    state.counters["core"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["us_per_voice_second"] = benchmark::Counter (blockSeconds * voices / 1.0e6,
                                                                benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_AmsynthVoices)->ArgNames ({ "voices", "block" })->ArgsProduct ({ { 1, 8, 16 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
} // namespace
