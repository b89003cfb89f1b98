// Autosave, the running lock and recovery. The autosave timer is driven by
// calling its tick by hand; the crash is real: a child process running the
// same classes on a folder of its own is killed with SIGKILL after its
// autosave, and a new project life on that folder offers and reopens it.

#include "ProjectTesting.h"

#include "ui/main/MainTimer.h"
#include "session/ops/SessionTempo.h"

#include <csignal>
#include <cstdlib>

using namespace projecttest;

namespace
{
using AutosaveLife = ProjectLifeTest;

MainTimer::Parts everyMinute (bool* busy = nullptr)
{
    MainTimer::Parts parts;
    parts.autosaveMinutes = [] { return 1; };
    parts.transportBusy = [busy] { return busy != nullptr && *busy; };
    return parts;
}

void tick (MainTimer& timer, int times)
{
    for (int i = 0; i < times; ++i)
        timer.tick();
}

juce::Array<juce::File> autosavesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*.autosave.tlv");
}
} // namespace

TEST_F (AutosaveLife, TheTimerWritesAChangedProjectEachIntervalAndWaitsForTheTransport)
{
    auto life = makeLife();
    bool busy = false;
    MainTimer timer (*life, nullptr, everyMinute (&busy));

    // Unchanged: never written, however long it stays open.
    tick (timer, 3 * MainTimer::ticksPerMinute);
    EXPECT_TRUE (autosavesIn (life->autosaveFolder()).isEmpty());

    life->getSession().getTempo().setTempo (123.0);
    tick (timer, MainTimer::ticksPerMinute - 1);
    EXPECT_TRUE (autosavesIn (life->autosaveFolder()).isEmpty());
    tick (timer, 1);
    ASSERT_EQ (autosavesIn (life->autosaveFolder()).size(), 1);
    const auto autosave = autosavesIn (life->autosaveFolder())[0];
    EXPECT_TRUE (autosave.getFileName().startsWith ("Untitled.")) << autosave.getFileName();
    EXPECT_DOUBLE_EQ (Session (testEngine(), autosave).getTempo().getBpm(), 123.0);
    // The project itself stays untitled and changed.
    EXPECT_EQ (life->getSession().getProjectFile(), juce::File());
    EXPECT_TRUE (life->getSession().isModified());

    // Three minutes of playback: one autosave right after the stop.
    autosave.deleteFile();
    busy = true;
    tick (timer, 3 * MainTimer::ticksPerMinute);
    EXPECT_FALSE (autosave.exists());
    busy = false;
    tick (timer, 1);
    EXPECT_TRUE (autosave.existsAsFile());
}

TEST_F (AutosaveLife, SwitchedOffTheCountStandsStill)
{
    auto life = makeLife();
    auto parts = everyMinute();
    int minutes = 0;
    parts.autosaveMinutes = [&] { return minutes; };
    MainTimer timer (*life, nullptr, parts);
    life->getSession().getTempo().setTempo (123.0);
    tick (timer, 2 * MainTimer::ticksPerMinute);
    EXPECT_EQ (timer.getAutosaveTicks(), 0);
    EXPECT_TRUE (autosavesIn (life->autosaveFolder()).isEmpty());
}

TEST_F (AutosaveLife, EachProjectFileHasItsOwnAutosave)
{
    const auto mixA = writeProject ("one/Mix.tlv", 100.0);
    const auto mixB = writeProject ("two/Mix.tlv", 110.0);
    Autosaves autosaves (programData().getChildFile ("Autosave"));

    EXPECT_NE (autosaves.fileFor (mixA, "k"), autosaves.fileFor (mixB, "k"));
    EXPECT_NE (autosaves.fileFor ({}, "k1"), autosaves.fileFor ({}, "k2"));
    EXPECT_EQ (Autosaves::projectNameOf (autosaves.fileFor (mixA, "k")), "Mix.tlv");

    // Two programs' worth of projects, both changed, both autosaved: two files.
    auto first = makeLife();
    auto second = makeLife();
    ASSERT_TRUE (openAndWait (*first, mixA));
    ASSERT_TRUE (openAndWait (*second, mixB));
    first->getSession().getTempo().setTempo (130.0);
    second->getSession().getTempo().setTempo (140.0);
    first->autosaveNow();
    second->autosaveNow();
    const auto a = first->getAutosaves().currentFile (first->getSession());
    const auto b = second->getAutosaves().currentFile (second->getSession());
    ASSERT_NE (a, b);
    EXPECT_DOUBLE_EQ (Session (testEngine(), a).getTempo().getBpm(), 130.0);
    EXPECT_DOUBLE_EQ (Session (testEngine(), b).getTempo().getBpm(), 140.0);
}

TEST_F (AutosaveLife, ACleanSaveOrCloseRemovesTheAutosave)
{
    const auto song = writeProject ("projects/Song.tlv", 100.0);
    auto life = makeLife();
    ASSERT_TRUE (openAndWait (*life, song));

    life->getSession().getTempo().setTempo (130.0);
    life->autosaveNow();
    const auto autosave = life->getAutosaves().currentFile (life->getSession());
    ASSERT_TRUE (autosave.existsAsFile());
    life->saveThen (false);
    EXPECT_FALSE (autosave.exists());

    // Closed by opening another project ("Don't save"): its autosave goes too.
    life->getSession().getTempo().setTempo (131.0);
    life->autosaveNow();
    ASSERT_TRUE (autosave.existsAsFile());
    user.saveAnswer = ProjectLife::dontSave;
    const auto other = writeProject ("projects/Other.tlv", 90.0);
    life->askToSaveThen ([&] { openAndWait (*life, other); });
    EXPECT_FALSE (autosave.exists());

    // Closed with the program.
    life->getSession().getTempo().setTempo (91.0);
    life->autosaveNow();
    ASSERT_EQ (autosavesIn (life->autosaveFolder()).size(), 1);
    life.reset();
    EXPECT_TRUE (autosavesIn (programData().getChildFile ("Autosave")).isEmpty());
    EXPECT_FALSE (programData().getChildFile ("running.lock").exists());
}

