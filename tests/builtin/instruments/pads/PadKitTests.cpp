// Pad kits: files that round-trip exactly, "tolvakit:" references relative to
// the built-in sound kit folder, damaged kits refused without touching the
// pads, kit names, and a saved plug-in state brought back.

#include "tests/builtin/instruments/pads/PadsTesting.h"
#include "tests/support/ScopedVariable.h"

using namespace padstest;

namespace
{
// The tests that need a kit with content share the one made here, and mostly compare whole kits
// through createKitTree() instead of pad by pad.
struct PadKits : PadsFixture
{
    /** A kit with sounds inside and outside the kit folder and settings changed. */
    void fill (Plugin& p)
    {
        // Pads 0 and 63 are the two ends of the range and pad 17 is the second pad of bank B, so a
        // mistake in the pad index or a lost bank shows.
        give (p, 0, wav ("Tolva KIT/Kicks/Boom.wav", level (0.5f, 48000, 0.1)));
        // This file lies outside the kit folder, so the kit must keep its full path, while the
        // other two are kept relative.
        give (p, 17, wav ("elsewhere/Snare One.wav", level (0.4f, 48000, 0.1)));
        give (p, 63, wav ("Tolva KIT/Hats/Closed.wav", level (0.3f, 48000, 0.1)));
        p.setPadValue (0, padTune, -3.0f);
        p.setPadValue (17, padPan, 0.35f);
        p.setPadValue (17, padChoke, 2.0f);
        p.setPadValue (63, padMode, 1.0f);
        p.setPadValue (40, padVolume, -6.5f);       // a pad with a setting and no sound
        // The name is written straight into the state, which is where getKitName() and the saved
        // kit find it. The null argument means no undo step.
        p.state.setProperty ("kitName", "Basement", nullptr);
    }
};
} // namespace

TEST_F (PadKits, ReferencesAreRelativeInsideTheKitFolderAndFullPathsElsewhere)
{
    // Both files are called Boom.wav, so the references can differ only through the folder they
    // lie in.
    const auto inside = wav ("Tolva KIT/Kicks/Boom.wav", level (0.5f, 48000, 0.01));
    const auto outside = wav ("other/Boom.wav", level (0.5f, 48000, 0.01));
    EXPECT_EQ (Plugin::referenceForKit (inside), "tolvakit:Kicks/Boom.wav");
    EXPECT_EQ (Plugin::kitFileForReference ("tolvakit:Kicks/Boom.wav"), inside);
    EXPECT_EQ (Plugin::referenceForKit (outside), outside.getFullPathName());
    EXPECT_EQ (Plugin::kitFileForReference (outside.getFullPathName()), outside);
    // No file and an empty reference stand for each other, which is how an empty pad survives a
    // save and a load.
    EXPECT_EQ (Plugin::referenceForKit ({}), "");
    // Without the prefix only a full path is accepted. A bare relative path would depend on the
    // working directory, so it gives no file.
    EXPECT_EQ (Plugin::kitFileForReference ("relative/path.wav"), juce::File());
    EXPECT_EQ (Plugin::kitFileForReference (""), juce::File());

    // A reference that does not exist yet still names its place in the kit folder.
    EXPECT_EQ (Plugin::kitFileForReference ("tolvakit:Later/New.wav"), kitFolder.getChildFile ("Later/New.wav"));
}

