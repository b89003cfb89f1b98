/*
 * Checks that saving a file either puts the new content in place or leaves the old content as it
 * was. The fixture gives a test its own folder and a target path in it; the test sets up old
 * content, calls write, writeXml, writeText or replace, and reads the files back. New content goes
 * through a temporary beside the target, whose path temporaryFor tells, so a test can put a stale
 * file or an obstacle there first. Two tests run the work under runWithFailingRenames to see what
 * is left when the last step, the rename, does not happen.
 */
#include "platform/SafeFileWriter.h"
#include "tests/support/RenameFaults.h"

#include <gtest/gtest.h>

namespace
{
    namespace SafeFileWriter = platform::SafeFileWriter;
    using renamefaults::Fault;

    // GoogleTest builds a new fixture object for each test, so no file or folder carries over from
    // one test to the next.
    class SafeFileWriterTest : public ::testing::Test
    {
    protected:
        juce::TemporaryFile folder;
        // SetUp sets this path but does not create the file: a test that needs an old version
        // writes it first.
        juce::File target;

        void SetUp() override
        {
            // TemporaryFile picks an unused path and creates nothing there, so the path can become
            // a folder.
            folder.getFile().createDirectory();
            target = folder.getFile().getChildFile ("Demo.tlv");
        }
        // Runs before the members are destroyed. TemporaryFile's destructor would not remove a
        // folder that still has files in it, so the content has to go here.
        void TearDown() override { folder.getFile().deleteRecursively(); }

