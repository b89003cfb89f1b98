/*
 * Checks what loading makes of the audio behind a manifest: sample conversion, guard frames, loop
 * points, rates, memory counts and error texts. Most tests write sound files or packs and a
 * manifest into a temporary folder, open a library on it, take an entry and wait for it. The wait
 * must come before samples or rates are read, because loading runs apart from the call that
 * returns the entry and ends by setting either loaded or failed. The last test does the same with
 * the libraries made by the build, and is skipped when they are absent.
 */
#include "builtin/instruments/library/KeysLibrary.h"
#include "builtin/instruments/library/PackLibraries.h"
#include "tests/builtin/instruments/library/LibraryTestFiles.h"

#include <gtest/gtest.h>

using namespace builtin::instruments;
using librarytest::TempFolder;

using librarytest::waitFor;

TEST (InstrumentZoneAudio, SixteenBitRoundingTiesToEvenAndClamps)
{
    EXPECT_EQ (toSample16 (0.0f), 0);
    EXPECT_EQ (toSample16 (1.0f), 32767);
    // The scale is 32767 on both sides, so -1 gives -32767. The value -32768 is reached only by
    // clamping, as with -2 below.
    EXPECT_EQ (toSample16 (-1.0f), -32767);
    EXPECT_EQ (toSample16 (2.0f), 32767);
    EXPECT_EQ (toSample16 (-2.0f), -32768);
    EXPECT_EQ (toSample16 (0.5f), 16384);               // 16383.5: the only ties a float can make
    // Ties go to the even neighbour: -16383.5 becomes -16384, where rounding halves upwards would
    // give -16383.
    EXPECT_EQ (toSample16 (-0.5f), -16384);
    EXPECT_EQ (toSample16 (0.25f), 8192);               // 8191.75
    EXPECT_EQ (toSample16 (1.4f / 32767.0f), 1);
    // Converting NaN to an integer is undefined in C++, so it needs an answer of its own, which is
    // silence.
    EXPECT_EQ (toSample16 (std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST (InstrumentZoneAudio, KeysFilesDecodeWithGuardsMonoOnBothSidesAndTheFileRate)
{
    TempFolder t;
    librarytest::writeWav (t.folder.getChildFile ("mono.wav"), 1000, 32000.0, 1);
    // Lies in a subfolder, as file names in a manifest are paths relative to the library's folder.
    librarytest::writeWav (t.folder.getChildFile ("sub/stereo.wav"), 500, 48000.0, 2);
    t.write ("instruments.json", R"({"instruments":[{"name":"P","zones":[
        {"file":"mono.wav","root":60,"lo":0,"hi":64,"vlo":1,"vhi":127,"rate":44100},
        {"file":"sub/stereo.wav","root":72,"lo":65,"hi":127,"vlo":1,"vhi":127}]}]})");

    KeysLibrary lib (t.folder);
    ASSERT_EQ (lib.getError(), "");
    auto piano = lib.get (0);
    ASSERT_TRUE (waitFor (*piano));

    const auto& mono = piano->zones[0];
    EXPECT_EQ (mono.samples.length, 1000);
    EXPECT_EQ (mono.rate, 32000.0);                     // the file's rate replaces the manifest's
    // Four guard frames follow the 1000 of the file. They are zero here and aren't counted in
    // length.
    ASSERT_EQ (mono.samples.left().size(), 1004u);
    EXPECT_EQ (mono.samples.left(), mono.samples.right());  // one channel plays on both
    for (int i = 1000; i < 1004; ++i)
        EXPECT_EQ (mono.samples.left()[(size_t) i], 0);

    const auto& stereo = piano->zones[1];
    EXPECT_EQ (stereo.samples.length, 500);
    EXPECT_EQ (stereo.rate, 48000.0);
    // The second channel was written at half the level.
    int peakL = 0, peakR = 0;
    for (int i = 0; i < 500; ++i)
    {
        // Widened to int first, because the magnitude of -32768 doesn't fit 16 bits.
        peakL = std::max (peakL, std::abs ((int) stereo.samples.left()[(size_t) i]));
        peakR = std::max (peakR, std::abs ((int) stereo.samples.right()[(size_t) i]));
    }
    // Half of full scale is about 16383 and half of that about 8191; swapped or mixed channels
    // would miss these by far more than the tolerance of 40.
    EXPECT_NEAR (peakL, 16383, 40);
    EXPECT_NEAR (peakR, 8191, 40);
    // In bytes, guards included: 1004 frames of 2 bytes for the mono file plus 504 frames of 4
    // bytes for the stereo one, 4024 in all.
    EXPECT_EQ (piano->memory, 1004 * 2 + 504 * 4);   // the mono file's one array serves both sides
    EXPECT_FLOAT_EQ (piano->progress.load(), 1.0f);
}

