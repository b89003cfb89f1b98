#include "platform/SafeFileWriter.h"

#include <gtest/gtest.h>

namespace
{
    namespace SafeFileWriter = platform::SafeFileWriter;

    class SafeFileWriterTest : public ::testing::Test
    {
    protected:
        juce::TemporaryFile folder;
        juce::File target;

        void SetUp() override
        {
            folder.getFile().createDirectory();
            target = folder.getFile().getChildFile ("Demo.tlv");
        }
        void TearDown() override { folder.getFile().deleteRecursively(); }

        static std::function<bool (juce::OutputStream&)> writes (juce::String text)
        {
            return [text] (juce::OutputStream& out) { return out.writeText (text, false, false, nullptr); };
        }
    };
}

TEST_F (SafeFileWriterTest, ReplacesTheTargetAndLeavesNoTemporary)
{
    ASSERT_TRUE (target.replaceWithText ("old version"));
    EXPECT_TRUE (SafeFileWriter::write (target, writes ("new version")));
    EXPECT_EQ (target.loadFileAsString(), "new version");
    EXPECT_EQ (SafeFileWriter::temporaryFor (target).getFileName(), "Demo.tlv.saving");
    EXPECT_FALSE (SafeFileWriter::temporaryFor (target).exists());
}

TEST_F (SafeFileWriterTest, AWriteThatFailsMidwayKeepsTheOldBytes)
{
    // As when the disk fills up: part of the document is out, then the write fails.
    ASSERT_TRUE (target.replaceWithText ("the only copy of the user's work"));
    const bool ok = SafeFileWriter::write (target, [] (juce::OutputStream& out)
    {
        out.writeText ("<TOLVA_PROJECT half written", false, false, nullptr);
        return false;
    });
    EXPECT_FALSE (ok);
    EXPECT_EQ (target.loadFileAsString(), "the only copy of the user's work");
    EXPECT_FALSE (SafeFileWriter::temporaryFor (target).exists());
}

TEST_F (SafeFileWriterTest, AStaleLongerTemporaryIsOverwrittenNotAppendedTo)
{
    ASSERT_TRUE (SafeFileWriter::temporaryFor (target).replaceWithText ("left over from a crash, and long"));
    EXPECT_TRUE (SafeFileWriter::write (target, writes ("short")));
    EXPECT_EQ (target.loadFileAsString(), "short");
}

TEST_F (SafeFileWriterTest, TargetsThatCannotBeWrittenFailWithoutTouchingAnything)
{
    ASSERT_TRUE (target.replaceWithText ("kept"));
    // The temporary's place is taken by a folder with content in it.
    auto obstacle = SafeFileWriter::temporaryFor (target);
    ASSERT_TRUE (obstacle.getChildFile ("inside").create().wasOk());
    EXPECT_FALSE (SafeFileWriter::write (target, writes ("new")));
    EXPECT_EQ (target.loadFileAsString(), "kept");
    EXPECT_TRUE (obstacle.getChildFile ("inside").existsAsFile());

    auto inMissingFolder = folder.getFile().getChildFile ("missing").getChildFile ("x.tlv");
    EXPECT_FALSE (SafeFileWriter::write (inMissingFolder, writes ("new")));
    EXPECT_FALSE (inMissingFolder.getParentDirectory().exists());

    // A folder standing where the file should be is never replaced.
    auto folderTarget = folder.getFile().getChildFile ("Folder.tlv");
    ASSERT_TRUE (folderTarget.getChildFile ("a.wav").create().wasOk());
    EXPECT_FALSE (SafeFileWriter::write (folderTarget, writes ("new")));
    EXPECT_TRUE (folderTarget.getChildFile ("a.wav").existsAsFile());

    EXPECT_FALSE (SafeFileWriter::write (juce::File(), writes ("new")));
}

TEST_F (SafeFileWriterTest, XmlIsWrittenInTheDefaultTextFormat)
{
    juce::XmlElement xml ("TOLVA_PROJECT");
    xml.setAttribute ("a", "one");
    xml.createNewChildElement ("EDIT");
    ASSERT_TRUE (SafeFileWriter::writeXml (target, xml));
    const auto text = target.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("\r\n  <EDIT/>\r\n"));
    EXPECT_FALSE (text.contains ("DOCTYPE"));
}
