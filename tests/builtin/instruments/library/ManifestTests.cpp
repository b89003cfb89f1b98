/*
 * Checks how the four instrument libraries turn manifest text into entries, and what they report
 * when they can't. Most readings sit in one table: each case pairs a JSON text with a check, and a
 * single test runs them all through the static parse functions, which need no folder on disk. The
 * later tests write real files into a temporary folder first, because there the library's
 * constructor or the folder search reads the disk. The last test builds a piano by hand and asks
 * it which zone plays a given note and velocity.
 */
#include "builtin/instruments/library/KeysLibrary.h"
#include "builtin/instruments/library/PackLibraries.h"
#include "tests/builtin/instruments/library/LibraryTestFiles.h"
#include "tests/support/ScopedVariable.h"

#include "platform/SafeJson.h"

#include <gtest/gtest.h>

#include <limits>

using namespace builtin::instruments;

namespace
{
// Takes the text through the bounded JSON reader and returns one top-level value. A text that
// doesn't parse is recorded as a failure but doesn't stop the case. The check then goes on with a
// void value, as it would for a missing key.
juce::var entries (const char* json, const char* key)
{
    const auto r = platform::SafeJson::parse (juce::String (json));
    EXPECT_TRUE ((bool) r) << r.error;
    return r.value.getProperty (key, {});
}

// One case: a manifest text and what its reading must give.
struct ManifestCase
{
    const char* name;
    const char* json;
    // Receives the raw text, not a parsed value, since each case picks its own top-level key and
    // library.
    std::function<void (const char* json)> check;
};

const std::vector<ManifestCase>& cases()
{
    // Built on the first call and kept for the whole run, so the returned reference and the name
    // pointers stay valid.
    static const std::vector<ManifestCase> table {
        { "keys zone without fields takes the defaults",
          R"({"instruments":[{"zones":[{}]}]})",
          [] (const char* j)
          {
              const auto m = KeysLibrary::parse (entries (j, "instruments"));
              // The size is asserted before infos[0] is read: a fatal failure leaves the lambda
              // instead of indexing an empty vector.
              ASSERT_EQ (m.infos.size(), 1u);
              EXPECT_EQ (m.infos[0].layers, 1);
              EXPECT_EQ (m.infos[0].zoneCount, 1);
              EXPECT_EQ (m.infos[0].name, "");
              // The first index is the instrument, the second the zone within it, in the same
              // order as infos.
              const auto& z = m.zones[0][0];
              EXPECT_EQ (z.root, 0); EXPECT_EQ (z.lo, 0); EXPECT_EQ (z.hi, 0);
              EXPECT_EQ (z.vlo, 0); EXPECT_EQ (z.vhi, 0);
              // Rate and gain are the two numbers whose default isn't 0: a gain of 0 would silence
              // a zone that merely leaves the field out.
              EXPECT_EQ (z.rate, 44100.0); EXPECT_EQ (z.tune, 0.0); EXPECT_EQ (z.gain, 1.0f);
              EXPECT_EQ (z.file, "");
          } },
        { "keys present values are kept, numbers truncated, layers below 2 are 1",
          R"({"instruments":[{"id":"g","name":"Grand","subtitle":"s","layers":0,
              "zones":[{"file":"a.wav","root":60.9,"lo":-3.7,"hi":64,"vlo":1,"vhi":127,"rate":0,"tune":-12.5,"gain":0}]},
             {"layers":3,"zones":[{}]}]})",
          [] (const char* j)
          {
              const auto m = KeysLibrary::parse (entries (j, "instruments"));
              ASSERT_EQ (m.infos.size(), 2u);
              EXPECT_EQ (m.infos[0].id, "g"); EXPECT_EQ (m.infos[0].name, "Grand"); EXPECT_EQ (m.infos[0].subtitle, "s");
              // The manifest says 0 layers, which is raised to 1; the 3 of the second instrument
              // passes unchanged.
              EXPECT_EQ (m.infos[0].layers, 1);
              EXPECT_EQ (m.infos[1].layers, 3);
              const auto& z = m.zones[0][0];
              // Truncation goes towards zero: 60.9 gives 60 and -3.7 gives -3, where rounding down
              // would give -4.
              EXPECT_EQ (z.file, "a.wav"); EXPECT_EQ (z.root, 60); EXPECT_EQ (z.lo, -3); EXPECT_EQ (z.hi, 64);
              EXPECT_EQ (z.rate, 0.0);   // a present value is never replaced by the default
              // The gain of 0 in the manifest has to survive as well, so the default of 1 applies
              // to an absent field only.
              EXPECT_EQ (z.tune, -12.5); EXPECT_EQ (z.gain, 0.0f);
          } },
        { "numbers written as text are read by the bounded reader, and text that is none is 0",
          R"({"instruments":[{"zones":[{"root":"60.9","lo":"-2147483648","hi":"99999999999","vlo":"1e4294967297",
              "rate":"1e4294967297","tune":"nan","gain":" 0.5 "}]}]})",
          [] (const char* j)
          {
              const auto m = KeysLibrary::parse (entries (j, "instruments"));
              ASSERT_EQ (m.infos.size(), 1u);
              const auto& z = m.zones[0][0];
              // Text takes the same path as a number once read: "60.9" becomes 60.9 and is then
              // truncated to 60.
              EXPECT_EQ (z.root, 60);
              EXPECT_EQ (z.lo, std::numeric_limits<int>::min());
              // 99999999999 doesn't fit an int, so it stops at the largest one, 2147483647,
              // instead of wrapping. The lo value above is exactly the smallest int and must come
              // through unchanged.
              EXPECT_EQ (z.hi, std::numeric_limits<int>::max());
              // The exponent 4294967297 is 2^32 + 1. An exponent counted in 32 bits would wrap to
              // 1 and give 10; the bounded reader gives 0.
              EXPECT_EQ (z.vlo, 0);
              // Unreadable text counts as present, so the result is 0 and not the default of
              // 44100.
              EXPECT_EQ (z.rate, 0.0);
              EXPECT_EQ (z.tune, 0.0);
              // Spaces around the number are skipped.
              EXPECT_EQ (z.gain, 0.5f);
          } },
        { "a piano without zones is dropped and the next takes its number",
          R"({"instruments":[{"name":"A","zones":[]},{"name":"B"},{"name":"C","zones":[{"root":1}]}],"other":5})",
          [] (const char* j)
          {
              const auto m = KeysLibrary::parse (entries (j, "instruments"));
              // A has an empty zone list and B has none at all; both go. C is third in the text
              // but entry 0 here, so entry numbers count kept instruments only.
              ASSERT_EQ (m.infos.size(), 1u);
              EXPECT_EQ (m.infos[0].name, "C");
          } },
        { "orchestra modes, derived layers and round robins, loop defaults, empty sections dropped",
          R"({"sections":[{"id":"x","name":"Empty","articulations":[]},
              {"id":"s","name":"Strings","articulations":[
                 {"id":"a","name":"Sustain","mode":"loop","instruments":[{"name":"Violins","lo":55,"hi":100}],
                  "zones":[{"layer":2,"rr":3},{"rr":0,"fixed":true,"loopStart":10,"loopEnd":200}]},
                 {"name":"Staccato","mode":"short"},
                 {"name":"Other","mode":"LOOP"}]}]})",
          [] (const char* j)
          {
              const auto m = OrchestraLibrary::parse (entries (j, "sections"));
              // The section without articulations is dropped, which makes Strings number 0.
              ASSERT_EQ (m.infos.size(), 1u);
              EXPECT_EQ (m.infos[0].name, "Strings");
              // Counted over all articulations of the section: 2 + 0 + 0. An articulation without
              // zones stays, unlike a piano without zones.
              EXPECT_EQ (m.infos[0].zoneCount, 2);
              EXPECT_EQ (m.infos[0].articulationNames, juce::StringArray ({ "Sustain", "Staccato", "Other" }));
              // "loop" is 0, "short" is 1 and anything else is 2. The comparison heeds case, so
              // "LOOP" ends up as 2.
              EXPECT_EQ (m.infos[0].articulationModes, (std::vector<int> { 0, 1, 2 }));
              const auto& a = m.sections[0].articulations[0];
              // Both are derived from the zones. Layers count from 0, so a highest layer of 2
              // means 3 layers; round robins count from 1, so a highest rr of 3 means 3.
              EXPECT_EQ (a.layers, 3); EXPECT_EQ (a.roundRobins, 3);
              ASSERT_EQ (a.instruments.size(), 1u);
              EXPECT_EQ (a.instruments[0].name, "Violins"); EXPECT_EQ (a.instruments[0].hi, 100);
              // Absent loop points become -1, because 0 would be a valid first frame.
              EXPECT_EQ (a.zones[0].loopStart, -1); EXPECT_EQ (a.zones[0].loopEnd, -1);
              EXPECT_FALSE (a.zones[0].fixed); EXPECT_EQ (a.zones[0].gain, 1.0f); EXPECT_EQ (a.zones[0].rate, 44100.0);
              // The manifest's rr of 0 is raised to 1, the lowest round robin.
              EXPECT_EQ (a.zones[1].rr, 1); EXPECT_TRUE (a.zones[1].fixed); EXPECT_EQ (a.zones[1].loopEnd, 200);
              // With no zones to derive from, both counts fall back to 1.
              EXPECT_EQ (m.sections[0].articulations[1].layers, 1);
              EXPECT_EQ (m.sections[0].articulations[1].roundRobins, 1);
          } },
        { "drums: keys outside 0..127 dropped with their zones, derived velocity, pieces clamped and classed",
          R"({"kits":[{"name":"NoZones","keys":[{"key":36}]},
              {"id":"k","name":"Big Rusty","blurb":"b","pieces":[{"kind":"kick"},{"kind":"floortom"},{"kind":"splash"},{"kind":"cowbell"},{"kind":"hihat"},{"kind":"snare"}],
               "keys":[{"key":130,"name":"Far"},{"key":36,"name":"Kick","short":"K","piece":9},{"key":38,"choke":"open","piece":-2},{"key":38,"name":"Again"}],
               "zones":[{"key":130},{"key":36,"vlo":1,"vhi":100},{"key":38,"vel":7,"level":-6,"rr":5},{"key":40}]}]})",
          [] (const char* j)
          {
              const auto m = DrumsLibrary::parse (entries (j, "kits"));
              ASSERT_EQ (m.infos.size(), 1u);
              const auto& k = m.kits[0];
              // A kit's default rate is 48000, not the 44100 of the other kinds.
              EXPECT_EQ (k.name, "Big Rusty"); EXPECT_EQ (k.rate, 48000.0);
              std::vector<int> classes;
              for (auto& p : k.pieces) classes.push_back (p.pieceClass);
              // One class for each piece, in manifest order: kick 1, floortom 3, splash 5, cowbell
              // 6, hihat 4, snare 2.
              EXPECT_EQ (classes, (std::vector<int> { 1, 3, 5, 6, 4, 2 }));
              // Key 130 is outside the MIDI range and goes; 36 and both entries for 38 stay, so an
              // index into keys differs from the position in the text.
              ASSERT_EQ (k.keys.size(), 3u);
              // The kit has six pieces, so piece 9 is clamped to the last index, 5, and the -2 of
              // the next key to 0.
              EXPECT_EQ (k.keys[0].piece, 5); EXPECT_EQ (k.keys[0].shortName, "K");
              EXPECT_EQ (k.keys[1].piece, 0); EXPECT_EQ (k.keys[1].choke, "open");
              EXPECT_EQ (k.noteMap[38], 2);     // the later entry takes the map
              // The map gives an index into keys, or -1 for a note without a key. Note 40 has a
              // zone but no key, so it stays at -1.
              EXPECT_EQ (k.noteMap[36], 0); EXPECT_EQ (k.noteMap[40], -1);
              // The zones for 130 and 40 have no kept key and are dropped with it; those for 36
              // and 38 remain.
              ASSERT_EQ (k.zones.size(), 2u);
              // Without a vel of its own, the zone takes the middle of its range: (1 + 100) / 2 =
              // 50 in whole numbers. Level defaults to -30 and rr to 1.
              EXPECT_EQ (k.zones[0].vel, 50); EXPECT_EQ (k.zones[0].level, -30.0f); EXPECT_EQ (k.zones[0].rr, 1);
              EXPECT_EQ (k.zones[1].vel, 7); EXPECT_EQ (k.zones[1].level, -6.0f); EXPECT_EQ (k.zones[1].rr, 5);
              EXPECT_EQ (m.infos[0].zoneCount, 2);
          } },
        { "drums: a kit with fewer than two pieces puts every key on piece 0",
          R"({"kits":[{"pieces":[{"kind":"kick"}],"keys":[{"key":36,"piece":3}],"zones":[{"key":36}]}]})",
          [] (const char* j)
          {
              const auto m = DrumsLibrary::parse (entries (j, "kits"));
              ASSERT_EQ (m.kits.size(), 1u);
              // With a single piece the only valid index is 0, so the 3 in the manifest is pulled
              // down to it.
              EXPECT_EQ (m.kits[0].keys[0].piece, 0);
          } },
        { "guitars: defaults, unknown articulations dropped, tuning of seven ignored, of four kept",
          R"({"guitars":[{"name":"Nothing","zones":[{"art":"strum"}]},
              {"name":"Seven","tuning":[1,2,3,4,5,6,7],"zones":[{"art":"sustain"}]},
              {"name":"Uke","kind":"ukulele","tuning":[67,60,64,69],"frets":12,"gain":-3,"zones":[{"art":"palm","string":2,"tune":5.5},{"art":"Sustain"}]}]})",
          [] (const char* j)
          {
              const auto m = GuitarsLibrary::parse (entries (j, "guitars"));
              // "strum" isn't a known articulation, so the first guitar loses its only zone and is
              // dropped with it.
              ASSERT_EQ (m.infos.size(), 2u);
              const auto& seven = m.guitars[0];
              // A tuning with more values than the six slots is ignored as a whole, not cut to
              // six: string count and notes are both the defaults.
              EXPECT_EQ (seven.strings, 6);
              EXPECT_EQ (seven.tuning, (std::array<int, 6> { 40, 45, 50, 55, 59, 64 }));
              EXPECT_EQ (seven.frets, 20); EXPECT_EQ (seven.rate, 44100.0); EXPECT_EQ (seven.gain, 0.0f);
              EXPECT_EQ (seven.zones[0].vel, 100); EXPECT_EQ (seven.zones[0].level, -20.0f);
              const auto& uke = m.guitars[1];
              // Four tuning values also set the string count to 4. Readers should go by strings,
              // since the array always has six slots.
              EXPECT_EQ (uke.strings, 4); EXPECT_EQ (uke.tuning[0], 67); EXPECT_EQ (uke.tuning[3], 69);
              EXPECT_EQ (uke.frets, 12); EXPECT_EQ (uke.gain, -3.0f); EXPECT_EQ (uke.kind, "ukulele");
              // Articulation names heed case: "palm" is kept and "Sustain" is dropped.
              ASSERT_EQ (uke.zones.size(), 1u);
              EXPECT_EQ (uke.zones[0].articulation, GuitarsLibrary::palm);
              EXPECT_EQ (uke.zones[0].string, 2); EXPECT_EQ (uke.zones[0].tune, 5.5f);
              EXPECT_EQ (m.infos[1].strings, 4);
          } },
    };
    return table;
}
} // namespace