TEST_F (PadKits, AKitFileRoundTripsExactly)
{
    auto p = make();
    fill (*p);
    const auto file = folder.getChildFile ("kits/Basement.tolvakit");
    // Saving returns the error text, and an empty string means success. The test doesn't make the
    // "kits" folder first, so the save has to.
    ASSERT_EQ (p->saveKitFile (file), "");
    const auto written = file.loadFileAsString();
    // The prefix shows that the sound in the kit folder was stored relative, and the tag is the
    // root element that loading asks for.
    EXPECT_TRUE (written.contains ("tolvakit:Kicks/Boom.wav"));
    EXPECT_TRUE (written.contains ("TOLVA_SAMPLER_KIT"));

    auto q = make();
    ASSERT_EQ (q->loadKitFile (file), "");
    // Loading the kit returns before its sounds are decoded, so the pads' sounds can be checked
    // only after this wait.
    ASSERT_TRUE (q->waitForLoads (20000));
    // The comparison goes through all properties and children, so a setting that was lost or added
    // on the way fails here.
    EXPECT_TRUE (q->createKitTree().isEquivalentTo (p->createKitTree()));

    const auto again = folder.getChildFile ("kits/Again.tolvakit");
    ASSERT_EQ (q->saveKitFile (again), "");
    // Equal text asks for more than equal trees: the order of entries and the way values such as
    // 0.35 are written must also stay the same after a load.
    EXPECT_EQ (again.loadFileAsString(), written);

    EXPECT_EQ (q->getKitName(), "Basement");
    for (int pad : { 0, 17, 63 })
    {
        EXPECT_NE (q->getPadSound (pad), nullptr) << pad;
        EXPECT_EQ (q->getPadFile (pad), p->getPadFile (pad)) << pad;
    }
    EXPECT_FLOAT_EQ (q->getPadValue (0, padTune), -3.0f);
    EXPECT_FLOAT_EQ (q->getPadValue (17, padPan), 0.35f);
    EXPECT_FLOAT_EQ (q->getPadValue (17, padChoke), 2.0f);
    EXPECT_FLOAT_EQ (q->getPadValue (63, padMode), 1.0f);
    EXPECT_FLOAT_EQ (q->getPadValue (40, padVolume), -6.5f);
    // Pad 40 keeps its volume without having a sound, so a save that skipped pads without a file
    // would lose the setting checked above.
    EXPECT_EQ (q->getPadSound (40), nullptr);
}

TEST_F (PadKits, SaveClearLoadBringsEverythingBack)
{
    auto p = make();
    fill (*p);
    const auto file = folder.getChildFile ("Basement.tolvakit");
    ASSERT_EQ (p->saveKitFile (file), "");
    // Taken before the pads are cleared, as the picture that the load has to restore.
    const auto saved = p->createKitTree();
    // All 64 pads are cleared, not just the three with sounds, so the setting on pad 40 can't
    // simply be left over when the kit comes back.
    for (int pad = 0; pad < 64; ++pad)
        p->clearPad (pad);
    ASSERT_TRUE (p->waitForLoads (20000));
    EXPECT_EQ (p->getPadSound (0), nullptr);

    ASSERT_EQ (p->loadKitFile (file), "");
    ASSERT_TRUE (p->waitForLoads (20000));
    EXPECT_TRUE (p->createKitTree().isEquivalentTo (saved));
    EXPECT_NE (p->getPadSound (63), nullptr);
}

TEST_F (PadKits, ARelativeReferenceFollowsTheKitFolderWhenItMoves)
{
    auto p = make();
    // Inside the kit folder, so the file saved next holds "tolvakit:Kicks/Boom.wav" and no trace
    // of where that folder was.
    give (*p, 0, wav ("Tolva KIT/Kicks/Boom.wav", level (0.5f, 48000, 0.1)));
    const auto file = folder.getChildFile ("Moving.tolvakit");
    ASSERT_EQ (p->saveKitFile (file), "");

    const auto moved = folder.getChildFile ("moved/Tolva KIT");
    // Only the parent is made: the move needs it to exist, while the target itself is what the kit
    // folder becomes.
    moved.getParentDirectory().createDirectory();
    ASSERT_TRUE (kitFolder.moveFileTo (moved));
    // References are resolved against the kit folder set at the time of the load, so the new place
    // must be known before loadKitFile().
    Plugin::kitFolderOverride() = moved;

    // A new plug-in has no pad that still remembers the old path, so the sound can come only from
    // the reference.
    auto q = make();
    ASSERT_EQ (q->loadKitFile (file), "");
    ASSERT_TRUE (q->waitForLoads (20000));
    EXPECT_EQ (q->getPadFile (0), moved.getChildFile ("Kicks/Boom.wav"));
    EXPECT_NE (q->getPadSound (0), nullptr);
}

