// The synth's sounds: the factory table, applying a sound, Init and Random,
// user preset trees and their files (exact round trips, and files that are
// empty, damaged, too large or of another kind refused with a reason), and
// every factory sound rendered: finite, sounding, and below the meter's top.

#include "builtin/instruments/synth/SynthPresetFiles.h"
#include "builtin/instruments/synth/TolvaSynthPlugin.h"
#include "platform/SafeFileWriter.h"
#include "platform/SafeXml.h"
#include "tests/builtin/BuiltInTesting.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace builtin::synth;

namespace
{
// Gives each test its own host and its own scratch folder, so files written by one test can't be
// seen by another.
struct SynthPresets : public ::testing::Test
{
    builtintest::Host host;
    juce::TemporaryFile scratch;

    void SetUp() override
    {
        host.registerTypes<TolvaSynthPlugin>();
        // TemporaryFile only picks a free path, so the folder has to be made there before a test
        // can put files in it.
        scratch.getFile().createDirectory();
    }

    // The folder may hold files by now, and a plain delete fails on a folder that isn't empty.
    void TearDown() override   { scratch.getFile().deleteRecursively(); }

    // Gives a plugin initialised at 48 kHz with blocks of 64 samples, or null if the host couldn't
    // make one. The tests therefore assert on the result before they use it.
    juce::ReferenceCountedObjectPtr<TolvaSynthPlugin> make()
    {
        auto p = host.make<TolvaSynthPlugin>();
        if (p != nullptr)
            p->baseClassInitialise ({ 0.0, 48000.0, 64 });
        return p;
    }

    juce::File file (const juce::String& name) const    { return scratch.getFile().getChildFile (name); }
};

/** Every row at a value of its range other than its default (and on its step). */
SoundValues offDefaults()
{
    SoundValues v {};
    const auto& rows = parameterTable();
    for (size_t i = 0; i < v.size(); ++i)
    {
        const auto& s = rows[i].spec;
        // Starts 37% into the range and then snaps to the row's step. With a range of 0 to 1 and a
        // step of 1, 0.37 becomes 0.
        auto x = s.minimum + 0.37f * (s.maximum - s.minimum);
        if (s.interval > 0.0f)
            x = s.minimum + s.interval * std::round ((x - s.minimum) / s.interval);
        // If that landed on the default, a stepped row moves one step up, or down where up would
        // leave the range. A continuous row moves halfway to its maximum. In the example above, a
        // default of 0 gives 1.
        if (x == s.defaultValue)
            x = s.interval > 0.0f ? (x + s.interval <= s.maximum ? x + s.interval : x - s.interval) : 0.5f * (x + s.maximum);
        v[i] = x;
    }
    return v;
}

void setAll (TolvaSynthPlugin& p, const SoundValues& v)
{
    for (int i = 0; i < numParams; ++i)
        p.setParameter (i, v[(size_t) i]);
}
} // namespace

