/*
 * Fallback behaviour for a program with no user interface of its own. Only the window rebuild is
 * deferred, through the message queue; everything else is finished before its method returns.
 */
#include "engine/model/UIBehaviour.h"
#include "engine/model/EngineBehaviour.h"
#include "engine/model/Edit.h"
#include "engine/hosting/Plugin.h"
#include "engine/hosting/PluginWindowState.h"

namespace engine
{

juce::File EngineBehaviour::getDefaultFolderForAudioRecordings (Edit& edit)
{
    auto folder = edit.engine.getPropertyStorage().getAppPrefsFolder().getChildFile ("Recordings");
    // An existing folder is left as it is, so this can run on each call.
    folder.createDirectory();
    return folder;
}

//==============================================================================
std::unique_ptr<juce::Component> UIBehaviour::createPluginWindow (PluginWindowState&)
{
    return {};
}

void UIBehaviour::recreatePluginWindowContentAsync (Plugin& plugin)
{
    if (plugin.windowState == nullptr || ! plugin.windowState->isWindowShowing())
        return;

    // The plug-in may be deleted before the queued call runs, and the weak reference then gives
    // null. Its window state is tested again there, as it may have gone since the check above.
    juce::WeakReference<Plugin> weak (&plugin);

    juce::MessageManager::callAsync ([weak]
    {
        if (auto p = weak.get())
            if (p->windowState != nullptr)
                p->windowState->recreateWindowIfShowing();
    });
}

void UIBehaviour::runTaskWithProgressBar (ThreadPoolJobWithProgress& job)
{
    while (! job.shouldExit())
        if (job.runJob() != juce::ThreadPoolJob::jobNeedsRunningAgain)
            break;
}

void UIBehaviour::showWarningMessage (const juce::String& message)
{
    juce::Logger::writeToLog ("engine: " + message);
}

} // namespace engine
