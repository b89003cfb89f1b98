/*
 * Finds, starts, watches and stops a local service that runs under Python and answers HTTP on
 * 127.0.0.1. startIfWanted and start choose between a service that already answers, a child
 * process launched in the background and an offer to install. A status thread polls the service
 * and boils the results down to one state, whose changes reach listeners through an async update.
 * `lock` guards the child process and the device text, which both the thread and the callers use.
 * stop raises `generation` so that run can drop what it saw before the stop.
 */
#include "companion/engine/TolvaEngine.h"

#include "engine/catalog/TolvaPlugins.h"
#include "platform/SafeFileWriter.h"
#include "platform/SafeJson.h"
#include "platform/process/EngineProcess.h"
#include "settings/Settings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>

namespace
{
// The shorter time-out is the one startIfWanted uses, because its caller is held up while it
// waits.
constexpr int statusThreadMs = 800, startCheckMs = 400;
constexpr juce::int64 firstStartLimitMs = 2700000; // 45 minutes
constexpr int replyLimitBytes = 256 * 1024;

// Built on first use. The pointer can be emptied again, which shutdownService relies on.
std::unique_ptr<TolvaEngine>& slot()
{
    static std::unique_ptr<TolvaEngine> instance;
    return instance;
}

// An unset variable and an empty one look the same to callers.
juce::String environmentValue (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

// Tells only that something listens on the port; probeStatus finds out whether it is the engine.
bool portAccepts (int port, int timeoutMs)
{
    juce::StreamingSocket socket;
    return socket.connect ("127.0.0.1", port, timeoutMs);
}

// One request to the service on 127.0.0.1, bounded as a whole by the time-out;
// the reply's body, or nothing when no reply came. The service's replies carry
// a Content-Length or end with the connection.
std::optional<juce::String> request (int port, const juce::String& method, const juce::String& path,
                                     const juce::String& body, int timeoutMs)
{
    // Fixed once, so that each wait below gets what is left and a reply that trickles in can't
    // renew the time-out.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const auto remaining = [deadline] { return juce::jmax (0, (int) (deadline - juce::Time::getMillisecondCounterHiRes())); };

    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, juce::jmax (1, timeoutMs)))
        return std::nullopt;

    juce::String head;
    head << method << " " << path << " HTTP/1.1\r\nHost: 127.0.0.1:" << port << "\r\nConnection: close\r\n";
    if (method == "POST")
        head << "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " << (int) body.getNumBytesAsUTF8() << "\r\n";
    head << "\r\n" << body;
    const auto raw = head.toStdString();
    if (socket.write (raw.data(), (int) raw.size()) != (int) raw.size())
        return std::nullopt;

    juce::MemoryOutputStream reply;
    char chunk[4096];
    int headerEnd = -1;
    juce::int64 wantedLength = -1;
    for (;;)
    {
        const int left = remaining();
        if (left <= 0 || socket.waitUntilReady (true, left) != 1)
            return std::nullopt;
        // `false` takes what has arrived instead of waiting until the chunk is full.
        const int got = socket.read (chunk, (int) sizeof (chunk), false);
        // A closed connection ends a reply that came without a Content-Length.
        if (got <= 0)
            break;
        reply.write (chunk, (size_t) got);
        // The limit counts head and body together.
        if (reply.getDataSize() > (size_t) replyLimitBytes)
            return std::nullopt;

        // The whole reply so far is searched again after each read, since the blank line may be
        // split between two chunks.
        if (headerEnd < 0)
        {
            const auto text = reply.toString();
            headerEnd = text.indexOf ("\r\n\r\n");
            if (headerEnd >= 0)
                for (auto& line : juce::StringArray::fromLines (text.substring (0, headerEnd)))
                    if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase ("Content-Length"))
                        wantedLength = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }
        // headerEnd counts characters and getDataSize bytes, which agree while the head is ASCII.
        // With the head ending at 120 and a length of 30, the reply is complete at 154 bytes.
        if (headerEnd >= 0 && wantedLength >= 0 && (juce::int64) reply.getDataSize() >= headerEnd + 4 + wantedLength)
            break;
    }
    if (headerEnd < 0)
        return std::nullopt;
    const auto all = reply.toString();
    return all.substring (headerEnd + 4);
}