//==============================================================================
TEST (SynthFactoryTable, ThirtyOneUniqueSoundsInSixCategoriesWithKnownIdsInRange)
{
    const auto& presets = factoryPresets();
    // Has to stop the test when it fails, since the loops below index the table up to 30.
    ASSERT_EQ (presets.size(), 31u);
    EXPECT_EQ (presetCategories(), juce::StringArray ({ "Pads", "Bass", "Leads", "Keys", "Plucks", "FX" }));

    // The counts add up to 31. The running index "at" goes on from one category to the next, so
    // the table must be grouped by category in the order of presetCategories(); a sound added in
    // the wrong group fails here.
    const int perCategory[] { 5, 10, 5, 3, 3, 5 };
    std::set<juce::String> names;
    size_t at = 0;

    for (int c = 0; c < 6; ++c)
        for (int n = 0; n < perCategory[c]; ++n, ++at)
        {
            const auto& p = presets[at];
            EXPECT_EQ (p.category, presetCategories()[c]) << p.name;
            EXPECT_TRUE (names.insert (p.name).second) << p.name;
            EXPECT_FALSE (p.description.isEmpty()) << p.name;

            for (const auto& v : p.values)
            {
                const auto index = parameterIndex (v.id);
                // An unknown id gives -1, which the cast in the next line would turn into a huge
                // index, so the test stops here instead.
                ASSERT_GE (index, 0) << p.name << " " << v.id;
                const auto& s = parameterTable()[(size_t) index].spec;
                EXPECT_GE (v.value, s.minimum) << p.name << " " << v.id;
                EXPECT_LE (v.value, s.maximum) << p.name << " " << v.id;
            }
        }

    EXPECT_EQ (presets.front().name, "Warm analog pad");
    EXPECT_EQ (presets[18].name, "Supersaw");
    EXPECT_EQ (presets.back().name, "Impact boom");
    // Compares addresses: the lookup returns a pointer into the table itself, not to a copy. Names
    // must match in case, and "Init" is not a row of the table.
    EXPECT_EQ (findFactoryPreset ("Supersaw"), &presets[18]);
    EXPECT_EQ (findFactoryPreset ("supersaw"), nullptr);
    EXPECT_EQ (findFactoryPreset ("Init"), nullptr);
}

TEST_F (SynthPresets, ASoundSetsItsOwnValuesAndPutsEveryOtherBackToItsDefault)
{
    auto p = make();
    ASSERT_NE (p, nullptr);
    // This sound comes first because it turns on unison and reverb, which the next sound must
    // undo.
    ASSERT_TRUE (p->applyFactoryPreset ("Supersaw"));
    EXPECT_EQ (p->presetName.get(), "Supersaw");
    EXPECT_EQ (p->getParameterValue (o1Uni), 7.0f);
    EXPECT_EQ (p->getParameterValue (rOn), 1.0f);

    ASSERT_TRUE (p->applyFactoryPreset ("Sub bass"));
    EXPECT_EQ (p->presetName.get(), "Sub bass");
    // A factory sound lists values by id, and valuesOf turns that list into one value per
    // parameter, with defaults for the ids it leaves out.
    const auto expected = valuesOf (*findFactoryPreset ("Sub bass"));
    for (int i = 0; i < numParams; ++i)
        EXPECT_EQ (p->getParameterValue (i), expected[(size_t) i]) << parameterTable()[(size_t) i].spec.id;

    // No unison, no second oscillator, no delay and no reverb are left over.
    EXPECT_EQ (p->getParameterValue (o1Uni), 1.0f);
    EXPECT_EQ (p->getParameterValue (o2On), 0.0f);
    EXPECT_EQ (p->getParameterValue (yOn), 0.0f);
    EXPECT_EQ (p->getParameterValue (rOn), 0.0f);
    EXPECT_EQ (p->getParameterValue (o1Oct), -1.0f);
    EXPECT_EQ (p->getParameterValue (volume), -4.0f);

    // An unknown name is refused and leaves the name of the current sound in place.
    EXPECT_FALSE (p->applyFactoryPreset ("No such sound"));
    EXPECT_EQ (p->presetName.get(), "Sub bass");

    // Every row is moved off its default first, so a row that Init forgot would show.
    setAll (*p, offDefaults());
    p->initPreset();
    EXPECT_EQ (p->presetName.get(), "Init");
    for (int i = 0; i < numParams; ++i)
        EXPECT_EQ (p->getParameterValue (i), parameterTable()[(size_t) i].spec.defaultValue) << i;
}

