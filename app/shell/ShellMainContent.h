#pragma once

// The main window's content until the interface's main component takes its
// place: an empty workspace that carries the shell's duties (the loading card
// hand-over, quitting, the About window, the hang watchdog) and records the
// projects it is asked to open in the performance log.

#include "app/shell/AboutWindow.h"
#include "app/diagnostics/HangWatchdog.h"
#include "app/shell/LoadingCard.h"
#include "app/shell/MainContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ShellMainContent final : public juce::Component, public MainContent, private juce::Timer
{
public:
    ShellMainContent();
    ~ShellMainContent() override;

    void adoptLoadingCard (std::unique_ptr<LoadingCard> card) override;
    void openProjectFileAsking (const juce::File& projectFile) override;
    void requestQuit() override;
    void showWelcomeAtStartup() override {}
    void showAbout() override;
    void reportUnopenedFile (const juce::String& path, const juce::String& why) override
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Open project",
                                                "Could not open \"" + path + "\": " + why + ".", {}, this);
    }

    // Fades the loading card out over 400 ms, then deletes it.
    void hideLoadingCard();

    LoadingCard* getLoadingCard() const noexcept { return loadingCard.get(); }
    const juce::File& getLastRequestedProject() const noexcept { return lastRequestedProject; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    std::unique_ptr<LoadingCard> loadingCard;
    std::unique_ptr<AboutWindow> aboutWindow;
    std::unique_ptr<HangWatchdog> watchdog;
    juce::TextButton aboutButton { "About Tolva DAW" };
    juce::File lastRequestedProject;
    juce::uint32 fadeStartMs = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShellMainContent)
};
