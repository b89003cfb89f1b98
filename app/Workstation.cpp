/*
 * Holds the running program's parts together: the project life, the one main view, the audio
 * device policies and guard, the main timer, the companion server and the dialogs. The project
 * life reports through hooks: sessionGoing closes the windows that read the departing project and
 * tears the view down, and sessionCame builds the view around the arriving one. Commands from the
 * view travel the other way, into the life, the imports or a dialog. Callbacks that need this
 * object hold it weakly, since some run later from the message queue, and they look up the current
 * project when they run.
 */
#include "app/Workstation.h"

#include "app/Behaviours.h"
#include "app/diagnostics/PerformanceLog.h"
#include "app/shell/Later.h"
#include "app/shell/WindowBounds.h"
#include "companion/CompanionFFmpeg.h"
#include "companion/CompanionServer.h"
#include "engine/model/Engine.h"
#include "session/Session.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "ui/main/DevicePolicies.h"
#include "ui/panels/MissingFilesWindow.h"
#include "ui/main/ImportCommands.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainDialogs.h"
#include "ui/main/MainTimer.h"
#include "ui/main/PerformanceMonitor.h"
#include "ui/plugins/PluginWindows.h"
#include "ui/settings/AudioDeviceGuard.h"
#include "ui/main/ProjectLife.h"
#include "ui/main/RenderWindow.h"
#include "ui/main/SaveAsWindow.h"
#include "ui/main/TopBar.h"
#include "ui/main/WelcomeStart.h"

#include "BinaryData.h"
#include "engine/model/Edit.h"