TEST (InstrumentZoneAudio, AKeysFileThatDoesNotDecodeFailsThePianoWithItsPath)
{
    TempFolder t;
    librarytest::writeWav (t.folder.getChildFile ("good.wav"), 100, 44100.0, 1);
    // Starts like a WAV file but has no format or data behind it, so a look at the first four
    // bytes wouldn't be enough to reject it.
    t.write ("bad.wav", "RIFF and then nothing of use");
    // The damaged file stands between two good ones: a single bad zone fails the whole piano, even
    // when others decode.
    t.write ("instruments.json", R"({"instruments":[{"zones":[{"file":"good.wav"},{"file":"bad.wav"},{"file":"good.wav"}]},
                                                    {"zones":[{"file":"../outside.wav"}]},
                                                    {"zones":[{"file":"gone.wav"}]}]})");
    // One library serves all three cases, so a piano that fails must not keep the next one from
    // being tried.
    KeysLibrary lib (t.folder);

    struct Case { int piano; juce::String path; };
    const Case table[] {
        { 0, t.folder.getChildFile ("bad.wav").getFullPathName() },
        { 1, t.folder.getChildFile ("../outside.wav").getFullPathName() },
        { 2, t.folder.getChildFile ("gone.wav").getFullPathName() },
    };

    for (const auto& c : table)
    {
        auto p = lib.get (c.piano);
        EXPECT_FALSE (waitFor (*p));
        EXPECT_TRUE (p->failed.load());
        EXPECT_EQ (p->error, "Couldn't read " + c.path);
    }
}

TEST (InstrumentZoneAudio, PackEntriesMissingDamagedHalfWrittenOrOfAnotherCaseFail)
{
    TempFolder t;
    const auto wav = librarytest::wavBytes (2000, 48000.0, 2);
    // The pack itself is sound; junk.wav is found in it but its eight bytes don't decode.
    librarytest::writePack (t.folder.getChildFile ("good.zip"), { { "kick.wav", wav }, { "junk.wav", juce::MemoryBlock ("nonsense", 8) } });

    // A pack cut short while being written: its central directory is gone.
    librarytest::writePack (t.folder.getChildFile ("whole.zip"), { { "kick.wav", wav } });
    juce::MemoryBlock whole;
    t.folder.getChildFile ("whole.zip").loadFileAsData (whole);
    // A zip's directory stands at its end, so the first half holds entry data but nothing to find
    // it by.
    t.folder.getChildFile ("half.zip").replaceWithData (whole.getData(), whole.getSize() / 2);
    // A pack of random bytes.
    juce::MemoryBlock noise (5000);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random r (7);
    r.fillBitsRandomly (noise.getData(), noise.getSize());
    t.folder.getChildFile ("noise.zip").replaceWithData (noise.getData(), noise.getSize());

    // An entry whose header claims gigabytes it does not hold (a broadcast-wave
    // chunk after the sound): JUCE's own reader would allocate the claim.
    {
        auto claims = wav;
        juce::MemoryOutputStream chunk (claims, true);
        chunk.write ("bext", 4);
        // Chunk sizes in a WAV file are little-endian, as writeInt writes them. This one claims
        // 4026531840 bytes, while only 64 follow.
        chunk.writeInt ((int) 0xf0000000u);
        chunk.writeRepeatedByte (0, 64);
        // Trims the block to the bytes written. The stream is still alive when the pack is made,
        // so without this the block could carry spare bytes at its end.
        chunk.flush();
        librarytest::writePack (t.folder.getChildFile ("claims.zip"), { { "kick.wav", claims } });
    }

    struct Case { const char* pack; const char* file; bool loads; };
    const Case table[] {
        { "claims.zip", "kick.wav", false },
        { "good.zip", "kick.wav", true },
        { "good.zip", "Kick.wav", false },    // exact case only
        { "good.zip", "snare.wav", false },
        { "good.zip", "junk.wav", false },
        { "gone.zip", "kick.wav", false },
        { "half.zip", "kick.wav", false },
        { "noise.zip", "kick.wav", false },
    };

    for (const auto& c : table)
    {
        SCOPED_TRACE (juce::String (c.pack) + " " + c.file);
        // The quotes belong to the search text, so only the two placeholder values are replaced
        // and no letter inside another word.
        t.write ("drums.json", juce::String (R"({"kits":[{"keys":[{"key":36}],"zones":[{"key":36,"pack":"P","file":"F"}]}]})")
                                   .replace ("\"P\"", "\"" + juce::String (c.pack) + "\"")
                                   .replace ("\"F\"", "\"" + juce::String (c.file) + "\""));
        DrumsLibrary lib (t.folder);
        // The manifest is fine in every case, even with the pack missing: packs matter only once
        // an entry loads.
        ASSERT_EQ (lib.getError(), "");
        auto kit = lib.get (0);
        EXPECT_EQ (waitFor (*kit), c.loads);

        if (c.loads)
        {
            EXPECT_EQ (kit->zones[0].samples.length, 2000);
            EXPECT_EQ (kit->rate, 48000.0);
        }
        else
        {
            EXPECT_TRUE (kit->failed.load());
            // Names the entry as the manifest writes it, then the full path of the pack.
            EXPECT_EQ (kit->error, juce::String ("Couldn't read ") + c.file + " in "
                                       + t.folder.getChildFile (c.pack).getFullPathName());
        }
    }
}