        // Makes the callback that write calls with its stream. The text is captured by value, so
        // the callback may outlive the argument. The two false flags and the nullptr give UTF-8
        // without a byte order mark and with line ends untouched; the bool from writeText becomes
        // the callback's verdict.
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
    // The suffix is added to the whole file name, extension included, so Demo.tlv and Demo.wav
    // would get different temporaries.
    EXPECT_EQ (SafeFileWriter::temporaryFor (target).getFileName(), "Demo.tlv.saving");
    EXPECT_FALSE (SafeFileWriter::temporaryFor (target).exists());
}

TEST_F (SafeFileWriterTest, AWriteThatFailsMidwayKeepsTheOldBytes)
{
    // As when the disk fills up: part of the document is out, then the write fails.
    ASSERT_TRUE (target.replaceWithText ("the only copy of the user's work"));
    const bool ok = SafeFileWriter::write (target, [] (juce::OutputStream& out)
    {
        // These bytes go out without an error, so the false returned next is the sole sign of
        // failure, and write has to heed it.
        out.writeText ("<TOLVA_PROJECT half written", false, false, nullptr);
        return false;
    });
    EXPECT_FALSE (ok);
    EXPECT_EQ (target.loadFileAsString(), "the only copy of the user's work");
    EXPECT_FALSE (SafeFileWriter::temporaryFor (target).exists());
}

TEST_F (SafeFileWriterTest, AStaleLongerTemporaryIsOverwrittenNotAppendedTo)
{
    // The stale text is longer than "short". JUCE's file stream starts at the end of an existing
    // file, so without clearing it first the target would end up with the old text followed by
    // "short".
    ASSERT_TRUE (SafeFileWriter::temporaryFor (target).replaceWithText ("left over from a crash, and long"));
    EXPECT_TRUE (SafeFileWriter::write (target, writes ("short")));
    EXPECT_EQ (target.loadFileAsString(), "short");
}

TEST_F (SafeFileWriterTest, TargetsThatCannotBeWrittenFailWithoutTouchingAnything)
{
    ASSERT_TRUE (target.replaceWithText ("kept"));
    // The temporary's place is taken by a folder with content in it.
    auto obstacle = SafeFileWriter::temporaryFor (target);
    // create() also makes the parent folders, so the temporary's path becomes a folder that holds
    // a file.
    ASSERT_TRUE (obstacle.getChildFile ("inside").create().wasOk());
    EXPECT_FALSE (SafeFileWriter::write (target, writes ("new")));
    EXPECT_EQ (target.loadFileAsString(), "kept");
    // A failed write must not clear its way by deleting what stands there.
    EXPECT_TRUE (obstacle.getChildFile ("inside").existsAsFile());

    // The writer does not create missing parent folders: it fails, and the folder is still absent
    // afterwards.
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
    // These checks pin JUCE's default text format: a declaration naming UTF-8, CRLF line ends and
    // children indented by two spaces.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("\r\n  <EDIT/>\r\n"));
    EXPECT_FALSE (text.contains ("DOCTYPE"));
}

TEST_F (SafeFileWriterTest, TextIsWrittenWithTheLineEndsAsked)
{
    // The input mixes both line ends. Asked for "\n", the writer drops the CR after "one"; asked
    // for "\r\n", it adds one after "two" but does not double the one already there.
    ASSERT_TRUE (SafeFileWriter::writeText (target, "one\r\ntwo\nthree", "\n"));
    EXPECT_EQ (target.loadFileAsString(), "one\ntwo\nthree");
    ASSERT_TRUE (SafeFileWriter::writeText (target, "one\r\ntwo\nthree", "\r\n"));
    EXPECT_EQ (target.loadFileAsString(), "one\r\ntwo\r\nthree");
}

// The rename is where juce::File::moveFileTo lost files: it deletes the target
// first. Here the kernel refuses the rename, or the process ends at it.
TEST_F (SafeFileWriterTest, AFailingOrInterruptedRenameLeavesTheOldVersion)
{
    for (auto fault : { Fault::renameFails, Fault::processDies })
    {
        const auto what = fault == Fault::renameFails ? "rename fails" : "process dies at the rename";
        // Both rounds start alike, with the old version in place and no temporary, so what is
        // found afterwards comes from this round's fault.
        ASSERT_TRUE (target.replaceWithText ("old version"));
        SafeFileWriter::temporaryFor (target).deleteFile();

        const auto end = renamefaults::runWithFailingRenames (fault, [this]
        {
            return SafeFileWriter::write (target, writes ("new version"));
        });
        // Had the work not run, the old version would be there anyway and the check below would
        // prove nothing.
        ASSERT_TRUE (end.ran) << what;

        EXPECT_EQ (target.loadFileAsString(), "old version") << what;
        if (fault == Fault::renameFails)
        {
            EXPECT_TRUE (end.finished && ! end.workSucceeded) << "the write reports the failure";
            EXPECT_FALSE (SafeFileWriter::temporaryFor (target).exists()) << "no temporary is left";
        }
        else
        {
            // Dying earlier would also keep the old bytes; this shows that the new version had got
            // as far as the rename.
            EXPECT_TRUE (end.diedAtRename) << "the writer reached its rename";
            // What a crash leaves beside the target does not stand in the next write's way.
            EXPECT_TRUE (SafeFileWriter::write (target, writes ("after the crash")));
            EXPECT_EQ (target.loadFileAsString(), "after the crash");
            EXPECT_FALSE (SafeFileWriter::temporaryFor (target).exists());
        }
    }
}

TEST_F (SafeFileWriterTest, ReplacePutsACallersTemporaryInPlace)
{
    // Unlike write, replace takes a temporary that the caller has already filled and merely moves
    // it over the target.
    const auto temporary = folder.getFile().getChildFile ("Take.wav.saving");
    const auto take = folder.getFile().getChildFile ("Take.wav");

    ASSERT_TRUE (temporary.replaceWithText ("first take"));
    EXPECT_TRUE (SafeFileWriter::replace (temporary, take)) << "a target that is not there yet";
    EXPECT_EQ (take.loadFileAsString(), "first take");
    EXPECT_FALSE (temporary.exists());

    ASSERT_TRUE (temporary.replaceWithText ("second take"));
    EXPECT_TRUE (SafeFileWriter::replace (temporary, take));
    EXPECT_EQ (take.loadFileAsString(), "second take");
    EXPECT_FALSE (temporary.exists());

    // The second replace used the temporary up, so there is nothing to move, and the existing take
    // must not be lost for it.
    EXPECT_FALSE (SafeFileWriter::replace (temporary, take)) << "no temporary";
    EXPECT_EQ (take.loadFileAsString(), "second take");

    const auto folderTarget = folder.getFile().getChildFile ("Folder.wav");
    ASSERT_TRUE (folderTarget.getChildFile ("a.wav").create().wasOk());
    ASSERT_TRUE (temporary.replaceWithText ("third take"));
    EXPECT_FALSE (SafeFileWriter::replace (temporary, folderTarget)) << "a folder with content stays";
    EXPECT_TRUE (folderTarget.getChildFile ("a.wav").existsAsFile());
    // After a failure the caller's temporary stays, since it may be the sole copy of the take;
    // write, by contrast, removes its own.
    EXPECT_TRUE (temporary.existsAsFile());
}

TEST_F (SafeFileWriterTest, AReplaceWhoseRenameFailsKeepsBothFiles)
{
    const auto temporary = folder.getFile().getChildFile ("Mix.wav.saving");
    const auto mix = folder.getFile().getChildFile ("Mix.wav");
    ASSERT_TRUE (mix.replaceWithText ("last week's mix"));
    ASSERT_TRUE (temporary.replaceWithText ("tonight's mix"));

    const auto end = renamefaults::runWithFailingRenames (Fault::renameFails, [&]
    {
        return SafeFileWriter::replace (temporary, mix);
    });
    // workSucceeded tells something about replace only if the call came back, so that is asserted
    // first.
    ASSERT_TRUE (end.finished);
    EXPECT_FALSE (end.workSucceeded);
    EXPECT_EQ (mix.loadFileAsString(), "last week's mix");
    EXPECT_EQ (temporary.loadFileAsString(), "tonight's mix") << "the caller decides what becomes of it";
}
