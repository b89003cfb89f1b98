/*
 * Declares, for each kind, a library class, the entry it hands out and the parsed manifest that
 * connects the two. The library keeps light infos for listing and const templates from which
 * makeEntry copies; load then fills the samples of such a copy. The entry types are only declared
 * ahead of their library, because they use its nested types, and are defined after it. Each
 * Manifest comes last, since it holds whole entries.
 */
#pragma once

// The libraries whose audio lies in zip packs beside their manifest: the
// orchestra's sections ("orchestra.json"), the drums' kits ("drums.json") and the
// guitars ("guitars.json"). Each kind reads its manifest once when its shared
// library is made and loads an entry's zones, pack entry by pack entry, on its
// own pool of two threads. The instruments that play them build on these.

#include "builtin/instruments/library/EntryLibrary.h"
#include "builtin/instruments/library/SampleArrays.h"

#include <array>

namespace builtin::instruments
{

//==============================================================================
struct OrchestraSection;

// Sections hold articulations, and articulations hold the zones. This is one level deeper than in
// the other two kinds, so load has to flatten them.
class OrchestraLibrary : public EntryLibrary<OrchestraSection>
{
public:
    struct Zone
    {
        // layer counts from 0 and rr from 1.
        int root = 0, lo = 0, hi = 0, vlo = 0, vhi = 0, layer = 0, rr = 1, instrument = 0;
        // Frame positions in samples, with the end exclusive; -1 in both means no loop. After load
        // they are either both -1 or describe a loop that fits the sample.
        int loopStart = -1, loopEnd = -1;
        bool fixed = false;
        // The manifest's value until load replaces it with the rate the file states.
        double rate = 44100.0;
        float gain = 1.0f;
        juce::String pack, file;
        // Left empty by parse; load fills it.
        SampleArrays samples;
    };

    struct Instrument
    {
        juce::String name;
        int lo = 0, hi = 0;
    };

    struct Articulation
    {
        juce::String id, name;
        int mode = 2;                    // 0 loop, 1 short, 2 any other
        // Derived from the zones while parsing and at least 1, even for an articulation without
        // zones.
        int layers = 1, roundRobins = 1;
        std::vector<Instrument> instruments;
        std::vector<Zone> zones;
    };

    // What can be told about a section without loading it. The three articulation lists run in
    // parallel: position n in each is the same articulation.
    struct SectionInfo
    {
        juce::String id, name;
        juce::StringArray articulationNames;
        std::vector<std::vector<Instrument>> articulationRanges;
        std::vector<int> articulationModes;
        // The sum over all articulations of the section.
        int zoneCount = 0;
    };

    using Section = OrchestraSection;

    OrchestraLibrary();
    explicit OrchestraLibrary (const juce::File& folder);
    static std::shared_ptr<OrchestraLibrary> getShared()    { return sharedOf<OrchestraLibrary>(); }

    const std::vector<SectionInfo>& getInfos() const noexcept   { return infos; }

    struct Manifest;
    // Works on the JSON value alone, without files or library state, so it can be called by
    // itself.
    static Manifest parse (const juce::var& sections);

private:
    void read (const juce::File& folder, bool found);
    std::shared_ptr<OrchestraSection> makeEntry (int n) const override;

    // Filled once by read and unchanged after that. infos[n] describes templates[n], so the two
    // must stay in the same order.
    std::vector<SectionInfo> infos;
    std::vector<std::shared_ptr<const OrchestraSection>> templates;
};

// One section as it is played. The load state it inherits goes with this copy, while the template
// it came from stays as parsed.
struct OrchestraSection : EntryLoadState, LiveCount<OrchestraSection>
{
    juce::String id, name;
    std::vector<OrchestraLibrary::Articulation> articulations;

    static void load (const juce::File& folder, OrchestraSection&, const std::atomic<bool>& stop);
};

struct OrchestraLibrary::Manifest
{
    std::vector<SectionInfo> infos;
    std::vector<OrchestraSection> sections;
};

//==============================================================================
struct DrumsKit;

// A kit is a flat list of zones, each tied to one note; the keys give the notes their names and
// link them to the pieces.
class DrumsLibrary : public EntryLibrary<DrumsKit>
{
public:
    struct Piece
    {
        juce::String id, name, kind;
        float x = 0.0f, z = 0.0f, size = 0.0f;
        int pieceClass = 6;              // 1 kick, 2 snare, 3 tom, 4 hi-hat, 5 cymbal, 6 other
    };

    // One playable note, from 0 to 127.
    struct KeyEntry
    {
        int key = 0;
        juce::String name, shortName, choke;
        // Position in the kit's pieces, limited to that list by parse; it is 0 as well when the
        // kit has no pieces.
        int piece = 0;
    };

