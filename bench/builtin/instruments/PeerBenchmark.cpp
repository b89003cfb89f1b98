// The sampled instruments against fluidsynth (Debian's libfluidsynth, one
// thread, its reverb and chorus off) rendering the same SoundFont presets the
// libraries were made from, on the same notes: each struck together and struck
// again every half second, so that decaying sounds keep sounding. Our
// instruments with their rooms off, as the peer's are. 48 kHz, blocks of 64
// or 512 samples; the counter "core" is the share of one core in real time.
//
//   BM_Ours/<instrument>/<notes>/<block>, BM_Fluidsynth/<instrument>/<notes>/<block>
//   instrument 0 keys "Grand" (MuseScore General's "Grand Piano"), 1 orchestra
//   strings sustain (its Violin, Viola and Cello by range), 2 drums "Gogodze
//   Phu" (FluidR3's "Standard" set), 3 guitars "Acoustic" (its "Steel String
//   Guitar").

#include "bench/builtin/BuiltInBench.h"
#include "builtin/instruments/drums/TolvaDrumsPlugin.h"
#include "builtin/instruments/guitars/TolvaGuitarsPlugin.h"
#include "builtin/instruments/keys/TolvaKeysPlugin.h"
#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"

#include <fluidsynth.h>

namespace
{
// Plays identical note patterns through the built-in instruments and through fluidsynth and
// reports both as a share of real time. Each benchmark reads the same three arguments, sets its
// synthesizer up untimed, takes its notes from one shared function and hands a strike and a render
// callback to one shared loop, so the two sides differ only in what those callbacks do. On our
// side a strike queues MIDI for the next block to consume; on the peer's it calls the synth
// directly.
const juce::File instruments (TOLVA_BUILT_INSTRUMENTS);
const juce::File sf2Folder ("/usr/share/sounds/sf2");
// The values are the benchmark's first argument, so their order fixes the numbers in the benchmark
// names. Guitars is the fall-through case in the switches and if chains below.
enum Instrument { keys, orchestra, drums, guitars };

// Keys and strings are spread evenly over a range by integer division: 16 keys run from 28 to 28 +
// 15 * 67 / 16 = 90, and 64 keys still give 64 different notes. Drums and guitar walk a fixed list
// and wrap at its end, so a count above 16 or 6 would repeat notes.
std::vector<int> notesOf (int instrument, int count)
{
    static const std::vector<int> drumKeys { 38, 36, 42, 46, 35, 37, 40, 41, 43, 44, 45, 47, 48, 49, 50, 51 };
    static const std::vector<int> chord { 52, 40, 47, 56, 59, 64 };
    std::vector<int> notes;
    for (int i = 0; i < count; ++i)
        switch (instrument)
        {
            case keys:      notes.push_back (count == 1 ? 60 : 28 + (i * 67) / count); break;
            case orchestra: notes.push_back (count == 1 ? 67 : 43 + (i * 40) / count); break;
            case drums:     notes.push_back (drumKeys[(size_t) (i % (int) drumKeys.size())]); break;
            default:        notes.push_back (chord[(size_t) (i % (int) chord.size())]); break;
        }
    return notes;
}

/** Strikes every note at the start and again every half second; `strike`
    gets the block's notes, `render` renders one block. */
template <typename Strike, typename Render>
void runRounds (benchmark::State& state, const std::vector<int>& notes, int block, Strike&& strike, Render&& render)
{
    // Whole blocks per round, rounded down: 375 at 64 samples, but 46 at 512, which makes that
    // round about 0.49 s.
    const auto every = (int) (0.5 * builtinbench::sampleRate / block);
    int blocks = 0;
    // One round is played before timing starts, so the first measured block already has sounding
    // voices.
    strike (notes);
    for (int b = 0; b < every; ++b)
        render();

    for (auto _ : state)
    {
        // Strikes fall inside the timed loop, so the cost of starting notes is part of the figure,
        // spread over the round's blocks.
        if (++blocks % every == 0)
            strike (notes);
        render();
    }

    // The inverted rate comes out as time spent divided by audio time made. A 64-sample block
    // lasts 1.33 ms, so one rendered in 13.3 µs gives 0.01.
    state.counters["core"] = benchmark::Counter ((double) block / builtinbench::sampleRate,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Plugin>
bool loadOurs (benchmark::State& state, juce::ReferenceCountedObjectPtr<Plugin>& p, builtinbench::Host& host,
               const char* variable, const char* folder)
{
    // Set before the plug-in is made so that the path is in place whenever it is read; the final 1
    // replaces a value already in the environment.
    setenv (variable, instruments.getChildFile (folder).getFullPathName().toRawUTF8(), 1);
    host.registerTypes<Plugin>();
    p = host.template make<Plugin>();
    return p != nullptr;
}

void BM_Ours (benchmark::State& state)
{
    const auto instrument = (int) state.range (0), count = (int) state.range (1), block = (int) state.range (2);
    if (! instruments.getChildFile ("Keys/instruments.json").existsAsFile())
    {
        state.SkipWithError ("the build made no instrument libraries");
        return;
    }

    builtinbench::Host host;
    // Holds the plug-in as its base type after the typed pointer of the branch below goes out of
    // scope. It is declared after the host, so it lets go first.
    juce::ReferenceCountedObjectPtr<engine::Plugin> plugin;
    bool loaded = false;
    int channel = 1;

    if (instrument == keys)
    {
        juce::ReferenceCountedObjectPtr<TolvaKeysPlugin> p;
        loadOurs (state, p, host, "TOLVA_KEYS_DIR", "Keys");
        loaded = p->waitUntilLoaded (60000);
        plugin = p.get();
    }
    else if (instrument == orchestra)
    {
        juce::ReferenceCountedObjectPtr<TolvaOrchestraPlugin> p;
        loadOurs (state, p, host, "TOLVA_ORCHESTRA_DIR", "Orchestra");
        p->setParameter (TolvaOrchestraPlugin::reverbIndex, 0.0f);
        loaded = p->waitUntilLoaded (60000);
        plugin = p.get();
    }
    else if (instrument == drums)
    {
        juce::ReferenceCountedObjectPtr<TolvaDrumsPlugin> p;
        loadOurs (state, p, host, "TOLVA_DRUMS_DIR", "Drums");
        // Kit and room are set before the wait, so that loading is awaited with the choice already
        // made.
        p->setParameter (TolvaDrumsPlugin::kitIndex, 3.0f);
        p->setParameter (TolvaDrumsPlugin::roomIndex, 0.0f);
        loaded = p->waitUntilLoaded (60000);
        plugin = p.get();
        // JUCE counts MIDI channels from 1, so this is the same channel as fluidsynth's 9 below.
        channel = 10;
    }
    else
    {
        juce::ReferenceCountedObjectPtr<TolvaGuitarsPlugin> p;
        loadOurs (state, p, host, "TOLVA_GUITARS_DIR", "Guitars");
        p->chooseGuitar (0);
        for (const auto& stage : TolvaGuitarsPlugin::effectStages())
            p->setParameter (stage.onParam, 0.0f);
        loaded = p->waitUntilLoaded (60000);
        plugin = p.get();
    }

    if (! loaded)
    {
        state.SkipWithError ("the instrument did not load");
        return;
    }

    builtinbench::PlayingBlocks playing (*plugin, block);
    auto& work = playing.work;
    auto& midi = playing.midi;
    auto& rc = playing.rc;

    runRounds (state, notesOf (instrument, count), block,
               [&] (const std::vector<int>& notes)
               {
                   for (auto n : notes)
                   {
                       // The off must come before the on: both carry time 0, and the other way
                       // round the off would release the note just struck.
                       midi.addMidiMessage (juce::MidiMessage::noteOff (channel, n), 0.0, 0);
                       midi.addMidiMessage (juce::MidiMessage::noteOn (channel, n, (juce::uint8) 100), 0.0, 0);
                   }
               },
               [&]
               {
                   work.clear();
                   rc.isBufferClear = true;
                   plugin->applyToBuffer (rc);
                   // Emptied after each block, or the same strike would be played again in the
                   // next one.
                   midi.clear();
                   benchmark::DoNotOptimize (work.getReadPointer (0));
               });
}

void BM_Fluidsynth (benchmark::State& state)
{
    const auto instrument = (int) state.range (0), count = (int) state.range (1), block = (int) state.range (2);
    const auto file = sf2Folder.getChildFile (instrument == drums ? "FluidR3_GM.sf2" : "MuseScore_General_Full.sf2");
    if (! file.existsAsFile())
    {
        state.SkipWithError ("the SoundFont is not installed");
        return;
    }

    // The settings are filled in before the synth is created from them. Reverb and chorus are off
    // and one core is used, to match our side.
    auto* settings = new_fluid_settings();
    fluid_settings_setnum (settings, "synth.sample-rate", builtinbench::sampleRate);
    fluid_settings_setint (settings, "synth.reverb.active", 0);
    fluid_settings_setint (settings, "synth.chorus.active", 0);
    fluid_settings_setint (settings, "synth.cpu-cores", 1);
    fluid_settings_setint (settings, "synth.polyphony", 256);
    auto* synth = new_fluid_synth (settings);
    const auto font = fluid_synth_sfload (synth, file.getFullPathName().toRawUTF8(), 1);

    // The program each note plays on its own channel.
    const auto programOf = [&] (int note)
    {
        switch (instrument)
        {
            case keys:      return 0;
            // Picks violin, viola or cello by the lowest note each can reach. The 16-note case
            // starts 43, 45, 48, 50, 53, 55, so it has 2 cello, 3 viola and 11 violin notes.
            case orchestra: return note >= 55 ? 40 : note >= 48 ? 41 : 42;
            case drums:     return 0;
            default:        return 25;
        }
    };
    // The remainder stays within 0 to 8 and so never lands on drum channel 9. The three string
    // programs 40, 41 and 42 get channels 4, 5 and 6, which lets them sound together.
    const auto channelOf = [&] (int note) { return instrument == drums ? 9 : programOf (note) % 9; };
    // Bank 128 is where SoundFonts keep percussion. Notes that share a channel just select the
    // same program again.
    for (const auto note : notesOf (instrument, count))
        fluid_synth_program_select (synth, channelOf (note), font, instrument == drums ? 128 : 0, programOf (note));

    std::vector<float> left ((size_t) block), right ((size_t) block);
    runRounds (state, notesOf (instrument, count), block,
               [&] (const std::vector<int>& notes)
               {
                   for (auto n : notes)
                   {
                       fluid_synth_noteoff (synth, channelOf (n), n);
                       fluid_synth_noteon (synth, channelOf (n), n, 100);
                   }
               },
               [&]
               {
                   // Offset 0 and step 1 for each side write two separate channels rather than
                   // interleaved samples.
                   fluid_synth_write_float (synth, block, left.data(), 0, 1, right.data(), 0, 1);
                   benchmark::DoNotOptimize (left.data());
               });

    // A snapshot after the last block, not an average, and it has to be read while the synth still
    // exists.
    state.counters["voices"] = fluid_synth_get_active_voice_count (synth);
    // The synth goes before the settings it was created from.
    delete_fluid_synth (synth);
    delete_fluid_settings (settings);
}

void peerArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "instrument", "notes", "block" });
    // Every count is paired with both block sizes, giving 18 runs for each benchmark. The order
    // inside Args must match ArgNames and the range indices read above.
    for (const auto& [instrument, counts] : std::vector<std::pair<int, std::vector<int>>> {
             { keys, { 1, 16, 64 } }, { orchestra, { 1, 16 } }, { drums, { 1, 16 } }, { guitars, { 1, 6 } } })
        for (const auto count : counts)
            for (const auto block : { 64, 512 })
                b->Args ({ instrument, count, block });
    b->Unit (benchmark::kMicrosecond);
}

// Both take the same argument list, so each of our runs has a peer run with the same suffix.
BENCHMARK (BM_Ours)->Apply (peerArguments);
BENCHMARK (BM_Fluidsynth)->Apply (peerArguments);
} // namespace
