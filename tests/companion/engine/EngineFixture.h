#pragma once

// An engine manager of a test's own: a home folder, an engine folder holding
// the engine's script and start script, the local stand-in service as the
// engine's python, and a free port. Message thread.

#include "companion/engine/TolvaEngine.h"
#include "tests/platform/process/ProcessTesting.h"

#include <juce_events/juce_events.h>

namespace enginetest
{
inline void pump (int ms = 10)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Waits with the message loop running, so change messages arrive.
inline bool waitPumping (const std::function<bool()>& condition, int limitMs = processtest::generousMs)
{
    return processtest::waitFor (condition, limitMs, [] { pump (10); });
}

struct Folders
{
    juce::TemporaryFile root;
    juce::File home, engineFolder;

    Folders()
    {
        home = root.getFile().getChildFile ("home");
        engineFolder = root.getFile().getChildFile ("Engine");
        engineFolder.createDirectory();
        home.createDirectory();
        engineFolder.getChildFile (TolvaEngine::scriptName).replaceWithText ("# the stand-in service reads nothing here\n");
        engineFolder.getChildFile (TolvaEngine::startScriptName).replaceWithText ("#!/bin/sh\n");
        engineFolder.getChildFile (TolvaEngine::setupScriptName).replaceWithText ("#!/bin/sh\n");
    }

    TolvaEngine::Places places (const juce::String& python = processtest::standIn().getFullPathName()) const
    {
        TolvaEngine::Places p;
        p.home = home;
        p.engineFolders.add (root.getFile().getChildFile ("missing"));
        p.engineFolders.add (engineFolder);
        p.pythonOverride = python;
        p.port = processtest::freePort();
        return p;
    }
};

// Counts the manager's change messages.
struct Changes final : juce::ChangeListener
{
    explicit Changes (juce::ChangeBroadcaster& b) : broadcaster (b) { b.addChangeListener (this); }
    ~Changes() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};
} // namespace enginetest
