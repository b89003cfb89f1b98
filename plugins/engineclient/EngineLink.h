#pragma once

// Whether the Tolva Engine answers, and what to tell the user when it does not.
// The three engine-client plug-ins share this layer: the "/status" poll, the
// engine state numbers and their texts, and the reading of the service's home
// folder (its install marker and the launch stamp the workstation writes when
// it starts the service).
//
// The plug-ins never start the service. It downloads and runs a large set of
// outside programs on its first start, and its start script could be named by
// an environment variable any process may set, so a plug-in inside a host
// runs nothing: it reports the service as starting while a launch stamp is
// young (the workstation, or the user, launched it), as not running when a
// start script is installed (the user starts it, or the workstation does), and
// as not installed otherwise. A script is only looked for, never opened.
//
// On Linux the folders are: home "~/.local/share/TolvaEngine" (the per-user
// local data folder), engine folder candidates "/opt/tolva/engine" (the
// system-wide install) and then $TOLVA_ENGINE_DIR, each taken only when it is
// an absolute path; the start script is "start_engine.sh".

#include "plugins/engineclient/EngineHttp.h"

namespace tolva::EngineLink
{
/** Kept by each processor as an atomic int. */
enum State
{
    notRunning = 0,   // a start script is installed but the service does not answer
    starting = 1,     // a launch of the installed service is recent
    firstStart = 2,   // a launch of the not yet installed service is recent
    notInstalled = 3  // no start script found
};

/** "Tolva Engine not running", "Starting the Tolva Engine…", "Tolva Engine
    first start: installing (10–20 min)…", "Tolva Engine not installed"; any
    other value gives the text of notRunning. */
juce::String statusText (int state);

/** The places the link reads. Tests give their own folders. */
struct Locations
{
    juce::File home;                     // holds "launch.stamp" and "python/tolva_packages_ok.txt"
    juce::StringArray engineFolderTexts; // tried in order; empty or relative entries are skipped

    /** The folders of this computer (see the note at the top). Any thread. */
    static Locations standard();
};

inline constexpr const char* startScriptName = "start_engine.sh";
inline constexpr const char* launchStampName = "launch.stamp";
inline constexpr int installedLaunchLimitMs = 180000;   // 3 minutes
inline constexpr int firstStartLaunchLimitMs = 2700000; // 45 minutes

/** The start script of the first candidate folder that holds one as a file;
    an empty file when none has. Any thread. */
juce::File findStartScript (const Locations&);

/** What the user is told while the service does not answer and the plug-in
    needs it: starting or firstStart while a launch stamp is younger than its
    limit (3 minutes installed, 45 minutes for a first start), else notRunning
    when a start script exists, else notInstalled. Launches nothing. Worker
    thread of the processor. */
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
