#pragma once

// The orchestra measured over sines: zones made in memory for the voice core
// (each a steady sine whose frequency tells which zone sounded), and a small
// library on disk (TOLVA_ORCHESTRA_DIR) for the plug-in.

#include "builtin/instruments/orchestra/TolvaOrchestraPlugin.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/builtin/instruments/keys/KeysTesting.h"
#include "tests/builtin/instruments/library/LibraryTestFiles.h"
#include "tests/support/AudioThreadGuard.h"
#include "tests/support/Measure.h"
#include "tests/support/ScopedVariable.h"

#include <cmath>

namespace orchtest
{
using keystest::cc;
using keystest::off;
using keystest::on;
using keystest::play;
using keystest::slice;
using Plugin = TolvaOrchestraPlugin;
using Engine = builtin::orchestra::OrchestraCore;
using Zone = builtin::instruments::OrchestraLibrary::Zone;
using Articulation = builtin::instruments::OrchestraLibrary::Articulation;
using Section = builtin::instruments::OrchestraSection;

constexpr double rate = 48000.0;

/** A zone in memory: a sine of hz at amplitude 0.5, with the library's loop
    guard when it has a loop. */
struct ZoneSpec
{
    int root, lo, hi, vlo, vhi, layer, rr, instrument;
    double hz;
    int frames;
    int loopStart = -1, loopEnd = -1;
    bool fixed = false;
};

inline Zone makeZone (const ZoneSpec& s)
{
    Zone z;
    z.root = s.root; z.lo = s.lo; z.hi = s.hi; z.vlo = s.vlo; z.vhi = s.vhi;
    z.layer = s.layer; z.rr = s.rr; z.instrument = s.instrument;
    z.loopStart = s.loopStart; z.loopEnd = s.loopEnd; z.fixed = s.fixed;
    z.rate = rate;
    auto data = std::make_shared<std::vector<std::int16_t>> ((size_t) s.frames + 4, (std::int16_t) 0);
    for (int i = 0; i < s.frames; ++i)
        (*data)[(size_t) i] = builtin::instruments::toSample16 (0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * s.hz * i / rate));
    if (s.loopEnd > 0)
        for (int k = 0; k < 4; ++k)
            (*data)[(size_t) (s.loopEnd + k)] = (*data)[(size_t) (s.loopStart + k)];
    z.samples.length = s.frames;
    z.samples.leftData = data;
    z.samples.rightData = data;
    return z;
}

inline Articulation makeArticulation (int mode, std::vector<builtin::instruments::OrchestraLibrary::Instrument> instruments,
                                      const std::vector<ZoneSpec>& zones)
{
    Articulation a;
    a.mode = mode;
    a.instruments = std::move (instruments);
    for (const auto& z : zones)
        a.zones.push_back (makeZone (z));
    return a;
}

/** The in-memory section: 0 "Sustain" (loop): Low 36..47 (root 42, layers at
    200 / 300 Hz) and High 48..72 (root 60, 400 / 500 Hz), looped; 1 "Pizzicato"
    (short): 36..72, two takes (600 / 700 Hz, root 60) of 0.5 s without a loop;
    2 "Roll" (another mode): 36..72, 800 Hz at root 60, 0.2 s looped; 3 "Hits"
    (short): a fixed 900 Hz zone on 38 recorded at root 60. */
inline std::shared_ptr<Section> makeSection()
{
    auto s = std::make_shared<Section>();
    const int looped = 24000;
    s->articulations.push_back (makeArticulation (0, { { "Low", 36, 47 }, { "High", 48, 72 } }, {
        { 42, 36, 47, 1, 63, 0, 1, 0, 200.0, looped, 2400, 21600 },
        { 42, 36, 47, 64, 127, 1, 1, 0, 300.0, looped, 2400, 21600 },
        { 60, 48, 72, 1, 63, 0, 1, 1, 400.0, looped, 2400, 21600 },
        { 60, 48, 72, 64, 127, 1, 1, 1, 500.0, looped, 2400, 21600 } }));
    s->articulations.push_back (makeArticulation (1, { { "All", 36, 72 } }, {
        { 60, 36, 72, 1, 127, 0, 1, 0, 600.0, 24000 },
        { 60, 36, 72, 1, 127, 0, 2, 0, 700.0, 24000 } }));
    s->articulations.push_back (makeArticulation (2, { { "All", 36, 72 } }, {
        { 60, 36, 72, 1, 127, 0, 1, 0, 800.0, 9600, 2400, 7200 } }));
    s->articulations.push_back (makeArticulation (1, { { "Drum", 38, 38 } }, {
        { 60, 38, 38, 1, 127, 0, 1, 0, 900.0, 24000, -1, -1, true } }));
    s->loaded = true;
    return s;
}

/** Renders seconds of the engine at the settings into a new buffer, on a
    thread the audio-thread guard watches. */
inline juce::AudioBuffer<float> renderEngine (Engine& engine, const builtin::orchestra::OrchestraSettings& settings, double seconds)
{
    const auto total = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> out (2, std::max (total, 1));
    out.clear();
    float activity[16] {};
    audiothreadguard::AudioThreadScope audio;
    for (int start = 0; start < total; start += Engine::maxChunk)
        engine.renderVoices (out.getWritePointer (0, start), out.getWritePointer (1, start),
                             std::min (Engine::maxChunk, total - start), settings, activity);
    return out;
}

