#include "app/TolvaDAWApplication.h"

#include "app/Behaviours.h"
#include "app/CommandLineModes.h"
#include "app/diagnostics/CrashLog.h"
#include "app/shell/MainContent.h"
#include "settings/Settings.h"
#include "app/ShellIntegration.h"
#include "app/StartupParts.h"
#include "engine/model/Engine.h"
#include "platform/FatalSignals.h"
#include "platform/ShellSupport.h"
#include "platform/SingleInstance.h"
#include "selftest/SelfTestOptions.h"
#include "session/SessionDiagnostics.h"
#include "session/templates/DemoDrums.h"
#include "session/templates/SessionEnvironment.h"
#include "ui/main/DevicePolicies.h"
#include "ui/main/MainComponent.h"
#include "ui/main/PerformanceMonitor.h"

#include <iostream>

namespace DemoMode
{
// One switch for the whole program: the project model's environment holds it.
bool isOn() { return SessionEnvironment::current().demoMode; }
void set (bool on) { SessionEnvironment::current().demoMode = on; }
} // namespace DemoMode

namespace
{
// Names the instance channel: one workstation per user.
constexpr const char* instanceId = "TolvaDAW";

// A word of the command line that starts with "--" (a mode or a test option).
bool hasOptions (const juce::String& commandLine)
{
    for (const auto& word : juce::StringArray::fromTokens (commandLine, false))
        if (word.startsWith ("--"))
            return true;
    return false;
}

// Runs the message loop until the audio device the start asked for has opened
// (or given up and fallen back), for at most 20 s.
void letTheStartDeviceOpen (engine::DeviceManager& devices)
{
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 20000;
    while (devices.isOpening() && juce::Time::getMillisecondCounter() < giveUpAt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}
} // namespace

TolvaDAWApplication::TolvaDAWApplication() = default;

TolvaDAWApplication::~TolvaDAWApplication()
{
    // Whatever shutdown left (it normally leaves nothing), in the reverse of
    // the members' order.
    loadingCard.reset();
    mainWindow.reset();
    engine.reset();
    lookAndFeel.reset();
}

TolvaDAWApplication* TolvaDAWApplication::getApp()
{
    return dynamic_cast<TolvaDAWApplication*> (juce::JUCEApplication::getInstance());
}

MainContent* TolvaDAWApplication::findMainContent() const
{
    return mainWindow != nullptr ? dynamic_cast<MainContent*> (mainWindow->getContentComponent()) : nullptr;
}

void TolvaDAWApplication::initialise (const juce::String& commandLine)
{
    auto& parts = startupParts();
    // A relative project path on the command line is the user's, from the
    // folder they started the program in.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();

    // Only one instance runs: a later start hands its command line over and ends
    // before anything is built. Only opening a project is handed over: a
    // command-line mode runs in a process of its own, without the channel,
    // and a start with options never hands them to a running instance, which
    // would ignore them: each prints its own result and sets its exit code.
    auto outcome = platform::SingleInstance::Outcome::standalone;
    if (CommandLineModes::findMode (commandLine).isEmpty())
        instance = hasOptions (commandLine) ? platform::SingleInstance::claimUnlessRunning (instanceId, outcome)
                                            : platform::SingleInstance::claim (instanceId, handOverText (commandLine), outcome);
    if (outcome == platform::SingleInstance::Outcome::handedOver)
    {
        handedOver = true;
        setApplicationReturnValue (0);
        quit();
        return;
    }

    // The workstation's windows need a display; without one (no X server, or
    // DISPLAY unset) only the command-line modes run. Said plainly rather than
    // left to the first window, which would crash.
    if (CommandLineModes::findMode (commandLine).isEmpty()
        && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "Tolva DAW needs a graphical display and could not open one (DISPLAY is "
                  << (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty() ? juce::String ("not set")
                                                                                        : "\"" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) + "\"")
                  << "). On a machine without a screen, run it under xvfb-run." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // 1. Look-and-feel.
    lookAndFeel = parts.makeLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    // 2. Title bars in the theme's colours.
    platform::ShellSupport::installDarkTitleBars();

    // 3. Crash handlers: JUCE's first, then ours over it.
    CrashLog::prepare();
    juce::SystemStats::setApplicationCrashHandler (CrashLog::reportUnhandled);
    platform::FatalSignals::install (CrashLog::reportFatal);
    // The project's routing and level reports belong in the performance log
    // beside the freezes, not on the console, in every kind of start.
    SessionDiagnostics::logSink() = [] (const juce::String& report) { PerfMonitor::log (report); };

    // 4. The loading card, unless a mode or option starts the command line.
    if (! commandLine.trim().startsWith ("--"))
    {
        loadingCard = LoadingCard::show();
        loadingCard->setProgress (0.05f, "Starting the audio engine");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (120);
    }

    // 5. The engine.
    engine = parts.makeEngine();

    // 6. Device types (the loopback type last), then the devices themselves: the
    //    engine behaviour keeps the engine from opening them while constructed.
    {
        auto& devices = engine->getDeviceManager();
        devices.deviceManager.getAvailableDeviceTypes();

        if (auto loopback = parts.makeLoopbackType())
        {
            loopback->scanForDevices();
            devices.deviceManager.addAudioDeviceType (std::move (loopback));
        }

        // The system's default device, else any that opens, else the null
        // device, which is said once. The device opens on the device thread
        // while the start goes on: a sound server's first block can take seconds.
        const auto inputs = engine->getEngineBehaviour().shouldOpenAudioInputByDefault() ? 512 : 0;
        DevicePolicies::openStartDevice (devices, inputs, 512, [] (const juce::String& notice)
        {
            if (notice.isNotEmpty())
                std::cerr << notice << std::endl;
        });
    }

    // 7. Built-in plug-in types, in their order.
    parts.registerBuiltInPluginTypes (*engine);

    // 8. The settings store, which the project model reads through its environment.
    settings::appSettings = &engine->getPropertyStorage().getPropertiesFile();
    {
        auto& projects = SessionEnvironment::current();
        projects.setting = [] (const juce::String& key, const juce::var& defaultValue) -> juce::var
        {
            if (settings::appSettings == nullptr || ! settings::appSettings->containsKey (key))
                return defaultValue;
            return settings::appSettings->getValue (key);
        };
        projects.storeSetting = [] (const juce::String& key, const juce::var& value)
        {
            if (settings::appSettings != nullptr)
                settings::appSettings->setValue (key, value);
        };
        projects.userTemplatesFolder = MainComponent::templatesFolder();
        // The folders chosen in the settings (recordings, presets, projects).
        projects.rememberedFolder = settings::folders::remembered;
    }
    // A change of the audio thread count reaches the projects' playback at once.
    threadSettingFollower = std::make_unique<AudioThreads::SettingFollower> (*settings::appSettings);

    // 9. Interface scale.
    juce::Desktop::getInstance().setGlobalScaleFactor ((float) settings::interfaceScale());

    // 10. Tooltips.
    settings::onTooltipSettingChanged = [this]
    {
        tooltipDelayMs = settings::tooltipDelayMs();
        tooltipWindow.setMillisecondsBeforeTipAppears (tooltipDelayMs);
    };
    settings::onTooltipSettingChanged();

    // 11. The AI engine's manager and folder.
    parts.startAiEngineManager();

    // 12. The maker's own plug-ins.
    parts.refreshMakersPlugins (*engine);

    // 13. A command-line mode replaces the normal start. A self-test checks the
    //     program with the audio device the start chose: it first lets the
    //     device's open end (the message loop running meanwhile), as a user's
    //     first actions come after it.
    if (SelfTest::findExclusiveMode (commandLine) != nullptr)
        letTheStartDeviceOpen (engine->getDeviceManager());

    if (parts.runCommandLineMode (*this, commandLine))
        return;

    // 14. The normal path.
    if (commandLine.contains ("--demo") || settings::getBool ("project.demo", false))
        DemoMode::set (true);

    // Missing demo samples are made now, in the background; a template opened
    // before this finishes waits for it (DemoDrums::makeSamples writes one at a time).
    if (! DemoDrums::defaultFolder().getChildFile (juce::String (DemoDrums::rows().back().name) + ".wav").existsAsFile())
        demoSamplesWriter = std::thread ([] { makeDemoDrumSamples(); });

    mainWindow = std::make_unique<MainWindow> (parts.makeMainContent (*engine));
    mainWindow->onCloseButton = [this] { systemRequestedQuit(); };

    shellRegistration = std::thread ([] { registerProjectFileType(); });
    setRelaunchProperties (true);

    if (auto* content = findMainContent())
        content->adoptLoadingCard (std::move (loadingCard));

    openCommandLineProject (commandLine, workingFolder);

    if (commandLine.trim().isEmpty() && juce::SystemStats::getEnvironmentVariable ("TOLVA_NO_WELCOME", {}).isEmpty())
        if (auto* content = findMainContent())
            content->showWelcomeAtStartup();

    // 15. Late hooks.
    parts.armLateHooks (*this, commandLine);

    // From now on a later start's command line reaches anotherInstanceStarted
    // (one that came during start-up waited in the channel).
    if (instance != nullptr)
        instance->setHandler ([this] (const juce::String& text) { anotherInstanceStarted (text); });
}

void TolvaDAWApplication::shutdown()
{
    if (demoSamplesWriter.joinable())
        demoSamplesWriter.join();
    if (shellRegistration.joinable())
        shellRegistration.join();

    if (handedOver)
        return;

    instance.reset();

    platform::ShellSupport::removeDarkTitleBars();

    if (mainWindow != nullptr && mainWindow->getPeer() != nullptr)
        setRelaunchProperties (false);

    // Each slot is emptied before its object is deleted.
    auto release = [] (auto& slot) { auto gone = std::move (slot); gone.reset(); };
    release (videoWindow);
    release (pianoRollWindow);
    release (mixerWindow);
    release (pannerWindow);
    release (importWindow);
    release (renderWindow);
    release (itemWindow);
    release (loudnessFeed);
    release (playTimer);
    release (pluginShot);
    release (testSession);

    release (mainWindow);

    startupParts().shutdownAiEngineService();

    // The settings store goes with the engine (its file writes pending changes).
    SessionEnvironment::current().setting = nullptr;
    release (threadSettingFollower);
    settings::appSettings = nullptr;
    settings::onTooltipSettingChanged = nullptr;
    release (engine);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void TolvaDAWApplication::systemRequestedQuit()
{
    if (auto* content = findMainContent())
        content->requestQuit();
    else
        quit();
}

void TolvaDAWApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    if (mainWindow == nullptr)
        return;

    mainWindow->toFront (true);
    // The later start made its path absolute (handOverText); this instance's
    // working folder is not the one the user typed the path in.
    openCommandLineProject (commandLine, {});
}

juce::File TolvaDAWApplication::projectFileNamedBy (const juce::String& commandLine, const juce::File& workingFolder)
{
    auto path = commandLine.trim();
    if (path.startsWithChar ('"') || path.startsWithChar ('\''))
        path = path.unquoted();
    path = path.trim();

    if (! path.endsWithIgnoreCase (".tlv"))
        return {};

    juce::File file;
    if (juce::File::isAbsolutePath (path))
        file = juce::File (path);
    else if (workingFolder != juce::File())
        file = workingFolder.getChildFile (path);

    return file.existsAsFile() ? file : juce::File();
}

juce::String TolvaDAWApplication::whyNotAProject (const juce::String& commandLine, const juce::File& workingFolder)
{
    const auto path = commandLine.trim().unquoted().trim();
    if (path.isEmpty() || path.startsWith ("-") || path.contains (" --")
        || projectFileNamedBy (commandLine, workingFolder) != juce::File())
        return {};

    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path)
                    : workingFolder != juce::File() ? workingFolder.getChildFile (path) : juce::File();
    if (file.isDirectory())
        return "it is a folder, not a project file";
    if (! path.endsWithIgnoreCase (".tlv"))
        return "it is not a Tolva project (a .tlv file)";
    return "there is no such file";
}

void TolvaDAWApplication::openCommandLineProject (const juce::String& commandLine, const juce::File& workingFolder)
{
    const auto file = projectFileNamedBy (commandLine, workingFolder);
    if (file == juce::File())
    {
        if (const auto why = whyNotAProject (commandLine, workingFolder); why.isNotEmpty())
            if (auto* content = findMainContent())
                content->reportUnopenedFile (commandLine.trim().unquoted().trim(), why);
        return;
    }

    if (auto* content = findMainContent())
        content->openProjectFileAsking (file);
}

juce::String TolvaDAWApplication::handOverText (const juce::String& commandLine)
{
    // The same reading of the command line as a first start's, so both open
    // the same file.
    const auto file = projectFileNamedBy (commandLine, juce::File::getCurrentWorkingDirectory());
    return file != juce::File() ? file.getFullPathName() : commandLine;
}

void TolvaDAWApplication::setRelaunchProperties (bool)
{
}
