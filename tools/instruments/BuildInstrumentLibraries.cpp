// Builds the four instrument sample libraries (keys, orchestra, drums, guitars)
// in the manifest-and-pack layout the instruments read, and the loose sounds
// of the pads' built-in kit (808s and claps), from the freely
// licensed SoundFonts Debian packages: MuseScore General and FluidR3 (General
// MIDI sets, MIT licence) and the AVL drum kits (GPL-2+).
//
//   tolva-instrument-libraries <Instruments folder>
//   tolva-instrument-libraries --list <file.sf2>
//
// Every recording is taken from the SoundFont's own sample data with its root
// key, pitch correction and loop points. The orchestra's manifest has no
// tuning field, so its takes carry their tuning in the rate they are written
// at, and the SoundFont's lowpass in their sound. The keys play a sample once
// without a loop, so a looped piano sample is unrolled over its loop under
// the SoundFont's own volume envelope, as a SoundFont player would sound it.

#include "tools/instruments/BuildInstrumentLibraries.h"
#include "tools/instruments/LibraryWriting.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <optional>
#include <set>

namespace instrumentlibraries
{
namespace
{
int fail (const juce::String& text)
{
    std::cerr << text << std::endl;
    return 1;
}

//==============================================================================
// Keys

struct PianoSource
{
    const char* id;
    const char* name;
    const char* subtitle;
    juce::File sf2;
    int bank, program;
};

// A piano note is kept for 8 s at most (or until it has fallen 60 dB): long
// enough for a held chord, and the four pianos stay near 60 MB.
constexpr double keysSeconds = 8.0;

bool buildKeys (const juce::File& out, juce::StringArray& credits)
{
    const PianoSource pianos[] {
        { "grand", "Grand", "MuseScore General grand", museScore, 0, 0 },
        { "steinway-b", "Steinway B", "stand-in: FluidR3 grand", fluid, 0, 0 },
        { "upright", "Upright", "stand-in: MuseScore honky-tonk", museScore, 0, 3 },
        { "knight", "Knight", "stand-in: FluidR3 bright grand", fluid, 0, 1 },
    };

    juce::Array<juce::var> list;
    std::map<juce::String, std::optional<sf2::File>> opened;

    for (const auto& p : pianos)
    {
        auto& f = opened[p.sf2.getFullPathName()];
        if (! f)
            f = sf2::File::open (p.sf2);
        if (! f)
            return false;

        const auto* preset = f->findPreset (p.bank, p.program);
        if (preset == nullptr)
            return false;

        const auto folder = out.getChildFile (p.id);
        folder.createDirectory();
        const auto zones = pairZones (*f, *preset);
        juce::Array<juce::var> zoneList;
        std::set<int> layers;

        // Velocity layers often share one recording: each take is written once.
        std::map<juce::String, std::pair<juce::String, double>> written;

        for (size_t i = 0; i < zones.size(); ++i)
        {
            const auto& z = zones[i].zone;
            const auto key = juce::String (z.sample) + "/" + juce::String (zones[i].right) + "/" + juce::String ((int) z.looped)
                             + "/" + juce::String (z.decaySeconds) + "/" + juce::String (z.sustainDb)
                             + "/" + juce::String (z.startOffset) + "/" + juce::String (z.endOffset);
            auto& file = written[key];
            if (file.first.isEmpty())
            {
                const auto take = takeOf (*f, zones[i], keysSeconds, keysSeconds);
                file = { juce::String (p.id) + "/" + juce::String ((int) written.size() - 1).paddedLeft ('0', 3) + ".flac", take.rate };
                const auto bytes = flacBytes (take);
                out.getChildFile (file.first).replaceWithData (bytes.getData(), bytes.getSize());
            }
            const auto& name = file.first;
            const struct { double rate; } take { file.second };
            layers.insert (z.velLo);
            zoneList.add (object ({ { "file", name }, { "root", z.root }, { "lo", z.keyLo }, { "hi", z.keyHi },
                                    { "vlo", z.velLo }, { "vhi", z.velHi }, { "rate", take.rate },
                                    { "tune", z.tuneCents },
                                    { "gain", std::pow (10.0, -z.attenuationDb / 20.0) } }));
        }

        list.add (object ({ { "id", p.id }, { "name", p.name }, { "subtitle", p.subtitle },
                            { "layers", (int) layers.size() }, { "zones", zoneList } }));
        credits.add (juce::String ("Keys \"") + p.name + "\": preset \"" + preset->name + "\" of " + p.sf2.getFileName()
                     + (juce::String (p.subtitle).startsWith ("stand-in") ? " (a stand-in: no free recording of this piano is packaged)" : ""));
    }

    return writeJson (out.getChildFile ("instruments.json"), object ({ { "instruments", list } }));
}

//==============================================================================
// Drums

struct KeyName { int key; const char* name; const char* shortName; const char* choke; int piece; };

// The kit's drawn pieces and its playable keys (General MIDI drum notes).
// Where each piece stands on the picture's floor plan (x across, z in depth)
// and its size in inches, as a drummer would name it.
const std::vector<std::tuple<const char*, const char*, const char*, float, float, float>> pieceLayout {
    { "kick", "Kick", "kick", 0.0f, 0.0f, 22.0f }, { "snare", "Snare", "snare", -0.35f, 0.3f, 14.0f },
    { "hihat", "Hi-hat", "hihat", -0.65f, 0.35f, 14.0f }, { "tom1", "High tom", "tom", -0.15f, 0.55f, 10.0f },
    { "tom2", "Mid tom", "tom", 0.15f, 0.55f, 12.0f }, { "floortom", "Floor tom", "floortom", 0.45f, 0.3f, 16.0f },
    { "crash", "Crash", "crash", -0.5f, 0.75f, 17.0f }, { "ride", "Ride", "ride", 0.6f, 0.7f, 21.0f },
};

const std::vector<KeyName> keyNames {
    { 35, "Kick 2", "KICK2", "", 0 }, { 36, "Kick", "KICK", "", 0 }, { 37, "Side stick", "STICK", "", 1 },
    { 38, "Snare", "SNARE", "", 1 }, { 40, "Snare rim", "RIM", "", 1 }, { 41, "Floor tom low", "FT LO", "", 5 },
    { 42, "Hi-hat closed", "HH CL", "closed", 2 }, { 43, "Floor tom", "FT", "", 5 }, { 44, "Hi-hat pedal", "HH PD", "closed", 2 },
    { 45, "Tom low", "TOM LO", "", 4 }, { 46, "Hi-hat open", "HH OP", "open", 2 }, { 47, "Tom mid", "TOM MD", "", 4 },
    { 48, "Tom high", "TOM HI", "", 3 }, { 49, "Crash", "CRASH", "", 6 }, { 50, "Tom high 2", "TOM H2", "", 3 },
    { 51, "Ride", "RIDE", "", 7 }, { 52, "China", "CHINA", "", 6 }, { 53, "Ride bell", "BELL", "", 7 },
    { 55, "Splash", "SPLASH", "", 6 }, { 57, "Crash 2", "CRASH2", "", 6 }, { 59, "Ride 2", "RIDE2", "", 7 },
};

constexpr double drumsHeadroomDb = -4.0;

struct KitSource { const char* id; const char* name; const char* blurb; juce::File sf2; int bank, program; };

bool buildDrums (const juce::File& out, juce::StringArray& credits)
{
    const KitSource kits[] {
        { "big-rusty", "Big Rusty", "Stand-in: the AVL Drumkits' Red Zeppelin kit", sf2Folder.getChildFile ("Red_Zeppelin_4_LV2.sf2"), -1, -1 },
        { "swirly", "Swirly", "Stand-in: the AVL Drumkits' Black Pearl kit", sf2Folder.getChildFile ("Black_Pearl_4_LV2.sf2"), -1, -1 },
        { "unruly", "Unruly", "Stand-in: MuseScore General's standard kit", museScore, 128, 0 },
        { "gogodze-phu", "Gogodze Phu", "Stand-in: FluidR3's standard kit", fluid, 128, 0 },
    };

    juce::Array<juce::var> kitList;

    for (const auto& k : kits)
    {
        auto f = sf2::File::open (k.sf2);
        if (! f || f->getPresets().empty())
            return false;

        const auto* preset = k.bank >= 0 ? f->findPreset (k.bank, k.program) : &f->getPresets().front();
        if (preset == nullptr)
            return false;

        Pack pack;
        const auto packName = juce::String (k.id) + ".zip";
        juce::Array<juce::var> pieces, keys, zoneList;
        std::set<int> present;

        for (auto& [id, name, kind, x, z, size] : pieceLayout)
            pieces.add (object ({ { "id", id }, { "name", name }, { "kind", kind }, { "x", x }, { "z", z }, { "size", size } }));

        const auto zones = pairZones (*f, *preset);
        std::map<int, int> takesPerKey;

        for (const auto& kn : keyNames)
        {
            std::vector<const PairedZone*> forKey;
            for (auto& pz : zones)
                if (pz.zone.keyLo <= kn.key && pz.zone.keyHi >= kn.key)
                    forKey.push_back (&pz);
            if (forKey.empty())
                continue;

            keys.add (object ({ { "key", kn.key }, { "name", kn.name }, { "short", kn.shortName }, { "choke", kn.choke },
                                { "piece", kn.piece } }));
            std::set<int> starts;
            for (auto* pz : forKey)
                starts.insert (pz->zone.velLo);

            for (auto* pz : forKey)
            {
                auto take = takeOf (*f, *pz, 0.0, 6.0);
                // The drums play a take at the level it was recorded at, so the
                // take carries what a SoundFont player does to it: the zone's
                // attenuation and the default velocity response (-40 log10
                // (127 / v) dB) at the layer's top velocity. The layers' samples
                // are often normalised, which alone would leave soft hits as
                // loud as hard ones. And 4 dB of headroom: at the plug-in's
                // defaults six pieces struck at once reached +0.6 dBFS.
                const auto velocity = juce::jlimit (1, 127, pz->zone.velHi);
                take.audio.applyGain ((float) juce::Decibels::decibelsToGain (
                    drumsHeadroomDb + 40.0 * std::log10 (velocity / 127.0) - pz->zone.attenuationDb, -200.0));
                // A zone over several keys is pitched per key.
                const auto name = pack.add (take, juce::String (kn.key) + "-" + juce::String (takesPerKey[kn.key]++) + ".flac");
                zoneList.add (object ({ { "key", kn.key }, { "layer", (int) std::distance (starts.begin(), starts.find (pz->zone.velLo)) },
                                        { "vlo", pz->zone.velLo }, { "vhi", pz->zone.velHi }, { "vel", velocity },
                                        { "level", peakDb (take.audio) },
                                        { "pack", packName }, { "file", name } }));
            }
        }

        if (! pack.write (out.getChildFile (packName)))
            return false;
        kitList.add (object ({ { "id", k.id }, { "name", k.name }, { "blurb", k.blurb }, { "rate", 48000 },
                               { "pieces", pieces }, { "keys", keys }, { "zones", zoneList } }));
        credits.add (juce::String ("Drums \"") + k.name + "\" (a stand-in under the kit's name): preset \"" + preset->name
                     + "\" of " + k.sf2.getFileName());
    }

    return writeJson (out.getChildFile ("drums.json"), object ({ { "kits", kitList } }));
}

//==============================================================================
// Sounds for the pad sampler's library

struct LooseSound { int program; int key; const char* file; };

// FluidR3's own drum sets: the TR-808's bass drums and low tom (the pads'
// "808" sounds, their folder names them) and hand claps, which none of the
// drum kits carries.
const LooseSound looseSounds[] {
    { 25, 36, "808/TR-808 Kick" }, { 25, 35, "808/TR-808 Kick Deep" }, { 25, 41, "808/TR-808 Low Tom" },
    { 0, 39, "Claps/Standard Clap" }, { 25, 39, "Claps/Machine Clap" }, { 24, 39, "Claps/Electronic Clap" },
};

/** One FLAC file per sound, in folders whose words the pads' bank filling
    knows: the loudest layer of the key, at the pitch and level the drum set
    plays it (as the drums' takes are made). */
bool buildSounds (const juce::File& out, juce::StringArray& credits)
{
    auto f = sf2::File::open (fluid);
    if (! f)
        return false;

    for (const auto& s : looseSounds)
    {
        const auto* preset = f->findPreset (128, s.program);
        if (preset == nullptr)
            return false;

        const PairedZone* loudest = nullptr;
        const auto zones = pairZones (*f, *preset);
        for (const auto& pz : zones)
            if (pz.zone.keyLo <= s.key && s.key <= pz.zone.keyHi && (loudest == nullptr || pz.zone.velHi > loudest->zone.velHi))
                loudest = &pz;
        if (loudest == nullptr)
            return false;

        auto take = takeOf (*f, *loudest, 0.0, 6.0);
        retune (take, 100.0 * (s.key - loudest->zone.root) + loudest->zone.tuneCents);
        take.audio.applyGain ((float) juce::Decibels::decibelsToGain (drumsHeadroomDb - loudest->zone.attenuationDb, -200.0));

        const auto file = out.getChildFile (juce::String (s.file) + ".flac");
        file.getParentDirectory().createDirectory();
        const auto bytes = flacBytes (take);
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
            return false;
        credits.add (juce::String ("Sounds \"") + s.file + "\": key " + juce::String (s.key) + " of the drum set \"" + preset->name
                     + "\" of " + fluid.getFileName());
    }

    return true;
}

//==============================================================================
// Guitars

struct GuitarArticulation { const char* art; int program; };
struct GuitarSource
{
    const char* id; const char* name; const char* blurb; const char* kind;
    std::vector<int> tuning; int frets; int lo, hi; int transpose;
    std::vector<GuitarArticulation> arts;
};

bool buildGuitars (const juce::File& out, const sf2::File& f, juce::StringArray& credits)
{
    const GuitarSource guitars[] {
        { "acoustic", "Acoustic", "Steel-string acoustic (MuseScore General)", "acoustic", { 40, 45, 50, 55, 59, 64 }, 20, 40, 88, 0,
          { { "sustain", 25 }, { "mute", 28 }, { "palm", 28 } } },
        { "electric", "Electric", "Clean electric (MuseScore General)", "electric", { 40, 45, 50, 55, 59, 64 }, 22, 40, 88, 0,
          { { "sustain", 27 }, { "mute", 28 }, { "palm", 28 } } },
        { "ukulele", "Ukulele", "Stand-in: the nylon guitar's upper strings in ukulele tuning", "ukulele", { 67, 60, 64, 69 }, 12, 60, 81, 0,
          { { "sustain", 24 } } },
    };

    juce::Array<juce::var> list;

    for (const auto& g : guitars)
    {
        Pack pack;
        const auto packName = juce::String (g.id) + ".zip";
        juce::Array<juce::var> zoneList;

        for (const auto& a : g.arts)
        {
            const auto* preset = f.findPreset (0, a.program);
            if (preset == nullptr)
                return false;
            credits.add (juce::String ("Guitars \"") + g.name + "\" " + a.art + ": preset \"" + preset->name + "\" of "
                         + museScore.getFileName());

            const auto zones = pairZones (f, *preset);
            for (size_t i = 0; i < zones.size(); ++i)
            {
                const auto& z = zones[i].zone;
                if (z.keyHi < g.lo || z.keyLo > g.hi)
                    continue;

                // Guitar takes are kept as one channel.
                auto take = takeOf (f, zones[i], juce::String (a.art) == "sustain" ? 6.0 : 0.0, 6.0);
                if (take.audio.getNumChannels() > 1)
                {
                    take.audio.addFrom (0, 0, take.audio, 1, 0, take.audio.getNumSamples());
                    take.audio.applyGain (0, 0, take.audio.getNumSamples(), 0.5f);
                    take.audio.setSize (1, take.audio.getNumSamples(), true);
                }

                int string = 0;
                for (int s = 0; s < (int) g.tuning.size(); ++s)
                    if (g.tuning[(size_t) s] <= z.root)
                        string = s;

                // A SoundFont's takes are normalised: its player's velocity curve
                // (960 cB x log10 (127 / v) / 2.4 at velocity v, at the same 0.4
                // scale as the attenuation) is what makes a layer loud or soft.
                // Each take is kept as loud as it plays at the loudest velocity
                // its zone serves, and says so, so the instrument's levels rise
                // with the velocity across the layers (and fall below the softest).
                const auto velocityDb = 0.04 * 400.0 * std::log10 (127.0 / std::max (1, z.velHi));
                take.audio.applyGain (juce::Decibels::decibelsToGain ((float) -velocityDb));
                const auto name = pack.add (take, juce::String (a.art) + "-" + juce::String ((int) i) + ".flac");
                zoneList.add (object ({ { "art", a.art }, { "root", z.root }, { "lo", std::max (z.keyLo, g.lo) },
                                        { "hi", std::min (z.keyHi, g.hi) }, { "vlo", z.velLo }, { "vhi", z.velHi },
                                        { "vel", z.velHi }, { "string", string },
                                        { "level", peakDb (take.audio) - z.attenuationDb }, { "tune", z.tuneCents },
                                        { "pack", packName }, { "file", name } }));
            }
        }

        if (! pack.write (out.getChildFile (packName)))
            return false;

        juce::Array<juce::var> tuning;
        for (auto n : g.tuning)
            tuning.add (n);
        list.add (object ({ { "id", g.id }, { "name", g.name }, { "blurb", g.blurb }, { "kind", g.kind },
                            { "rate", 44100 }, { "frets", g.frets }, { "tuning", tuning }, { "zones", zoneList } }));
    }

    return writeJson (out.getChildFile ("guitars.json"), object ({ { "guitars", list } }));
}

const char* licences = R"(The instrument sample libraries of Tolva DAW

These libraries are made at build time by tools/instruments from freely
licensed SoundFonts that Debian packages. The recordings are the SoundFonts'
own; the tool cuts them into zones, unrolls looped piano samples under their
volume envelope and stores them as 16-bit FLAC.

- MuseScore General (Debian package musescore-general-soundfont-lossless),
  by S. Christian Collins: MIT licence, some samples public domain or CC0
  (/usr/share/doc/musescore-general-soundfont-lossless/copyright).
- FluidR3 GM (Debian package fluid-soundfont-gm), by Frank Wen: MIT licence
  (/usr/share/doc/fluid-soundfont-gm/copyright).
- The AVL Drumkits' Red Zeppelin and Black Pearl kits (Debian package
  avldrums.lv2-soundfont), by Glen MacArthur, packaged by Robin Gareus:
  GPL-2+ as Debian's copyright file states
  (/usr/share/doc/avldrums.lv2-soundfont/copyright).

Where an instrument names a recording no package holds, a stand-in takes its
place and says so in its subtitle or description; the list follows.

)";
} // namespace

