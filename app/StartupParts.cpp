#include "app/StartupParts.h"

#include "app/Behaviours.h"
#include "app/BuiltInPluginTypes.h"
#include "app/CommandLineModes.h"
#include "app/shell/Later.h"
#include "app/diagnostics/HangWatchdog.h"
#include "app/TolvaDAWApplication.h"
#include "app/Workstation.h"
#include "companion/engine/TolvaEngine.h"
#include "session/Session.h"
#include "engine/catalog/TolvaPlugins.h"
#include "engine/model/Engine.h"
#include "ui/kit/ThemeLookAndFeel.h"
#include "session/ActivityLabel.h"
#include "engine/render/FreezeRender.h"
#include "engine/playback/AudioOutput.h"
#include "engine/devices/LoopbackDevice.h"

#include <iostream>

namespace
{
// "--startup-test": the normal start runs to its end, the main window comes
// up, and 1500 ms later (TOLVA_STARTUP_TEST_MS when set) the program prints
// the open project's file, checks that the window is showing and quits with
// exit code 0 (1 when it is not).
void armStartupTest (TolvaDAWApplication& app, const juce::String& commandLine)
{
    // TOLVA_STARTUP_TEST arms the same check for a start whose command line
    // is a project path (which an option beside it would spoil).
    if (! commandLine.contains ("--startup-test") && juce::SystemStats::getEnvironmentVariable ("TOLVA_STARTUP_TEST", {}).isEmpty())
        return;

    const auto delay = juce::SystemStats::getEnvironmentVariable ("TOLVA_STARTUP_TEST_MS", "1500").getIntValue();
    Later::call (juce::jlimit (1, 60000, delay), [&app]
    {
        auto* window = app.getMainWindow();
        const auto showing = window != nullptr && window->isShowing() && window->getContentComponent() != nullptr;
        if (auto* station = dynamic_cast<Workstation*> (window != nullptr ? window->getContentComponent() : nullptr))
            std::cout << "project: " << station->getSession().getProjectFile().getFullPathName() << std::endl;
        std::cout << (showing ? "STARTUP PASS" : "STARTUP FAIL") << std::endl;
        app.setApplicationReturnValue (showing ? 0 : 1);
        juce::JUCEApplication::quit();
    });
}
} // namespace

StartupParts defaultStartupParts()
{
    StartupParts parts;
    parts.makeLookAndFeel = [] { return std::make_unique<Theme::LookAndFeel>(); };
    parts.makeEngine = []
    {
        auto engine = std::make_unique<engine::Engine> ("TolvaDAW", std::make_unique<TolvaUIBehaviour>(),
                                                        std::make_unique<TolvaEngineBehaviour>());
        // Every Edit's transport plays through the engine's audio output from here on.
        engine::graph::installPlaybackEngine();
        // Freezing renders tracks through the offline renderer.
        engine::installFreezeRenderer();
        // The project's long tasks (opening, saving, undo snapshots) name
        // themselves in the hang watchdog's freeze reports.
        ActivityLabel::starter() = [] (const juce::String& label) -> std::shared_ptr<void>
        {
            return std::make_shared<HangWatchdog::Activity> (label);
        };
        return engine;
    };
    // The system's sound as a device's inputs (the sound server's outputs, played through ALSA).
    parts.makeLoopbackType = [] { return std::unique_ptr<juce::AudioIODeviceType> (std::make_unique<engine::LoopbackType>()); };
    parts.registerBuiltInPluginTypes = [] (engine::Engine& e) { BuiltInPluginTypes::registerAll (e.getPluginManager()); };
    parts.startAiEngineManager = []
    {
        TolvaEngine::getInstance();
        TolvaEngine::publishFolder();
    };
    // After the windows and the Session, before the engine: the manager goes
    // (ending the service it launched) and the port is cleared.
    parts.shutdownAiEngineService = [] { TolvaEngine::shutdownService(); };
    // New or changed bundles of the Plugins folder are read, each by the scanner
    // program; those that fail are logged and skipped until they change.
    parts.refreshMakersPlugins = [] (engine::Engine& e) { return TolvaPlugins::refreshPluginsFolder (e); };
    parts.runCommandLineMode = [] (TolvaDAWApplication& app, const juce::String& commandLine)
    {
        return CommandLineModes::run (app, commandLine);
    };
    parts.armLateHooks = [] (TolvaDAWApplication& app, const juce::String& commandLine)
    {
        armStartupTest (app, commandLine);
        CommandLineModes::armLateHooks (app, commandLine);
    };
    // The workstation: it makes and owns the open project and the main component around it.
    parts.makeMainContent = [] (engine::Engine& e) -> std::unique_ptr<juce::Component>
    {
        return std::make_unique<Workstation> (e);
    };
    return parts;
}

StartupParts& startupParts()
{
    static StartupParts parts = defaultStartupParts();
    return parts;
}