TEST (InstrumentManifests, EveryCaseReadsAsSpecified)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        // A fatal assertion inside a check returns from that lambda only, so the remaining cases
        // still run.
        c.check (c.json);
    }
}

// The library's error texts: no folder, and every way a manifest fails to give
// an entry.
TEST (InstrumentManifests, ErrorTexts)
{
    librarytest::TempFolder t;
    const auto manifest = t.folder.getChildFile ("instruments.json");
    // Each broken manifest must give this one text, whatever is wrong with it.
    const auto couldNot = "Couldn't read " + manifest.getFullPathName();

    struct Case { const char* name; const char* text; };
    const Case table[] {
        { "not JSON",               "{\"instruments\": [" },
        { "half written",           "{\"instruments\":[{\"zones\":[{\"root\":6" },
        { "no array",               "{\"pianos\":[{\"zones\":[{}]}]}" },
        { "array of another type",  "{\"instruments\":{\"zones\":[{}]}}" },
        { "every entry dropped",    "{\"instruments\":[{\"zones\":[]},{}]}" },
        { "hostile nesting",        nullptr },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        // A null text stands for the case built here: 100000 opening brackets, which a reader
        // recursing without a depth limit could answer with a stack overflow.
        if (c.text != nullptr)
            manifest.replaceWithText (c.text);
        else
            manifest.replaceWithText ("{\"instruments\":" + juce::String::repeatedString ("[", 100000));

        // Created inside the loop, after the file is written, because the error is already
        // expected right after construction.
        KeysLibrary lib (t.folder);
        EXPECT_EQ (lib.getError(), couldNot);
        EXPECT_EQ (lib.getNumEntries(), 0);
        EXPECT_EQ (lib.get (0), nullptr);
    }

    // The folder still exists and only the manifest is gone, which must give the "not found" text
    // instead of "Couldn't read".
    manifest.deleteFile();
    KeysLibrary missing (t.folder);
    EXPECT_EQ (missing.getError(), LibraryKind::keys.notFoundText);

    // Each kind names its own Linux folder when nothing is found.
    EXPECT_EQ (juce::String (LibraryKind::keys.notFoundText), "The piano samples weren't found (Instruments/Keys next to TolvaDAW)");
    EXPECT_EQ (juce::String (LibraryKind::orchestra.notFoundText), "The orchestra samples weren't found (Instruments/Orchestra next to TolvaDAW)");
    EXPECT_EQ (juce::String (LibraryKind::drums.notFoundText), "The drum samples weren't found (Instruments/Drums next to TolvaDAW)");
    EXPECT_EQ (juce::String (LibraryKind::guitars.notFoundText), "The guitar samples weren't found (Instruments/Guitars next to TolvaDAW)");

    // The JSON is valid, but the zone's key 37 isn't among the kit's keys. The zone goes, then the
    // kit without zones, and a library without entries counts as unreadable.
    t.write ("drums.json", "{\"kits\":[{\"keys\":[{\"key\":36}],\"zones\":[{\"key\":37}]}]}");
    DrumsLibrary drums (t.folder);
    EXPECT_EQ (drums.getError(), "Couldn't read " + t.folder.getChildFile ("drums.json").getFullPathName());
}

