#include "plugins/engineclient/EngineLink.h"

#include "MockEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolva;
using mockengine::MockEngine;

TEST (EngineLink, StateTextsAreTheUsersWords)
{
    EXPECT_EQ (EngineLink::statusText (0), "Tolva Engine not running");
    EXPECT_EQ (EngineLink::statusText (1), juce::String::fromUTF8 ("Starting the Tolva Engine\xe2\x80\xa6"));
    EXPECT_EQ (EngineLink::statusText (2), juce::String::fromUTF8 ("Tolva Engine first start: installing (10\xe2\x80\x93" "20 min)\xe2\x80\xa6"));
    EXPECT_EQ (EngineLink::statusText (3), "Tolva Engine not installed");
    EXPECT_EQ (EngineLink::statusText (7), "Tolva Engine not running");
}

TEST (EngineLink, AnyJsonObjectMeansOnline)
{
    MockEngine mock;
    struct Case { const char* body; bool online; const char* device; bool voice; };
    const Case cases[] = {
        { R"({"engine":"Something else","device":"cuda:0","voice":{"available":true,"problem":""}})", true, "cuda:0", true },
        { R"({"voice":{"available":false,"problem":"No voice models."}})", true, "", false },
        { "[1, 2]", false, "", false },
        { "42", false, "", false },
        { "<html>busy</html>", false, "", false },
    };
    // Hostile replies: a quote in single quotes hid the lists after it from
    // the old depth count, and JUCE's reader recursed once per list; a number
    // past 64 bits overflowed it.
    const auto deep = "['\"'," + juce::String::repeatedString ("[", 20000);
    const auto overflow = juce::String (R"({"voice":{"available":true},"n":123456789012345678901234567890})");
    const Case hostile[] = { { deep.toRawUTF8(), false, "", false },
                             { overflow.toRawUTF8(), true, "", true } };
    std::vector<Case> all (std::begin (cases), std::end (cases));
    all.insert (all.end(), std::begin (hostile), std::end (hostile));
    for (const auto& c : all)
    {
        mock.setStatusBody (c.body);
        const auto status = EngineLink::queryStatus ({ mock.port() });
        EXPECT_TRUE (status.answered) << c.body;
        EXPECT_EQ (status.online, c.online) << c.body;
        EXPECT_EQ (status.device, juce::String (c.device)) << c.body;
        EXPECT_EQ (status.voiceAvailable, c.voice) << c.body;
    }
    mock.setStatusBody (R"({"voice":{"available":false,"problem":"No voice models."}})");
    EXPECT_EQ (EngineLink::queryStatus ({ mock.port() }).voiceProblem, "No voice models.");

    const auto nobody = EngineLink::queryStatus ({ MockEngine::refusedPort() });
    EXPECT_FALSE (nobody.answered);
    EXPECT_FALSE (nobody.online);
}

namespace
{
struct EngineFolders
{
    juce::TemporaryFile root;
    juce::File home, system, fromEnvironment, ranMarker;

    EngineFolders()
    {
        const auto base = root.getFile();
        base.createDirectory();
        home = base.getChildFile ("home");
        system = base.getChildFile ("system");
        fromEnvironment = base.getChildFile ("env");
        ranMarker = base.getChildFile ("script ran");
        home.createDirectory();
        system.createDirectory();
        fromEnvironment.createDirectory();
    }
    ~EngineFolders() { root.getFile().deleteRecursively(); }

    /** The test's install folder stands for the fixed ones (the tests' build
        of the link takes a caller's install folders; a bundle's never does). */
    EngineLink::Locations locations() const
    {
        EngineLink::Locations l;
        l.home = home;
        l.installFolders = { system };
        l.engineFolderTexts = { "relative/folder", fromEnvironment.getFullPathName() };
        return l;
    }

    /** A start script that adds a line to the marker each time anything runs it. */
    juce::File installScript (const juce::File& folder, const juce::String& then = {}) const
    {
        auto script = folder.getChildFile (EngineLink::startScriptName);
        // Plain line feeds: "\r\n" (JUCE's default) leaves the program's name ending in a return.
        script.replaceWithText ("#!/bin/sh\necho ran >> '" + ranMarker.getFullPathName() + "'\n" + then, false, false, "\n");
        chmod (script, 0755);
        return script;
    }

    int runs() const
    {
        juce::StringArray lines;
        ranMarker.readLines (lines);
        lines.removeEmptyStrings();
        return lines.size();
    }

    void markInstalled() const
    {
        home.getChildFile ("python").createDirectory();
        home.getChildFile ("python/tolva_packages_ok.txt").replaceWithText ("ok");
    }

