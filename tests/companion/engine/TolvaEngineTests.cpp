// The engine manager against the local stand-in service, launched as the
// engine's python with the engine script as its argument: start, status and
// stop; a crash noticed and reported; one service however often it is wanted;
// the install question once; a project's plug-ins asking for the service; the
// auto-start setting; a service that is not the engine; and the port cleared
// at shutdown whoever started what serves it.

#include "tests/companion/engine/EngineFixture.h"

#include "platform/process/EngineProcess.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

using namespace enginetest;
using namespace processtest;

namespace
{
// Reads a whole file of /proc/<pid> and returns its zero-separated entries one to a line:
// "A=1\0B=2\0" comes back as "A=1\nB=2\n". Callers can therefore match an entry up to its end by
// adding "\n" to what they look for.
juce::String procText (int pid, const char* name)
{
    juce::MemoryBlock raw;
    juce::FileInputStream in (juce::File ("/proc/" + juce::String (pid) + "/" + name));
    // Files under /proc report a length of zero, so the bytes are read until the stream runs out,
    // not by the file's size.
    in.readIntoMemoryBlock (raw);
    auto* bytes = static_cast<char*> (raw.getData());
    // A juce::String ends at its first zero character, so without this only the first entry would
    // be found.
    for (size_t i = 0; i < raw.getSize(); ++i)
        if (bytes[i] == 0)
            bytes[i] = '\n';
    return juce::String::fromUTF8 (bytes, (int) raw.getSize());
}


// Makes settings::appSettings point at a store on a temporary file while this lives. The end sets
// the pointer to null, not to what it held before, so these must not be nested. Declare it before
// the managers that read settings, so that it outlives them.
struct ScopedSettingsStore
{
    juce::TemporaryFile file;
    // Declared after the file because it is built from its path; it is also destroyed first,
    // before the temporary file is removed.
    std::unique_ptr<settings::SettingsFile> store { std::make_unique<settings::SettingsFile> (file.getFile(), -1) };
    ScopedSettingsStore()  { settings::appSettings = store.get(); }
    ~ScopedSettingsStore() { settings::appSettings = nullptr; }
};
} // namespace

