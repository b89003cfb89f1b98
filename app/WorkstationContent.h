#pragma once

// The main window's content in the program: the interface's main component,
// joined to what the shell asks of its content (MainContent) and to the
// shell's own pieces it reports to (the loading card, window bounds, About,
// the hang watchdog). It holds the open Session, made for the engine before
// the main component is built around it and deleted after it. Message thread.

#include "app/diagnostics/HangWatchdog.h"
#include "app/shell/AboutWindow.h"
#include "app/shell/MainContent.h"
#include "ui/main/MainComponent.h"

#include <memory>

namespace engine { class Engine; }

namespace WorkstationParts
{
// The Session, first among the bases so that it is made before the main
// component and deleted after it.
struct SessionSlot
{
    explicit SessionSlot (engine::Engine&);
    ~SessionSlot();
    std::unique_ptr<Session> session;
};
} // namespace WorkstationParts

class WorkstationContent final : private WorkstationParts::SessionSlot,
                                 public MainComponent,
                                 public MainContent
{
public:
    explicit WorkstationContent (engine::Engine&);
    ~WorkstationContent() override;

    void adoptLoadingCard (std::unique_ptr<LoadingCard> card) override;
    void openProjectFileAsking (const juce::File& projectFile) override;
    void requestQuit() override;
    void showWelcomeAtStartup() override {}
    void showAbout() override;

    const juce::File& getLastRequestedProject() const noexcept { return lastRequestedProject; }

private:
    std::unique_ptr<AboutWindow> aboutWindow;
    std::unique_ptr<HangWatchdog> watchdog;
    juce::File lastRequestedProject;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WorkstationContent)
};