    juce::File stamp() const { return home.getChildFile (EngineLink::launchStampName); }

    void stampAged (juce::RelativeTime age, juce::Time now) const
    {
        stamp().replaceWithText (now.toISO8601 (true));
        stamp().setLastModificationTime (now - age);
    }

    static void chmod (const juce::File& f, mode_t mode) { ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), mode), 0); }
};

/** Waits (bounded) for what the child started does. */
bool waitFor (const std::function<bool()>& done, int ms = 10000)
{
    for (const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms; juce::Time::getMillisecondCounter() < until;)
    {
        if (done())
            return true;
        juce::Thread::sleep (20);
    }
    return done();
}
} // namespace

TEST (EngineLink, StartScriptsAreFoundInOrderAndRelativeFoldersAreSkipped)
{
    EngineFolders f;
    auto l = f.locations();
    EXPECT_EQ (EngineLink::findStartScript (l), juce::File());

    // A script in a relative folder is never taken, even when it exists.
    const auto fromEnvironment = f.installScript (f.fromEnvironment);
    EXPECT_EQ (EngineLink::findStartScript (l), fromEnvironment);
    const auto system = f.installScript (f.system);
    EXPECT_EQ (EngineLink::findStartScript (l), system);
}

TEST (EngineLink, TheLaunchRuleStartsAnInstalledScriptOncePerStampAndPluginFile)
{
    const auto now = juce::Time::getCurrentTime();
    enum Where { none, install, environment };
    struct Case { bool installed; Where script; int stampAgeSeconds; EngineLink::State expected; int runs; };
    const Case cases[] = {
        { true, install, 10, EngineLink::starting, 0 },        // someone launched it just now
        { true, install, 240, EngineLink::starting, 1 },       // the stamp aged out: launched
        { true, install, -1, EngineLink::starting, 1 },
        { false, install, 30 * 60, EngineLink::firstStart, 0 },
        { false, install, 50 * 60, EngineLink::firstStart, 1 },
        { true, environment, 240, EngineLink::notRunning, 0 }, // found, but not where a script may run from
        { true, none, -1, EngineLink::notInstalled, 0 },
        { true, none, 10, EngineLink::starting, 0 },
        { false, none, -1, EngineLink::notInstalled, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.installed ? "installed" : "not installed") + ", script " + juce::String ((int) c.script)
                      + ", stamp " + juce::String (c.stampAgeSeconds) + " s");
        EngineFolders f;
        EngineLink::LaunchRecord record;
        if (c.installed)
            f.markInstalled();
        if (c.script != none)
            f.installScript (c.script == install ? f.system : f.fromEnvironment);
        if (c.stampAgeSeconds >= 0)
            f.stampAged (juce::RelativeTime::seconds (c.stampAgeSeconds), now);

        const auto first = EngineLink::startEngine (f.locations(), record, now);
        EXPECT_EQ (first.state, c.expected);
        EXPECT_EQ (first.refusal.isNotEmpty(), c.script == environment) << first.refusal;
        // The next polls, a second later: the stamp the launch wrote is young.
        EXPECT_EQ (EngineLink::startEngine (f.locations(), record, now + juce::RelativeTime::seconds (1)).state, c.expected);
        EXPECT_TRUE (waitFor ([&] { return f.runs() >= c.runs; }));
        juce::Thread::sleep (100);
        EXPECT_EQ (f.runs(), c.runs);
        EXPECT_EQ (record.launches(), c.runs);
        if (c.runs > 0)
        {
            // The launch wrote the stamp; once it has aged out the plug-in file
            // has launched once already and does not again.
            EXPECT_LE (std::abs (f.stamp().getLastModificationTime().toMilliseconds() - now.toMilliseconds()), 2000);
            const auto later = now + juce::RelativeTime::minutes (60);
            EXPECT_EQ (EngineLink::startEngine (f.locations(), record, later).state, EngineLink::notRunning);
            juce::Thread::sleep (100);
            EXPECT_EQ (f.runs(), 1);
        }
    }
}