// The order matters: the hooks have to be ready before the project life that receives them, the
// life before sessionCame, which hands it to the welcome screen, and the policies before the
// timer, which takes their plain pointer. The life and the timer are started last, when the parts
// they call exist.
Workstation::Workstation (engine::Engine& e) : engine (e)
{
    // Freezes and dropouts are logged from here on, and the project's long
    // tasks name themselves in that log.
    // Each dropout it logs carries the plug-ins' share of the buffer.
    juce::WeakReference<Workstation> reporter (this);
    monitor = std::make_unique<PerfMonitor> (&engine.getDeviceManager(), [reporter]() -> juce::String
    {
        auto* w = reporter.get();
        // The monitor is built before the project life, so a dropout can be reported while life is
        // still null; the text is then empty.
        if (w == nullptr || w->life == nullptr || ! w->life->getSession().hasEdit())
            return {};
        return CpuReport::text (CpuReport::loadsOf (w->life->getSession().getEdit()), AudioThreads::count());
    });
    previousStarter = ActivityLabel::starter();
    ActivityLabel::starter() = [] (const juce::String& label) -> std::shared_ptr<void>
    {
        return std::make_shared<PerfMonitor::Activity> (label);
    };

    auto hooks = ProjectLife::alertHooks (this);
    juce::WeakReference<Workstation> self (this);
    hooks.sessionGoing = [self] (Session& s) { if (auto* w = self.get()) w->sessionGoing (s); };
    hooks.sessionCame = [self] (Session& s) { if (auto* w = self.get()) w->sessionCame (s); };
    // The project carries its interface state ("UI") from every save.
    hooks.beforeSave = [self] (Session& s)
    {
        // Only the view that shows the session being saved can describe it; for another session
        // the stored panels stay as they are.
        if (auto* w = self.get(); w != nullptr && w->view != nullptr && w->view->getSession() == &s)
            s.getWindowLayout().panels = w->view->captureUiState();
    };
    hooks.showMissingFiles = [self] { if (auto* w = self.get()) w->offerMissingFiles(); };
    // A save that went through: the wordmark's shimmer says so.
    hooks.saved = [self]
    {
        if (auto* w = self.get(); w != nullptr && w->view != nullptr && w->view->getTopBar() != nullptr)
            w->view->getTopBar()->savedFlash();
    };
    hooks.showWelcome = [self] { if (auto* w = self.get(); w != nullptr && w->welcome != nullptr) w->welcome->showAtStartup(); };
    hooks.loadingCard = [self] (float progress, const juce::String& text)
    {
        // A negative progress is the signal to hide the card; zero and above show it.
        if (auto* w = self.get())
            progress < 0.0f ? w->hideLoadingCard() : w->showLoadingCard (progress, text);
    };

    // The seams the engine leaves to the program: which project owns an Edit.
    recordingFolderOfOwningProject = [] (engine::Edit& edit) -> std::optional<juce::File>
    {
        if (auto* session = Session::forEdit (edit))
            return session->getRecordingFolder();
        return std::nullopt;
    };
    // Plug-in windows: the plug-in's own editor in a window of the program's.
    TolvaUIBehaviour::pluginWindowFactory = [] (engine::PluginWindowState& state) { return PluginWindows::createWindow (state); };
    TolvaUIBehaviour::pluginWindowRebuilder = [] (engine::Plugin& plugin) { return PluginWindows::recreateContent (plugin); };

    life = std::make_unique<ProjectLife> (engine,
                                          ProjectLife::Folders { settings::folders::programData(),
                                                                 settings::folders::projects() },
                                          std::move (hooks));
    // The first project is brought in by hand, once life is set, because sessionCame dereferences
    // it.
    sessionCame (life->getSession());

    auto busy = [self]
    {
        auto* w = self.get();
        if (w == nullptr)
            return false;
        auto& transport = w->getSession().getEdit().getTransport();
        return transport.isPlaying() || transport.isRecording();
    };

    auto& devices = engine.getDeviceManager();
    auto context = DevicePolicies::settingsContext (
        busy, [self] { auto* w = self.get(); return w != nullptr && w->getSession().getModel().isAnyLaneArmed(); });
    // The device manager is held by reference here and below, so the engine has to outlive this
    // object.
    context.deviceOpening = [&devices] { return devices.isOpening(); };
    context.applySetup = [&devices] (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
    {
        devices.setAudioDeviceSetup (setup);
    };
    policies = std::make_unique<DevicePolicies> (devices.deviceManager, std::move (context));

    MainTimer::Parts parts;
    parts.transportBusy = busy;
    parts.interfaceBuilt = [self] { auto* w = self.get(); return w != nullptr && w->view != nullptr && w->view->getSession() != nullptr; };
    parts.interfaceTick = [self]
    {
        if (auto* w = self.get(); w != nullptr && w->view != nullptr)
            w->view->interfaceTick();
    };
    parts.setTitle = [self] (const juce::String& title)
    {
        if (auto* w = self.get())
            if (auto* window = w->findParentComponentOfClass<juce::DocumentWindow>())
                window->setName (title);
    };
    parts.updateLoadingCard = [self] (float progress, const juce::String& text)
    {
        if (auto* w = self.get())
            w->showLoadingCard (progress, text);
    };
    // The user's chosen audio device comes back by itself after a drop; not
    // while the policies hold the device released or a take is recording.
    deviceGuard = std::make_unique<AudioDeviceGuard>();
    deviceGuard->onLog = [] (const juce::String& line) { PerfMonitor::log (line); };
    deviceGuard->onNotice = [] (const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Audio device", text);
    };
    parts.guardAudioDevice = [self, &devices]
    {
        auto* w = self.get();
        // A device still opening has not stopped: the guard looks again once it has opened.
        if (w == nullptr || w->deviceGuard == nullptr || devices.isOpening())
            return;
        // Narrower than the outer busy: playback alone doesn't hold the guard back, only a
        // released device or a take being recorded does.
        const bool busy = (w->policies != nullptr && w->policies->isReleased())
                       || w->getSession().getEdit().getTransport().isRecording();
        reopenChosenAudioDevice (*w->deviceGuard, devices.deviceManager, busy);
    };
    timer = std::make_unique<MainTimer> (*life, policies.get(), std::move (parts));

    setSize (1440, 900);
    life->start();
    timer->start();
}

// The companion, timer, guard, policies, imports and welcome screen go before the life they work
// with. Weak references to this object still resolve while this body runs, so a callback arriving
// now depends on its own null tests of the members. The project's windows and views close before
// life is destroyed. The process-wide hooks are taken back after that, as they would otherwise
// outlive this object.
Workstation::~Workstation()
{
    stopTimer();
    companion.reset();
    timer.reset();
    deviceGuard.reset();
    policies.reset();
    imports.reset();
    welcome.reset();
    if (life != nullptr)
        sessionGoing (life->getSession());
    // A clean exit: the project's autosaves and the running lock go with it.
    life.reset();
    recordingFolderOfOwningProject = nullptr;
    TolvaUIBehaviour::pluginWindowFactory = nullptr;
    TolvaUIBehaviour::pluginWindowRebuilder = nullptr;
    ActivityLabel::starter() = previousStarter;
    monitor.reset();
}

// Dereferences life without a test, so it is valid only from the life's construction until its
// reset in the destructor.
Session& Workstation::getSession() const
{
    return life->getSession();
}

void Workstation::sessionCame (Session& session)
{
    currentEdit = &session.getEdit();
    // One main component for the program's life: it builds its views around
    // each new project and, a turn later, brings back the project's windows.
    if (view == nullptr)
    {
        MainComponent::windowBoundsText = [] (juce::DocumentWindow& w) { return WindowBounds::toString (w); };
        MainComponent::applyWindowBounds = [] (juce::DocumentWindow& w, const juce::String& text)
        {
            return WindowBounds::apply (w, text);
        };
        view = std::make_unique<MainComponent> (session);
        // The File actions reach the project life; "New project" waits for the
        // welcome window.
        juce::WeakReference<Workstation> self (this);
        // The commands are set once and outlast project changes: they look up life, welcome or
        // imports when they run and so meet the project of that moment.
        view->projectCommands.openProject = [self] { if (auto* w = self.get()) w->life->openProject(); };
        view->projectCommands.save = [self] (bool saveAs)
        {
            if (auto* w = self.get())
                saveAs ? w->showSaveAs (0) : w->life->saveThen (false);
        };
        view->projectCommands.saveAsTemplate = [self] { if (auto* w = self.get()) w->showSaveAs (2); };
        view->projectCommands.showRender = [self] { if (auto* w = self.get()) w->showRender(); };
        view->projectCommands.quit = [self] { if (auto* w = self.get()) w->life->requestQuit(); };
        view->projectCommands.showAbout = [self] { if (auto* w = self.get()) w->showAbout(); };
        view->projectCommands.newFromTemplate = [self] (const juce::File& f) { if (auto* w = self.get()) w->life->newFromTemplate (f); };
        view->projectCommands.openProjectFile = [self] (const juce::File& f) { if (auto* w = self.get()) w->openProjectFileAsking (f); };
        addAndMakeVisible (*view);

        welcome = std::make_unique<WelcomeStart> (*life, engine, *view);
        view->projectCommands.showWelcome = [self] { if (auto* w = self.get()) w->welcome->show(); };

        imports = std::make_unique<ImportCommands::Commands> (*view, engine);
        view->projectCommands.importReaper = [self] { if (auto* w = self.get()) w->imports->importReaper(); };
        view->projectCommands.importTimeline = [self] { if (auto* w = self.get()) w->imports->importTimeline(); };
        view->projectCommands.importMidiFile = [self] { if (auto* w = self.get()) w->imports->importMidiFile(); };
        view->projectCommands.importAudio = [self] { if (auto* w = self.get()) w->imports->importAudioAtPlayhead(); };
        view->projectCommands.showMissingFiles = [self] { if (auto* w = self.get()) w->showMissingFiles(); };
        view->projectCommands.showPluginScanner = [self] { if (auto* w = self.get()) w->imports->showPluginScanner(); };
        view->projectCommands.scanNewPlugins = [self] { auto* w = self.get(); return w != nullptr ? w->imports->scanNewPlugins() : 0; };

        // The companion server reads the project through the project life, logs
        // to the performance log and serves the program's embedded fonts and
        // icon; it listens only once "companion.enabled" is set.
        CompanionServer::setLogSink ([] (const juce::String& line) { PerfMonitor::log (line); });
        CompanionServer::setResourceLookup ([] (const char* name, int& size) -> const void*
        {
            return BinaryData::getNamedResource (name, size);
        });
        // The getter is asked for the project anew on each call, so after a change it returns the
        // new one; it gives null once the destructor has reset life.
        companion = std::make_unique<CompanionServer> ([self]() -> Session*
        {
            auto* w = self.get();
            return w != nullptr && w->life != nullptr ? &w->life->getSession() : nullptr;
        }, makeFFmpegVideoServices());
        companion->applySettings();

        // The scan for new plug-ins at start is the user's choice (off by default).
        if (settings::getBool ("plugins.scanAtStartup", false))
            Later::call (4000, [self] { if (auto* w = self.get()) w->imports->scanNewPlugins(); });
    }
    else
    {
        // Counterpart of teardownUI in sessionGoing: the main component, its commands, the imports
        // and the companion stay, and only the interface for the project is rebuilt.
        view->buildUI (session);
        view->restoreInterfaceLater();
    }
    resized();
}

// Runs from the life's hook and from the destructor. The session must still be alive, since its
// transport is stopped here; windows that aren't open are skipped.
void Workstation::sessionGoing (Session& session)
{
    // The windows read the project that goes: they go first.
    missingFiles.reset();
    saveAsWindow.reset();
    if (renderWindow != nullptr)
    {
        // The bounds are stored before the window goes; showRender reads them back for the next
        // window it builds.
        settings::set ("window.render", WindowBounds::toString (*renderWindow));
        renderWindow.reset();
    }
    session.getEdit().getTransport().stop (false, true);
    if (view != nullptr)
        view->teardownUI();
    // Cleared only if it still names this project's Edit; a pointer that already names a newer
    // project is kept.
    if (currentEdit == &session.getEdit())
        currentEdit = nullptr;
}

void Workstation::resized()
{
    if (view != nullptr)
        view->setBounds (getLocalBounds());
}

// Takes ownership of a card made elsewhere, replacing one already held; null changes nothing. The
// card stays full for 1.2 s and then fades, unless a project is loading by then: in that case the
// loadingCard hook is left to hide it.
void Workstation::adoptLoadingCard (std::unique_ptr<LoadingCard> card)
{
    if (card == nullptr)
        return;

    loadingCard = std::move (card);
    loadingCard->setProgress (1.0f, "Ready");

    juce::WeakReference<Workstation> self (this);
    Later::call (1200, [self]
    {
        if (auto* w = self.get(); w != nullptr && ! w->life->isLoading())
            w->hideLoadingCard();
    });
}

void Workstation::showLoadingCard (float progress, const juce::String& text)
{
    if (loadingCard == nullptr)
        loadingCard = LoadingCard::show();
    // Stops a fade in progress and restores full opacity, so a card already half gone can serve
    // the next load.
    stopTimer();
    loadingCard->setAlpha (1.0f);
    loadingCard->setProgress (progress, text);
}

// Only starts the fade; timerCallback deletes the card at its end. A call during a fade starts the
// 400 ms again.
void Workstation::hideLoadingCard()
{
    if (loadingCard == nullptr)
        return;
    fadeStartMs = juce::Time::getMillisecondCounter();
    startTimerHz (60);
}

void Workstation::timerCallback()
{
    // The loading card's fade: 400 ms, then it goes.
    const auto elapsed = juce::Time::getMillisecondCounter() - fadeStartMs;
    if (loadingCard == nullptr || elapsed >= 400)
    {
        stopTimer();
        loadingCard.reset();
        return;
    }
    // Opacity falls in a straight line: 100 ms gives 0.75, 300 ms gives 0.25.
    loadingCard->setAlpha (1.0f - (float) elapsed / 400.0f);
}

void Workstation::openProjectFileAsking (const juce::File& projectFile)
{
    PerfMonitor::log ("PROJECT  asked to open " + projectFile.getFullPathName());
    // A file handed over by a later start replaces the welcome screen's choice.
    if (welcome != nullptr)
        welcome->close();
    juce::WeakReference<Workstation> self (this);
    // The opening is the continuation of the save question and may run much later, so it looks
    // this object up again and carries its own copy of the file's path.
    life->askToSaveThen ([self, projectFile]
    {
        if (auto* w = self.get())
            w->life->openProjectAsync (projectFile, false, false);
    });
}

// The reason is passed as a clause without a full stop, because the message adds one. The box is
// asynchronous, so the call doesn't wait for the user.
void Workstation::reportUnopenedFile (const juce::String& path, const juce::String& why)
{
    PerfMonitor::log ("PROJECT  not opened " + path + ": " + why);
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Open project",
                                            "Tolva could not open \"" + path + "\": " + why + ".", {}, this);
}

