// The desktop association and the icon file: written on first use, left alone
// when nothing changed, rewritten when the program moved; the user's own
// choice of program for the type is kept.

#include "app/ShellIntegration.h"
#include "platform/DesktopIntegration.h"

#include "tests/support/ScopedVariable.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace
{
using namespace platform::DesktopIntegration;

using testsupport::ScopedVariable;

// Points XDG_DATA_HOME and XDG_CONFIG_HOME into a temporary root, so what registerProjectFileType
// writes lands where desktopFile(), mimeFile() and mimeApps() look for it. Both variables have to
// be set before a test registers the type.
class DesktopFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; nothing is on disk until createDirectory.
        root = juce::File::createTempFile ("tolva-xdg");
        root.createDirectory();
        data = std::make_unique<ScopedVariable> ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName());
        config = std::make_unique<ScopedVariable> ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName());
        // The blank in the folder name makes the Exec line depend on correct quoting.
        type.executable = juce::File ("/opt/Tolva DAW/bin/TolvaDAW");
        type.icon = juce::File ("/home/u/.config/Tolva/TolvaDAW/TolvaIcon-4.png");
    }

    void TearDown() override
    {
        data.reset();
        config.reset();
        root.deleteRecursively();
    }

    juce::File desktopFile() const { return root.getChildFile ("data/applications/tolva-daw.desktop"); }
    juce::File mimeFile() const    { return root.getChildFile ("data/mime/packages/tolva-daw.xml"); }
    juce::File mimeApps() const    { return root.getChildFile ("config/mimeapps.list"); }

    juce::File root;
    std::unique_ptr<ScopedVariable> data, config;
    ProjectFileType type;
};
} // namespace

TEST_F (DesktopFolders, AFirstStartWritesTheAssociationAndASecondWritesNothing)
{
    // The result tells whether something was written: true on this first call, false on the second
    // one below, which finds everything up to date.
    EXPECT_TRUE (registerProjectFileType (type, false));

    const auto entry = desktopFile().loadFileAsString();
    // The line breaks around the searched text tie the match to one whole line. The path is quoted
    // because of its blank, while %f stays outside the quotes so that the desktop can replace it
    // with the opened file.
    EXPECT_TRUE (entry.contains ("\nExec=\"/opt/Tolva DAW/bin/TolvaDAW\" %f\n")) << entry;
    EXPECT_TRUE (entry.contains ("\nMimeType=application/x-tolva-project;\n"));
    EXPECT_TRUE (entry.contains ("\nIcon=/home/u/.config/Tolva/TolvaDAW/TolvaIcon-4.png\n"));
    EXPECT_TRUE (entry.contains ("\nStartupWMClass=Tolva DAW\n"));

    const auto mime = juce::parseXML (mimeFile());
    ASSERT_NE (mime, nullptr);
    auto* mimeType = mime->getChildByName ("mime-type");
    ASSERT_NE (mimeType, nullptr);
    EXPECT_EQ (mimeType->getStringAttribute ("type"), "application/x-tolva-project");
    EXPECT_EQ (mimeType->getChildByName ("glob")->getStringAttribute ("pattern"), "*.tlv");
    EXPECT_EQ (mimeType->getChildByName ("root-XML")->getStringAttribute ("localName"), "TOLVA_PROJECT");

    EXPECT_TRUE (mimeApps().loadFileAsString().contains ("[Default Applications]\napplication/x-tolva-project=tolva-daw.desktop\n"));

    const auto written = desktopFile().getLastModificationTime();
    EXPECT_FALSE (registerProjectFileType (type, false));
    EXPECT_EQ (desktopFile().getLastModificationTime(), written);
}