TEST_F (SynthPresets, ATreeWrittenAndAppliedAgainGivesBackEveryValueAndTheName)
{
    auto p = make();
    ASSERT_NE (p, nullptr);
    juce::Random random (1234);
    p->randomise (random);
    // Random leaves these two alone, so they are set by hand to bring values other than the
    // defaults into the round trip.
    p->setParameter (voices, 13.0f);
    p->setParameter (fxOrder, 17.0f);
    const auto before = p->getSoundValues();
    // The name holds a non-ASCII letter, a slash, a colon and quotes. It must come back unchanged
    // from the tree, though a file name can't carry all of it.
    const juce::String name (juce::CharPointer_UTF8 ("Gr\xc3\xbcn / pad: \"one\""));
    const auto tree = p->createPresetTree (name);

    ASSERT_TRUE (tree.hasType (presetTreeType));
    // One property for the name and one for each of the 70 parameters, in table order. The fixed
    // order is part of what lets two saves of a sound give the same bytes.
    ASSERT_EQ (tree.getNumProperties(), 71);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "name");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "o1On");
    EXPECT_EQ (tree.getPropertyName (70).toString(), "rMix");
    EXPECT_EQ (tree.getNumChildren(), 0);

    // Through a file, as the browser saves and loads it.
    const auto f = PresetFiles::fileFor (file ("presets"), tree["name"].toString());
    // The slash in the name must not turn into a subfolder.
    EXPECT_EQ (f.getParentDirectory(), file ("presets"));
    EXPECT_TRUE (f.getFileName().endsWith (".tolvasynth"));
    EXPECT_FALSE (f.getFileName().containsAnyOf ("/:\"")) << f.getFileName();
    ASSERT_TRUE (PresetFiles::write (f, tree));
    const auto read = PresetFiles::read (f);
    ASSERT_TRUE (read) << read.error;

    // Clears the sound, so the values checked below can only have come from the file.
    p->initPreset();
    ASSERT_TRUE (p->applyPresetTree (read.tree));
    // The full name comes from the tree's property, since the file name has lost characters.
    EXPECT_EQ (p->presetName.get(), name);
    for (int i = 0; i < numParams; ++i)
        EXPECT_EQ (p->getParameterValue (i), before[(size_t) i]) << parameterTable()[(size_t) i].spec.id;

    // Saving the same sound again writes the same bytes.
    const auto bytes = f.loadFileAsString();
    ASSERT_TRUE (PresetFiles::write (f, p->createPresetTree (p->presetName.get())));
    EXPECT_EQ (f.loadFileAsString(), bytes);
}

TEST_F (SynthPresets, ATreeOfAnotherTypeChangesNothingAndMissingIdsTakeTheirDefaults)
{
    auto p = make();
    ASSERT_NE (p, nullptr);
    const auto values = offDefaults();
    setAll (*p, values);
    p->presetName = "Mine";

    // Its properties would be valid in a synth preset, so the type alone is the reason for
    // refusal. It has to be checked before any value or the name is touched.
    juce::ValueTree other ("TOLVA_PRESET");
    other.setProperty ("name", "Other", nullptr);
    other.setProperty ("o1Wave", 0, nullptr);
    EXPECT_FALSE (p->applyPresetTree (other));
    // An empty braces argument is an invalid ValueTree, which is refused in the same way.
    EXPECT_FALSE (p->applyPresetTree ({}));
    EXPECT_EQ (p->presetName.get(), "Mine");
    EXPECT_EQ (p->getSoundValues(), values);

    // The plugin still holds the off-default values here, so each missing id must actively put its
    // parameter back.
    juce::ValueTree onlyName (presetTreeType);
    onlyName.setProperty ("name", "Bare", nullptr);
    ASSERT_TRUE (p->applyPresetTree (onlyName));
    EXPECT_EQ (p->presetName.get(), "Bare");
    EXPECT_EQ (p->getSoundValues(), defaultValues());

    // What a hand-edited file may hold: unknown ids ignored, numbers that are
    // none or outside their range not taken as they stand.
    juce::ValueTree odd (presetTreeType);
    odd.setProperty ("cutoffOfSomethingElse", 5, nullptr);
    odd.setProperty ("fCutoff", 1.0e9, nullptr);
    odd.setProperty ("fRes", std::numeric_limits<double>::quiet_NaN(), nullptr);
    odd.setProperty ("voices", -4, nullptr);
    odd.setProperty ("aA", 250, nullptr);
    ASSERT_TRUE (p->applyPresetTree (odd));
    // The tree has no name property, so the name becomes empty and "Bare" is not kept.
    EXPECT_EQ (p->presetName.get(), "");
    // A finite number outside the range goes to the nearer limit: 1.0e9 becomes 20000 and -4
    // voices become 1. NaN has no nearer limit and takes the default.
    EXPECT_EQ (p->getParameterValue (fCutoff), 20000.0f);
    EXPECT_EQ (p->getParameterValue (fRes), parameterTable()[fRes].spec.defaultValue);
    EXPECT_EQ (p->getParameterValue (voices), 1.0f);
    EXPECT_EQ (p->getParameterValue (aA), 250.0f);
}

