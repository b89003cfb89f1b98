#pragma once

// A drums plug-in hosted without an Edit over a small library of the test's own
// (TOLVA_DRUMS_DIR): every sample is a steady sine whose frequency tells which
// zone played and whose amplitude is the zone's manifest level, so a hit's
// loudness reads as the level the layer curve gives it.

#include "builtin/instruments/drums/TolvaDrumsPlugin.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/builtin/instruments/keys/KeysTesting.h"
#include "tests/builtin/instruments/library/LibraryTestFiles.h"
#include "tests/support/ScopedVariable.h"

#include <cmath>

namespace drumstest
{
using keystest::cc;
using keystest::on;
using keystest::play;
using keystest::slice;
using Plugin = TolvaDrumsPlugin;

constexpr double rate = 48000.0;

/** One sample of the test kit: note, layer, take, velocity range and level, the
    sine's frequency and the sample's length; stereo samples carry the right side
    at half the level. */
struct ZoneSpec
{
    int key, layer, rr, vlo, vhi, vel;
    float levelDb;
    double hz, seconds;
    int channels = 1;
};

// Kit 0. Pieces: 0 kick, 1 snare, 2 hi-hat, 3 tom, 4 floor tom, 5 crash, 6 ride,
// 7 cowbell (percussion). The snare has two layers of two takes, the kick three
// takes, the open hi-hat rings long and is choked by the closed one.
inline const std::vector<ZoneSpec>& kitZones()
{
    static const std::vector<ZoneSpec> zones {
        { 36, 0, 1, 1, 127, 100, -6.0206f, 1000.0, 0.2 },
        { 36, 0, 2, 1, 127, 100, -6.0206f, 1200.0, 0.2 },
        { 36, 0, 3, 1, 127, 100, -6.0206f, 1400.0, 0.2 },
        { 38, 0, 1, 1, 63, 40, -20.0f, 300.0, 0.2 },
        { 38, 0, 2, 1, 63, 40, -20.0f, 320.0, 0.2 },
        { 38, 1, 1, 64, 127, 100, -6.0206f, 400.0, 0.2 },
        { 38, 1, 2, 64, 127, 100, -6.0206f, 420.0, 0.2 },
        { 42, 0, 1, 1, 127, 100, -6.0206f, 2000.0, 0.3 },
        { 46, 0, 1, 1, 127, 100, -6.0206f, 2500.0, 2.0 },
        { 45, 0, 1, 1, 127, 100, -6.0206f, 600.0, 1.0 },
        { 43, 0, 1, 1, 127, 100, -6.0206f, 700.0, 1.0 },
        { 49, 0, 1, 1, 127, 100, -6.0206f, 3000.0, 2.0 },
        { 51, 0, 1, 1, 127, 100, -6.0206f, 3500.0, 2.0, 2 },
        { 56, 0, 1, 1, 127, 100, -6.0206f, 4000.0, 0.5 },
        { 39, 0, 2, 1, 127, 100, -6.0206f, 900.0, 0.5 },      // no take 1: never sounds
    };
    return zones;
}

inline juce::String zoneFile (const ZoneSpec& z)
{
    return juce::String (z.key) + "-" + juce::String (z.layer) + "-" + juce::String (z.rr) + ".wav";
}

/** Writes the library: kit 0 above ("Test kit") and kit 1 ("Other kit"), one
    piece and one key (36) at 5 kHz. */
inline void writeLibrary (const juce::File& folder)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;
    juce::String zonesJson;

    for (const auto& z : kitZones())
    {
        entries.push_back ({ zoneFile (z), librarytest::wavBytes ((int) (z.seconds * rate), rate, z.channels, z.hz,
                                                                   (float) std::pow (10.0, z.levelDb / 20.0)) });
        zonesJson << (zonesJson.isEmpty() ? "" : ",") << "{\"key\":" << z.key << ",\"layer\":" << z.layer << ",\"rr\":" << z.rr
                  << ",\"vlo\":" << z.vlo << ",\"vhi\":" << z.vhi << ",\"vel\":" << z.vel << ",\"level\":" << z.levelDb
                  << ",\"pack\":\"kit.zip\",\"file\":\"" << zoneFile (z) << "\"}";
    }
    entries.push_back ({ "other.wav", librarytest::wavBytes ((int) (0.5 * rate), rate, 1, 5000.0, 0.5f) });
    librarytest::writePack (folder.getChildFile ("kit.zip"), entries);

