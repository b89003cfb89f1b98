/*
 * Drives one engine process through its whole life and reports each step through the caller's
 * callback: started for a project that uses it, stopped, started again, killed by signal, and
 * ended with the service. The steps build on each other, since each begins in the state the last
 * one left. Two signs are polled with time limits: whether the port accepts connections and which
 * state the engine object gives. The last part starts the script as a separate child process and
 * expects the same service shutdown to end it.
 */
#include "selftest/modes/EngineChecks.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestHttp.h"
#include "selftest/SelfTestWaiting.h"

#include "companion/engine/TolvaEngine.h"

#include <juce_data_structures/juce_data_structures.h>

#include <csignal>

namespace SelfTest
{
namespace
{
    juce::ValueTree projectWithMeldrin()
    {
        juce::ValueTree edit ("EDIT"), track ("TRACK"), plugin ("PLUGIN");
        plugin.setProperty ("type", "vst", nullptr);
        plugin.setProperty ("name", "Meldrin", nullptr);
        plugin.setProperty ("manufacturer", "Tolva", nullptr);
        track.appendChild (plugin, nullptr);
        edit.appendChild (track, nullptr);
        return edit;
    }
}

// Needs a non-null subject.engine on entry and leaves it null after a full run. The result says
// whether the checks ran, not whether they passed: false comes only from the missing folder, and
// failures reach the caller through report alone.
bool engineChecks (EngineCheckSubject& subject, const std::function<void (bool, const juce::String&)>& report)
{
    auto& engine = *subject.engine;
    const auto folder = engine.findFolder();
    if (folder == juce::File())
    {
        skipped ("the AI engine checks", "no engine scripts (" + juce::String (TolvaEngine::scriptName)
                                             + ") here: the engine is not installed");
        return false;
    }
    const int port = engine.getPort();
    const auto script = folder.getChildFile (TolvaEngine::scriptName);
    // Holds the port number by value, so it still works after the engine pointer has been given up
    // below.
    auto portOpen = [port] { return isPortOpen (port, 300); };
    auto stateIs = [&engine] (TolvaEngine::State s) { return engine.getState() == s; };

    report (script.existsAsFile(), "engine scripts: " + folder.getFullPathName());
    report (! portOpen(), "nothing on port " + juce::String (port) + " before");

    const auto stamp = engine.getHome().getChildFile ("launch.stamp");
    // Removed first, so that finding the file later proves this launch wrote it.
    stamp.deleteFile();
    engine.wantIfProjectUses (projectWithMeldrin());
    report (waitUntil ([&engine] { return engine.isProcessRunning(); }, 5000),
            "a project with Meldrin: the engine starts in the background");
    report (stamp.existsAsFile(), "launch.stamp written (the plugins don't open their own window)");
    const bool answering = waitUntil ([&] { return stateIs (TolvaEngine::running); }, 20000);
    report (answering, "it answers: " + engine.statusText());

    engine.startIfWanted();
    report (engine.isProcessRunning(), "a second plugin: still the one engine");

    engine.stop();
    // The second wait begins only once the port is closed, so a stop may take up to 5 s plus 3 s.
    const bool gone = waitUntil ([&] { return ! portOpen(); }, 5000) && waitUntil ([&] { return stateIs (TolvaEngine::off); }, 3000);
    report (gone, "Stop: it's gone (" + engine.statusText() + ")");

    engine.start();
    report (waitUntil ([&] { return stateIs (TolvaEngine::running); }, 20000), "Start again: " + engine.statusText());

    // Killed from outside, by its own process id: on a shared machine another
    // user's or another workstation's engine stays untouched.
    if (const int pid = engine.getProcessId(); pid > 0)
        ::kill (pid, SIGKILL);
    // A kill must end in a different state from the off that stop() gives; without a valid process
    // id nothing is killed and this wait runs out.
    report (waitUntil ([&] { return stateIs (TolvaEngine::stoppedUnexpectedly); }, 8000),
            "killed from outside: " + engine.statusText());

    engine.start();
    report (waitUntil ([&] { return stateIs (TolvaEngine::running); }, 20000), "started again after that");

    subject.shutdownService();
    subject.engine = nullptr;
    report (waitUntil ([&] { return ! portOpen(); }, 5000), "the app closes: the engine stops with it");

    juce::ChildProcess outside;
    juce::StringArray command { subject.python, script.getFullPathName() };
    command.addArray (subject.arguments);
    const bool started = outside.start (command, 0);
    report (started, "an engine started outside Tolva");
    report (started && waitUntil (portOpen, 20000), "it answers");

    subject.shutdownService();
    // Both are asked because a process can close its port and still be running.
    const bool ended = waitUntil ([&] { return ! portOpen() && ! outside.isRunning(); }, 5000);
    report (ended, "the app closes: that engine stops too");
    // Keeps a failed check from leaving the child behind, holding the port.
    if (outside.isRunning())
        outside.kill();
    return true;
}
} // namespace SelfTest
