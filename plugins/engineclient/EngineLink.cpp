#include "plugins/engineclient/EngineLink.h"

#include "plugins/engineclient/EngineProtocol.h"

#include <cstdlib>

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

Locations Locations::standard()
{
    Locations l;
    l.home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/TolvaEngine");
    l.engineFolderTexts.add ("/opt/tolva/engine");
    if (const char* fromEnvironment = std::getenv ("TOLVA_ENGINE_DIR"))
        l.engineFolderTexts.add (juce::String::fromUTF8 (fromEnvironment));
    return l;
}

juce::File findStartScript (const Locations& locations)
{
    for (const auto& text : locations.engineFolderTexts)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! juce::File::isAbsolutePath (trimmed))
            continue;
        const auto script = juce::File (trimmed).getChildFile (startScriptName);
        if (script.existsAsFile())
            return script;
    }
    return {};
}

State ensureEngineStarted (const Locations& locations, juce::Time now)
{
    const bool installed = locations.home.getChildFile ("python").getChildFile ("tolva_packages_ok.txt").existsAsFile();
    const juce::int64 limit = installed ? installedLaunchLimitMs : firstStartLaunchLimitMs;

    const auto stamp = locations.home.getChildFile (launchStampName);
    if (stamp.existsAsFile())
    {
        const auto age = now.toMilliseconds() - stamp.getLastModificationTime().toMilliseconds();
        if (age < limit)
            return installed ? starting : firstStart;
    }
    return findStartScript (locations).existsAsFile() ? notRunning : notInstalled;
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