TEST (InstrumentLibraryFolder, EnvironmentFirstThenSevenFoldersUp)
{
    librarytest::TempFolder t;
    const auto manifest = "{\"instruments\":[{\"zones\":[{}]}]}";

    // The program lies seven folders below the one holding Instruments/Keys.
    auto deep = t.folder;
    // Makes d0 to d6, so the program's own folder is seven levels below the temporary one.
    for (int i = 0; i < 7; ++i)
        deep = deep.getChildFile ("d" + juce::String (i));
    deep.createDirectory();
    // The program file itself is never created: the search works from its path alone.
    const auto program = deep.getChildFile ("TolvaDAW");
    t.write ("Instruments/Keys/instruments.json", manifest);
    EXPECT_EQ (findLibraryFolder (LibraryKind::keys, program), t.folder.getChildFile ("Instruments/Keys"));

    // Eight below: not found.
    const auto deeper = deep.getChildFile ("d7");
    deeper.createDirectory();
    // One level further is out of reach, and the result is an empty File.
    EXPECT_EQ (findLibraryFolder (LibraryKind::keys, deeper.getChildFile ("TolvaDAW")), juce::File());

    // A variable naming a folder without the manifest falls back to the search;
    // one with it wins over the program's own folder.
    const auto other = t.folder.getChildFile ("elsewhere");
    other.createDirectory();
    {
        testsupport::ScopedVariable v ("TOLVA_KEYS_DIR", other.getFullPathName());
        EXPECT_EQ (findLibraryFolder (LibraryKind::keys, program), t.folder.getChildFile ("Instruments/Keys"));
        // Written while the variable is already set: the same call now gives another answer, so
        // the search must look at the disk anew each time and not keep its first result.
        other.getChildFile ("instruments.json").replaceWithText (manifest);
        EXPECT_EQ (findLibraryFolder (LibraryKind::keys, program), other);
    }

    // The installed layout: bin/TolvaDAW with share/tolva-daw/Instruments beside bin.
    t.write ("usr/share/tolva-daw/Instruments/Drums/drums.json", "{}");
    t.folder.getChildFile ("usr/bin").createDirectory();
    // The manifest here is just "{}". The search asks only whether the file is there; whether it
    // holds entries is settled when a library reads it.
    EXPECT_EQ (findLibraryFolder (LibraryKind::drums, t.folder.getChildFile ("usr/bin/TolvaDAW")),
               t.folder.getChildFile ("usr/share/tolva-daw/Instruments/Drums"));
}

