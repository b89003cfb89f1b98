#pragma once

// A guitar made in memory for the engine's tests: standard tuning, 20 frets,
// one sustain zone per note from E2 to E6 (a sine at the note's own pitch, root
// = the note, one velocity layer at 100 and -20 dB), and, where asked, release
// noises, dead-note samples on every string, a chuck and a body knock. An engine
// rig renders blocks of MIDI through the engine as the plug-in does.

#include "builtin/instruments/guitars/GuitarCore.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace guitartest
{
using namespace builtin::guitars;
using Engine = GuitarCore;

constexpr double rate = 48000.0;

inline double hzOf (double note)       { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

struct GuitarSpec
{
    juce::String kind = "acoustic";
    bool releases = true, mutes = false, chucks = true, hammers = false, palms = false;
    double seconds = 1.0;
    double sustainRate = rate;       // the sustain recordings' own rate
    std::array<int, 6> tuning { 40, 45, 50, 55, 59, 64 };
    int strings = 6;
};

inline GuitarsLibrary::Zone sineZone (int art, int root, double hz, double seconds, float amplitude, double zoneRate = rate)
{
    GuitarsLibrary::Zone z;
    z.rate = zoneRate;
    z.articulation = art;
    z.root = z.lo = z.hi = root;
    z.vlo = 1;
    z.vhi = 127;
    z.vel = 100;
    z.level = -20.0f;
    const auto frames = (int) (seconds * zoneRate);
    auto data = std::make_shared<std::vector<std::int16_t>> ((size_t) frames + 4, (std::int16_t) 0);

    for (int i = 0; i < frames; ++i)
        (*data)[(size_t) i] = builtin::instruments::toSample16 (amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / zoneRate));

    z.samples.length = frames;
    z.samples.leftData = data;
    return z;
}

inline std::unique_ptr<PlayableGuitar> makeGuitar (const GuitarSpec& spec = {})
{
    auto g = std::make_shared<GuitarsGuitar>();
    g->name = "Test";
    g->kind = spec.kind;
    g->rate = rate;
    g->tuning = spec.tuning;
    g->strings = spec.strings;

    for (int n = 28; n <= 88; ++n)
    {
        g->zones.push_back (sineZone (GuitarsLibrary::sustain, n, hzOf (n), spec.seconds, 0.5f, spec.sustainRate));

        if (spec.releases)
            g->zones.push_back (sineZone (GuitarsLibrary::release, n, 3000.0, 0.1, 0.1f));
        if (spec.hammers)
            g->zones.push_back (sineZone (GuitarsLibrary::hammer, n, hzOf (n), spec.seconds, 0.4f));
        if (spec.palms)
            g->zones.push_back (sineZone (GuitarsLibrary::palm, n, hzOf (n), spec.seconds, 0.3f));
    }

    if (spec.mutes)
        for (int s = 1; s <= 6; ++s)
        {
            auto z = sineZone (GuitarsLibrary::mute, 40, 150.0 * s, 0.1, 0.3f);
            z.string = s;
            g->zones.push_back (z);
        }

    if (spec.chucks)
    {
        g->zones.push_back (sineZone (GuitarsLibrary::chuck, 36, 200.0, 0.2, 0.3f));
        g->zones.push_back (sineZone (GuitarsLibrary::body, 37, 100.0, 0.2, 0.3f));
    }

    g->loaded = true;
    return std::make_unique<PlayableGuitar> (g);
}

inline juce::MidiMessage on (int note, int velocity = 100)  { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
inline juce::MidiMessage off (int note)                      { return juce::MidiMessage::noteOff (1, note); }
inline juce::MidiMessage cc (int c, int v)                   { return juce::MidiMessage::controllerEvent (1, c, v); }

/** An engine over a test guitar, run block by block as the plug-in runs it. */
struct Rig
{
    explicit Rig (const GuitarSpec& spec = {}, int block = 512) : guitar (makeGuitar (spec)), blockSize (block)
    {
        engine.prepare (rate, blockSize);
        engine.switchGuitar (guitar.get());
        engine.setIdleParameters (params);
    }

    void set (int row, float value)                 { params[row] = value; engine.setIdleParameters (params); }

    /** One block with these events (all at `at`). */
    void block (std::initializer_list<juce::MidiMessage> messages = {}, int at = 0)
    {
        std::vector<GuitarEvent> events;
        for (const auto& m : messages)
            events.push_back ({ at, m });
        run (events, blockSize);
    }

    void run (const std::vector<GuitarEvent>& events, int n)
    {
        engine.beginMix (n);
        {
            // what the plug-in's render callback does: nothing here may allocate or lock
            audiothreadguard::AudioThreadScope audio;
            engine.beginBlock (params);
            engine.processEvents (events.data(), (int) events.size(), n, params);
            engine.publish (1.0f);
        }
        left.insert (left.end(), engine.getMix().getReadPointer (0), engine.getMix().getReadPointer (0) + n);
        right.insert (right.end(), engine.getMix().getReadPointer (1), engine.getMix().getReadPointer (1) + n);
    }

    /** Empty blocks covering at least this many seconds. */
    void wait (double seconds)
    {
        for (int done = 0; done < (int) (seconds * rate); done += blockSize)
            block();
    }

    /** The playing (or releasing) slots sorted by start. */
    std::vector<const Engine::NoteSlot*> sounding (bool includeReleasing = false) const
    {
        std::vector<const Engine::NoteSlot*> r;
        for (const auto& s : engine.getSlots())
            if (s.state == Engine::playing || (includeReleasing && s.state == Engine::releasing))
                r.push_back (&s);
        std::sort (r.begin(), r.end(), [] (auto* a, auto* b) { return a->serial < b->serial; });
        return r;
    }

    const Engine::NoteSlot* slotFor (int key) const
    {
        const Engine::NoteSlot* found = nullptr;
        for (const auto& s : engine.getSlots())
            if (s.state == Engine::playing && s.key == key && (found == nullptr || s.serial > found->serial))
                found = &s;
        return found;
    }

    const Engine::NoteSlot* slotForPitch (int pitch) const
    {
        for (const auto& s : engine.getSlots())
            if (s.state == Engine::playing && s.pitch == pitch && s.string >= 0)
                return &s;
        return nullptr;
    }

    int fretOf (const Engine::NoteSlot& s) const    { return s.pitch - guitar->guitar->tuning[(size_t) s.string]; }

    std::unique_ptr<PlayableGuitar> guitar;
    GuitarReadings readings;
    Engine engine { readings };
    ParameterValues params = defaultParameterValues();
    int blockSize;
    std::vector<float> left, right;
};

inline float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

} // namespace guitartest
