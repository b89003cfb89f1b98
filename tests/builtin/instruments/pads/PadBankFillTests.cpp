// Filling a bank from a sound folder, as a table of folder trees: which sound
// lands on which pad, with which choke group and cut-itself; what is left alone;
// the kit name; and the library folders read from the settings.

#include "builtin/instruments/pads/PadBankFill.h"
#include "settings/Settings.h"
#include "tests/builtin/instruments/pads/PadsTesting.h"

using namespace padstest;

namespace
{
// One row of the table. The test builds the folder from folderName and files, fills the bank from
// it, and compares the result with pads, filled and kitName.
struct Tree
{
    const char* what;
    const char* folderName;
    std::vector<const char*> files;         // relative paths under the folder
    // Counted from 0, so 0 is bank A with pads 0 to 15, and 2 covers pads 32 to 47.
    int bank;
    std::vector<const char*> pads;          // per position 1..16: the sound's name, "" left as it was
    int filled;
    const char* kitName;                    // after the fill (a new plug-in is "New kit")
};

// The table is a static inside the function, so it is built on the first call. The suite below
// calls size() during static initialisation, where a table at namespace scope would depend on the
// order of construction.
const std::vector<Tree>& trees()
{
    // Positions belong to kinds, and spare sounds of a kind go to its later positions: with three
    // kicks, A and B take positions 1 and 2 and C takes 15. In the second row "Kick 808" lands on
    // position 9, the first 808 position, because the 808 word outweighs the kick word.
    static const std::vector<Tree> cases {
        { "a full library", "Big Library",
          { "Kicks/Kick A.wav", "Kicks/Kick B.wav", "Kicks/Kick C.wav", "Snares/Snare A.wav", "Snares/Snare B.wav", "Snares/Snare C.wav",
            "Claps/Clap A.wav", "Claps/Clap B.wav", "HiHats/Closed 1.wav", "HiHats/Closed 2.wav", "HiHats/Closed 3.wav",
            "HiHats/Open 1.wav", "HiHats/Open 2.wav", "808/Sub A.wav", "808/Sub B.wav", "808/Sub C.wav" },
          0,
          { "Kick A", "Kick B", "Snare A", "Clap A", "Closed 1", "Closed 2", "Open 1", "Snare B",
            "Sub A", "Sub B", "Sub C", "Clap B", "Closed 3", "Open 2", "Kick C", "Snare C" },
          16, "Big Library" },
        { "an 808 kick is an 808, pictures and MIDI files are ignored", "Mixed",
          { "Kick 808.wav", "BD thump.aif", "notes.txt", "beat.mid", "cover.png", "snr tight.flac", "hh tick.ogg", "HH open.mp3" },
          0,
          { "BD thump", "", "snr tight", "", "hh tick", "", "HH open", "", "Kick 808", "", "", "", "", "", "", "" },
          5, "Mixed" },
        { "two kicks leave the rest alone", "Two",
          { "one kick.wav", "two kick.wav" }, 0,
          { "one kick", "two kick", "", "", "", "", "", "", "", "", "", "", "", "", "", "" },
          2, "Two" },
        { "bank B keeps the kit name", "MY KIT",
          { "Kicks/a.wav" }, 1,
          { "a", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "" },
          1, "New kit" },
        { "bank A from MY KIT names it Tolva KIT", "MY KIT",
          { "Kicks/a.wav" }, 0,
          { "a", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "" },
          1, "Tolva KIT" },
        { "folder words count, deep folders too", "Deep",
          { "Drums/Kick/Round/x.wav", "Drums/Snare/y.wav", "Percussion/shaker.wav" }, 2,
          { "x", "", "y", "", "", "", "", "", "", "", "", "", "", "", "", "" },
          1 + 1, "New kit" },
    };
    return cases;
}

// The parameter is an index into trees(), not the row itself, so the row is looked up again when
// the test runs.
class BankFilling : public PadsFixture, public ::testing::WithParamInterface<size_t> {};
} // namespace