TEST (TolvaEngine, StartsReportsItsStatusAndStops)
{
    Folders folders;
    TolvaEngine engine (folders.places());
    Changes changes (engine);
    engine.addPageWatcher(); // the status thread keeps polling, as the Engine page makes it

    EXPECT_EQ (engine.getState(), TolvaEngine::off);
    EXPECT_EQ (engine.statusText(), "Off");
    EXPECT_TRUE (engine.isInstalled());
    EXPECT_EQ (engine.findFolder(), folders.engineFolder);

    // Two seconds of slack let a stamp time that was rounded down to a whole second still count as
    // later than this.
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (2);
    engine.start();
    const int pid = engine.getProcessId();
    ASSERT_GT (pid, 0);
    // The process exists as soon as start() returns. The running state comes only once the service
    // has answered a poll, so that is waited for further down.
    EXPECT_TRUE (engine.isProcessRunning());
    EXPECT_TRUE (engine.isActive());

    // Launched as the engine's python: the script its one argument, its folder
    // the working folder, the home in its environment, the stamp written.
    const auto commandLine = procText (pid, "cmdline");
    EXPECT_TRUE (commandLine.contains (folders.engineFolder.getChildFile (TolvaEngine::scriptName).getFullPathName())) << commandLine;
    // The closing "\n" pins the end of the value: a longer path that merely begins with the home
    // folder would not match.
    EXPECT_TRUE (procText (pid, "environ").contains ("TOLVA_ENGINE_HOME=" + folders.home.getFullPathName() + "\n"));
    EXPECT_TRUE (procText (pid, "environ").contains ("PYTHONIOENCODING=utf-8\n"));
    EXPECT_EQ (juce::File ("/proc/" + juce::String (pid) + "/cwd").getLinkedTarget(), folders.engineFolder);
    const auto stamp = folders.home.getChildFile ("launch.stamp");
    ASSERT_TRUE (stamp.existsAsFile());
    EXPECT_GE (stamp.getLastModificationTime(), before);
    // The stamp carries its time twice, as the file's modification time and as ISO 8601 text
    // inside it, and both must be from this launch.
    EXPECT_GE (juce::Time::fromISO8601 (stamp.loadFileAsString()), before) << stamp.loadFileAsString();

    ASSERT_TRUE (waitPumping ([&] { return engine.getState() == TolvaEngine::running; })) << engine.statusText();
    EXPECT_EQ (engine.statusText(), "Running on test models (mock)");
    // Changes that come between two turns of the message loop arrive as one.
    const int heard = changes.count;
    EXPECT_GE (heard, 1);

    engine.stop();
    // Nothing is pumped between stop() and these checks, so stop() must have ended the process and
    // freed the port by the time it returns. Only the change message is left for the message loop.
    EXPECT_EQ (engine.getState(), TolvaEngine::off);
    EXPECT_FALSE (engine.isProcessRunning());
    EXPECT_EQ (processState (pid), 0) << "ended and reaped";
    EXPECT_FALSE (portAccepts (engine.getPort()));
    // Compared with the count taken before stop(), so that the messages of the start cannot pass
    // for this one.
    EXPECT_TRUE (waitPumping ([&] { return changes.count > heard; })) << "the stop is heard";

    // Several polls later it is still off: a stop is not a crash.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 3500;
    // The state is checked on every turn of 20 ms, not only at the end, so a short slip into
    // another state is very likely to be caught too.
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        pump (20);
        ASSERT_EQ (engine.getState(), TolvaEngine::off) << engine.statusText();
    }
    engine.removePageWatcher();
}

TEST (TolvaEngine, ACrashOfTheServiceIsNoticedReportedAndRecoveredByStart)
{
    Folders folders;
    TolvaEngine engine (folders.places());
    engine.start();
    const int pid = engine.getProcessId();
    // No page watcher is added in this test, so noticing the crash cannot depend on the Engine
    // page being open.
    ASSERT_TRUE (waitPumping ([&] { return engine.getState() == TolvaEngine::running; }));

    ::kill (pid, SIGKILL);
    // The kill went past the manager, which has to find out by itself that its process is gone;
    // the wait gives it time for that.
    ASSERT_TRUE (waitPumping ([&] { return engine.getState() == TolvaEngine::stoppedUnexpectedly; })) << engine.statusText();
    EXPECT_EQ (engine.statusText(), "Stopped unexpectedly (see the engine log)");
    EXPECT_FALSE (engine.isProcessRunning());

    // It stays so until the user acts.
    for (int i = 0; i < 150; ++i)
        pump (20);
    // By now 150 turns of 20 ms, about 3 s, have passed, enough for a later poll to have replaced
    // the state with another.
    EXPECT_EQ (engine.getState(), TolvaEngine::stoppedUnexpectedly);

    engine.start();
    // A new pid shows that a second process was launched and that the dead one's number was not
    // simply kept.
    EXPECT_NE (engine.getProcessId(), pid);
    EXPECT_TRUE (waitPumping ([&] { return engine.getState() == TolvaEngine::running; })) << engine.statusText();
}

TEST (TolvaEngine, WantedAgainAndAgainStartsOneService)
{
    Folders folders;
    TolvaEngine engine (folders.places());
    engine.setWanted (true);
    const int pid = engine.getProcessId();
    ASSERT_GT (pid, 0) << "auto-start is on without a settings store";
    ASSERT_TRUE (waitPumping ([&] { return engine.getState() == TolvaEngine::running; }));

    engine.setWanted (true);
    engine.setWanted (false);
    engine.setWanted (true);
    // The same pid after true, false, true shows two things: a repeated wish launches nothing, and
    // setWanted (false) leaves the running process alone.
    EXPECT_EQ (engine.getProcessId(), pid);
    int services = 0;
    // Looks through the processes of the whole machine, but counts only command lines that name
    // this test's own temporary engine folder, so services of other tests running at the same time
    // are left out.
    for (auto& e : platform::process::processSnapshot())
        services += procText (e.pid, "cmdline").contains (folders.engineFolder.getFullPathName()) ? 1 : 0;
    EXPECT_EQ (services, 1);
}