juce::File findOnPath (const juce::String& name)
{
    // Relative PATH entries are skipped: juce::File wants absolute paths, and what they mean
    // depends on the current folder.
    for (auto& folder : juce::StringArray::fromTokens (environmentValue ("PATH"), ":", ""))
        if (juce::File::isAbsolutePath (folder))
            if (auto f = juce::File (folder).getChildFile (name); f.existsAsFile())
                return f;
    return {};
}

// `found` is both result and stop sign: once set, the remaining branches return at once.
void walk (const juce::ValueTree& tree, bool& found)
{
    if (found)
        return;
    if (tree.hasType ("PLUGIN") && TolvaPlugins::isEngineClientName (tree.getProperty ("name").toString()))
    {
        const auto maker = tree.getProperty ("manufacturer").toString();
        // A plugin entry without a manufacturer is accepted on its name alone.
        if (maker.isEmpty() || maker == TolvaPlugins::manufacturer)
        {
            found = true;
            return;
        }
    }
    for (const auto& child : tree)
        walk (child, found);
}
} // namespace

//==============================================================================
TolvaEngine::Places TolvaEngine::Places::standard()
{
    Places p;
    p.home = homeFolder();
    // The order counts, as findFolder takes the first match: an Engine folder beside the
    // executable wins over the one in /opt.
    p.engineFolders.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("Engine"));
    p.engineFolders.add (juce::File ("/opt/tolva/engine"));
    p.pythonOverride = environmentValue ("TOLVA_ENGINE_PYTHON");
    return p;
}

TolvaEngine::TolvaEngine (Places where) : juce::Thread ("Tolva Engine status"), places (std::move (where))
{
    // run reads `places` from its first poll on, so the thread may start only after the
    // initialiser list has set it.
    startThread();
}

TolvaEngine::~TolvaEngine()
{
    // The thread has to end first: it uses `process` and can trigger an async update, so
    // cancelling updates earlier could leave a new one pending.
    signalThreadShouldExit();
    notify();
    stopThread (3000);
    cancelPendingUpdate();
    std::unique_ptr<platform::process::EngineProcess> gone;
    {
        // Moved out under the lock but destroyed after it, so that ending the processes doesn't
        // keep others waiting for the lock. launch and stop do the same.
        const juce::ScopedLock sl (lock);
        gone = std::move (process);
    }
    gone.reset(); // ends its whole group
}

// After shutdownService this builds a new object, status thread included; getInstanceIfExists
// doesn't.
TolvaEngine& TolvaEngine::getInstance()
{
    auto& s = slot();
    if (s == nullptr)
        s = std::make_unique<TolvaEngine>();
    return *s;
}

TolvaEngine* TolvaEngine::getInstanceIfExists()
{
    return slot().get();
}

void TolvaEngine::shutdownService()
{
    int port = defaultPort;
    // Emptying the slot first makes getInstanceIfExists return null during the teardown. The port
    // is read before the object goes, because stopService still needs it to reach a service that
    // wasn't its child.
    auto gone = std::move (slot());
    if (gone != nullptr)
        port = gone->getPort();
    gone.reset();
    stopService (port);
}

// Leftover processes are dealt with first; only if the port still answers is the service asked to
// shut down. The wait is at most 20 rounds of 100 ms connecting and 100 ms sleeping, about 4 s,
// and it ends without reporting whether the port closed.
void TolvaEngine::stopService (int port)
{
    platform::process::killStaleEngineProcesses (port);
    if (! portAccepts (port, 200))
        return;
    request (port, "POST", "/shutdown", "{}", 1500);
    for (int i = 0; i < 20 && portAccepts (port, 100); ++i)
        juce::Thread::sleep (100);
}

void TolvaEngine::publishFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("Engine");
    // A value that is already set wins. setenv must not run while another thread reads the
    // environment, so this call belongs before such threads start.
    if (folder.getChildFile (startScriptName).existsAsFile() && environmentValue ("TOLVA_ENGINE_DIR").isEmpty())
        ::setenv ("TOLVA_ENGINE_DIR", folder.getFullPathName().toRawUTF8(), 1);
}

juce::File TolvaEngine::homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/TolvaEngine");
}