    const juce::String json = R"({"kits":[
        {"id":"test","name":"Test kit","blurb":"Sines for the tests","pieces":[
            {"id":"kick","name":"Kick","kind":"kick","x":0,"z":0.3,"size":22},
            {"id":"snare","name":"Snare","kind":"snare","x":-0.35,"z":0.2,"size":14},
            {"id":"hihat","name":"Hi-hat","kind":"hihat","x":-0.65,"z":0.25,"size":14},
            {"id":"tom","name":"Tom","kind":"tom","x":-0.15,"z":0.55,"size":12},
            {"id":"floor","name":"Floor tom","kind":"floortom","x":0.45,"z":0.3,"size":16},
            {"id":"crash","name":"Crash","kind":"crash","x":-0.5,"z":0.75,"size":17},
            {"id":"ride","name":"Ride","kind":"ride","x":0.6,"z":0.7,"size":21},
            {"id":"bell","name":"Cowbell","kind":"cowbell","x":0.8,"z":0.6,"size":6}],
         "keys":[
            {"key":36,"name":"Kick","short":"KICK","piece":0},
            {"key":38,"name":"Snare","short":"SNARE","piece":1},
            {"key":39,"name":"Ghost","short":"GHOST","piece":1},
            {"key":42,"name":"Hi-hat closed","short":"HH CL","choke":"closed","piece":2},
            {"key":46,"name":"Hi-hat open","short":"HH OP","choke":"open","piece":2},
            {"key":45,"name":"Tom","short":"TOM","piece":3},
            {"key":43,"name":"Floor tom","short":"FT","piece":4},
            {"key":49,"name":"Crash","short":"CRASH","piece":5},
            {"key":51,"name":"Ride","short":"RIDE","piece":6},
            {"key":56,"name":"Cowbell","short":"BELL","piece":7}],
         "zones":[)" + zonesJson + R"(]},
        {"id":"other","name":"Other kit","blurb":"One sine","pieces":[{"id":"k","name":"Kick","kind":"kick","size":20}],
         "keys":[{"key":36,"name":"Kick","short":"K"}],
         "zones":[{"key":36,"vlo":1,"vhi":127,"level":-6.0206,"pack":"kit.zip","file":"other.wav"}]}]})";
    folder.getChildFile ("drums.json").replaceWithText (json);
}

/** The amplitude of a sine of `hz` in one channel of a buffer, by one bin of a
    DFT over the whole buffer. */
inline double toneAmplitude (const juce::AudioBuffer<float>& b, int channel, double hz)
{
    double re = 0.0, im = 0.0;
    const auto n = b.getNumSamples();
    for (int i = 0; i < n; ++i)
    {
        const auto w = juce::MathConstants<double>::twoPi * hz * i / rate;
        re += b.getSample (channel, i) * std::cos (w);
        im += b.getSample (channel, i) * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / std::max (1, n);
}

/** The amplitude of whichever of a note's takes (one frequency each) played. */
inline double takesAmplitude (const juce::AudioBuffer<float>& b, int channel, const std::vector<double>& takes)
{
    double sum = 0.0;
    for (auto hz : takes)
        sum += toneAmplitude (b, channel, hz);
    return sum;
}

/** The same on the louder channel of output pair N: a one-channel take sounds
    where its piece stands, at its full level on the nearer side. */
inline double nearTakesAmplitude (const juce::AudioBuffer<float>& b, int pair, const std::vector<double>& takes)
{
    return std::max (takesAmplitude (b, 2 * pair, takes), takesAmplitude (b, 2 * pair + 1, takes));
}

inline double peakDb (const juce::AudioBuffer<float>& b, int channel = 0)
{
    return measure::toDecibels (measure::peak (b, channel));
}

struct DrumsFixture : ::testing::Test
{
    librarytest::TempFolder t;
    std::unique_ptr<testsupport::ScopedVariable> dir;
    builtintest::Host host;

    void SetUp() override
    {
        writeLibrary (t.folder);
        dir = std::make_unique<testsupport::ScopedVariable> ("TOLVA_DRUMS_DIR", t.folder.getFullPathName());
        host.registerTypes<Plugin>();
    }

    /** A plug-in on a kit, loaded, with the room off and the volume at 0 dB so
        that what comes out is the hits alone at their own level. */
    juce::ReferenceCountedObjectPtr<Plugin> make (int kit = 0)
    {
        auto p = host.make<Plugin>();
        p->setParameter (Plugin::kitIndex, (float) kit);
        EXPECT_TRUE (p->waitUntilLoaded (30000));
        p->setParameter (Plugin::roomIndex, 0.0f);
        p->setParameter (Plugin::volumeIndex, 0.0f);
        return p;
    }
};

} // namespace drumstest