/** An engine on the in-memory section with a note's worth of helpers. */
struct EngineRig
{
    builtin::orchestra::OrchestraReadings readings;
    Engine engine { readings };
    std::shared_ptr<Section> section = makeSection();
    builtin::orchestra::OrchestraSettings settings;

    EngineRig()
    {
        engine.prepare (rate);
        engine.setSection (section.get());
        engine.smoothedDynamics = 127.0f;     // layered notes at full gain
    }

    builtin::orchestra::OrchestraSettings with (int articulation) const
    {
        auto s = settings;
        s.articulation = articulation;
        return s;
    }

    /** Renders seconds of the engine into a new buffer. */
    juce::AudioBuffer<float> render (double seconds) { return renderEngine (engine, settings, seconds); }
};

/** The amplitude of a sine of hz in channel 0, by one DFT bin over the buffer. */
inline double toneAmplitude (const juce::AudioBuffer<float>& b, double hz)
{
    double re = 0.0, im = 0.0;
    const auto n = b.getNumSamples();
    for (int i = 0; i < n; ++i)
    {
        const auto w = juce::MathConstants<double>::twoPi * hz * i / rate;
        re += b.getSample (0, i) * std::cos (w);
        im += b.getSample (0, i) * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / std::max (1, n);
}

inline double rmsDb (const juce::AudioBuffer<float>& b)    { return measure::toDecibels (measure::rms (b, 0)); }

/** Writes the plug-in's library: section "Strings" with articulation "Sustain"
    (loop; one instrument 36..72, root 42, a 200 Hz sine of 7200 frames whose
    loop 2400..7200 ends at its last frame) and "Pizzicato" (short; 600 Hz,
    0.3 s); section "Brass" with "Section" (loop; 500 Hz at root 60, looped);
    section "Woodwinds" whose pack is missing. */
inline void writeLibrary (const juce::File& folder)
{
    librarytest::writePack (folder.getChildFile ("strings.zip"), {
        { "sustain.wav", librarytest::wavBytes (7200, rate, 2, 200.0, 0.5f) },
        { "pizz.wav", librarytest::wavBytes ((int) (0.3 * rate), rate, 1, 600.0, 0.5f) } });
    librarytest::writePack (folder.getChildFile ("brass.zip"), {
        { "section.wav", librarytest::wavBytes (24000, rate, 1, 500.0, 0.5f) },
        { "long.wav", librarytest::wavBytes (48000, rate, 2, 200.0, 0.5f) } });

    folder.getChildFile ("orchestra.json").replaceWithText (R"({"sections":[
        {"id":"strings","name":"Strings","articulations":[
            {"id":"sustain","name":"Sustain","mode":"loop","instruments":[{"name":"Strings","lo":36,"hi":72}],
             "zones":[{"pack":"strings.zip","file":"sustain.wav","root":42,"lo":36,"hi":72,"vlo":1,"vhi":127,
                       "loopStart":2400,"loopEnd":7200}]},
            {"id":"pizz","name":"Pizzicato","mode":"short","instruments":[{"name":"Strings","lo":36,"hi":72}],
             "zones":[{"pack":"strings.zip","file":"pizz.wav","root":60,"lo":36,"hi":72,"vlo":1,"vhi":127}]}]},
        {"id":"brass","name":"Brass","articulations":[
            {"id":"section","name":"Section","mode":"loop","instruments":[{"name":"Brass","lo":36,"hi":72}],
             "zones":[{"pack":"brass.zip","file":"section.wav","root":60,"lo":36,"hi":72,"vlo":1,"vhi":127,
                       "loopStart":2400,"loopEnd":21600}]},
            {"id":"long","name":"Long","mode":"loop","instruments":[{"name":"Brass","lo":36,"hi":72}],
             "zones":[{"pack":"brass.zip","file":"long.wav","root":42,"lo":36,"hi":72,"vlo":1,"vhi":127}]}]},
        {"id":"woodwinds","name":"Woodwinds","articulations":[
            {"id":"sustain","name":"Sustain","mode":"loop","instruments":[{"name":"Flutes","lo":60,"hi":96}],
             "zones":[{"pack":"missing.zip","file":"flute.wav","root":72,"lo":60,"hi":96}]}]}]})");
}

struct OrchestraFixture : ::testing::Test
{
    librarytest::TempFolder t;
    std::unique_ptr<testsupport::ScopedVariable> dir;
    builtintest::Host host;

    void SetUp() override
    {
        writeLibrary (t.folder);
        dir = std::make_unique<testsupport::ScopedVariable> ("TOLVA_ORCHESTRA_DIR", t.folder.getFullPathName());
        host.registerTypes<Plugin>();
    }

    /** A plug-in on a section, loaded, reverb off, 0 dB, so that what comes out is
        the voices at their own level. */
    juce::ReferenceCountedObjectPtr<Plugin> make (int section = 0)
    {
        auto p = host.make<Plugin>();
        p->setParameter (Plugin::sectionIndex, (float) section);
        EXPECT_TRUE (p->waitUntilLoaded (30000));
        p->setParameter (Plugin::reverbIndex, 0.0f);
        p->setParameter (Plugin::volumeIndex, 0.0f);
        p->updateSection();
        return p;
    }
};

} // namespace orchtest