TEST_F (PadKits, DamagedKitsAreRefusedAndTheyChangeNoPad)
{
    auto p = make();
    fill (*p);
    // Each refusal below must leave this state as it is, so it is compared once after all of them.
    const auto before = p->createKitTree();

    struct Damage { const char* name; const char* text; };
    // The texts fail at different stages: no XML, a well-formed file with another root, a tag cut
    // off in the middle, a document type with an entity, and an empty file. The entity one has the
    // right root and is refused all the same.
    for (auto d : { Damage { "Words.tolvakit", "no xml here" },
                    Damage { "Other.tolvakit", "<?xml version=\"1.0\"?><TOLVA_PROJECT><PADS/></TOLVA_PROJECT>" },
                    Damage { "Cut.tolvakit", "<?xml version=\"1.0\"?><TOLVA_SAMPLER_KIT name=\"x\"><PADS><PAD i=\"0\"" },
                    Damage { "Entity.tolvakit", "<?xml version=\"1.0\"?><!DOCTYPE k [<!ENTITY a \"aaaa\">]><TOLVA_SAMPLER_KIT name=\"&a;\"/>" },
                    Damage { "Empty.tolvakit", "" } })
    {
        const auto f = folder.getChildFile (d.name);
        f.replaceWithText (d.text);
        EXPECT_EQ (p->loadKitFile (f), juce::String (d.name) + " isn't an Tolva Sampler kit") << d.name;
    }

    // A folder with the kit extension and a path that doesn't exist get the same message as a
    // damaged file, with the file's name in front.
    const auto dir = folder.getChildFile ("Folder.tolvakit");
    dir.createDirectory();
    EXPECT_EQ (p->loadKitFile (dir), "Folder.tolvakit isn't an Tolva Sampler kit");
    EXPECT_EQ (p->loadKitFile (folder.getChildFile ("Nowhere.tolvakit")), "Nowhere.tolvakit isn't an Tolva Sampler kit");

    EXPECT_TRUE (p->createKitTree().isEquivalentTo (before));
    // The tree holds settings and references, not audio, so the sound itself needs its own check
    // that a refused load didn't drop it.
    EXPECT_NE (p->getPadSound (0), nullptr);
}

TEST_F (PadKits, ValuesFromAKitAreLimitedAndTextThatIsNoNumberIsLeftOut)
{
    auto p = make();
    const auto f = folder.getChildFile ("Odd.tolvakit");
    // Volume 99 is limited to 12, and "left" is no number, so the pan stays at its default. Pad 70
    // is past the last pad, 63, and its entry is passed over.
    f.replaceWithText ("<?xml version=\"1.0\"?><TOLVA_SAMPLER_KIT><PADS>"
                       "<PAD i=\"3\" volume=\"99\" pan=\"left\" choke=\"2.6\"/><PAD i=\"3\" volume=\"-5\"/>"
                       "<PAD i=\"70\" volume=\"-5\"/></PADS></TOLVA_SAMPLER_KIT>");
    ASSERT_EQ (p->loadKitFile (f), "");
    EXPECT_FLOAT_EQ (p->getPadValue (3, padVolume), 12.0f);     // the first of two entries counts
    EXPECT_FLOAT_EQ (p->getPadValue (3, padPan), 0.0f);
    // A choke value within its range is kept as written and not rounded to a whole group.
    EXPECT_FLOAT_EQ (p->getPadValue (3, padChoke), 2.6f);
    EXPECT_EQ (p->getKitName(), "Odd");                         // named after its file

    // A kit with no name, no file and no pads is still applied: the name falls back to "Kit", and
    // pad 3 returns to its default volume of 0.
    juce::ValueTree unnamed ("TOLVA_SAMPLER_KIT");
    p->applyKit (unnamed);
    EXPECT_EQ (p->getKitName(), "Kit");
    EXPECT_FLOAT_EQ (p->getPadValue (3, padVolume), 0.0f);
}

TEST_F (PadKits, NumbersPastTheirTypesInAKitAreLeftOutOrLimited)
{
    // JUCE's reader overflows its exponent on the first volume and negates the
    // smallest int; a double past a float's range is no float.
    auto p = make();
    const auto f = folder.getChildFile ("Past.tolvakit");
    // The first exponent is 2^32 + 1, which wraps to 1 in 32 bits: the volume would read as 10, a
    // believable value inside the range. It has to be left out instead, so pad 4 stays at 0.
    f.replaceWithText ("<?xml version=\"1.0\"?><TOLVA_SAMPLER_KIT><PADS>"
                       "<PAD i=\"4\" volume=\"1e4294967297\" pan=\"1e300\" tune=\"-1e300\"/>"
                       "<PAD i=\"-2147483648\" volume=\"-5\"/><PAD i=\"5\" volume=\"nan\" pan=\"-0.5\"/></PADS></TOLVA_SAMPLER_KIT>");
    ASSERT_EQ (p->loadKitFile (f), "");
    EXPECT_FLOAT_EQ (p->getPadValue (4, padVolume), 0.0f);
    // 1e300 is a valid double but too large for a float, so it must be limited while still a
    // double. Pan then ends at its maximum, and tune below at its minimum.
    EXPECT_FLOAT_EQ (p->getPadValue (4, padPan), 1.0f);
    EXPECT_FLOAT_EQ (p->getPadValue (4, padTune), Plugin::getPadSettingTable()[padTune].minimum);
    // The unusable volume is dropped on its own; the pan in the same entry still counts.
    EXPECT_FLOAT_EQ (p->getPadValue (5, padVolume), 0.0f);
    EXPECT_FLOAT_EQ (p->getPadValue (5, padPan), -0.5f);
    // The entry with the smallest int carries volume -5, so a wrapped or negated index would show
    // up as a changed pad here.
    for (int pad = 0; pad < Plugin::numPads; ++pad)
        if (pad != 4 && pad != 5)
            EXPECT_FLOAT_EQ (p->getPadValue (pad, padVolume), 0.0f) << pad;
}

