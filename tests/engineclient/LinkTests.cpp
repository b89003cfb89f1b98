#include "plugins/engineclient/EngineLink.h"

#include "MockEngine.h"

#include <gtest/gtest.h>

#include <vector>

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

    EngineLink::Locations locations() const
    {
        EngineLink::Locations l;
        l.home = home;
        l.engineFolderTexts = { "relative/folder", system.getFullPathName(), fromEnvironment.getFullPathName() };
        return l;
    }

    /** A start script that leaves a marker when anything runs it. */
    juce::File installScript (const juce::File& folder) const
    {
        auto script = folder.getChildFile (EngineLink::startScriptName);
        script.replaceWithText ("#!/bin/sh\ntouch '" + ranMarker.getFullPathName() + "'\n");
        script.setExecutePermission (true);
        return script;
    }

    void markInstalled() const
    {
        home.getChildFile ("python").createDirectory();
        home.getChildFile ("python/tolva_packages_ok.txt").replaceWithText ("ok");
    }

    void stampAged (juce::RelativeTime age, juce::Time now) const
    {
        auto stamp = home.getChildFile (EngineLink::launchStampName);
        stamp.replaceWithText (now.toISO8601 (true));
        stamp.setLastModificationTime (now - age);
    }
};
} // namespace

TEST (EngineLink, StartScriptsAreFoundInOrderAndRelativeFoldersAreSkipped)
{
    EngineFolders f;
    auto l = f.locations();
    EXPECT_EQ (EngineLink::findStartScript (l), juce::File());

    // A script in a relative folder is never taken, even when it exists.
    l.engineFolderTexts.set (0, "relative/folder");
    const auto fromEnvironment = f.installScript (f.fromEnvironment);
    EXPECT_EQ (EngineLink::findStartScript (l), fromEnvironment);
    const auto system = f.installScript (f.system);
    EXPECT_EQ (EngineLink::findStartScript (l), system);
}

TEST (EngineLink, TheStateFollowsTheStampAndNothingIsEverLaunched)
{
    const auto now = juce::Time::getCurrentTime();
    struct Case { bool installed, script; int stampAgeSeconds; EngineLink::State expected; };
    const Case cases[] = {
        { true, true, 10, EngineLink::starting },
        { true, true, 240, EngineLink::notRunning },
        { false, true, 30 * 60, EngineLink::firstStart },
        { false, true, 50 * 60, EngineLink::notRunning },
        { true, false, -1, EngineLink::notInstalled },
        { true, false, 10, EngineLink::starting },
        { false, false, -1, EngineLink::notInstalled },
    };
    for (const auto& c : cases)
    {
        EngineFolders f;
        if (c.installed)
            f.markInstalled();
        if (c.script)
            f.installScript (f.fromEnvironment);
        if (c.stampAgeSeconds >= 0)
            f.stampAged (juce::RelativeTime::seconds (c.stampAgeSeconds), now);
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ (EngineLink::ensureEngineStarted (f.locations(), now), c.expected)
                << c.installed << c.script << c.stampAgeSeconds;
        juce::Thread::sleep (50);
        EXPECT_FALSE (f.ranMarker.exists());
    }
}

TEST (EngineLink, TheStandardFoldersAreAbsoluteAndNamedForThisComputer)
{
    const auto l = EngineLink::Locations::standard();
    EXPECT_TRUE (l.home.getFullPathName().endsWith ("/.local/share/TolvaEngine"));
    ASSERT_GE (l.engineFolderTexts.size(), 1);
    EXPECT_EQ (l.engineFolderTexts[0], "/opt/tolva/engine");
}
