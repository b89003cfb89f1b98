#pragma once

// The AI-engine checks of "--tolva-test": the workstation's manager of the
// Tolva Engine service (companion/engine) started by a project that uses an
// engine client, answering, stopped, started again, killed from outside and
// noticed, and ended with the application, and a service started outside the
// program ended with it too. They run against whatever the manager is given
// as the engine's python: the engine itself, or in the tests the local
// stand-in service. Without the engine's scripts nothing is started and the
// checks say so (the workstation is not at fault). Message thread; each wait
// runs the message loop.

#include <juce_core/juce_core.h>

#include <functional>

class TolvaEngine;

namespace SelfTest
{
struct EngineCheckSubject
{
    /** The manager the checks drive (the application's own in the mode). */
    TolvaEngine* engine = nullptr;
    /** What the application does as it closes: ends the manager and what serves its port. */
    std::function<void()> shutdownService;
    /** The engine's python and the words after its script, for the start from outside. */
    juce::String python;
    juce::StringArray arguments;
};

/** Runs the checks through `report` (ok, text). Returns false, after one
    line saying why, when there are no engine scripts to run: then nothing was
    checked and nothing counts as failed. The manager may be gone afterwards
    (shutdownService ran). */
bool engineChecks (EngineCheckSubject&, const std::function<void (bool ok, const juce::String& text)>& report);
} // namespace SelfTest