TEST_P (BankFilling, SoundsLandOnThePadsOfTheirKindWithTheirChokeAndCut)
{
    const auto& c = trees()[GetParam()];
    // The last folder carries the row's own name, because a fill of bank A takes the kit name from
    // it.
    const auto root = folder.getChildFile ("lib").getChildFile (c.folderName);
    for (auto* path : c.files)
    {
        auto f = root.getChildFile (path);
        // Paths such as Drums/Kick/Round/x.wav nest several levels, so the folders have to exist
        // before the file is written.
        f.getParentDirectory().createDirectory();
        // Only .wav files get real audio. The .aif, .flac, .ogg and .mp3 files hold plain text,
        // which is enough because the checks below look at names and settings and not at decoded
        // sound.
        if (Plugin::isSoundFile (f) && f.hasFileExtension ("wav"))
            samplertest::writeWav (f, level (0.5f, 48000, 0.05), { 48000.0, 1 });
        else
            f.replaceWithText ("not read by the fill");
    }

    auto p = make();
    // Every pad of the bank starts with a marker, to see which are left alone.
    const auto marker = wav ("marker.wav", level (0.1f, 48000, 0.05));
    // Bank 2 marks pads 32 to 47, for example. The markers must not name the kit, since the rows
    // for other banks still expect "New kit" after the fill.
    for (int i = 0; i < 16; ++i)
        p->setPadFile (c.bank * 16 + i, marker);
    // The marker loads finish first, so the second wait is about the loads that the fill itself
    // starts.
    ASSERT_TRUE (p->waitForLoads (20000));

    // The result counts pads that got a sound, not files found: "Mixed" has eight files and gives
    // 5, and "Deep" has three and gives 2, because a shaker has no position.
    EXPECT_EQ (p->fillBank (c.bank, root), c.filled) << c.what;
    ASSERT_TRUE (p->waitForLoads (20000));
    // Only the rows for bank 0 expect a name from the folder, and there "MY KIT" turns into "Tolva
    // KIT".
    EXPECT_EQ (p->getKitName(), c.kitName) << c.what;

    for (int i = 0; i < 16; ++i)
    {
        const int pad = c.bank * 16 + i;
        const juce::String expected = c.pads[(size_t) i];
        // An empty name means the fill had no sound for this position, so the marker must still be
        // there. Choke and cut-itself aren't checked for such a pad.
        if (expected.isEmpty())
        {
            EXPECT_EQ (p->getPadFile (pad), marker) << c.what << ": position " << i + 1;
            continue;
        }
        // The sound's name is the file name without folder and extension: "Kicks/Kick A.wav" shows
        // as "Kick A".
        EXPECT_EQ (p->getPadSoundName (pad), expected) << c.what << ": position " << i + 1;
        // The expected choke and cut-itself come from the layout table the fill works to; the
        // BankLayout test below pins the values of that table.
        const auto& layout = bankLayout()[(size_t) i];
        EXPECT_FLOAT_EQ (p->getPadValue (pad, padChoke), (float) layout.choke) << c.what << ": position " << i + 1;
        EXPECT_FLOAT_EQ (p->getPadValue (pad, padCutItself), layout.cutItself ? 1.0f : 0.0f) << c.what << ": position " << i + 1;
    }
}

// The range follows the table's size, so a new row is picked up without a change here. The names
// are built from the index because test names can't hold the spaces and commas of the row's text.
INSTANTIATE_TEST_SUITE_P (Trees, BankFilling, ::testing::Range ((size_t) 0, trees().size()),
                          [] (const auto& info) { return "tree" + std::to_string (info.index); });

TEST (BankLayout, HatsChokeEachOtherAndEach808CutsItself)
{
    for (const auto& pos : bankLayout())
    {
        const bool hat = pos.kind == SoundKind::closedHat || pos.kind == SoundKind::openHat;
        const bool sub = pos.kind == SoundKind::eightOhEight;
        // Closed and open hats share group 1, so an open hat is cut by a closed one. The 808s
        // share group 2, and all other kinds are in no group.
        EXPECT_EQ (pos.choke, hat ? 1 : sub ? 2 : 0);
        EXPECT_EQ (pos.cutItself, sub);
    }
    // A key is the folder's name, a slash and the file's name. Where words compete, the 808 beats
    // the kick, and "open" beats the bare hat words that otherwise mean a closed hat.
    EXPECT_EQ (kindOfKey ("808/kick 808"), SoundKind::eightOhEight);
    EXPECT_EQ (kindOfKey ("hats/open hh"), SoundKind::openHat);
    EXPECT_EQ (kindOfKey ("perc/shaker"), SoundKind::none);
}

TEST_F (PadsFixture, AFillFromAMissingFolderOrAnotherBankChangesNothing)
{
    auto p = make();
    // An equal count afterwards shows that a refused fill made no edit at all, which comparing pad
    // files alone would not show.
    const int before = p->changeCount.load();
    EXPECT_EQ (p->fillBank (0, folder.getChildFile ("nothing")), 0);
    // The 64 pads make four banks, 0 to 3. Bank 4 would start at pad 64 and bank -1 at pad -16,
    // both outside the pads.
    EXPECT_EQ (p->fillBank (4, folder), 0);
    EXPECT_EQ (p->fillBank (-1, folder), 0);
    EXPECT_EQ (p->changeCount.load(), before);
}

