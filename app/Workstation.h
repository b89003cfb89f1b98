#pragma once

// The main window's content in the normal start: it makes and owns the
// program's one project (through ProjectLife), the main component around it
// (made again for every project that replaces the last), the performance
// monitor, the audio device policies and the main timer, and fills the
// engine's seams with the open project: the focused Edit, the folder takes
// are recorded into, the plug-in windows. Message thread.

#include "app/shell/AboutWindow.h"
#include "app/shell/LoadingCard.h"
#include "app/shell/MainContent.h"
#include "session/ActivityLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace engine { class Engine; }
struct AudioDeviceGuard;
class CompanionServer;
class DevicePolicies;
class MainComponent;
class MainTimer;
class MissingFilesWindow;
class PerfMonitor;
class RenderWindow;
class SaveAsWindow;
class ProjectLife;
class Session;
class WelcomeStart;
namespace ImportCommands { class Commands; }

class Workstation final : public juce::Component, public MainContent, private juce::Timer
{
public:
    explicit Workstation (engine::Engine&);
    ~Workstation() override;

    void adoptLoadingCard (std::unique_ptr<LoadingCard> card) override;
    void openProjectFileAsking (const juce::File& projectFile) override;
    void requestQuit() override;
    void showWelcomeAtStartup() override;
    void showAbout() override;
    void reportUnopenedFile (const juce::String& path, const juce::String& why) override;

    ProjectLife& getProjectLife() const noexcept { return *life; }
    Session& getSession() const;
    MainComponent* getMainComponent() const noexcept { return view.get(); }
    LoadingCard* getLoadingCard() const noexcept { return loadingCard.get(); }
    WelcomeStart* getWelcome() const noexcept { return welcome.get(); }
    ImportCommands::Commands* getImports() const noexcept { return imports.get(); }
    /** The watchdog of the message thread, made with the workstation. */
    PerfMonitor& getMonitor() const noexcept { return *monitor; }

    void resized() override;
    /** Opens the missing-files window on the open project (or brings it to the front). */
    void showMissingFiles();
    MissingFilesWindow* getMissingFilesWindow() const noexcept { return missingFiles.get(); }
    /** Opens the render window on the open project (made the first time, then shown again). */
    void showRender();
    RenderWindow* getRenderWindow() const noexcept { return renderWindow.get(); }
    /** Opens the save-as window in a mode (0 project, 1 copy, 2 template), or brings it to the front. */
    void showSaveAs (int mode);

private:
    engine::Engine& engine;
    ActivityLabel::Starter previousStarter;
    std::unique_ptr<PerfMonitor> monitor;
    std::unique_ptr<ProjectLife> life;
    std::unique_ptr<MainComponent> view;
    std::unique_ptr<DevicePolicies> policies;
    std::unique_ptr<AudioDeviceGuard> deviceGuard;
    std::unique_ptr<MainTimer> timer;
    std::unique_ptr<LoadingCard> loadingCard;
    std::unique_ptr<AboutWindow> aboutWindow;
    std::unique_ptr<WelcomeStart> welcome;
    std::unique_ptr<ImportCommands::Commands> imports;
    std::unique_ptr<MissingFilesWindow> missingFiles;
    // The phone's remote: made with the main component, off until the user
    // turns it on in the settings; it goes before the project does.
    std::unique_ptr<CompanionServer> companion;
    std::unique_ptr<RenderWindow> renderWindow;
    std::unique_ptr<SaveAsWindow> saveAsWindow;
    juce::uint32 fadeStartMs = 0;

    // After an open with media missing: searches where moved media usually
    // lies and shows the missing-files window only for what is still missing.
    void offerMissingFiles();
    void sessionCame (Session&);
    void sessionGoing (Session&);
    void showLoadingCard (float progress, const juce::String& text);
    void hideLoadingCard();
    void timerCallback() override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Workstation)
};
