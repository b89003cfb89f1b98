#pragma once

#include "session/Session.h"

#include <gtest/gtest.h>

/** One engine for the Session tests, with its settings in a folder of its own,
    and a clean environment (settings, demo switch, folders) for each test. */
class SessionTest : public ::testing::Test
{
public:
    static engine::Engine& getEngine()
    {
        static auto folder = juce::File::createTempFile ("session-tests");
        static engine::Engine e (std::make_unique<engine::PropertyStorage> ("TolvaSessionTests", folder));
        return e;
    }

protected:
    juce::TemporaryFile scratch;
    std::map<juce::String, juce::var> settings;

    void SetUp() override
    {
        scratch.getFile().createDirectory();
        auto& env = SessionEnvironment::current();
        env = {};
        env.setting = [this] (const juce::String& key, const juce::var& def)
        {
            auto found = settings.find (key);
            return found != settings.end() ? found->second : def;
        };
        env.demoSamplesFolder = scratch.getFile().getChildFile ("Samples");
        env.builtInTemplatesFolder = scratch.getFile().getChildFile ("Built-in templates");
    }

    void TearDown() override
    {
        SessionEnvironment::current() = {};
        SessionModel::beatsPerBar = 4.0;
        scratch.getFile().deleteRecursively();
    }

    std::unique_ptr<Session> newSession() { return std::make_unique<Session> (getEngine()); }

    std::unique_ptr<Session> open (const juce::File& file) { return std::make_unique<Session> (getEngine(), file); }

    juce::File saveToScratch (Session& s, const juce::String& name)
    {
        auto file = scratch.getFile().getChildFile (name);
        file.replaceWithText (s.buildProjectTree (true).toXmlString());
        return file;
    }
};