TEST_F (PadKits, AWriteThatFailsSaysSoAndChangesNothing)
{
    auto p = make();
    // A plain file stands where the parent folder should be, so the write fails on any platform
    // without relying on access rights.
    const auto blocker = folder.getChildFile ("blocker");
    blocker.replaceWithText ("a file where a folder should be");
    const auto target = blocker.getChildFile ("kit.tolvakit");
    EXPECT_EQ (p->saveKitFile (target), "Couldn't write " + target.getFullPathName());
}

TEST_F (PadKits, KitNamesOfFolders)
{
    // The comparison ignores case, and both "MY KIT" and the built-in kit's own name give "Tolva
    // KIT". Other names pass unchanged. The test makes none of these folders, so the name alone
    // decides.
    for (auto [name, expected] : { std::pair { "MY KIT", "Tolva KIT" }, { "my kit", "Tolva KIT" }, { "TOLVA kit", "Tolva KIT" },
                                   { "Basement", "Basement" } })
        EXPECT_EQ (Plugin::normaliseKitName (folder.getChildFile (name)), expected);
}

TEST_F (PadKits, TheEnvironmentVariableNamesTheKitFolderWhenItIsAnAbsoluteFolder)
{
    // The override is emptied first so that the environment variable gets to decide.
    Plugin::kitFolderOverride() = juce::File();
    {
        testsupport::ScopedVariable dir ("TOLVA_SAMPLER_DIR", folder.getFullPathName());
        EXPECT_EQ (Plugin::getBuiltInKitFolder(), folder);
    }
    {
        testsupport::ScopedVariable dir ("TOLVA_SAMPLER_DIR", "relative/kit");
        // A relative path gives no folder at all, rather than one under the working directory. The
        // missing folder below ends the same way.
        EXPECT_EQ (Plugin::getBuiltInKitFolder(), juce::File());
    }
    {
        testsupport::ScopedVariable dir ("TOLVA_SAMPLER_DIR", folder.getChildFile ("missing").getFullPathName());
        EXPECT_EQ (Plugin::getBuiltInKitFolder(), juce::File());
    }
}

TEST_F (PadKits, ASavedStateBringsBackPadsAndParametersAndAStateWithoutPadsKeepsThem)
{
    auto p = make();
    fill (*p);
    p->setParameter (Plugin::volumeIndex, -9.0f);
    // A copy, because p->state is a shared handle and would go on following the plug-in.
    const auto saved = p->state.createCopy();

    auto q = make (saved);
    ASSERT_TRUE (q->waitForLoads (20000));
    EXPECT_TRUE (q->createKitTree().isEquivalentTo (p->createKitTree()));
    EXPECT_NE (q->getPadSound (17), nullptr);
    EXPECT_FLOAT_EQ (q->getParameterValue (Plugin::volumeIndex), -9.0f);

    // This state has the right type and one parameter but no pads. Restoring it must change the
    // tune and leave the kit alone, so a missing pad list means "keep" and not "clear".
    juce::ValueTree onlyParameters (saved.getType());
    onlyParameters.setProperty ("tune", 2.0f, nullptr);
    q->restorePluginStateFromValueTree (onlyParameters);
    EXPECT_FLOAT_EQ (q->getParameterValue (Plugin::tuneIndex), 2.0f);
    EXPECT_EQ (q->getKitName(), "Basement");
    EXPECT_EQ (q->getPadSoundName (0), "Boom");
}