TEST_F (AutosaveLife, AfterACleanExitNothingIsOffered)
{
    {
        auto life = makeLife();
        life->start();
        pump();
        life->getSession().getTempo().setTempo (130.0);
        life->autosaveNow();
    }
    auto life = makeLife();
    life->start();
    life->showWelcomeAtStartup();
    pump (50);
    EXPECT_TRUE (user.recoveryMessages.isEmpty());
    EXPECT_EQ (user.welcomes, 1);
}

//==============================================================================
// The child: opens the project it is given, changes it, lets the timer
// autosave it, says so and waits to be killed. Run only by the crash test.
TEST_F (AutosaveLife, DISABLED_CrashChild)
{
    const juce::File folder (juce::SystemStats::getEnvironmentVariable ("TOLVA_CRASH_ROOT", {}));
    ASSERT_TRUE (folder.isDirectory());
    auto life = std::make_unique<ProjectLife> (testEngine(),
                                               ProjectLife::Folders { folder.getChildFile ("program"),
                                                                      folder.getChildFile ("projects") },
                                               ProjectLife::Hooks {});
    life->start();
    ASSERT_TRUE (openAndWait (*life, folder.getChildFile ("projects/Song.tlv")));
    life->getSession().getTempo().setTempo (161.0);

    MainTimer timer (*life, nullptr, everyMinute());
    tick (timer, MainTimer::ticksPerMinute);
    const auto autosave = life->getAutosaves().currentFile (life->getSession());
    ASSERT_TRUE (autosave.existsAsFile());

    std::cout << "AUTOSAVED " << autosave.getFullPathName() << std::endl;
    for (;;)
        juce::Thread::sleep (100);
}

TEST_F (AutosaveLife, AfterAKilledRunTheOpenProjectsAutosaveIsOfferedAndReopened)
{
    const auto song = writeProject ("projects/Song.tlv", 100.0);
    ::setenv ("TOLVA_CRASH_ROOT", root.getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                  "--gtest_also_run_disabled_tests",
                                                  "--gtest_filter=AutosaveLife.DISABLED_CrashChild" }));
    // Byte by byte: a read waits until it has all it asked for.
    juce::String output;
    char byte = 0;
    while (! output.contains ("AUTOSAVED") && child.readProcessOutput (&byte, 1) == 1)
        output += juce::String::charToString ((juce::juce_wchar) (juce::uint8) byte);
    ASSERT_TRUE (output.contains ("AUTOSAVED")) << output;
    ASSERT_TRUE (child.kill());   // SIGKILL: no destructor runs, the lock stays
    child.waitForProcessToFinish (10000);

    const auto lock = programData().getChildFile ("running.lock");
    ASSERT_TRUE (lock.existsAsFile());
    const auto autosaveFolder = programData().getChildFile ("Autosave");
    ASSERT_EQ (autosavesIn (autosaveFolder).size(), 1);
    const auto songsAutosave = autosavesIn (autosaveFolder)[0];

    // Another project's autosave, newer: not the one that was open.
    const auto stranger = autosaveFolder.getChildFile ("Stranger.0123456789abcdef.autosave.tlv");
    songsAutosave.copyFileTo (stranger);
    stranger.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1));

    auto life = makeLife();
    user.openAutosave = true;
    life->start();
    life->showWelcomeAtStartup();
    ASSERT_TRUE (pumpUntil ([&] { return ! user.recoveryMessages.isEmpty(); }));
    ASSERT_TRUE (pumpUntil ([&] { return ! life->isLoading(); }));
    EXPECT_TRUE (user.recoveryMessages[0].startsWith ("Tolva DAW did not close properly last time.\n\n"
                                                      "Open the latest autosave (Song.tlv, "))
        << user.recoveryMessages[0];

    // The recovered copy: untitled, changed, with the change made before the crash.
    EXPECT_EQ (life->getSession().getProjectFile(), juce::File());
    EXPECT_TRUE (life->getSession().isModified());
    EXPECT_DOUBLE_EQ (life->getSession().getTempo().getBpm(), 161.0);
    EXPECT_EQ (user.welcomes, 0);
    EXPECT_TRUE (user.warnings.isEmpty()) << user.warnings.joinIntoString ("\n");

    // Its next autosave is its own (untitled), which replaces the recovered one.
    life->autosaveNow();
    EXPECT_FALSE (songsAutosave.exists());
    EXPECT_TRUE (life->getAutosaves().currentFile (life->getSession()).getFileName().startsWith ("Untitled."));
    EXPECT_TRUE (lock.loadFileAsString().contains (life->getAutosaves().currentFile (life->getSession()).getFullPathName()));

    life.reset();
    EXPECT_FALSE (lock.exists());
    EXPECT_EQ (autosavesIn (autosaveFolder), juce::Array<juce::File> ({ stranger }));
}