TEST (InstrumentZoneLookup, FirstCoveringThenNearestRoot)
{
    KeysPiano piano;
    // Sets only the root and the ranges, which is all these lookups depend on; no audio is loaded.
    auto zone = [] (int root, int lo, int hi, int vlo, int vhi)
    {
        KeysLibrary::Zone z;
        z.root = root; z.lo = lo; z.hi = hi; z.vlo = vlo; z.vhi = vhi;
        return z;
    };
    // Zones 0 and 1 form the soft layer, 2 and 3 the loud one with the same roots. The order
    // matters: the wide zone comes last, so it plays only where no earlier zone covers the note.
    piano.zones = { zone (48, 46, 50, 1, 64), zone (60, 58, 62, 1, 64), zone (48, 46, 50, 65, 127),
                    zone (60, 58, 62, 65, 127), zone (72, 0, 0, 0, 0), zone (60, 0, 127, 1, 64) };

    struct Case { int note, velocity, zone; };
    // Note 48 at velocity 30 is covered by zones 0 and 5, and the first one wins. Note 55 at 100
    // is covered by none; in the loud layer it is 5 from root 60 and 7 from root 48, so zone 3
    // plays, not the soft zone 1 with the same root.
    const Case table[] {
        { 48, 30, 0 }, { 48, 120, 2 }, { 61, 30, 1 }, { 61, 100, 3 },
        { 55, 100, 3 },    // between the ranges of its layer: the nearest root (60 beats 48)
        { 53, 100, 2 },    // nearer to 48
        { 54, 100, 2 },    // equal distance: the earlier zone stays
        { 100, 30, 5 },    // the wide zone of the soft layer covers it after the first ones miss
        { 75, 0, 4 },      // velocity 0 is covered by no zone but the fifth, which covers note 0 only: nearest root 72
        { 0, 0, 4 },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE ("note " + juce::String (c.note) + " velocity " + juce::String (c.velocity));
        // Compares addresses, since several zones share a root and a value alone wouldn't tell
        // which was chosen.
        EXPECT_EQ (piano.findZone (c.note, c.velocity), &piano.zones[(size_t) c.zone]);
    }

    // Without zones there is no nearest root to fall back to, so callers must expect a null
    // pointer.
    KeysPiano empty;
    EXPECT_EQ (empty.findZone (60, 100), nullptr);
}