TEST (TolvaEngine, AutoStartOffStartsNothingButStartStillWorks)
{
    ScopedSettingsStore store;
    Folders folders;
    TolvaEngine engine (folders.places());
    TolvaEngine::setAutoStart (false);
    EXPECT_FALSE (TolvaEngine::isAutoStartOn());
    // Handed to the store's writer thread at once (the file follows it).
    EXPECT_TRUE (store.store->waitForBackgroundWrites());
    EXPECT_FALSE (store.file.getFile().loadFileAsString().isEmpty()) << "saved at once";

    // The smallest project that would bring the service up with auto-start on: a PLUGIN with a
    // matching name and maker inside a TRACK.
    juce::ValueTree edit ("EDIT"), track ("TRACK"), plugin ("PLUGIN");
    plugin.setProperty ("name", "Meldrin", nullptr).setProperty ("manufacturer", "Tolva", nullptr);
    track.appendChild (plugin, nullptr);
    edit.appendChild (track, nullptr);
    // Both automatic ways in are tried, the project's plug-ins and the plain wish, and neither may
    // get past the setting.
    engine.wantIfProjectUses (edit);
    engine.setWanted (true);
    EXPECT_EQ (engine.getProcessId(), 0);
    // The stamp is written at a launch, so its absence also rules out a process that started and
    // ended again before the pid was read.
    EXPECT_FALSE (folders.home.getChildFile ("launch.stamp").exists());

    engine.start();
    EXPECT_GT (engine.getProcessId(), 0);
    TolvaEngine::setAutoStart (true);
    EXPECT_TRUE (TolvaEngine::isAutoStartOn());
}

TEST (TolvaEngine, NotInstalledAsksOnceAndNoFolderAsksNothing)
{
    Folders folders;
    // Declared before the managers, so the port stays held until the last of them is gone.
    const SilentPort silent;
    ASSERT_GT (silent.port, 0);
    // An override naming a file that does not exist is what makes this manager count as not
    // installed.
    auto notInstalled = folders.places (folders.home.getChildFile ("python/bin/python3").getFullPathName());
    notInstalled.port = silent.port;
    TolvaEngine engine (notInstalled);
    int questions = 0;
    engine.askToInstallInstead = [&] { ++questions; };
    EXPECT_FALSE (engine.isInstalled());

    // The first wish asks the question. The start() below, on the same manager, must not ask it
    // again.
    engine.setWanted (true);
    EXPECT_EQ (engine.getState(), TolvaEngine::notInstalled);
    EXPECT_EQ (questions, 1);
    engine.start();
    for (int i = 0; i < 150; ++i)
        pump (20);
    EXPECT_EQ (questions, 1) << "once per run";
    EXPECT_EQ (engine.getState(), TolvaEngine::notInstalled) << "the polls keep it while it is wanted";
    EXPECT_EQ (engine.statusText(), "Not installed yet");
    EXPECT_EQ (engine.getProcessId(), 0);

    // Without an engine folder nothing is asked. Wanted and not installed, it
    // shows "Not installed yet" and the polls keep it so.
    auto noFolder = notInstalled;
    // The copy keeps the missing python and the silent port, so the absent engine folder is the
    // only difference from the manager above.
    noFolder.engineFolders.clear();
    TolvaEngine elsewhere (noFolder);
    int asked = 0;
    elsewhere.askToInstallInstead = [&] { ++asked; };
    elsewhere.setWanted (true);
    elsewhere.start();
    for (int i = 0; i < 75; ++i)
        pump (20);
    EXPECT_EQ (elsewhere.getState(), TolvaEngine::notInstalled) << elsewhere.statusText();
    EXPECT_EQ (asked, 0);
    EXPECT_EQ (elsewhere.findFolder(), juce::File());
    EXPECT_EQ (elsewhere.getProcessId(), 0);

    // Installed but without its folder: nothing is launched or asked. Unwanted,
    // its "Not installed yet" lasts until the next poll finds no service: "Off".
    auto installed = folders.places();
    installed.engineFolders.clear();
    installed.port = silent.port;
    TolvaEngine bare (installed);
    bare.askToInstallInstead = [&] { ++asked; };
    bare.start();
    EXPECT_EQ (bare.getProcessId(), 0);
    EXPECT_TRUE (waitPumping ([&] { return bare.getState() == TolvaEngine::off; })) << bare.statusText();
    // The counter is shared with the manager before, so zero here holds for both.
    EXPECT_EQ (asked, 0);
    // All three managers use this home folder, so one missing stamp covers them all.
    EXPECT_FALSE (folders.home.getChildFile ("launch.stamp").exists());
}