TEST (InstrumentZoneAudio, OrchestraLoopsAreCheckedAndGuardedGuitarsKeepOneChannelAndCut)
{
    TempFolder t;
    const auto wav = librarytest::wavBytes (1000, 44100.0, 2, 1000.0);
    // 15 seconds at 48000, 720000 frames, longer than the 12 seconds a guitar zone keeps.
    const auto longTake = librarytest::wavBytes (15 * 48000, 48000.0, 2);
    librarytest::writePack (t.folder.getChildFile ("o.zip"), { { "a.wav", wav } });
    librarytest::writePack (t.folder.getChildFile ("g.zip"), { { "long.wav", longTake } });

    // Four zones on the same entry, differing only in their loops: one valid, one too short, one
    // past the end and one without.
    t.write ("orchestra.json", R"({"sections":[{"articulations":[{"zones":[
        {"pack":"o.zip","file":"a.wav","loopStart":100,"loopEnd":600},
        {"pack":"o.zip","file":"a.wav","loopStart":100,"loopEnd":150},
        {"pack":"o.zip","file":"a.wav","loopStart":100,"loopEnd":1200},
        {"pack":"o.zip","file":"a.wav"}]}]}]})");
    OrchestraLibrary orchestra (t.folder);
    auto section = orchestra.get (0);
    ASSERT_TRUE (waitFor (*section));
    const auto& zones = section->articulations[0].zones;
    EXPECT_EQ (zones[0].loopStart, 100);
    for (int k = 0; k < 4; ++k)
    {
        // The four frames from the loop's end repeat those from its start, 600 to 603 being 100 to
        // 103. A reader that looks a few frames ahead near the end thus meets the sound it is
        // about to jump to.
        EXPECT_EQ (zones[0].samples.left()[(size_t) (600 + k)], zones[0].samples.left()[(size_t) (100 + k)]);
        EXPECT_EQ (zones[0].samples.right()[(size_t) (600 + k)], zones[0].samples.right()[(size_t) (100 + k)]);
    }
    // 150 - 100 is 50 frames. A loop that is refused loses both points, and the zone still loads
    // and plays without one.
    EXPECT_EQ (zones[1].loopStart, -1); EXPECT_EQ (zones[1].loopEnd, -1);   // shorter than 64 frames
    EXPECT_EQ (zones[2].loopStart, -1); EXPECT_EQ (zones[2].loopEnd, -1);   // past the end
    EXPECT_EQ (zones[3].loopStart, -1);
    // Four zones of 1004 frames at 4 bytes each, 16064 bytes. Sharing one copy would let the loop
    // guards of one zone overwrite the sound of another.
    EXPECT_EQ (section->memory, 4 * 1004 * 4);     // each zone reads its entry anew: loops differ

    t.write ("guitars.json", R"({"guitars":[{"zones":[{"art":"sustain","pack":"g.zip","file":"long.wav"}]}]})");
    GuitarsLibrary guitars (t.folder);
    auto guitar = guitars.get (0);
    ASSERT_TRUE (waitFor (*guitar));
    // 12 x 48000 frames: the rest of the take is cut off, and the guard frames come after the cut.
    EXPECT_EQ (guitar->zones[0].samples.length, 576000);
    EXPECT_EQ (guitar->zones[0].samples.left().size(), 576004u);
    // The file has two channels, but only one is kept and the right side stays empty; it isn't
    // pointed at the left one as for a mono piano file.
    EXPECT_TRUE (guitar->zones[0].samples.right().empty());
    EXPECT_EQ (guitar->rate, 48000.0);
    // One channel of 2 bytes a frame, so 1152008 bytes.
    EXPECT_EQ (guitar->memory, 576004 * 2);
}

