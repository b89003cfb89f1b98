#pragma once

// The workstation's manager of the Tolva Engine, the local AI service behind
// Meldrin, Corvane and Sarolin. The workstation sends the service no audio: it
// makes sure the service runs while a project uses one of those plug-ins, shows
// its state, lets the user start, stop, repair and set it up, and stops it when
// the workstation closes. One object per program (getInstance) with a status
// thread, "Tolva Engine status", that polls "/status" while anything wants to
// know (a project wants the service, a launched process lives, an Engine
// settings page is open, the state is not off) and idles otherwise.
//
// On this system. The service's home is ~/.local/share/TolvaEngine (its
// "launch.stamp", "engine.log", and the environment it installs under
// "python": "python/bin/python3" and the marker "python/tolva_packages_ok.txt").
// Its folder, the one that holds "tolva_engine.py", is "Engine" beside the
// program or the system-wide /opt/tolva/engine; the start and set-up scripts
// there are "start_engine.sh" and "setup_sarolin.sh", run in a terminal window
// (x-terminal-emulator) when the user asks for a visible start. The service
// itself is not part of this build: the tests run the local stand-in service
// of tests/companion/engine in its place. A background launch starts the
// environment's python with the script as its one argument, as a child in its
// own process group that the kernel kills when the workstation dies
// (platform/process); its output goes to "engine.log".
//
// Threads. The message thread calls every public operation (a launch must
// come from it: the kernel's parent-death signal follows the thread that
// started the child). The status thread runs the loop. Flags, state, watchers,
// the launch time and the generation are atomics; the process record and the
// device text are under one lock held only for swaps and copies. State changes
// reach the change listeners on the message thread through the async updater.

#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

namespace platform::process { class EngineProcess; }

class TolvaEngine final : public juce::ChangeBroadcaster,
                          private juce::Thread,
                          private juce::AsyncUpdater
{
public:
    enum State
    {
        off = 0,
        starting = 1,
        firstStart = 2,
        running = 3,
        notInstalled = 4,
        stoppedUnexpectedly = 5
    };

    static constexpr int defaultPort = 47821;
    static constexpr const char* scriptName = "tolva_engine.py";
    static constexpr const char* startScriptName = "start_engine.sh";
    static constexpr const char* setupScriptName = "setup_sarolin.sh";

    /** Where the manager looks; tests give their own. */
    struct Places
    {
        juce::File home;
        juce::Array<juce::File> engineFolders;   // tried in order for "tolva_engine.py"
        juce::String pythonOverride;             // TOLVA_ENGINE_PYTHON
        int port = defaultPort;

        /** This computer's (see the note at the top). */
        static Places standard();
    };

    explicit TolvaEngine (Places = Places::standard());
    ~TolvaEngine() override;

    // Start-up and shutdown.
    /** Created on the first call (its thread starts at once). */
    static TolvaEngine& getInstance();
    static TolvaEngine* getInstanceIfExists();
    /** Deletes the singleton, then stopService. */
    static void shutdownService();
    /** Ends what serves the port: stale engine processes of this user, then a
        "/shutdown" to whatever still answers, waiting up to 2 s for it to go.
        Works without the singleton. */
    static void stopService (int port = defaultPort);
    /** Sets TOLVA_ENGINE_DIR to "Engine" beside the program when that holds
        the start script and the variable is unset, for the plug-ins it hosts.
        At start-up, before any plug-in loads. */
    static void publishFolder();
    static juce::File homeFolder();

    // Places and install.
    juce::File getHome() const { return places.home; }
    int getPort() const noexcept { return places.port; }
    /** The first engine folder holding "tolva_engine.py"; none: an empty file. */
    juce::File findFolder() const;
    /** The override when given (an absolute path, or a bare name found on
        $PATH; any other relative path names nothing), else the environment's. */
    juce::File pythonExecutable() const;
    bool isInstalled() const;

    // State, for the top bar's light and the Engine page (any thread).
    State getState() const noexcept { return (State) state.load(); }
    juce::String statusText() const;
    static juce::String statusText (int state, const juce::String& device);
    bool isActive() const noexcept;
    /** The process this manager launched exists and runs. */
    bool isProcessRunning() const;
    juce::String getDevice() const;

    static bool isAutoStartOn();
    static void setAutoStart (bool);

    // Wanting the service.
    /** From the main window's timer once a second: whether the open project
        holds an engine-client plug-in. */
    void setWanted (bool);
    /** From the project reader with the project's "EDIT": starts the service
        (as startIfWanted) when it holds one of the maker's engine clients. */
    void wantIfProjectUses (const juce::ValueTree& tree);
    /** A PLUGIN element named as an engine client whose maker is empty or "Tolva". */
    static bool usesEngineClient (const juce::ValueTree& tree);
    void startIfWanted();

    // The Engine page's buttons.
    void start();
    void stop();
    void startInWindow();
    void runSarolinSetup();
    /** Open views that want live status; each change wakes the status thread. */
    void addPageWatcher();
    void removePageWatcher();
    int getPageWatchers() const noexcept { return watchers.load(); }

    // Test seams: what "Install now" asks and what a visible start runs. By
    // default a message box, and the script in x-terminal-emulator.
    std::function<void()> askToInstallInstead;
    std::function<bool (const juce::File& script)> runInWindow;

    /** The pid of the launched process, or 0 (tests). */
    int getProcessId() const;
    /** Ends an early wait of the status thread. */
    void wake() { notify(); }

    static juce::String statusPath() { return "/status"; }

private:
    void run() override;
    void handleAsyncUpdate() override;

    void setState (State);
    bool launch();
    bool probeStatus (int timeoutMs);
    void writeLaunchStamp();
    void askToInstall();
    bool openScriptInWindow (const juce::String& name);

    Places places;
    juce::CriticalSection lock;
    std::unique_ptr<platform::process::EngineProcess> process; // lock
    juce::String device;                                       // lock

    std::atomic<bool> wanted { false }, reachable { false }, wasAlive { false }, askedToInstall { false }, launched { false };
    std::atomic<int> watchers { 0 }, state { off }, generation { 0 };
    std::atomic<juce::int64> launchTime { 0 };

    JUCE_DECLARE_NON_COPYABLE (TolvaEngine)
};
