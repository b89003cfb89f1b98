#pragma once

// A main component for tests: a Session on the session tests' engine, a
// settings store of the test's own, and deferred steps that the test runs by
// hand instead of waiting for them.

#include "session/Session.h"
#include "session/SessionWriteAccess.h"
#include "tests/session/SessionTestEngine.h"
#include "tests/ui/kit/KitTesting.h"
#include "ui/main/MainComponent.h"
#include "ui/main/StandIns.h"
#include "ui/main/TopBar.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class MainComponentTest : public SessionTest
{
protected:
    struct Deferred
    {
        int ms;
        std::function<void()> fn;
    };
    std::vector<Deferred> deferred;
    std::unique_ptr<kittest::ScopedSettings> store;
    std::unique_ptr<Session> session;

    void SetUp() override
    {
        SessionTest::SetUp();
        store = std::make_unique<kittest::ScopedSettings>();
        MainComponent::schedule = [this] (int ms, std::function<void()> fn) { deferred.push_back ({ ms, std::move (fn) }); };
        session = newSession();
    }

    void TearDown() override
    {
        MainComponent::schedule = [] (int ms, std::function<void()> fn) { juce::Timer::callAfterDelay (juce::jmax (1, ms), std::move (fn)); };
        MainComponent::stepRecorder = nullptr;
        runPending();
        session.reset();
        store.reset();
        SessionTest::TearDown();
    }

    // Runs the deferred steps scheduled so far (not those they schedule).
    std::vector<int> runDeferred()
    {
        auto now = std::move (deferred);
        deferred.clear();
        std::vector<int> delays;
        for (auto& d : now)
        {
            delays.push_back (d.ms);
            d.fn();
        }
        return delays;
    }

    static void runPending() { kittest::runPendingMessages(); }

    // A main component as the program makes one, with its first message-loop
    // turn (the remembered windows) run.
    std::unique_ptr<MainComponent> makeMain (Session& s)
    {
        auto main = std::make_unique<MainComponent> (s);
        runPending();
        return main;
    }

    // On the desktop, so that it is showing (slides animate only then).
    static void putOnDesktop (MainComponent& main, int w = 1440, int h = 900)
    {
        main.setBounds (40, 40, w, h);
        main.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        main.setVisible (true);
        runPending();
    }
};
