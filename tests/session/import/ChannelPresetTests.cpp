/*
 * Checks how a channel preset is turned into a tree, written to a file and read back. One fully
 * filled instrument preset serves as the base that the tests copy and vary by kind. Writing
 * reports failure through its returned string, empty on success, while reading returns an empty
 * optional and fills an error argument. The last test covers what reading accepts: defaults for
 * absent attributes, exact kind names and lenient colour text.
 */
#include "session/import/ChannelPreset.h"

#include <gtest/gtest.h>

namespace
{
    // The values differ from the defaults, so a field lost on the way to the file or back shows
    // up. The 2.6 for "piano" is there to test rounding.
    ChannelPreset keysPreset()
    {
        ChannelPreset p;
        p.name = "Soft keys";
        p.kind = "instrument";
        p.colour = juce::Colour (0xff12ab34);
        p.volumeDb = -6.5;
        p.pan = 0.25;
        p.plugin = "builtin:tolvaKeys";
        p.pluginState = juce::ValueTree ("PLUGIN", { { "type", "tolvaKeys" }, { "piano", 2.6 } },
                                         { juce::ValueTree ("PARAM", { { "id", "tone" }, { "value", 0.3 } }) });
        return p;
    }

    // Hands the file back so that it can be written and read in one expression. A failed write is
    // recorded, but the test goes on.
    juce::File writeText (const juce::File& f, const juce::String& text)
    {
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }
}

TEST (ChannelPreset, AttributesInTheirOrderAndOnlyForTheirKind)
{
    // Joins the names in stored order, so one string comparison catches missing, extra and
    // misplaced attributes.
    auto names = [] (const juce::ValueTree& t)
    {
        juce::StringArray n;
        for (int i = 0; i < t.getNumProperties(); ++i) n.add (t.getPropertyName (i).toString());
        return n.joinIntoString (" ");
    };

    EXPECT_EQ (names (keysPreset().toTree()), "version name kind colour volume pan plugin");

    // The copy still has its plugin field set, yet a control preset must leave it out and write
    // its port and channel instead.
    auto control = keysPreset();
    control.kind = "control";
    control.port = 3;
    control.controlChannel = 12;
    EXPECT_EQ (names (control.toTree()), "version name kind port controlChannel colour volume pan");

    auto sample = keysPreset();
    sample.kind = "sample";
    EXPECT_EQ (names (sample.toTree()), "version name kind colour volume pan");

    const auto tree = keysPreset().toTree();
    // Eight lower-case hex digits with alpha first.
    EXPECT_EQ (tree["colour"].toString(), "ff12ab34");
    EXPECT_EQ (tree.getNumChildren(), 1);
}

TEST (ChannelPreset, SavedAndReadBackIsTheSamePreset)
{
    juce::TemporaryFile tmp (ChannelPreset::fileSuffix);
    const auto file = tmp.getFile();
    const auto saved = keysPreset();
    ASSERT_EQ (saved.writeTo (file), "");
    // The preset is written under this sibling name first, and nothing of it may remain after a
    // success.
    EXPECT_FALSE (file.getSiblingFile (file.getFileName() + ".saving").exists());

    juce::String error;
    const auto read = ChannelPreset::readFrom (file, error);
    ASSERT_TRUE (read.has_value()) << error;
    EXPECT_EQ (read->name, saved.name);
    EXPECT_EQ (read->kind, saved.kind);
    EXPECT_EQ (read->colour, saved.colour);
    EXPECT_DOUBLE_EQ (read->volumeDb, saved.volumeDb);
    EXPECT_DOUBLE_EQ (read->pan, saved.pan);
    EXPECT_EQ (read->plugin, saved.plugin);
    // Compares contents. The == of a ValueTree would ask whether both refer to the same node,
    // which is never so after reading from a file.
    EXPECT_TRUE (read->pluginState.isEquivalentTo (saved.pluginState));
    // 2.6 rounds to 3, and a property that is absent counts as 0.
    EXPECT_EQ (read->getRoundedStateProperty ("piano"), 3);
    EXPECT_EQ (read->getRoundedStateProperty ("kit"), 0);
}

TEST (ChannelPreset, AFailedWriteKeepsTheOldFile)
{
    juce::TemporaryFile folderTmp;
    // Only the unused name is taken from the TemporaryFile; the test makes a folder of it. Its own
    // clean-up does not remove a folder with content, hence the recursive delete at the end.
    const auto folder = folderTmp.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto target = writeText (folder.getChildFile ("old.tolvapreset"), "old contents");

    // A folder in the way of "<file>.saving" makes the first write fail.
    ASSERT_TRUE (folder.getChildFile ("old.tolvapreset.saving").createDirectory());
    EXPECT_EQ (keysPreset().writeTo (target), "Could not write " + target.getFullPathName());
    EXPECT_EQ (target.loadFileAsString(), "old contents");

    // A missing parent folder is reported with the same message as a blocked write.
    const auto nowhere = folder.getChildFile ("missing folder").getChildFile ("x.tolvapreset");
    EXPECT_EQ (keysPreset().writeTo (nowhere), "Could not write " + nowhere.getFullPathName());
    folder.deleteRecursively();
}