//==============================================================================
juce::File TolvaEngine::findFolder() const
{
    // An empty File means no engine folder, which start reports as notInstalled.
    for (auto& folder : places.engineFolders)
        if (folder != juce::File() && folder.getChildFile (scriptName).existsAsFile())
            return folder;
    return {};
}

// An override may be an absolute path or a bare name looked up on PATH. A relative path such as
// "bin/python3" gives an empty File, and isInstalled is then false.
juce::File TolvaEngine::pythonExecutable() const
{
    const auto given = places.pythonOverride.trim();
    if (given.isNotEmpty())
    {
        if (juce::File::isAbsolutePath (given))
            return juce::File (given);
        return given.containsChar ('/') ? juce::File() : findOnPath (given);
    }
    return places.home.getChildFile ("python/bin/python3");
}

// With an override the interpreter alone is enough. Otherwise the marker file must exist too, so a
// Python folder without it still counts as not installed.
bool TolvaEngine::isInstalled() const
{
    if (places.pythonOverride.trim().isNotEmpty())
        return pythonExecutable().existsAsFile();
    return places.home.getChildFile ("python/bin/python3").existsAsFile()
        && places.home.getChildFile ("python/tolva_packages_ok.txt").existsAsFile();
}

juce::String TolvaEngine::statusText (int s, const juce::String& deviceText)
{
    switch (s)
    {
        case starting:            return juce::String (juce::CharPointer_UTF8 ("Starting\xe2\x80\xa6"));
        // The literal is split before "20" because a hex escape swallows all hex digits that
        // follow: "\x9320" would be read as one escape.
        case firstStart:          return juce::String (juce::CharPointer_UTF8 ("First start: installing its AI components (10\xe2\x80\x93" "20 min)\xe2\x80\xa6"));
        case running:             return deviceText.isEmpty() ? juce::String ("Running") : "Running on " + deviceText;
        case notInstalled:        return "Not installed yet";
        case stoppedUnexpectedly: return "Stopped unexpectedly (see the engine log)";
        default:                  return "Off";
    }
}

juce::String TolvaEngine::statusText() const
{
    return statusText (state.load(), getDevice());
}

juce::String TolvaEngine::getDevice() const
{
    const juce::ScopedLock sl (lock);
    return device;
}

// `wanted` counts by itself, so this can be true while the state is still off.
bool TolvaEngine::isActive() const noexcept
{
    const auto s = state.load();
    return wanted.load() || s == starting || s == firstStart || s == running;
}

bool TolvaEngine::isProcessRunning() const
{
    const juce::ScopedLock sl (lock);
    return process != nullptr && process->isAlive();
}

int TolvaEngine::getProcessId() const
{
    const juce::ScopedLock sl (lock);
    return process != nullptr ? process->getPid() : 0;
}

bool TolvaEngine::isAutoStartOn()
{
    // Auto-start counts as on while no settings are loaded.
    return settings::appSettings == nullptr || settings::getBool ("engine.autoStart", true);
}

void TolvaEngine::setAutoStart (bool on)
{
    settings::set ("engine.autoStart", on);
}

//==============================================================================
void TolvaEngine::setState (State s)
{
    // exchange returns the old value, so only a real change notifies. The status thread calls this
    // too; the async update moves the notice to the message thread.
    if (state.exchange ((int) s) != (int) s)
        triggerAsyncUpdate();
}

void TolvaEngine::handleAsyncUpdate()
{
    sendSynchronousChangeMessage();
}

void TolvaEngine::setWanted (bool w)
{
    if (wanted.exchange (w) != w)
    {
        // Cuts short the status thread's wait, which can be 5 s when idle.
        notify();
        triggerAsyncUpdate();
    }
    // Runs even when `wanted` was true already, so a repeated call tries the start again.
    if (w)
        startIfWanted();
}

bool TolvaEngine::usesEngineClient (const juce::ValueTree& tree)
{
    bool found = false;
    walk (tree, found);
    return found;
}

// A project can start the engine, but it leaves `wanted` as it is.
void TolvaEngine::wantIfProjectUses (const juce::ValueTree& tree)
{
    if (usesEngineClient (tree))
        startIfWanted();
}

