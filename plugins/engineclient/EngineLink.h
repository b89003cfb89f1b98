#pragma once

// Whether the Tolva Engine answers, and what to tell the user when it does not.
// The three engine-client plug-ins share this layer: the "/status" poll, the
// engine state numbers and their texts, and the reading of the service's home
// folder (its install marker and the launch stamp the workstation writes when
// it starts the service).
//
// Starting the service. While it does not answer and the plug-in needs it,
// the link runs its start script once per plug-in file and launch stamp, but
// only a script that lies in the engine's fixed install folders: "Engine"
// beside the workstation whose Plugins folder holds this plug-in's bundle,
// and /opt/tolva/engine. A script found only through $TOLVA_ENGINE_DIR (which
// any process may set) is reported, never run, and so is one that another
// user could change: the script, the folder it is named in and the folder it
// really lies in must belong to this user or to root and be writable by
// neither group nor others. It runs as a child process from an argument list
// (its own path, no shell), its output thrown away; nothing waits for it.
// The child does not have the script's folder as its working folder (JUCE's
// ChildProcess takes none): a start script finds its folder from its path.
//
// On Linux the folders are: home "~/.local/share/TolvaEngine" (the per-user
// local data folder), install folders as above, then $TOLVA_ENGINE_DIR, each
// taken only when it is an absolute path; the start script is
// "start_engine.sh".
//
// Tests give their own folders through Locations. Only the tests' build of
// this code (the workstation's JUCE, TOLVA_ENGINE_TEST_INSTALL_FOLDERS) runs a
// script from the install folders a caller gives; a plug-in bundle's build
// always takes the fixed ones, whatever a caller says, so nothing outside the
// bundle's own code can point it at another script.

#include "plugins/engineclient/EngineHttp.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tolva::EngineLink
{
/** Kept by each processor as an atomic int. */
enum State
{
    notRunning = 0,   // the service does not answer, and this plug-in file launched it already or may not
    starting = 1,     // a launch of the installed service is recent
    firstStart = 2,   // a launch of the not yet installed service is recent
    notInstalled = 3  // no start script found, or its launch failed
};

/** "Tolva Engine not running", "Starting the Tolva Engine…", "Tolva Engine
    first start: installing (10–20 min)…", "Tolva Engine not installed"; any
    other value gives the text of notRunning. */
juce::String statusText (int state);

/** The places the link reads. Tests give their own folders. */
struct Locations
{
    juce::File home;                       // holds "launch.stamp" and "python/tolva_packages_ok.txt"
    juce::Array<juce::File> installFolders; // the only folders whose start script is run (see the top)
    juce::StringArray engineFolderTexts;   // looked in after them, never run from; empty or relative entries are skipped

    /** The folders of this computer (see the note at the top). Any thread. */
    static Locations standard();
};

/** "Engine" beside the workstation whose Plugins folder holds this plug-in's
    bundle (none when the bundle lies elsewhere), then /opt/tolva/engine. */
juce::Array<juce::File> fixedInstallFolders();

/** What one plug-in file keeps of its launches: whether it launched the
    service (at most once), and the child it started, reaped when it ends.
    Worker threads; several at once. */
class LaunchRecord
{
public:
    LaunchRecord();
    ~LaunchRecord();

    /** The record of this plug-in file: each bundle links its own copy of
        this code. Never destroyed, so a bundle unloaded while the service
        runs leaves the child alone. */
    static LaunchRecord& ofThisPluginFile();

    bool hasLaunched() const noexcept { return launchedOnce.load(); }
    /** True for the first caller only. */
    bool claimLaunch() noexcept { return ! launchedOnce.exchange (true); }
    /** Starts the script as a child from its path alone; false when it could
        not be started. */
    bool start (const juce::File& script);
    /** Lets go of a child that has ended (its exit is collected). */
    void reapEnded();
    /** Launches so far (the tests' count). */
    int launches() const noexcept { return launchCount.load(); }

private:
    std::atomic<bool> launchedOnce { false };
    std::atomic<int> launchCount { 0 };
    std::mutex lock;
    std::unique_ptr<juce::ChildProcess> child; // lock
};

inline constexpr const char* startScriptName = "start_engine.sh";
inline constexpr const char* launchStampName = "launch.stamp";
inline constexpr int installedLaunchLimitMs = 180000;   // 3 minutes
inline constexpr int firstStartLaunchLimitMs = 2700000; // 45 minutes

/** The start script of the first candidate folder (the install folders,
    then the folder texts) that holds one as a file; an empty file when none
    has. Any thread. */
juce::File findStartScript (const Locations&);

/** Why the start script may not be run: it is not in an install folder, or
    another user could change it or a folder it lies in. Empty when it may. */
juce::String whyNotRun (const Locations&, const juce::File& script);

/** What a start attempt came to: the state, and when a script was found but
    not run, why (for the user). */
struct StartOutcome
{
    State state = notInstalled;
    juce::String refusal;
};

/** The launch rule, while the service does not answer and the plug-in needs
    it: starting or firstStart while a launch stamp is younger than its limit
    (3 minutes installed, 45 minutes for a first start); notRunning once this
    plug-in file launched; notInstalled without a start script; notRunning
    with the reason when the script may not be run; else a new launch stamp,
    the script started, and starting or firstStart (notInstalled, the stamp
    deleted, when it could not be started). Worker thread of the processor;
    never on the message or audio thread. */
StartOutcome startEngine (const Locations&, LaunchRecord&, juce::Time now = juce::Time::getCurrentTime());

/** startEngine for this plug-in file, its state only. */
State ensureEngineStarted (const Locations&, juce::Time now = juce::Time::getCurrentTime());

/** One "/status" answer as the plug-ins read it. */
struct Status
{
    bool answered = false;        // a reply came
    bool online = false;          // the reply is a JSON object
    juce::String device;          // "device" ("" when absent)
    bool voiceAvailable = false;  // "voice"."available"
    juce::String voiceProblem;    // "voice"."problem"
};

inline constexpr int statusTimeoutMs = 600;

/** GET "/status" with the plug-ins' time-out. Worker thread. */
Status queryStatus (const engineclient::Endpoint&, int timeoutMs = statusTimeoutMs);
} // namespace tolva::EngineLink
