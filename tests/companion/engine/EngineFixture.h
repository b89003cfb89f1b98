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

// A loopback port that nothing can serve while this lives: held bound, not
// listening and without SO_REUSEADDR, so no other socket may bind it and a
// connection to it is refused at once. For managers whose polls must find no
// service: a port only found free may be taken meanwhile by another test's
// stand-in service, whose answers would make the manager show it running.
struct SilentPort
{
    SilentPort()
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (a);
        if (fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0
                    && ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &length) == 0)
            port = ntohs (a.sin_port);
    }
    ~SilentPort() { if (fd >= 0) ::close (fd); }
    SilentPort (const SilentPort&) = delete;
    SilentPort& operator= (const SilentPort&) = delete;

    int fd = -1, port = 0;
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
