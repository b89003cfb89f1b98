#pragma once

// The program's hooks into the engine: how it sizes the audio worker pool,
// where takes are recorded, how much an Edit may hold, which Edit has the
// focus and how long jobs are shown.

#include "engine/model/EngineBehaviour.h"
#include "engine/model/UIBehaviour.h"
#include "settings/SettingsFile.h"

#include <atomic>
#include <functional>
#include <optional>

namespace engine { class Edit; }

// The Edit of the main content's current project, which the engine gets as the
// focused Edit. Null before the main window exists and in command-line modes.
extern engine::Edit* currentEdit;

namespace AudioThreads
{
// The number of audio worker threads: "audio.threads" when above 0 (at most the
// logical processors), else one less than the physical cores (at least 1, at
// most the logical processors).
int count();

// The rule on its own, for any machine.
int countFor (int setting, int logicalProcessors, int physicalCores);

// Follows "audio.threads" in the settings store: when the count it gives
// changes, the transport of every open project is told, so that playback takes
// it at once (while playing too) rather than at its next start. Start-up makes
// one once the store is open; it goes before the store. Message thread.
class SettingFollower final : private juce::ChangeListener
{
public:
    explicit SettingFollower (settings::SettingsFile&);
    ~SettingFollower() override;

private:
    settings::SettingsFile& store;
    int lastCount;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};
} // namespace AudioThreads

// Which project owns an Edit, for the take folder: answers the recording folder
// of the open project that owns the Edit, or nothing. The project model fills it.
extern std::function<std::optional<juce::File> (engine::Edit&)> recordingFolderOfOwningProject;

class TolvaEngineBehaviour final : public engine::EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    int getNumberOfCPUsToUseForAudio() override { return AudioThreads::count(); }
    juce::File getDefaultFolderForAudioRecordings (engine::Edit&) override;
    engine::EditLimits getEditLimits() override;
};

class TolvaUIBehaviour final : public engine::UIBehaviour
{
public:
    engine::Edit* getCurrentlyFocusedEdit() override { return currentEdit; }
    std::unique_ptr<juce::Component> createPluginWindow (engine::PluginWindowState&) override;
    void recreatePluginWindowContentAsync (engine::Plugin&) override;
    void runTaskWithProgressBar (engine::ThreadPoolJobWithProgress&) override;

    // Whether the last job shown by runTaskWithProgressBar was cancelled (the
    // render code deletes its partial file then).
    static std::atomic<bool> lastTaskCancelled;

    // The plug-in window the editors make for a plug-in's window state; empty
    // until the editors exist (then the engine's default shows nothing).
    static std::function<std::unique_ptr<juce::Component> (engine::PluginWindowState&)> pluginWindowFactory;
    /** Rebuilds an open plug-in window's editor in place; false when the plug-in
        has no such window (then the engine's default reopens it). */
    static std::function<bool (engine::Plugin&)> pluginWindowRebuilder;
};