TEST (SynthPresetValues, NumbersAFileHoldsAsTextAreReadByTheBoundedReader)
{
    // A preset file's values reach the tree as text. JUCE's reader overflows
    // its exponent on the first and reads "nan" and the words as numbers.
    struct Case { const char* id; const char* text; std::function<float (const builtin::ParameterSpec&)> expected; };
    // Expected where the text is no finite number as a whole: trailing words, hex, "nan", infinity
    // or an exponent too large for a double.
    const auto fallback = [] (const builtin::ParameterSpec& p) { return p.defaultValue; };
    // 4294967297 is 2^32 + 1, so an exponent kept in 32 bits would wrap to 1 and read as 10. 1e400
    // is too large for a double and takes the default, but 1e300 still fits one, though not a
    // float, and goes to the maximum. 1e-400 is too small for a double and ends at the minimum.
    const Case cases[] = {
        { "cRate", "1e4294967297", fallback },
        { "cRate", "1e400", fallback },
        { "fRes", "nan", fallback },
        { "fRes", "-inf", fallback },
        { "aA", "3 seconds", fallback },
        { "aA", "0x10", fallback },
        { "aA", " 250 ", [] (const builtin::ParameterSpec&) { return 250.0f; } },
        { "aA", "2.5e2", [] (const builtin::ParameterSpec&) { return 250.0f; } },
        { "cRate", "1e-400", [] (const builtin::ParameterSpec& p) { return p.minimum; } },
        { "fCutoff", "1e300", [] (const builtin::ParameterSpec& p) { return p.maximum; } },
    };
    const auto& rows = parameterTable();
    for (const auto& k : cases)
    {
        // The row's position in the table is also its index in the values that valuesFromTree
        // returns.
        const auto row = std::find_if (rows.begin(), rows.end(), [&k] (const auto& r) { return juce::String (r.spec.id) == k.id; });
        ASSERT_NE (row, rows.end()) << k.id;
        juce::ValueTree tree (presetTreeType);
        // The value is stored as a String on purpose. Stored as a number, as in the test above, it
        // would not pass through the text reader.
        tree.setProperty (k.id, juce::String (k.text), nullptr);
        const auto values = valuesFromTree (tree);
        EXPECT_EQ (values[(size_t) (row - rows.begin())], k.expected (row->spec)) << k.id << " = " << k.text;
    }
}

