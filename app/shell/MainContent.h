#pragma once

// What start-up and the application ask of the main window's content (the
// workstation's main component): the content component implements this too,
// and the application finds it by asking the main window for its content.

#include <juce_core/juce_core.h>

#include <memory>

class LoadingCard;

class MainContent
{
public:
    virtual ~MainContent() = default;

    // Takes the start-up card over (null does nothing): shows it at 100 % with
    // "Ready" and fades it out a moment later.
    virtual void adoptLoadingCard (std::unique_ptr<LoadingCard> card) = 0;

    // Asks whether to save the current project, then opens the file.
    virtual void openProjectFileAsking (const juce::File& projectFile) = 0;

    // Asks whether to save, then asks JUCE to quit.
    virtual void requestQuit() = 0;

    // Shows the welcome screen when the settings want it.
    virtual void showWelcomeAtStartup() = 0;

    // Opens the About window (once) and brings it to the front.
    virtual void showAbout() = 0;

    // Tells the user that a file named on the command line was not opened, and why.
    virtual void reportUnopenedFile (const juce::String& path, const juce::String& why) = 0;
};
