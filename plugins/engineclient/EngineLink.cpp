#include "plugins/engineclient/EngineLink.h"

#include "plugins/engineclient/EngineProtocol.h"

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace tolva::EngineLink
{
juce::String statusText (int state)
{
    switch (state)
    {
        case starting:     return juce::String::fromUTF8 ("Starting the Tolva Engine\xe2\x80\xa6");
        case firstStart:   return juce::String::fromUTF8 ("Tolva Engine first start: installing (10\xe2\x80\x93" "20 min)\xe2\x80\xa6");
        case notInstalled: return "Tolva Engine not installed";
        default:           return "Tolva Engine not running";
    }
}

juce::Array<juce::File> fixedInstallFolders()
{
    juce::Array<juce::File> folders;
    // This plug-in's binary lies at <Plugins>/<name>.vst3/Contents/<arch>/<name>.so;
    // the workstation keeps its Plugins and its Engine side by side.
    const auto binary = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto bundle = binary.getParentDirectory().getParentDirectory().getParentDirectory();
    const auto plugins = bundle.getParentDirectory();
    if (bundle.hasFileExtension ("vst3") && plugins.getFileName() == "Plugins"
        && plugins.getSiblingFile ("TolvaDAW").existsAsFile())
        folders.add (plugins.getSiblingFile ("Engine"));
    folders.add (juce::File ("/opt/tolva/engine"));
    return folders;
}

Locations Locations::standard()
{
    Locations l;
    l.home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/TolvaEngine");
    l.installFolders = fixedInstallFolders();
    if (const char* fromEnvironment = std::getenv ("TOLVA_ENGINE_DIR"))
        l.engineFolderTexts.add (juce::String::fromUTF8 (fromEnvironment));
    return l;
}

namespace
{
/** The folders whose start script may run. A bundle's build never takes a
    caller's: see the note in the header. */
juce::Array<juce::File> runnableFolders (const Locations& locations)
{
   #if TOLVA_ENGINE_TEST_INSTALL_FOLDERS
    return locations.installFolders;
   #else
    juce::ignoreUnused (locations);
    return fixedInstallFolders();
   #endif
}

juce::File scriptIn (const juce::File& folder)
{
    const auto script = folder.getChildFile (startScriptName);
    return script.existsAsFile() ? script : juce::File();
}

/** Why another user could change the file or folder at `path` ("" when none
    can): it must belong to this user or root and be writable by neither its
    group nor others. */
juce::String whyOthersMayChange (const juce::String& path)
{
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0)
        return path + " cannot be read";
    if (info.st_uid != ::getuid() && info.st_uid != 0)
        return path + " belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path + " may be changed by other users";
    return {};
}

juce::String realPathOf (const juce::File& f)
{
    char* resolved = ::realpath (f.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (resolved);
    std::free (resolved);
    return path;
}

void writeLaunchStamp (const juce::File& stamp, juce::Time now)
{
    // A stamp that cannot be written does not stop the launch: the next poll
    // finds no young stamp and reports notRunning.
    stamp.getParentDirectory().createDirectory();
    if (stamp.replaceWithText (now.toISO8601 (true)))
        stamp.setLastModificationTime (now);
}
} // namespace

juce::File findStartScript (const Locations& locations)
{
    for (const auto& folder : runnableFolders (locations))
        if (folder != juce::File())
            if (const auto script = scriptIn (folder); script != juce::File())
                return script;
    for (const auto& text : locations.engineFolderTexts)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! juce::File::isAbsolutePath (trimmed))
            continue;
        if (const auto script = scriptIn (juce::File (trimmed)); script != juce::File())
            return script;
    }
    return {};
}

juce::String whyNotRun (const Locations& locations, const juce::File& script)
{
    const auto folders = runnableFolders (locations);
    const bool installed = std::any_of (folders.begin(), folders.end(),
                                        [&script] (const juce::File& f) { return script.getParentDirectory() == f; });
    if (! installed)
        return script.getFullPathName() + " is not in the engine's install folder";

    // The script and its folder as named, and as they really are (a link may
    // lead elsewhere): whoever may write any of them may put their own script there.
    const auto real = realPathOf (script);
    if (real.isEmpty())
        return script.getFullPathName() + " cannot be read";
    for (const auto& path : { script.getFullPathName(), script.getParentDirectory().getFullPathName(), real,
                              juce::File (real).getParentDirectory().getFullPathName() })
        if (const auto why = whyOthersMayChange (path); why.isNotEmpty())
            return why;
    return {};
}

LaunchRecord::LaunchRecord() = default;
LaunchRecord::~LaunchRecord() = default;

LaunchRecord& LaunchRecord::ofThisPluginFile()
{
    static auto* record = new LaunchRecord();
    return *record;
}

bool LaunchRecord::start (const juce::File& script)
{
    if (::access (script.getFullPathName().toRawUTF8(), X_OK) != 0)
        return false;
    auto process = std::make_unique<juce::ChildProcess>();
    // Its path alone as the argument list, no shell; its output is thrown away
    // (a pipe nobody reads would stop it once full).
    if (! process->start (juce::StringArray { script.getFullPathName() }, 0))
        return false;
    ++launchCount;
    const std::lock_guard<std::mutex> l (lock);
    child = std::move (process);
    return true;
}

void LaunchRecord::reapEnded()
{
    const std::lock_guard<std::mutex> l (lock);
    if (child != nullptr && ! child->isRunning())
        child.reset();
}

StartOutcome startEngine (const Locations& locations, LaunchRecord& record, juce::Time now)
{
    record.reapEnded();
    const bool installed = locations.home.getChildFile ("python").getChildFile ("tolva_packages_ok.txt").existsAsFile();
    const juce::int64 limit = installed ? installedLaunchLimitMs : firstStartLaunchLimitMs;
    const State launching = installed ? starting : firstStart;

    const auto stamp = locations.home.getChildFile (launchStampName);
    if (stamp.existsAsFile() && now.toMilliseconds() - stamp.getLastModificationTime().toMilliseconds() < limit)
        return { launching, {} };
    if (record.hasLaunched())
        return { notRunning, {} };

    const auto script = findStartScript (locations);
    if (script == juce::File())
        return { notInstalled, {} };
    if (const auto why = whyNotRun (locations, script); why.isNotEmpty())
        return { notRunning, "The Tolva Engine was not started: " + why + "." };

    if (! record.claimLaunch())
        return { notRunning, {} }; // another instance of this plug-in launched it just now
    writeLaunchStamp (stamp, now);
    if (! record.start (script))
    {
        stamp.deleteFile();
        return { notInstalled, {} };
    }
    return { launching, {} };
}

State ensureEngineStarted (const Locations& locations, juce::Time now)
{
    return startEngine (locations, LaunchRecord::ofThisPluginFile(), now).state;
}

Status queryStatus (const engineclient::Endpoint& endpoint, int timeoutMs)
{
    engineclient::HttpRequest request;
    request.method = "GET";
    request.path = "/status";
    request.timeoutMs = timeoutMs;
    request.maxReplyBytes = engineclient::maxJsonReplyBytes;
    const auto reply = engineclient::sendRequest (endpoint, request);

    Status status;
    status.answered = reply.has_value();
    if (! status.answered)
        return status;
    const auto json = engineclient::parseJsonReply (reply);
    status.online = engineclient::isJsonObject (json);
    status.device = engineclient::textOf (json, "device");
    const auto voice = json["voice"];
    status.voiceAvailable = engineclient::isJsonObject (voice) && (bool) voice["available"];
    status.voiceProblem = engineclient::textOf (voice, "problem");
    return status;
}
} // namespace tolva::EngineLink
