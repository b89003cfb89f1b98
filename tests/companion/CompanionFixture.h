#pragma once

// A running companion server on a free port, serving a Session of a
// headless engine, with a home folder of the test's own (the proxies go
// there) and the log lines it writes.

#include "companion/CompanionServer.h"
#include "tests/companion/HttpClient.h"
#include "tests/session/SessionTestEngine.h"

#include "builtin/midi/control/TolvaMidiControlPlugin.h"

#include <cstdlib>

class CompanionFixture : public ::testing::Test
{
protected:
    juce::TemporaryFile scratch;
    std::map<juce::String, juce::var> settings;
    std::unique_ptr<Session> session;
    std::unique_ptr<CompanionServer> server;
    int port = 0;
    juce::String oldHome;
    std::shared_ptr<juce::StringArray> logLines = std::make_shared<juce::StringArray>();
    std::shared_ptr<std::mutex> logLock = std::make_shared<std::mutex>();

    static engine::Engine& getEngine()
    {
        return engineWithRealTypes<TolvaMidiControlPlugin> ("TolvaCompanionTests");
    }

    void SetUp() override
    {
        scratch.getFile().createDirectory();
        oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        ::setenv ("HOME", scratch.getFile().getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        scratch.getFile().getChildFile ("home").createDirectory();

        auto& env = SessionEnvironment::current();
        env = {};
        env.setting = [this] (const juce::String& key, const juce::var& def)
        {
            auto found = settings.find (key);
            return found != settings.end() ? found->second : def;
        };
        env.storeSetting = [this] (const juce::String& key, const juce::var& value) { settings[key] = value; };
        env.demoSamplesFolder = scratch.getFile().getChildFile ("Samples");
        env.builtInTemplatesFolder = scratch.getFile().getChildFile ("Built-in templates");

        auto lines = logLines;
        auto lock = logLock;
        CompanionServer::setLogSink ([lines, lock] (const juce::String& text)
        {
            std::lock_guard<std::mutex> l (*lock);
            lines->add (text);
        });

        session = std::make_unique<Session> (getEngine());
    }

    void TearDown() override
    {
        server.reset();
        session.reset();
        CompanionServer::setLogSink ({});
        SessionEnvironment::current() = {};
        ::setenv ("HOME", oldHome.toRawUTF8(), 1);
        scratch.getFile().deleteRecursively();
    }

    /** The server, started on a free port. */
    void startServer (CompanionVideo video = {})
    {
        server = std::make_unique<CompanionServer> ([this] { return session.get(); }, std::move (video));

        // Another test or program may take the port between asking and listening.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            port = companiontest::freePort();
            if (server->start (port))
                return;
        }
        FAIL() << "no port to listen on";
    }

    juce::StringArray logged() const
    {
        std::lock_guard<std::mutex> l (*logLock);
        return *logLines;
    }

    /** Runs the message loop until the published state text passes the test. */
    bool waitForState (const std::function<bool (const juce::var&)>& test, int timeoutMs = 30000)
    {
        return companiontest::runUntil ([&] { return test (juce::JSON::parse (server->getStateJson())); }, timeoutMs);
    }
};