TEST_F (SynthPresets, RandomDrawsOnlyItsOwnParametersWithinTheirSpans)
{
    auto p = make();
    ASSERT_NE (p, nullptr);

    // What Random must never touch, set away from the defaults first.
    const int kept[] { voiceMode, voices, glide, volume, fxOrder, dOn, dAmount, dTone, dMix, cRate, cDepth, cMix,
                       yTime, yFeedback, rSize, rDamp, bendRange, modTarget, lRate, lSync };
    const auto values = offDefaults();
    setAll (*p, values);

    int lowPass = 0;
    const int draws = 400;

    // The sound isn't put back between draws, so a kept parameter that moved by even a little in
    // one of the 400 draws fails at that seed.
    for (int seed = 0; seed < draws; ++seed)
    {
        juce::Random random (seed);
        p->randomise (random);
        ASSERT_EQ (p->presetName.get(), "Random");

        for (auto i : kept)
            ASSERT_EQ (p->getParameterValue (i), values[(size_t) i]) << parameterTable()[(size_t) i].spec.id << " seed " << seed;

        EXPECT_EQ (p->getParameterValue (o1On), 1.0f);
        const auto cutoff = p->getParameterValue (fCutoff);
        // The span is 300 to 8000 Hz. The 0.1 at each end, here and for the release, leaves room
        // for float rounding.
        EXPECT_GE (cutoff, 299.9f);
        EXPECT_LE (cutoff, 8000.1f);
        EXPECT_GE (p->getParameterValue (o1Uni), 1.0f);
        EXPECT_LE (p->getParameterValue (o1Uni), 5.0f);
        EXPECT_GE (p->getParameterValue (aR), 59.9f);
        EXPECT_LE (p->getParameterValue (aR), 2000.1f);
        lowPass += p->getParameterValue (fType) == 0.0f ? 1 : 0;
    }

    // Three draws in four should be low-pass, and the tolerance accepts 268 to 332 of the 400. The
    // standard deviation is about 0.022, so 0.08 is wide, and with fixed seeds the count is the
    // same on every run.
    EXPECT_NEAR ((double) lowPass / draws, 0.75, 0.08);

    // The same seed from the same sound, the same sound.
    juce::Random a (99), b (99);
    // Random leaves some parameters as they are, so its result depends on the sound it starts from
    // as well as on the seed. Both draws need the same start.
    setAll (*p, values);
    p->randomise (a);
    const auto first = p->getSoundValues();
    setAll (*p, values);
    p->randomise (b);
    EXPECT_EQ (p->getSoundValues(), first);
    EXPECT_NE (first, values);
}

//==============================================================================
TEST_F (SynthPresets, FilesThatAreNoPresetAreRefusedWithTheReason)
{
    // A valid preset's text, from which the cut and the huge file are made, so that each is wrong
    // in one way.
    const juce::String goodText = platform::SafeXml::toXml (makePresetTree ("Fine", defaultValues()))->toString();

    // Well-formed XML nested 20 deep. It must be called damaged and not "not a Tolva Synth
    // preset", so the depth is judged before the type.
    juce::String deep;
    for (int i = 0; i < 20; ++i)
        deep << "<a>";
    for (int i = 0; i < 20; ++i)
        deep << "</a>";

    // Each case writes its file, or writes nothing for the one that is gone, and names a part of
    // the reason that read must give.
    struct Case { const char* name; std::function<void (const juce::File&)> write; const char* says; };
    const Case cases[] {
        { "empty.tolvasynth",     [] (const juce::File& f) { f.create(); },                                         "is empty" },
        { "cut.tolvasynth",       [&] (const juce::File& f) { f.replaceWithText (goodText.substring (0, goodText.length() / 2)); },
                                                                                                                     "is damaged" },
        { "binary.tolvasynth",    [] (const juce::File& f) { const char bytes[] { 'P', 'K', 3, 4, (char) 0xff, (char) 0xfe, 0, 1 };
                                                              f.replaceWithData (bytes, sizeof (bytes)); },         "is damaged" },
        { "huge.tolvasynth",      [&] (const juce::File& f) { juce::String s = goodText.replace ("/>", " pad=\"");
                                                              // The closing quote and bracket keep the file
                                                              // well-formed, so its 300 KB are the reason it is
                                                              // refused.
                                                              s << juce::String::repeatedString ("x", 300 * 1024) << "\"/>";
                                                              f.replaceWithText (s); },                             "is too large" },
        { "deep.tolvasynth",      [&] (const juce::File& f) { f.replaceWithText (deep); },                          "is damaged" },
        { "other.tolvasynth",     [] (const juce::File& f) { f.replaceWithText ("<TOLVA_PROJECT name=\"x\"/>"); },   "is not a Tolva Synth preset" },
        { "gone.tolvasynth",      [] (const juce::File&) {},                                                        "is no longer there" },
    };

    for (const auto& c : cases)
    {
        const auto f = file (c.name);
        c.write (f);
        const auto read = PresetFiles::read (f);
        EXPECT_FALSE (read) << c.name;
        EXPECT_TRUE (read.error.contains (c.says)) << c.name << ": " << read.error;
        // The message must also name the file, so that a user can tell which one was refused.
        EXPECT_TRUE (read.error.contains (c.name)) << read.error;
    }

    const auto good = file ("good.tolvasynth");
    // The control: the same text, uncut and unpadded, is accepted.
    good.replaceWithText (goodText);
    EXPECT_TRUE (PresetFiles::read (good));
}