TEST_F (PadsFixture, LibraryFoldersComeFromTheSettingsOnceEach)
{
    const auto settingsFile = folder.getChildFile ("Settings.xml");
    auto store = std::make_unique<settings::SettingsFile> (settingsFile, 2000);
    // The settings are reached through a global pointer that doesn't own the store, so the test
    // has to clear it before the store goes.
    settings::appSettings = store.get();

    const auto main = folder.getChildFile ("Main");
    const auto added = folder.getChildFile ("Added");
    main.createDirectory();
    added.createDirectory();

    settings::set ("sampler.library", main.getFullPathName());
    // The list mixes all three line endings, a blank line, a relative path, a missing folder and
    // two folders known already. The upper-case path is a duplicate where file names ignore case
    // and a missing folder elsewhere, so it drops out both ways.
    settings::set ("sampler.folders", added.getFullPathName() + "\r\n\nrelative/one\n" + main.getFullPathName().toUpperCase()
                                          + "\r" + kitFolder.getFullPathName() + "\n" + folder.getChildFile ("gone").getFullPathName());

    EXPECT_EQ (Plugin::getLibraryFolder(), main);
    const auto folders = Plugin::getLibraryFolders();
    // The order is fixed: the library folder, then the kit folder, then the added ones, although
    // the kit folder is written after "Added" in the setting.
    ASSERT_EQ (folders.size(), 3) << folders.size();
    EXPECT_EQ (folders[0], main);
    EXPECT_EQ (folders[1], kitFolder);
    EXPECT_EQ (folders[2], added);

    // A relative library path is refused, and the kit folder takes its place.
    settings::set ("sampler.library", "relative");
    EXPECT_EQ (Plugin::getLibraryFolder(), kitFolder);

    // The pointer is cleared before the store is destroyed, or later readers would follow a
    // dangling pointer. Without a store the kit folder is the answer again.
    settings::appSettings = nullptr;
    store = nullptr;
    EXPECT_EQ (Plugin::getLibraryFolder(), kitFolder);
}

TEST_F (PadsFixture, TheBuiltInSoundKitTheBuildMadeFillsEveryPadOfBankAWithASoundThatPlays)
{
    const auto built = juce::File (TOLVA_BUILT_INSTRUMENTS).getChildFile ("Sampler/Tolva KIT");
    if (! built.isDirectory())
        GTEST_SKIP() << "the build made no built-in sound kit (no SoundFonts at configure time)";

    // Set before the fill, so that files of the built kit count as inside the kit folder and get
    // "tolvakit:" references below.
    Plugin::kitFolderOverride() = built;
    auto p = make();
    // Kicks, snares and hats come from the drum kits, the claps and 808s from
    // FluidR3's drum sets: all sixteen pads.
    EXPECT_EQ (p->fillBank (0, built), 16);
    ASSERT_TRUE (p->waitForLoads (30000));
    EXPECT_EQ (p->getKitName(), "Tolva KIT");

    for (int pad = 0; pad < 16; ++pad)
    {
        SCOPED_TRACE (pad);
        ASSERT_NE (p->getPadFile (pad), juce::File());
        EXPECT_NE (p->getPadSound (pad), nullptr) << p->getPadMessage (pad);
        EXPECT_TRUE (Plugin::referenceForKit (p->getPadFile (pad)).startsWith ("tolvakit:"));
        // The key is rebuilt from the chosen file's folder and name, so a sound of the wrong kind
        // on a pad shows up even though the bank is full.
        EXPECT_EQ (kindOfKey (p->getPadFile (pad).getParentDirectory().getFileName() + "/" + p->getPadFile (pad).getFileNameWithoutExtension()),
                   bankLayout()[(size_t) pad].kind) << p->getPadFile (pad).getFullPathName();

        // Each pad alone, by its note: it sounds.
        p->reset();
        // Note 36 plays pad 0, so bank A answers to notes 36 to 51. The reset before it keeps the
        // previous pad's tail from passing as this pad's sound.
        const auto out = render (*p, 12000, { { 0, on (36 + pad) } });
        EXPECT_GT (peakOf (out, 0, 0, 12000), 0.01f) << p->getPadFile (pad).getFileName();
    }
}
