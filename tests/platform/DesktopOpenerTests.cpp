// The desktop opener starts xdg-open with the path as one argument, never
// through a shell. The tests put a stand-in xdg-open first on $PATH that
// records the argument it was given, so no desktop is needed.

#include "platform/DesktopOpener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
struct StandInOpener
{
    juce::TemporaryFile scratch { "opener" };
    juce::File root = scratch.getFile();
    juce::File bin = root.getChildFile ("bin");
    juce::File received = root.getChildFile ("received");
    juce::String oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    juce::File oldDirectory = juce::File::getCurrentWorkingDirectory();

    StandInOpener()
    {
        bin.createDirectory();
        auto script = bin.getChildFile ("xdg-open");
        // Written to a side file and moved, so the test never reads half of it.
        script.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > \"" + received.getFullPathName() + ".part\"\n"
                                "mv \"" + received.getFullPathName() + ".part\" \"" + received.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        // Shell text in a name would act here, where the test looks for it.
        root.setAsCurrentWorkingDirectory();
    }

    ~StandInOpener()
    {
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        oldDirectory.setAsCurrentWorkingDirectory();
        root.deleteRecursively();
    }

    // The argument the stand-in received; waits for the detached opener to finish.
    juce::String awaitArgument()
    {
        for (int i = 0; i < 1000 && ! received.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        auto text = received.loadFileAsString();
        received.deleteFile();
        return text;
    }
};
} // namespace

TEST (DesktopOpener, AFolderNamedWithShellTextOpensWithoutRunningIt)
{
    StandInOpener opener;

    // Each name holds text a shell would run; each would create its marker file.
    const juce::StringArray names {
        "$(touch ran-dollar)",
        "`touch ran-backquote`",
        "quote\" ; touch ran-double ; \"",
        "it's ; touch ran-single",
        "plain; touch ran-semicolon",
    };

    for (const auto& name : names)
    {
        auto folder = opener.root.getChildFile ("projects").getChildFile (name);
        ASSERT_TRUE (folder.createDirectory().wasOk()) << name;

        ASSERT_TRUE (platform::DesktopOpener::openFile (folder)) << name;
        EXPECT_EQ (opener.awaitArgument(), folder.getFullPathName()) << name;
    }

    for (auto marker : { "ran-dollar", "ran-backquote", "ran-double", "ran-single", "ran-semicolon" })
        EXPECT_FALSE (opener.root.getChildFile (marker).exists()) << marker;
}

TEST (DesktopOpener, AnExecutableFileIsOpenedNotRun)
{
    StandInOpener opener;

    auto program = opener.root.getChildFile ("tool.sh");
    program.replaceWithText ("#!/bin/sh\ntouch ran-program\n", false, false, "\n");
    program.setExecutePermission (true);

    ASSERT_TRUE (platform::DesktopOpener::openFile (program));
    EXPECT_EQ (opener.awaitArgument(), program.getFullPathName());
    EXPECT_FALSE (opener.root.getChildFile ("ran-program").exists());
}

TEST (DesktopOpener, OnlyWebAndMailAddressesAreOpened)
{
    StandInOpener opener;

    struct Case { const char* address; bool opened; };
    const Case cases[] = {
        { "https://example.org/guide?page=1&x=$(id)", true },
        { "http://example.org/", true },
        { "mailto:support@example.org", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://example.org/", false },
        { "--help", false },
    };

    for (const auto& c : cases)
    {
        const juce::URL url (c.address);
        EXPECT_EQ (platform::DesktopOpener::openUrl (url), c.opened) << c.address;
        if (c.opened)
        {
            EXPECT_EQ (opener.awaitArgument(), url.toString (true)) << c.address;
        }
    }
    EXPECT_FALSE (opener.received.exists());
}

TEST (DesktopOpener, AMissingFileOrOpenerIsReportedNotPretended)
{
    StandInOpener opener;
    EXPECT_FALSE (platform::DesktopOpener::openFile (opener.root.getChildFile ("no such folder")));
    EXPECT_FALSE (platform::DesktopOpener::openFile (juce::File()));

    // No xdg-open anywhere on the path: the exec fails and is reported.
    ::setenv ("PATH", opener.root.getChildFile ("empty").getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (platform::DesktopOpener::openFile (opener.root));
}