void TolvaEngine::startIfWanted()
{
    if (settings::appSettings != nullptr && ! settings::getBool ("engine.autoStart", true))
        return;
    // stop doesn't clear `launched`, so an engine that was stopped isn't brought back from here;
    // start doesn't look at the flag and still can.
    if (launched.load() || isProcessRunning())
        return;
    // Adopts a service that somebody else started instead of launching a second one. The probe
    // runs only if the last poll found nothing, and may block for up to startCheckMs.
    if (reachable.load() || probeStatus (startCheckMs))
    {
        reachable = true;
        setState (running);
        return;
    }
    start();
}

void TolvaEngine::start()
{
    if (isProcessRunning() || reachable.load())
        return;
    if (findFolder() == juce::File())
    {
        setState (notInstalled);
        return;
    }
    if (isInstalled())
    {
        if (! launch())
            setState (stoppedUnexpectedly);
        return;
    }
    // The question comes up once for each object, while the state is set on every call.
    const bool askedBefore = askedToInstall.exchange (true);
    setState (notInstalled);
    if (! askedBefore)
        askToInstall();
}

bool TolvaEngine::launch()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto script = findFolder().getChildFile (scriptName);
    if (! script.existsAsFile() || ! isInstalled())
        return false;

    // Also creates places.home, where the log file below goes, so it has to come before the start.
    writeLaunchStamp();

    platform::process::Launch l;
    l.executable = pythonExecutable();
    l.arguments.add (script.getFullPathName());
    l.workingFolder = script.getParentDirectory();
    l.extraEnvironment.set ("TOLVA_ENGINE_HOME", places.home.getFullPathName());
    l.extraEnvironment.set ("PYTHONIOENCODING", "utf-8");
    if (places.port != defaultPort)
        l.extraEnvironment.set ("TOLVA_ENGINE_PORT", juce::String (places.port));
    l.outputFile = places.home.getChildFile ("engine.log");

    auto started = platform::process::EngineProcess::start (l);
    // Returning here leaves the previous process in place; it is replaced only after a successful
    // start.
    if (started == nullptr)
        return false;

    std::unique_ptr<platform::process::EngineProcess> previous;
    {
        const juce::ScopedLock sl (lock);
        previous = std::move (process);
        process = std::move (started);
    }
    previous.reset();
    launched = true;
    setState (starting);
    // Makes the status thread look at the new child at once.
    notify();
    return true;
}

void TolvaEngine::stop()
{
    std::unique_ptr<platform::process::EngineProcess> taken;
    {
        const juce::ScopedLock sl (lock);
        taken = std::move (process);
    }
    // `process` is taken before the number rises. A poll that read 7 and saw the child alive finds
    // 8 at its second look and leaves wasAlive alone, so a wanted stop isn't shown as
    // stoppedUnexpectedly.
    ++generation;
    wasAlive = false;
    if (taken != nullptr)
        taken->terminate (3000);
    taken.reset();
    reachable = false;
    setState (off);
    notify();
}

bool TolvaEngine::openScriptInWindow (const juce::String& name)
{
    const auto folder = findFolder();
    const auto script = folder != juce::File() ? folder.getChildFile (name) : juce::File();
    if (! script.existsAsFile())
        return false;
    // When set, this callback replaces the terminal and its answer is returned.
    if (runInWindow != nullptr)
        return runInWindow (script);

    platform::process::Launch l;
    l.executable = juce::File ("/usr/bin/x-terminal-emulator");
    if (! l.executable.existsAsFile())
        l.executable = findOnPath ("x-terminal-emulator");
    l.arguments = { "-e", script.getFullPathName() };
    l.workingFolder = folder;
    l.extraEnvironment.set ("TOLVA_ENGINE_HOME", places.home.getFullPathName());
    // True says that the terminal was started, not that the script succeeded.
    return platform::process::startDetached (l);
}

void TolvaEngine::startInWindow()
{
    const auto folder = findFolder();
    if (folder == juce::File() || ! folder.getChildFile (startScriptName).existsAsFile())
        return;
    writeLaunchStamp();
    // The script in the window is no child of this object, so run has only this time to tell a
    // first start from an engine that is off.
    launchTime = juce::Time::currentTimeMillis();
    launched = true;
    openScriptInWindow (startScriptName); // its outcome shows in the status polls
    setState (isInstalled() ? starting : firstStart);
    notify();
}

void TolvaEngine::runSarolinSetup()
{
    openScriptInWindow (setupScriptName);
}