TEST_F (DesktopFolders, AStartFromAnotherFolderRewritesTheEntry)
{
    registerProjectFileType (type, false);
    // Only the program's path differs from the first call, so a true result shows that the entry's
    // content is compared, not merely its existence.
    type.executable = juce::File ("/usr/local/bin/TolvaDAW");
    EXPECT_TRUE (registerProjectFileType (type, false));
    EXPECT_TRUE (desktopFile().loadFileAsString().contains ("\nExec=\"/usr/local/bin/TolvaDAW\" %f\n"));
}

TEST_F (DesktopFolders, TheUsersOwnChoiceOfProgramIsKept)
{
    // SetUp makes root alone, so the config folder has to exist before the list can be written
    // into it.
    mimeApps().getParentDirectory().createDirectory();
    mimeApps().replaceWithText ("[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\napplication/x-tolva-project=other.desktop\n");
    registerProjectFileType (type, false);
    const auto text = mimeApps().loadFileAsString();
    EXPECT_TRUE (text.contains ("application/x-tolva-project=other.desktop"));
    // The program's entry must not appear anywhere in the list, not even beside the user's choice.
    EXPECT_FALSE (text.contains ("tolva-daw.desktop"));
    EXPECT_TRUE (text.contains ("text/plain=gedit.desktop;"));
}

struct ExecCase
{
    const char* path;
    const char* quoted;
};

class ExecQuoting : public ::testing::TestWithParam<ExecCase> {};

TEST_P (ExecQuoting, ReservedCharactersAreEscapedTwice)
{
    EXPECT_EQ (quoteForExec (GetParam().path), GetParam().quoted);
}

// The expected texts carry C++ escaping on top of the two layers under test. For /x$y the quoting
// puts a backslash before the dollar sign, and the entry file's own escaping doubles it, giving
// two. A backslash in the path becomes two and then four. A blank needs no more than the
// surrounding quotes.
INSTANTIATE_TEST_SUITE_P (Paths, ExecQuoting,
                          ::testing::Values (ExecCase { "/opt/TolvaDAW", "\"/opt/TolvaDAW\"" },
                                             ExecCase { "/a b/c", "\"/a b/c\"" },
                                             ExecCase { "/x$y", "\"/x\\\\$y\"" },
                                             ExecCase { "/q\"r", "\"/q\\\\\"r\"" },
                                             ExecCase { "/b\\s", "\"/b\\\\\\\\s\"" }));

TEST (AppIcon, IsWrittenOnceAndRewrittenWhenItsSizeIsWrong)
{
    const auto home = juce::File::createTempFile ("tolva-home");
    home.createDirectory();
    ScopedVariable homeVariable ("HOME", home.getFullPathName());

    const auto folder = home.getChildFile (".config/Tolva/TolvaDAW");
    folder.createDirectory();
    const auto older = folder.getChildFile ("TolvaIcon-3.png");
    older.replaceWithText ("old icon");

    const auto icon = AppIcon::file();
    EXPECT_EQ (icon, folder.getChildFile ("TolvaIcon-4.png"));
    EXPECT_EQ (icon.getSize(), (juce::int64) BinaryData::TolvaIcon_pngSize);
    EXPECT_FALSE (older.exists()) << "older icons go when the icon is written";

    // A right-sized icon is left alone, and so is an older one beside it.
    older.replaceWithText ("old icon");
    // Setting the time back by a minute makes a rewrite visible even when it happens within the
    // same clock tick as the first write.
    const auto stamp = icon.getLastModificationTime() - juce::RelativeTime::seconds (60);
    icon.setLastModificationTime (stamp);
    AppIcon::file();
    EXPECT_EQ (icon.getLastModificationTime(), stamp);
    EXPECT_TRUE (older.exists());

    // Seven bytes cannot match the size of the embedded image, so the next call writes the icon
    // again and clears the older one with it.
    icon.replaceWithText ("damaged");
    AppIcon::file();
    EXPECT_EQ (icon.getSize(), (juce::int64) BinaryData::TolvaIcon_pngSize);
    EXPECT_FALSE (older.exists());

    home.deleteRecursively();
}