TEST (TolvaEngine, ThePythonItRunsAndWhetherItIsInstalled)
{
    Folders folders;
    const auto own = folders.home.getChildFile ("python/bin/python3");
    // The rows differ in how the override is written. A full path is taken as it stands, even if
    // nothing is there, and then counts as not installed. A bare name such as "sh" is looked up
    // among the system's programs. A relative path with a folder in it, "bin/python3", gives no
    // file at all.
    struct Case { juce::String override; juce::File expected; bool installed; };
    const Case cases[] = {
        { processtest::standIn().getFullPathName(), processtest::standIn(), true },
        { folders.home.getChildFile ("nothing").getFullPathName(), folders.home.getChildFile ("nothing"), false },
        { "sh", juce::File ("/usr/bin/sh").existsAsFile() ? juce::File ("/usr/bin/sh") : juce::File ("/bin/sh"), true },
        { "bin/python3", {}, false },
        { "", own, false },
    };
    for (const auto& c : cases)
    {
        TolvaEngine engine (folders.places (c.override));
        EXPECT_EQ (engine.pythonExecutable(), c.expected) << c.override;
        EXPECT_EQ (engine.isInstalled(), c.installed) << c.override;
    }

    // Its own environment counts once the marker is there too.
    own.getParentDirectory().createDirectory();
    own.replaceWithText ("");
    TolvaEngine engine (folders.places (""));
    EXPECT_FALSE (engine.isInstalled());
    folders.home.getChildFile ("python/tolva_packages_ok.txt").replaceWithText ("ok");
    // The same manager said false a moment ago, so the answer is looked up on disk at each call
    // and not remembered from construction.
    EXPECT_TRUE (engine.isInstalled());
}