void TolvaEngine::askToInstall()
{
    if (askToInstallInstead != nullptr)
    {
        askToInstallInstead();
        return;
    }
    // The path is taken now and captured by value, and the button goes through getInstance, so
    // neither callback needs `this`, which may be gone by the time the user answers.
    const auto folder = findFolder().getFullPathName();
    juce::MessageManager::callAsync ([folder]
    {
        const auto message = juce::String ("Meldrin, Corvane and Sarolin run their AI on the Tolva Engine, which isn't installed on this computer yet.")
                           + "\n\n"
                           + "Its first start (" + startScriptName + " in " + folder + ") downloads Python, PyTorch and the AI models "
                             "(about 3.5 GB, 10-20 minutes) in a terminal window that shows the progress. After that Tolva DAW "
                             "starts it in the background whenever one of these plugins is used.";
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle ("Tolva Engine")
                           .withMessage (message)
                           .withButton ("Install now")
                           .withButton ("Not now");
        juce::AlertWindow::showAsync (options, [] (int result)
        {
            if (result == 1)
                getInstance().startInWindow();
        });
    });
}

void TolvaEngine::writeLaunchStamp()
{
    places.home.createDirectory();
    const auto stamp = places.home.getChildFile ("launch.stamp");
    // One time serves both the text and the file's modification time, so the two agree.
    const auto now = juce::Time::getCurrentTime();
    platform::SafeFileWriter::writeText (stamp, now.toISO8601 (true), "\n");
    stamp.setLastModificationTime (now);
}

void TolvaEngine::addPageWatcher()
{
    // An open page keeps the status thread polling while the engine is off. Each call needs one
    // removePageWatcher to balance it.
    ++watchers;
    notify();
}

void TolvaEngine::removePageWatcher()
{
    --watchers;
    notify();
}

//==============================================================================
bool TolvaEngine::probeStatus (int timeoutMs)
{
    const auto body = request (places.port, "GET", statusPath(), {}, timeoutMs);
    if (! body.has_value())
        return false;
    const auto parsed = platform::SafeJson::parse (*body);
    // The name check keeps another program that answers on this port from being taken for the
    // engine.
    if (! parsed || ! parsed.value.isObject() || parsed.value["engine"].toString() != "Tolva Engine")
        return false;
    const auto shown = parsed.value["backend"].toString() == "mock" ? juce::String ("test models (mock)")
                                                                    : parsed.value["device"].toString();
    // Taken only after the request, so that getDevice and others don't wait for the network.
    const juce::ScopedLock sl (lock);
    device = shown;
    return true;
}

void TolvaEngine::run()
{
    while (! threadShouldExit())
    {
        // Read before the process is looked at and compared after it, so a stop in between is
        // noticed.
        const int g = generation.load();
        bool alive;
        {
            const juce::ScopedLock sl (lock);
            alive = process != nullptr && process->isAlive();
        }
        if (alive && generation.load() == g)
            wasAlive = true;

        // With the engine off and nobody interested there is nothing to ask, so the service isn't
        // polled until a notify or the 5 s pass.
        if (! wanted.load() && ! alive && watchers.load() <= 0 && state.load() == off)
        {
            wait (5000);
            continue;
        }

        const bool ok = probeStatus (statusThreadMs);
        reachable = ok;
        const auto startedAt = launchTime.load();
        // The order decides. An answer wins over everything; a living child that doesn't answer is
        // starting; a child that has gone is stoppedUnexpectedly. The exchange makes that last
        // case fire once, and the empty branch further down then holds the state. Without a child,
        // a recent launchTime means that the window may still be installing.
        if (ok)
        {
            setState (running);
            // Once the service has answered, a later silence is no longer read as a first start.
            launchTime = 0;
        }
        else if (alive)
            setState (starting);
        else if (wasAlive.exchange (false))
            setState (stoppedUnexpectedly);
        else if (startedAt > 0 && juce::Time::currentTimeMillis() - startedAt < firstStartLimitMs)
            setState (firstStart);
        else if (state.load() == stoppedUnexpectedly)
            {}
        else if (wanted.load() && ! isInstalled())
            setState (notInstalled);
        else
            setState (off);

        // Polls every 3 s while running and every second otherwise, so that changes show soon.
        wait (state.load() == running ? 3000 : 1000);
    }
}