TEST (ChannelPreset, ForeignFilesAreRefusedByName)
{
    juce::TemporaryFile folderTmp;
    const auto folder = folderTmp.getFile();
    ASSERT_TRUE (folder.createDirectory());

    // Plain text, an empty file, a foreign root, the right root without a child, and XML cut off
    // in the middle. The fourth shows that a preset needs a child element even when its attributes
    // are fine.
    const std::pair<const char*, const char*> cases[] {
        { "text.tolvapreset",     "not xml at all" },
        { "empty.tolvapreset",    "" },
        { "other.tolvapreset",    "<OTHER name=\"x\"><PLUGIN/></OTHER>" },
        { "childless.tolvapreset", "<TOLVA_PRESET name=\"x\" kind=\"sample\"/>" },
        { "cut.tolvapreset",      "<TOLVA_PRESET name=\"x\"><PLUGIN type=\"tolvaSampler\"" },
    };
    for (auto [name, text] : cases)
    {
        juce::String error;
        EXPECT_FALSE (ChannelPreset::readFrom (writeText (folder.getChildFile (name), text), error).has_value()) << name;
        EXPECT_EQ (error, juce::String (name) + " is not an Tolva preset");
    }

    juce::String error;
    // A file that does not exist gets the same message, which names the file without its folder.
    EXPECT_FALSE (ChannelPreset::readFrom (folder.getChildFile ("never.tolvapreset"), error).has_value());
    EXPECT_EQ (error, "never.tolvapreset is not an Tolva preset");
    folder.deleteRecursively();
}

TEST (ChannelPreset, ReadingTakesDefaultsAndLimits)
{
    // Falls back to a default preset after a failed read, so the remaining checks still run. A
    // fatal assertion is not possible in a function that returns a value.
    auto read = [] (const char* xml)
    {
        auto p = ChannelPreset::fromTree (juce::ValueTree::fromXml (xml));
        EXPECT_TRUE (p.has_value()) << xml;
        return p.value_or (ChannelPreset {});
    };

    const auto bare = read ("<TOLVA_PRESET><PLUGIN type=\"tolvaSampler\"/></TOLVA_PRESET>");
    EXPECT_EQ (bare.kind, "sample");
    EXPECT_EQ (bare.colour, juce::Colour());
    EXPECT_DOUBLE_EQ (bare.volumeDb, 0.0);
    EXPECT_EQ (bare.getAppliedPan(), 0.0f);

    EXPECT_EQ (read ("<TOLVA_PRESET kind=\"Instrument\"><P/></TOLVA_PRESET>").kind, "sample");   // kinds are exact
    // The child is called P here and is accepted, so its name does not decide whether a preset is
    // valid.
    const auto control = read ("<TOLVA_PRESET kind=\"control\"><P/></TOLVA_PRESET>");
    EXPECT_EQ (control.port, 1);
    EXPECT_EQ (control.controlChannel, 1);
    // plugin is read for instruments only
    EXPECT_EQ (read ("<TOLVA_PRESET kind=\"sample\" plugin=\"builtin:tolvaKeys\"><P/></TOLVA_PRESET>").plugin, "");

    struct PanCase { double pan; float applied; };
    // Values close to the centre snap to 0, with the limit somewhere between 0.004 and 0.006.
    // Beyond that the pan is kept, but held within -1 and 1, so 3.0 gives 1.
    for (auto c : { PanCase { 0.004, 0.0f }, PanCase { -0.004, 0.0f }, PanCase { 0.006, 0.006f }, PanCase { 3.0, 1.0f }, PanCase { -7.0, -1.0f } })
    {
        ChannelPreset p;
        p.pan = c.pan;
        EXPECT_FLOAT_EQ (p.getAppliedPan(), c.applied) << c.pan;
    }

    struct ColourCase { const char* text; juce::uint32 argb; };
    // Characters that are not hex digits are skipped: "#ff 12-ab:34" reads as ff12ab34, while "zz"
    // leaves no digits and gives 0. Alpha is taken from the text, as 80ff0000 shows.
    for (auto c : { ColourCase { "ff12ab34", 0xff12ab34 }, ColourCase { "FF12AB34", 0xff12ab34 }, ColourCase { "#ff 12-ab:34", 0xff12ab34 },
                    ColourCase { "zz", 0 }, ColourCase { "", 0 }, ColourCase { "80ff0000", 0x80ff0000 } })
        EXPECT_EQ (ChannelPreset::parseColour (c.text).getARGB(), c.argb) << c.text;
}