TEST_F (SynthPresets, TheFolderListsOnlyItsOwnPresetFilesInPathOrderAndNamesAreMadeLegal)
{
    const auto folder = file ("User");
    // The folder doesn't exist yet. That gives an empty list and is no error.
    EXPECT_TRUE (PresetFiles::list (folder).isEmpty());

    // Created out of order, with one file of another kind and one in a subfolder. Only the two
    // presets directly in the folder may be listed.
    for (auto* name : { "b.tolvasynth", "A.tolvasynth", "c.txt", "sub/d.tolvasynth" })
        ASSERT_TRUE (folder.getChildFile (name).create());

    const auto files = PresetFiles::list (folder);
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (files[0].getFileName(), "A.tolvasynth");
    EXPECT_EQ (files[1].getFileName(), "b.tolvasynth");

    EXPECT_EQ (PresetFiles::fileFor (folder, "  Bright lead ").getFileName(), "Bright lead.tolvasynth");
    // Characters that a file name can't hold are dropped, not replaced. Where nothing usable is
    // left, as with "..", the name becomes "Preset".
    EXPECT_EQ (PresetFiles::fileFor (folder, "a/b:c?").getFileName(), "abc.tolvasynth");
    EXPECT_EQ (PresetFiles::fileFor (folder, "..").getFileName(), "Preset.tolvasynth");
    // A "~" at the start would make JUCE take the name for a home folder.
    EXPECT_EQ (PresetFiles::fileFor (folder, "~root").getFileName(), "root.tolvasynth");
    EXPECT_EQ (PresetFiles::fileFor (folder, "~").getFileName(), "Preset.tolvasynth");
    // Whatever the sound is called, the file must end up directly in the given folder.
    EXPECT_EQ (PresetFiles::fileFor (folder, "~/Pads").getParentDirectory(), folder);
    EXPECT_EQ (PresetFiles::fileFor (folder, "x").getParentDirectory(), folder);

    {
        // The braces end the variable's life right after the check, before the test goes on to its
        // teardown.
        testsupport::ScopedVariable data ("XDG_DATA_HOME", scratch.getFile().getFullPathName());
        EXPECT_EQ (PresetFiles::userFolder(), scratch.getFile().getChildFile ("Tolva/Synth Presets"));
    }
}

TEST_F (SynthPresets, AFailedWriteKeepsTheFileThatWasThere)
{
    const auto f = file ("Keep.tolvasynth");
    ASSERT_TRUE (PresetFiles::write (f, makePresetTree ("Keep", defaultValues())));
    const auto bytes = f.loadFileAsString();

    // A folder where the temporary file would go makes the write fail.
    ASSERT_TRUE (platform::SafeFileWriter::temporaryFor (f).createDirectory());
    // The second preset differs in its name and its values, so even a partial overwrite would
    // change the bytes compared below.
    EXPECT_FALSE (PresetFiles::write (f, makePresetTree ("Other", offDefaults())));
    EXPECT_EQ (f.loadFileAsString(), bytes);
}

//==============================================================================
namespace
{
// The test's parameter is an index into the factory table, so each sound is reported as a test of
// its own.
struct FactorySound : public ::testing::TestWithParam<int>
{
    builtintest::Host host;
    void SetUp() override   { host.registerTypes<TolvaSynthPlugin>(); }
};
} // namespace