TEST (InstrumentZoneAudio, GuitarZonesKeepTheirOwnFilesRates)
{
    // one guitar of a SoundFont mixes recordings of several rates
    TempFolder t;
    librarytest::writePack (t.folder.getChildFile ("g.zip"), { { "slow.wav", librarytest::wavBytes (1000, 22050.0, 1) },
                                                               { "fast.wav", librarytest::wavBytes (1000, 44100.0, 1) } });
    // The manifest's rate of 48000 matches neither file, so a zone that took it over would show up
    // below.
    t.write ("guitars.json", R"({"guitars":[{"rate":48000,"zones":[{"art":"sustain","pack":"g.zip","file":"slow.wav"},
                                                                    {"art":"mute","pack":"g.zip","file":"fast.wav"}]}]})");
    GuitarsLibrary guitars (t.folder);
    auto guitar = guitars.get (0);
    ASSERT_TRUE (waitFor (*guitar));
    // Playing both zones at one common rate would shift the pitch of one of them: 22050 against
    // 44100 is a whole octave.
    EXPECT_EQ (guitar->zones[0].rate, 22050.0);
    EXPECT_EQ (guitar->zones[1].rate, 44100.0);
}

// The four libraries the build made from the SoundFonts, read back with the
// libraries' own readers: every entry is kept and loads, with audio in every zone.
TEST (InstrumentBuiltLibraries, EveryEntryOfTheToolsLibrariesLoads)
{
    const juce::File folder (TOLVA_BUILT_INSTRUMENTS);
    // The piano manifest stands for all four libraries: without it the test is skipped, with it
    // the other three must be there too.
    if (! folder.getChildFile ("Keys/instruments.json").existsAsFile())
        GTEST_SKIP() << "the instrument libraries were not made (their SoundFonts are not installed)";

    EXPECT_TRUE (folder.getChildFile ("LICENSES").loadFileAsString().contains ("MuseScore General"));

    // Takes any of the four libraries; what differs between the kinds is left to zonesOf, which is
    // called only after an entry has loaded, when its zones can be read.
    auto check = [] (auto& library, int expectedEntries, auto zonesOf)
    {
        ASSERT_EQ (library.getError(), "");
        ASSERT_EQ (library.getNumEntries(), expectedEntries);
        for (int i = 0; i < expectedEntries; ++i)
        {
            auto entry = library.get (i);
            // Waits at most 12000 x 5 ms, one minute for each entry, and stops early on failure so
            // that the entry's own error is shown.
            for (int w = 0; w < 12000 && ! entry->loaded.load() && ! entry->failed.load(); ++w)
                juce::Thread::sleep (5);
            ASSERT_TRUE (entry->loaded.load()) << entry->name << ": " << entry->error;
            EXPECT_GT (entry->memory, 0);
            zonesOf (*entry);
        }
    };

    KeysLibrary keys (folder.getChildFile ("Keys"));
    check (keys, 4, [] (const KeysPiano& p)
    {
        for (auto& z : p.zones)
            EXPECT_GT (z.samples.length, 0) << z.file;
    });
    EXPECT_EQ (keys.getInfos()[0].name, "Grand");
    EXPECT_EQ (keys.getInfos()[1].name, "Steinway B");

    OrchestraLibrary orchestra (folder.getChildFile ("Orchestra"));
    check (orchestra, 5, [] (const OrchestraSection& s)
    {
        for (auto& a : s.articulations)
            for (auto& z : a.zones)
            {
                EXPECT_GT (z.samples.length, 0) << z.file;
                // A negative end means no loop. Otherwise the loader's rules must hold: the end
                // within the sound and at least 64 frames between the points.
                EXPECT_TRUE (z.loopEnd < 0 || (z.loopEnd <= z.samples.length && z.loopEnd - z.loopStart >= 64)) << z.file;
            }
    });
    EXPECT_EQ (orchestra.getInfos()[1].name, "Brass");

    DrumsLibrary drums (folder.getChildFile ("Drums"));
    check (drums, 4, [] (const DrumsKit& k)
    {
        // An index of 0 or more means the kit has a key for the note; -1 would mean there is none.
        EXPECT_GE (k.noteMap[36], 0);
        EXPECT_GE (k.noteMap[38], 0);
        EXPECT_GE (k.noteMap[42], 0);
        EXPECT_GE (k.noteMap[46], 0);
    });
    EXPECT_EQ (drums.getInfos()[0].name, "Big Rusty");
    EXPECT_EQ (drums.getInfos()[3].name, "Gogodze Phu");

    GuitarsLibrary guitars (folder.getChildFile ("Guitars"));
    check (guitars, 3, [] (const GuitarsGuitar& g)
    {
        // Guitars keep one channel, so a right side here would mean that a zone was loaded as
        // stereo.
        for (auto& z : g.zones)
            EXPECT_TRUE (z.samples.rightData == nullptr && z.samples.length > 0) << z.file;
    });
    EXPECT_EQ (guitars.getInfos()[2].strings, 4);
}
