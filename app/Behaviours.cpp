#include "app/Behaviours.h"
#include "app/JobProgressWindow.h"

#include "app/shell/Later.h"
#include "settings/Settings.h"
#include "engine/hosting/Plugin.h"
#include "engine/model/Edit.h"
#include "session/Session.h"
#include "session/ops/SessionTransport.h"

#include <juce_gui_basics/juce_gui_basics.h>

engine::Edit* currentEdit = nullptr;
std::function<std::optional<juce::File> (engine::Edit&)> recordingFolderOfOwningProject;
std::atomic<bool> TolvaUIBehaviour::lastTaskCancelled { false };
std::function<std::unique_ptr<juce::Component> (engine::PluginWindowState&)> TolvaUIBehaviour::pluginWindowFactory;
std::function<bool (engine::Plugin&)> TolvaUIBehaviour::pluginWindowRebuilder;

namespace AudioThreads
{
int countFor (int setting, int logicalProcessors, int physicalCores)
{
    const auto logical = juce::jmax (1, logicalProcessors);
    const auto physical = physicalCores > 0 ? physicalCores : logical;

    if (setting > 0)
        return juce::jmin (setting, logical);

    return juce::jlimit (1, logical, physical - 1);
}

int count()
{
    return countFor (settings::getInt ("audio.threads", 0), juce::SystemStats::getNumCpus(),
                     juce::SystemStats::getNumPhysicalCpus());
}

SettingFollower::SettingFollower (settings::SettingsFile& s) : store (s), lastCount (count())
{
    store.addChangeListener (this);
}

SettingFollower::~SettingFollower()
{
    store.removeChangeListener (this);
}

void SettingFollower::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Any key's change lands here; only a new count is passed on.
    const auto now = count();
    if (now == lastCount)
        return;

    lastCount = now;
    for (auto* session : Session::getAllSessions())
        session->getEdit().getTransport().audioThreadsChanged();
}
} // namespace AudioThreads

juce::File TolvaEngineBehaviour::getDefaultFolderForAudioRecordings (engine::Edit& edit)
{
    std::optional<juce::File> folder;
    if (recordingFolderOfOwningProject)
        folder = recordingFolderOfOwningProject (edit);
    // Without the main window (a command-line mode, a script) nothing fills
    // the seam, yet a project open there still records into its own folder.
    if (! folder.has_value())
        if (auto* owner = Session::forEdit (edit))
            folder = owner->getRecordingFolder();

    const auto result = folder.value_or (settings::folders::recordings());
    // A folder that cannot be made is still returned: the engine reports the
    // failure when it cannot create the take's file.
    result.createDirectory();
    return result;
}

engine::EditLimits TolvaEngineBehaviour::getEditLimits()
{
    engine::EditLimits limits;
    limits.maxNumTracks = 100000;
    limits.maxClipsInTrack = 100000;
    limits.maxPluginsOnClip = 16;
    limits.maxPluginsOnTrack = 128;
    limits.maxNumMasterPlugins = 64;
    return limits;
}

std::unique_ptr<juce::Component> TolvaUIBehaviour::createPluginWindow (engine::PluginWindowState& state)
{
    if (pluginWindowFactory)
        return pluginWindowFactory (state);
    return engine::UIBehaviour::createPluginWindow (state);
}

void TolvaUIBehaviour::recreatePluginWindowContentAsync (engine::Plugin& plugin)
{
    if (pluginWindowRebuilder && pluginWindowRebuilder (plugin))
        return;

    // 50 ms later, so the old editor has gone before the new one is made; the
    // reference keeps the plug-in alive until then.
    engine::Plugin::Ptr keep (&plugin);
    Later::call (50, [this, keep] { engine::UIBehaviour::recreatePluginWindowContentAsync (*keep); });
}

void TolvaUIBehaviour::runTaskWithProgressBar (engine::ThreadPoolJobWithProgress& job)
{
    // Without a display (a command-line mode on a machine with no X server)
    // there is no window to show: the job runs to its end on this thread.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        while (job.runJob() == juce::ThreadPoolJob::jobNeedsRunningAgain) {}
        lastTaskCancelled = false;
        return;
    }

    JobProgressWindow window (job);
    lastTaskCancelled = ! window.runModally();
}