TEST_P (FactorySound, PlaysFiniteSoundThatIsHeardAndKeepsItsPeak)
{
    const auto& preset = factoryPresets()[(size_t) GetParam()];

    // Struck as hard as MIDI can, held 1.5 s and let go; 2.5 s in all at 48 kHz.
    auto play = [&] (const std::vector<int>& notes)
    {
        // Each call makes a new plugin, so no tail of the single note runs into the chord. The
        // sound is set before initialising, so rendering starts with it.
        auto p = host.make<TolvaSynthPlugin>();
        p->applyPreset (preset);

        // 120000 samples in all, with the release at 72000. As 120000 isn't a multiple of 512, the
        // last block has 192 samples.
        const int rate = 48000, length = rate * 5 / 2, release = rate * 3 / 2;
        juce::AudioBuffer<float> out (2, length);
        out.clear();

        engine::PluginInitialisationInfo info;
        info.sampleRate = rate;
        info.blockSizeSamples = 512;
        p->baseClassInitialise (info);

        engine::MidiMessageArray midi;
        midi.reserve (16);

        for (int start = 0; start < length; start += 512)
        {
            const int n = std::min (512, length - start);
            midi.clear();
            if (start == 0)
                for (auto note : notes)
                    midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0.0, 0);
            // The half-open range picks exactly one block for the note-offs. That is the one
            // starting at 71680, and their time within it is 320 samples, given in seconds.
            if (start <= release && release < start + n)
                for (auto note : notes)
                    midi.addMidiMessage (juce::MidiMessage::noteOff (1, note), (release - start) / (double) rate, 0);

            engine::PluginRenderContext rc;
            // The context points at the whole output and moves its start sample on, so the plugin
            // writes each block straight into place.
            rc.destBuffer = &out;
            rc.bufferStartSample = start;
            rc.bufferNumSamples = n;
            rc.bufferForMidiMessages = &midi;
            rc.isPlaying = true;

            // Opened once the MIDI and the context are ready, so the scope covers the plugin's own
            // work and not the test's preparation.
            audiothreadguard::AudioThreadScope audio;
            p->applyToBuffer (rc);
        }
        return out;
    };

    struct Case { std::vector<int> notes; float peakBelow; };
    const Case cases[] {
        // One note of any sound stays below full scale ...
        { { 60 }, 1.0f },
        // ... and a four-note chord below +12 dB, four full-scale notes summed.
        { { 48, 60, 64, 67 }, 4.0f },
    };

    for (const auto& c : cases)
    {
        const auto out = play (c.notes);
        // Checked before the levels, because a single NaN would make the rms meaningless without
        // telling where it arose.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << preset.name << " sample " << i;

        // The small constant keeps the logarithm finite: pure silence gives -240 dB and fails
        // plainly. The level is taken over all 2.5 s, tail included, so a short pluck reads much
        // lower than it peaks.
        EXPECT_GT (20.0 * std::log10 (measure::rms (out) + 1.0e-12), -45.0) << preset.name << ", " << c.notes.size() << " notes";
        EXPECT_LT (measure::peak (out), c.peakBelow) << preset.name << ", " << c.notes.size() << " notes";
    }
}

// Range leaves out its end, so this covers 0 to 30. The count is written out here, so a sound
// added to the table is not rendered until this number is raised too.
INSTANTIATE_TEST_SUITE_P (AllThirtyOne, FactorySound, ::testing::Range (0, 31),
                          [] (const ::testing::TestParamInfo<int>& info)
                          {
                              // GoogleTest doesn't allow spaces in these names, so "Warm analog
                              // pad" becomes "Warmanalogpad". Two sounds must still differ after
                              // this, as the names have to be unique.
                              auto name = factoryPresets()[(size_t) info.param].name.retainCharacters (
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
                              return name.toStdString();
                          });