void Workstation::requestQuit()
{
    life->requestQuit();
}

// With the setting off nothing happens, not even to the card. Otherwise the card's fade starts
// first, so that it makes way for the welcome screen.
void Workstation::showWelcomeAtStartup()
{
    if (! settings::getBool ("welcome.atStartup", true))
        return;
    hideLoadingCard();
    life->showWelcomeAtStartup();
}

// This is the opening on request: the window shows at once and stays, whatever the search finds. A
// hidden one that offerMissingFiles has left searching is reused and simply made visible.
void Workstation::showMissingFiles()
{
    if (life == nullptr)
        return;
    if (missingFiles == nullptr)
    {
        juce::WeakReference<Workstation> self (this);
        missingFiles = std::make_unique<MissingFilesWindow> (life->getSession(), [self]
        {
            if (auto* w = self.get())
                w->missingFiles.reset();
        });
        missingFiles->getContent().startAutoSearch ({});
    }
    missingFiles->setVisible (true);
    missingFiles->toFront (true);
}

void Workstation::offerMissingFiles()
{
    if (life == nullptr || missingFiles != nullptr)
        return;
    // Media that moved within the project's folder or a remembered search
    // folder is found by the search alone: the window shows only for what
    // is still missing once it has looked.
    juce::WeakReference<Workstation> self (this);
    missingFiles = std::make_unique<MissingFilesWindow> (life->getSession(), [self]
    {
        if (auto* w = self.get())
            w->missingFiles.reset();
    });
    // The plain pointer serves as an identity: the search may report after the project has changed
    // and the member holds another window or none, so the two are compared before it is used.
    auto* window = missingFiles.get();
    window->getContent().startAutoSearch ([self, window] (bool stillMissing)
    {
        auto* w = self.get();
        if (w == nullptr || w->missingFiles.get() != window)
            return;
        if (stillMissing)
        {
            window->setVisible (true);
            window->toFront (true);
        }
        else
        {
            // Not from inside the window's own callback: it goes a turn later.
            juce::MessageManager::callAsync ([self, window]
            {
                // Everything is tested again a turn later: in between, showMissingFiles may have
                // shown this very window to the user, and a visible one is kept.
                if (auto* ws = self.get(); ws != nullptr && ws->missingFiles.get() == window && ! window->isVisible())
                    ws->missingFiles.reset();
            });
        }
    });
}

