// The real program, started as the user starts it (under the test's own X
// server, with a home and runtime folder of its own): it starts, shows its
// window, shuts down cleanly and writes its settings; a second start hands its
// project to the running one and ends.

#include "tests/support/ProgramHome.h"

#include <gtest/gtest.h>
#include <string>
#include <juce_gui_basics/juce_gui_basics.h>

#include "session/templates/BuiltInTemplates.h"

namespace
{
class ProgramRun : public testsupport::ProgramHome
{
protected:
    ProgramRun() : ProgramHome ("tolva-program") {}

    /** Starts the program's startup test and waits until it listens on its
        instance channel; the channel's socket (which does not exist when it
        never came). */
    juce::File startFirstInstance (juce::ChildProcess& first)
    {
        const auto socket = root.getChildFile ("runtime/TolvaDAW/instance.sock");
        if (! first.start (juce::StringArray { TOLVA_DAW_BINARY, "--startup-test" }))
            return socket;
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        while (! socket.exists() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (20);
        return socket;
    }
};

bool waitForExit (juce::ChildProcess& p, int ms) { return p.waitForProcessToFinish (ms); }

/** Runs the program's start-up test and checks it passed; its output. */
juce::String runStartupTest()
{
    juce::ChildProcess program;
    if (! program.start (juce::StringArray { TOLVA_DAW_BINARY, "--startup-test" }))
    {
        ADD_FAILURE() << "the program did not start";
        return {};
    }
    if (! waitForExit (program, 60000))
    {
        ADD_FAILURE() << "the program did not end";
        program.kill();
        return {};
    }
    const auto output = program.readAllProcessOutput();
    EXPECT_EQ (program.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("STARTUP PASS")) << output;
    return output;
}
} // namespace

TEST_F (ProgramRun, StartsShowsItsWindowAndShutsDownCleanly)
{
    const auto output = runStartupTest();

    const auto settings = root.getChildFile ("home/.config/TolvaDAW/Settings.xml");
    ASSERT_TRUE (settings.existsAsFile()) << "the settings store is written at shutdown";
    EXPECT_TRUE (settings.loadFileAsString().contains ("window.main"));

    const auto entry = root.getChildFile ("home/.local/share/applications/tolva-daw.desktop");
    EXPECT_TRUE (entry.loadFileAsString().contains ("MimeType=application/x-tolva-project;"));
    EXPECT_TRUE (programData().getChildFile ("TolvaIcon-4.png").existsAsFile());
    EXPECT_FALSE (programData().getChildFile ("Tolva crash log.txt").exists()) << "a clean run leaves no crash block";

    // The demo beat's samples are written at start-up, off the message thread,
    // so the Beat Making template's first use does not wait on the disk.
    for (auto* name : { "Kick", "Snare", "Hat", "Clap" })
        EXPECT_GT (programData().getChildFile ("Samples").getChildFile (juce::String (name) + ".wav").getSize(), 1000) << name << "\n" << output;
}

TEST_F (ProgramRun, ADamagedSettingsFileIsSetAsideAndTheProgramStartsWithItsDefaults)
{
    // 143 bytes that crashed start-up: JUCE's single-line writer, asked for a
    // value element's text, wrote a null line end after the text node.
    const std::string damaged =
        "<PROPERTIES><VALUE name=\"a\"><A>t<B aaaaaaaaaaaaaaaaaaaa=\"1\" bbbbbbbbbbbbbbbbbbbb=\"2\" "
        "cccccccccccccccccccc=\"3\" dd=\"4\"/></A></VALUE></PROPERTIES>";
    const auto settings = root.getChildFile ("home/.config/TolvaDAW/Settings.xml");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithData (damaged.data(), damaged.size()));

    const auto output = runStartupTest();
    EXPECT_TRUE (output.contains ("could not be read")) << output;

    const auto aside = settings.getSiblingFile ("Settings.xml.damaged");
    EXPECT_EQ (aside.loadFileAsString().toStdString(), damaged) << "the damaged file is kept as it was";
    EXPECT_TRUE (settings.loadFileAsString().contains ("window.main")) << "the new settings are written at shutdown";
}

