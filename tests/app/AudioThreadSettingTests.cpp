// A change of the audio thread count in the settings reaches the playback of
// every open project at once, while it plays.

#include "app/Behaviours.h"
#include "engine/model/Edit.h"
#include "engine/model/Engine.h"
#include "engine/playback/AudioOutput.h"
#include "engine/playback/EditPlaybackContext.h"
#include "session/Session.h"
#include "session/ops/SessionTransport.h"
#include "session/templates/SessionEnvironment.h"
#include "settings/Settings.h"
#include "tests/support/EngineStorage.h"

#include <gtest/gtest.h>

// Two sessions play on one engine while the thread count in the settings is rewritten, and both
// playback contexts must then report the new number of helpers without being restarted. The
// expected helpers are one fewer than the setting. A follower on the properties file carries the
// change. The session environment and the settings pointer are globals, so they are filled before
// the sessions exist and cleared again at the end.
TEST (AudioThreadSetting, AChangeReachesEveryPlayingProjectAtOnce)
{
    if (juce::SystemStats::getNumCpus() < 3)
        GTEST_SKIP() << "three different counts need three processors";

    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    auto& environment = SessionEnvironment::current();
    environment = {};
    environment.demoSamplesFolder = folder.getFile().getChildFile ("Samples");
    environment.builtInTemplatesFolder = folder.getFile().getChildFile ("Built-in templates");
    {
        engine::Engine e (testsupport::engineStorage ("TolvaThreadSettingTests", folder.getFile()),
                          std::make_unique<TolvaUIBehaviour>(), std::make_unique<TolvaEngineBehaviour>());
        engine::graph::installPlaybackEngine();
        settings::appSettings = &e.getPropertyStorage().getPropertiesFile();
        // Declared after the engine and before the follower and sessions, so it runs once those
        // are gone but while the engine's properties file still exists. It also clears the pointer
        // when an ASSERT returns early.
        struct Forget { ~Forget() { settings::appSettings = nullptr; } } forget;
        settings::set ("audio.threads", 2);

        const AudioThreads::SettingFollower follower (*settings::appSettings);
        Session first (e), second (e);
        std::vector<engine::graph::EditPlaybackContext*> contexts;
        for (auto* s : { &first, &second })
        {
            auto& transport = s->getEdit().getTransport();
            transport.play (false);
            ASSERT_TRUE (transport.isPlaying());
            contexts.push_back (dynamic_cast<engine::graph::EditPlaybackContext*> (transport.getPlaybackDriver()));
            ASSERT_NE (contexts.back(), nullptr);
            EXPECT_EQ (contexts.back()->getNumHelperThreads(), 1);
        }

        // Up, down to none, and an unrelated key that leaves the count alone.
        struct Case { const char* key; juce::var value; int helpers; };
        // The cases run in order and build on each other: the scale change expects 0 helpers
        // because the case before it left the count at 1. The last case goes from 0 back to 2, so
        // helpers must also return after all were dropped.
        for (const auto& c : { Case { "audio.threads", 3, 2 }, Case { "audio.threads", 1, 0 }, Case { "ui.scale", 1.5, 0 },
                               Case { "audio.threads", 3, 2 } })
        {
            settings::set (c.key, c.value);
            settings::appSettings->dispatchPendingMessages();      // the store's change message, now
            for (auto* context : contexts)
                EXPECT_EQ (context->getNumHelperThreads(), c.helpers) << c.key << " = " << c.value.toString().toStdString();
        }

        for (auto* s : { &first, &second })
            s->getEdit().getTransport().stop (false, false);
    }
    environment = {};
    folder.getFile().deleteRecursively();
}