// Builds the window at the first request and reuses it afterwards. sessionGoing drops it, so the
// next request builds one for the new project.
void Workstation::showRender()
{
    if (life == nullptr)
        return;
    if (renderWindow == nullptr)
    {
        renderWindow = std::make_unique<RenderWindow> (life->getSession());
        renderWindow->getContent().useFFmpeg();
        WindowBounds::apply (*renderWindow, settings::getString ("window.render", {}));
    }
    renderWindow->setVisible (true);
    renderWindow->toFront (true);
}

// A window already open is only brought forward and keeps the mode it was made with, whatever mode
// is passed.
void Workstation::showSaveAs (int mode)
{
    if (life == nullptr)
        return;
    if (saveAsWindow != nullptr)
    {
        saveAsWindow->toFront (true);
        return;
    }
    juce::WeakReference<Workstation> self (this);
    auto save = [self] (const juce::File& target, const ProjectDocument::SaveOptions& options)
    {
        auto* w = self.get();
        return w != nullptr ? w->life->saveWithOptions (target, options) : juce::String ("Nothing to save with");
    };
    // Posted, so that the window goes after the click that closed it.
    auto closed = [self] (bool)
    {
        juce::MessageManager::callAsync ([self]
        {
            if (auto* w = self.get())
                w->saveAsWindow.reset();
        });
    };
    saveAsWindow = std::make_unique<SaveAsWindow> (life->getSession(), save, closed, mode);
    saveAsWindow->setVisible (true);
    saveAsWindow->enterModalState (true);
}

void Workstation::showAbout()
{
    // This window isn't tied to a project, so sessionGoing leaves it open. Its own close callback
    // drops it, and the next request builds a new one.
    if (aboutWindow == nullptr)
    {
        juce::WeakReference<Workstation> self (this);
        aboutWindow = std::make_unique<AboutWindow> ([self]
        {
            if (auto* w = self.get())
                w->aboutWindow.reset();
        });
    }
    aboutWindow->setVisible (true);
    aboutWindow->toFront (true);
}