TEST (TolvaEngine, AProjectWantsTheServiceOnlyForTheMakersEngineClients)
{
    // Builds an EDIT with `depth` TRACKs nested in one another and the plug-in in the innermost,
    // so depth 3 shows that the search goes all the way down.
    const auto project = [] (const char* name, const char* maker, int depth)
    {
        juce::ValueTree root ("EDIT"), parent = root;
        for (int i = 0; i < depth; ++i)
        {
            juce::ValueTree level ("TRACK");
            parent.appendChild (level, nullptr);
            // A ValueTree is a handle to shared data: this moves the handle down a level, while
            // root still refers to the top.
            parent = level;
        }
        juce::ValueTree plugin ("PLUGIN");
        plugin.setProperty ("name", name, nullptr);
        // A null maker leaves the property out altogether, which is not the same as a maker that
        // differs.
        if (maker != nullptr)
            plugin.setProperty ("manufacturer", maker, nullptr);
        parent.appendChild (plugin, nullptr);
        return root;
    };
    struct Case { const char* name; const char* maker; int depth; bool wants; };
    // The name must match exactly, case included ("meldrin" is refused), and a known name is
    // refused if another maker is given. A plug-in that states no maker is accepted on its name,
    // while the right maker does not help an unknown name.
    for (const auto& c : { Case { "Meldrin", "Tolva", 1, true }, Case { "Corvane", nullptr, 3, true },
                           Case { "Sarolin", "", 2, true }, Case { "Sarolin", "Another Maker", 1, false },
                           Case { "Quenra", "Tolva", 1, false }, Case { "meldrin", "Tolva", 1, false } })
        EXPECT_EQ (TolvaEngine::usesEngineClient (project (c.name, c.maker, c.depth)), c.wants) << c.name << " by " << (c.maker ? c.maker : "(none)");

    Folders folders;
    TolvaEngine other (folders.places());
    // This manager shares its home folder with the next, so the refused project has to come first:
    // afterwards the stamp exists.
    other.wantIfProjectUses (project ("Meldrin", "Another Maker", 1));
    EXPECT_EQ (other.getProcessId(), 0);
    EXPECT_FALSE (folders.home.getChildFile ("launch.stamp").exists());

    TolvaEngine ours (folders.places());
    ours.wantIfProjectUses (project ("Meldrin", "Tolva", 1));
    EXPECT_GT (ours.getProcessId(), 0);
    EXPECT_TRUE (folders.home.getChildFile ("launch.stamp").existsAsFile());
}

TEST (TolvaEngine, AServiceThatIsNotTheEngineIsNotTakenForIt)
{
    Folders folders;
    const auto places = folders.places();
    const int impostor = spawnStandIn (places.port, "/tmp/other_service.py", { R"(TOLVA_STANDIN_STATUS={"engine":"Something else","device":"cpu"})" });
    ASSERT_TRUE (waitFor ([&] { return portAccepts (places.port); }));

    TolvaEngine engine (places);
    engine.startIfWanted();
    EXPECT_GT (engine.getProcessId(), 0) << "it went on to start the engine";
    for (int i = 0; i < 100; ++i)
        pump (20);
    // Only "running" is ruled out. The port still answers during these 2 s (100 turns of 20 ms),
    // but with the wrong engine name.
    EXPECT_NE (engine.getState(), TolvaEngine::running) << engine.statusText();
    // The impostor is the test's own child, not the manager's, so the test has to end it.
    endChild (impostor);
}

TEST (TolvaEngine, StoppingTheServiceClearsThePortWhoeverStartedIt)
{
    // An engine left over from another run: ended by its command line.
    const int port = freePort();
    const int stale = spawnStandIn (port, "/opt/somewhere/tolva_engine.py");
    ASSERT_TRUE (waitFor ([&] { return portAccepts (port); }));
    // Called on the class with just a port: no manager exists here, so it has no process of its
    // own to go by.
    TolvaEngine::stopService (port);
    int signal = 0;
    EXPECT_TRUE (waitFor ([&] { return reaped (stale, &signal); }));
    EXPECT_EQ (signal, SIGKILL);
    EXPECT_FALSE (portAccepts (port));

    // Something else that answers on the port: asked to shut down, and it does.
    const int otherPort = freePort();
    const int other = spawnStandIn (otherPort, "/opt/somewhere/another_name.py");
    ASSERT_TRUE (waitFor ([&] { return portAccepts (otherPort); }));
    TolvaEngine::stopService (otherPort);
    EXPECT_TRUE (waitFor ([&] { return reaped (other, &signal); }));
    // The variable still held SIGKILL from the first half, so zero here was written by this second
    // exit.
    EXPECT_EQ (signal, 0) << "it ended by itself after /shutdown";
    EXPECT_FALSE (portAccepts (otherPort));
}
