#pragma once

// What the project-life tests share: one engine with its settings in a folder
// of its own, an open settings store, a program folder and a projects folder
// per test, and hooks that record what the user would have been shown and
// answer as the test says.

#include "ui/main/ProjectLife.h"

#include "session/Session.h"
#include "session/ops/SessionTempo.h"
#include "session/SessionWriteAccess.h"
#include "tests/session/SessionTestEngine.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

namespace projecttest
{
// The Session tests' engine: their stand-ins of the built-in plug-in types and
// the program's master limit, with its settings in a folder of its own.
inline engine::Engine& testEngine() { return SessionTest::getEngine(); }

// Runs the message loop until the condition holds (or a generous limit passes:
// the condition, never the time, is what a test checks).
inline bool pumpUntil (const std::function<bool()>& condition, int limitMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

inline void pump (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// The user, as a test plays them: answers given in advance, everything shown recorded.
struct User
{
    int saveAnswer = ProjectLife::cancel;
    bool openAutosave = true;
    juce::File saveAsFile;                         // what the save chooser returns (empty: cancelled)
    int asked = 0, saveChoosers = 0, quits = 0, welcomes = 0;
    juce::StringArray warnings, recoveryMessages;

    ProjectLife::Hooks hooks()
    {
        ProjectLife::Hooks h;
        h.askToSave = [this] (std::function<void (int)> answer) { ++asked; answer (saveAnswer); };
        h.askRecovery = [this] (const juce::String& message, std::function<void (bool)> answer)
        {
            recoveryMessages.add (message);
            answer (openAutosave);
        };
        h.chooseSaveFile = [this] (std::function<void (const juce::File&)> chosen) { ++saveChoosers; chosen (saveAsFile); };
        h.warn = [this] (const juce::String& title, const juce::String& message) { warnings.add (title + ": " + message); };
        h.quit = [this] { ++quits; };
        h.showWelcome = [this] { ++welcomes; };
        return h;
    }
};

class ProjectLifeTest : public ::testing::Test
{
protected:
    juce::File root;
    std::unique_ptr<settings::SettingsFile> store;
    User user;

    juce::File programData() const { return root.getChildFile ("program"); }
    juce::File projects() const { return root.getChildFile ("projects"); }

    void SetUp() override
    {
        root = juce::File::createTempFile ("project-life");
        root.createDirectory();
        projects().createDirectory();
        store = std::make_unique<settings::SettingsFile> (root.getChildFile ("Settings.xml"), -1);
        settings::appSettings = store.get();
        SessionEnvironment::current() = {};
        // New projects start empty (no template, no demo) and quickly.
        SessionEnvironment::current().setting = [] (const juce::String& key, const juce::var& def)
        {
            return settings::appSettings != nullptr && settings::appSettings->containsKey (key)
                       ? juce::var (settings::appSettings->getValue (key)) : def;
        };
    }

    void TearDown() override
    {
        SessionEnvironment::current() = {};
        settings::appSettings = nullptr;
        store.reset();
        root.deleteRecursively();
    }

    std::unique_ptr<ProjectLife> makeLife()
    {
        return std::make_unique<ProjectLife> (testEngine(), ProjectLife::Folders { programData(), projects() }, user.hooks());
    }

    // A project file written by a Session of its own, at the given tempo.
    juce::File writeProject (const juce::String& relativePath, double bpm)
    {
        auto file = root.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        Session s (testEngine());
        s.getTempo().setTempo (bpm);
        EXPECT_EQ (s.getDocument().saveToFile (file), juce::String());
        return file;
    }

    static bool openAndWait (ProjectLife& life, const juce::File& file, bool recovered = false, bool asTemplate = false)
    {
        life.openProjectAsync (file, recovered, asTemplate);
        return pumpUntil ([&] { return ! life.isLoading(); });
    }
};
} // namespace projecttest