int run (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--list")
    {
        auto f = sf2::File::open (juce::File (argv[2]));
        if (! f)
            return fail ("not a SoundFont");
        for (auto& p : f->getPresets())
        {
            std::set<int> layers, roots;
            for (auto& z : p.zones)
            {
                layers.insert (z.velLo);
                roots.insert (z.root);
            }
            std::cout << p.bank << ":" << p.program << " " << p.name << " zones " << p.zones.size() << " layers "
                      << layers.size() << " roots " << roots.size() << std::endl;
        }
        return 0;
    }

    if (argc != 2)
        return fail ("usage: tolva-instrument-libraries <Instruments folder> | --list <file.sf2>");

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    for (auto& source : { museScore, fluid })
        if (! source.existsAsFile())
            return fail ("missing " + source.getFullPathName() + " (make deps installs it)");

    const auto ms = sf2::File::open (museScore);
    if (! ms)
        return fail ("couldn't read " + museScore.getFullPathName());

    juce::StringArray credits;
    struct Step { const char* folder; std::function<bool (const juce::File&)> build; };
    const Step steps[] {
        { "Keys", [&] (const juce::File& d) { return buildKeys (d, credits); } },
        { "Orchestra", [&] (const juce::File& d) { return buildOrchestra (d, *ms, orchestraSections(), credits); } },
        { "Drums", [&] (const juce::File& d) { return buildDrums (d, credits); } },
        { "Guitars", [&] (const juce::File& d) { return buildGuitars (d, *ms, credits); } },
        { "Sounds", [&] (const juce::File& d) { return buildSounds (d, credits); } },
    };

    for (const auto& s : steps)
    {
        const auto folder = out.getChildFile (s.folder);
        folder.deleteRecursively();
        folder.createDirectory();
        if (! s.build (folder))
            return fail (juce::String ("couldn't build ") + s.folder);
        std::cout << "built " << folder.getFullPathName() << std::endl;
    }

    out.getChildFile ("LICENSES").replaceWithText (juce::String (licences) + "- " + credits.joinIntoString ("\n- ") + "\n");
    return 0;
}

} // namespace instrumentlibraries
