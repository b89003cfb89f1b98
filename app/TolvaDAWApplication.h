#pragma once

// The workstation's application object: builds everything in one fixed order
// when JUCE starts it, takes it apart in its own order when the message loop
// ends, and answers a second start of the program and a request to quit.

#include "app/shell/Later.h"
#include "app/shell/LoadingCard.h"
#include "app/shell/MainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

namespace engine { class Engine; }
namespace platform { class SingleInstance; }
namespace AudioThreads { class SettingFollower; }

class TolvaDAWApplication final : public juce::JUCEApplication
{
public:
    using LambdaTimer = TimedCallback;
    using MainWindow = ::MainWindow;

    TolvaDAWApplication();
    ~TolvaDAWApplication() override;

    const juce::String getApplicationName() override { return "Tolva DAW"; }
    const juce::String getApplicationVersion() override { return TOLVA_VERSION; }

    // JUCE's own hand-over to a running instance does nothing on Linux (it would
    // only end this process), so JUCE is told that several may run and
    // initialise does the hand-over itself through our instance channel.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // Opens the project that a command line names (see projectFileNamedBy).
    void openCommandLineProject (const juce::String& commandLine, const juce::File& workingFolder);

    // The text a second start sends: its command line, with a relative project
    // path made absolute against the second start's working folder (the running
    // instance's working folder is another).
    static juce::String handOverText (const juce::String& commandLine);

    // The project file a command line names, or nothing: the whole command line
    // (its enclosing quotes removed, trimmed) must be an existing ".tlv" file. A
    // relative path is taken against workingFolder, the folder the program was
    // started in; without one (a hand-over, whose sender resolved what it could)
    // a relative path names nothing.
    static juce::File projectFileNamedBy (const juce::String& commandLine, const juce::File& workingFolder);
    // Why a command line that names a file does not name a project to open
    // (empty when it names one, or names no file at all).
    static juce::String whyNotAProject (const juce::String& commandLine, const juce::File& workingFolder);

    // The taskbar relaunch properties: on Linux the desktop entry carries them
    // (the window class matches its StartupWMClass), so nothing is stored on
    // the window itself.
    void setRelaunchProperties (bool on);

    static TolvaDAWApplication* getApp();

    engine::Engine* getEngine() const noexcept { return engine.get(); }
    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    LoadingCard* getLoadingCard() const noexcept { return loadingCard.get(); }
    // The delay the tooltip window was last given ("ui.tooltips").
    int getTooltipDelayMs() const noexcept { return tooltipDelayMs; }
    bool handedOverToRunningInstance() const noexcept { return handedOver; }

    // The command-line modes' slots (each holds at most one object; shutdown
    // deletes them in a fixed order). The project slot holds the mode's Session.
    std::shared_ptr<void> testSession;
    std::unique_ptr<juce::Component> videoWindow, pianoRollWindow, mixerWindow, pannerWindow,
                                     importWindow, renderWindow, itemWindow;
    std::unique_ptr<juce::Timer> loudnessFeed;
    std::unique_ptr<LambdaTimer> playTimer;
    // An outside plug-in's editor shown for a screenshot, with its instance.
    std::shared_ptr<void> pluginShot;

private:
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    std::unique_ptr<engine::Engine> engine;
    std::unique_ptr<AudioThreads::SettingFollower> threadSettingFollower;    // "audio.threads" to the open projects
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<LoadingCard> loadingCard;
    juce::TooltipWindow tooltipWindow { nullptr, 600 };
    int tooltipDelayMs = 600;

    std::unique_ptr<platform::SingleInstance> instance;
    bool handedOver = false;

    // Writes the demo beat's drum samples once per user, off the message thread,
    // so the Beat Making template's first use does not wait for four synced
    // file writes. Joined at shutdown.
    std::thread demoSamplesWriter;
    // Writes the desktop's association of project files with the program and
    // refreshes its caches (child processes of up to 3 s each) off the message
    // thread, whose window is up by then. Joined at shutdown.
    std::thread shellRegistration;

    class MainContent* findMainContent() const;
};

// Demo mode: a process-wide switch that new projects read. Off at start.
namespace DemoMode
{
bool isOn();
void set (bool on);
} // namespace DemoMode