TEST_F (ProgramRun, AProjectNamedOnTheCommandLineOpensInTheWindow)
{
    // A complete project document: the Sound Editing template (it names no samples).
    const auto project = root.getChildFile ("Tour Mix.tlv");
    ASSERT_TRUE (project.replaceWithText (BuiltInTemplates::templateText ("Sound Editing")));
    remember ("TOLVA_STARTUP_TEST", "1");
    remember ("TOLVA_STARTUP_TEST_MS", "5000");
    remember ("TOLVA_NO_WELCOME", "1");

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray { TOLVA_DAW_BINARY, project.getFullPathName() }));
    ASSERT_TRUE (waitForExit (program, 60000));
    const auto output = program.readAllProcessOutput();
    EXPECT_EQ (program.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("project: " + project.getFullPathName() + "\n")) << output;
}

TEST_F (ProgramRun, ASecondStartHandsItsProjectToTheRunningOneAndEnds)
{
    const auto project = root.getChildFile ("Tour Mix.tlv");
    project.replaceWithText ("<TOLVA_PROJECT/>");
    remember ("TOLVA_STARTUP_TEST_MS", "6000");

    juce::ChildProcess first;
    const auto socket = startFirstInstance (first);
    ASSERT_TRUE (socket.exists()) << "the first start opened no channel";

    juce::ChildProcess second;
    ASSERT_TRUE (second.start (juce::StringArray { TOLVA_DAW_BINARY, project.getFullPathName() }));
    ASSERT_TRUE (waitForExit (second, 20000)) << "the second start must end by itself";
    EXPECT_EQ (second.getExitCode(), 0u);

    ASSERT_TRUE (waitForExit (first, 60000));
    EXPECT_EQ (first.getExitCode(), 0u) << first.readAllProcessOutput();

    const auto log = programData().getChildFile ("Tolva performance log.txt").loadFileAsString();
    EXPECT_TRUE (log.contains ("PROJECT  asked to open " + project.getFullPathName())) << log;
}

TEST_F (ProgramRun, AReportModeWithAnotherInstanceRunningPrintsItsReportAndSetsItsExitCode)
{
    const auto rpp = root.getChildFile ("Live Set.rpp");
    ASSERT_TRUE (rpp.replaceWithText ("<REAPER_PROJECT 0.1 \"6.80/linux\" 1700000000\n  TEMPO 100 4 4\n"
                                      "  <TRACK\n    NAME Bass\n  >\n>\n"));
    remember ("TOLVA_STARTUP_TEST_MS", "30000");

    juce::ChildProcess first;
    const auto socket = startFirstInstance (first);
    ASSERT_TRUE (socket.exists()) << "the first start opened no channel";

    // Each report runs in its own process, prints and ends with its own code.
    juce::ChildProcess report;
    ASSERT_TRUE (report.start (juce::StringArray { TOLVA_DAW_BINARY, "--rpp-report", rpp.getFullPathName() }));
    ASSERT_TRUE (waitForExit (report, 60000));
    const auto output = report.readAllProcessOutput();
    EXPECT_EQ (report.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("tracks 1, items 0")) << output;
    EXPECT_TRUE (output.contains ("bpm 100")) << output;

    juce::ChildProcess failing;
    const auto missing = root.getChildFile ("none.rpp");
    ASSERT_TRUE (failing.start (juce::StringArray { TOLVA_DAW_BINARY, "--rpp-report", missing.getFullPathName() }));
    ASSERT_TRUE (waitForExit (failing, 60000));
    const auto refusal = failing.readAllProcessOutput();
    EXPECT_EQ (failing.getExitCode(), 1u) << refusal;
    EXPECT_TRUE (refusal.contains ("error: no REAPER project at")) << refusal;

    // The running instance was not asked to do anything and is still there.
    EXPECT_TRUE (first.isRunning());
    EXPECT_TRUE (socket.exists());
    first.kill();
    first.waitForProcessToFinish (10000);
}

TEST_F (ProgramRun, TheAboutSelfTestFindsTheNoticesOfThisBuildAndPaintsTheWindow)
{
    const auto picture = root.getChildFile ("about.png");
    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray { TOLVA_DAW_BINARY, "--about-test", "--png", picture.getFullPathName() }));
    ASSERT_TRUE (waitForExit (program, 60000));
    const auto output = program.readAllProcessOutput();

    EXPECT_EQ (program.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("ABOUT PASS")) << output;
    EXPECT_TRUE (output.contains ("...they name JUCE 7.0.5")) << output;

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 760);
    EXPECT_EQ (image.getHeight(), 620);
}