TEST (EngineLink, AScriptInTheInstallFolderStartsTheStandInServiceOnce)
{
    EngineFolders f;
    f.markInstalled();
    const int port = mockengine::MockEngine::refusedPort();
    // The service's own start script: its program in the foreground, on the
    // test's port.
    f.installScript (f.system, "export TOLVA_ENGINE_PORT=" + juce::String (port) + "\nexec '" + juce::String (TOLVA_TEST_STANDIN) + "'\n");
    EngineLink::LaunchRecord record;
    ASSERT_FALSE (EngineLink::queryStatus ({ port }).online);

    EXPECT_EQ (EngineLink::startEngine (f.locations(), record).state, EngineLink::starting);
    EXPECT_TRUE (waitFor ([&] { return EngineLink::queryStatus ({ port }).online; })) << "the stand-in answers";
    // Polls while it starts, and once it answers, launch nothing more.
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_EQ (EngineLink::startEngine (f.locations(), record).state, EngineLink::starting);
    EXPECT_EQ (f.runs(), 1);
    EXPECT_EQ (record.launches(), 1);

    engineclient::HttpRequest shutdown;
    shutdown.method = "POST";
    shutdown.path = "/shutdown";
    shutdown.timeoutMs = 2000;
    EXPECT_TRUE (engineclient::sendRequest ({ port }, shutdown).has_value());
    EXPECT_TRUE (waitFor ([&] { return ! EngineLink::queryStatus ({ port }).answered; }));
}

TEST (EngineLink, AScriptOthersMayChangeIsNeverRunAndTheUserIsToldWhy)
{
    // As a script of a group or of everyone would be: the plug-in would run
    // whatever another user put there, as this user.
    struct Case { const char* name; std::function<void (EngineFolders&, const juce::File& script)> spoil; const char* why; };
    const Case cases[] = {
        { "folder writable by all", [] (EngineFolders& f, const juce::File&) { EngineFolders::chmod (f.system, 0777); }, "may be changed by other users" },
        { "folder writable by its group", [] (EngineFolders& f, const juce::File&) { EngineFolders::chmod (f.system, 0775); }, "may be changed by other users" },
        { "script writable by its group", [] (EngineFolders&, const juce::File& s) { EngineFolders::chmod (s, 0775); }, "may be changed by other users" },
        { "script writable by all", [] (EngineFolders&, const juce::File& s) { EngineFolders::chmod (s, 0757); }, "may be changed by other users" },
        // Only root can give a file to another user (the case is left out otherwise).
        { "script of another user", [] (EngineFolders&, const juce::File& s) {
              ASSERT_EQ (::chown (s.getFullPathName().toRawUTF8(), 65534, 65534), 0);
          }, "belongs to another user" },
        { "link to a script in a folder all may write", [] (EngineFolders& f, const juce::File& s) {
              const auto open = f.root.getFile().getChildFile ("open");
              open.createDirectory();
              EngineFolders::chmod (open, 0777);
              const auto real = open.getChildFile ("real.sh");
              s.moveFileTo (real);
              ASSERT_TRUE (real.createSymbolicLink (s, true));
          }, "may be changed by other users" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (juce::String (c.why).contains ("another user") && ::getuid() != 0)
            continue;
        EngineFolders f;
        f.markInstalled();
        const auto script = f.installScript (f.system);
        c.spoil (f, script);
        EngineLink::LaunchRecord record;
        const auto outcome = EngineLink::startEngine (f.locations(), record);
        EXPECT_EQ (outcome.state, EngineLink::notRunning);
        EXPECT_TRUE (outcome.refusal.startsWith ("The Tolva Engine was not started: ")) << outcome.refusal;
        EXPECT_TRUE (outcome.refusal.contains (c.why)) << outcome.refusal;
        EXPECT_FALSE (f.stamp().exists());
        juce::Thread::sleep (100);
        EXPECT_EQ (f.runs(), 0);
        EXPECT_EQ (record.launches(), 0);
        EngineFolders::chmod (f.system, 0755); // so the folder can be removed
    }
}

TEST (EngineLink, AScriptThatCannotBeStartedLeavesNoStampAndReadsNotInstalled)
{
    EngineFolders f;
    f.markInstalled();
    const auto script = f.installScript (f.system);
    EngineFolders::chmod (script, 0644);
    EngineLink::LaunchRecord record;
    EXPECT_EQ (EngineLink::startEngine (f.locations(), record).state, EngineLink::notInstalled);
    EXPECT_FALSE (f.stamp().exists());
    // The plug-in file has had its one launch: later polls say not running.
    EXPECT_EQ (EngineLink::startEngine (f.locations(), record).state, EngineLink::notRunning);
    EXPECT_EQ (f.runs(), 0);
}

TEST (EngineLink, TheStandardFoldersAreAbsoluteAndNamedForThisComputer)
{
    const auto l = EngineLink::Locations::standard();
    EXPECT_TRUE (l.home.getFullPathName().endsWith ("/.local/share/TolvaEngine"));
    // A test program lies in no Tolva install: only the system-wide folder.
    ASSERT_EQ (l.installFolders.size(), 1);
    EXPECT_EQ (l.installFolders[0], juce::File ("/opt/tolva/engine"));
    EXPECT_EQ (EngineLink::fixedInstallFolders(), l.installFolders);
}