    // key is a note, not a position in keys; noteMap leads from one to the other.
    struct Zone
    {
        int key = 0, layer = 0, rr = 1, vlo = 0, vhi = 0, vel = 0;
        float level = -30.0f;            // dB
        juce::String pack, file;
        SampleArrays samples;
    };

    struct KitInfo
    {
        juce::String id, name, blurb;
        std::vector<Piece> pieces;
        std::vector<KeyEntry> keys;
        int zoneCount = 0;
    };

    using Kit = DrumsKit;

    DrumsLibrary();
    explicit DrumsLibrary (const juce::File& folder);
    static std::shared_ptr<DrumsLibrary> getShared()    { return sharedOf<DrumsLibrary>(); }

    const std::vector<KitInfo>& getInfos() const noexcept   { return infos; }

    static int pieceClassOf (const juce::String& kind);

    struct Manifest;
    static Manifest parse (const juce::var& kits);

private:
    void read (const juce::File& folder, bool found);
    std::shared_ptr<DrumsKit> makeEntry (int n) const override;

    std::vector<KitInfo> infos;
    std::vector<std::shared_ptr<const DrumsKit>> templates;
};

struct DrumsKit : EntryLoadState, LiveCount<DrumsKit>
{
    juce::String id, name, blurb;
    double rate = 48000.0;               // the last zone read decides
    std::vector<DrumsLibrary::Piece> pieces;
    std::vector<DrumsLibrary::KeyEntry> keys;
    // Has no initialiser of its own, so the constructor below must fill it.
    std::array<int, 128> noteMap;        // note -> position in keys, -1 for none
    std::vector<DrumsLibrary::Zone> zones;

    // -1 and not 0, because 0 is the position of the first key. parse relies on it to recognise
    // notes without a key.
    DrumsKit() { noteMap.fill (-1); }

    static void load (const juce::File& folder, DrumsKit&, const std::atomic<bool>& stop);
};

struct DrumsLibrary::Manifest
{
    std::vector<KitInfo> infos;
    std::vector<DrumsKit> kits;
};

//==============================================================================
struct GuitarsGuitar;

// Unlike the orchestra, where articulations come from the manifest, the set here is fixed and each
// zone carries its number.
class GuitarsLibrary : public EntryLibrary<GuitarsGuitar>
{
public:
    // numArticulations is the count and must stay last: articulationOf uses it as the bound of its
    // name search.
    enum Articulation { sustain, release, mute, chuck, body, hammer, palm, numArticulations };
    /** The articulation named by a zone's "art", or -1. */
    static int articulationOf (const juce::String&);

    struct Zone
    {
        int articulation = 0, root = 0, lo = 0, hi = 0, vlo = 0, vhi = 0, vel = 100, rr = 1, string = 0;
        float level = -20.0f, tune = 0.0f;
        double rate = 44100.0;           // its own file's: one guitar mixes recordings of several rates
        juce::String pack, file;
        SampleArrays samples;            // one channel
    };

    struct GuitarInfo
    {
        juce::String id, name, blurb, kind;
        int zoneCount = 0, strings = 6, frets = 20;
        // Only the first `strings` places count; with a shorter tuning parse sets the others to 0.
        std::array<int, 6> tuning { 40, 45, 50, 55, 59, 64 };
    };

    using Guitar = GuitarsGuitar;

    GuitarsLibrary();
    explicit GuitarsLibrary (const juce::File& folder);
    static std::shared_ptr<GuitarsLibrary> getShared()  { return sharedOf<GuitarsLibrary>(); }

    const std::vector<GuitarInfo>& getInfos() const noexcept    { return infos; }

    struct Manifest;
    static Manifest parse (const juce::var& guitars);

private:
    void read (const juce::File& folder, bool found);
    std::shared_ptr<GuitarsGuitar> makeEntry (int n) const override;

    std::vector<GuitarInfo> infos;
    std::vector<std::shared_ptr<const GuitarsGuitar>> templates;
};

// One guitar as it is played, with the same defaults as GuitarInfo for a manifest that gives no
// tuning or frets; a change in one place needs the other.
struct GuitarsGuitar : EntryLoadState, LiveCount<GuitarsGuitar>
{
    juce::String id, name, blurb, kind;
    double rate = 44100.0;               // the last zone read decides
    float gain = 0.0f;                   // dB on every note
    std::array<int, 6> tuning { 40, 45, 50, 55, 59, 64 };
    int strings = 6, frets = 20;
    std::vector<GuitarsLibrary::Zone> zones;

    static void load (const juce::File& folder, GuitarsGuitar&, const std::atomic<bool>& stop);
};

// Both lists have the same length and order, because parse adds to them together.
struct GuitarsLibrary::Manifest
{
    std::vector<GuitarInfo> infos;
    std::vector<GuitarsGuitar> guitars;
};

} // namespace builtin::instruments
