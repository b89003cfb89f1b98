#pragma once

// The "Tolva Engine" page: the user's control panel for the local AI service
// behind Meldrin, Corvane and Sarolin. A status card with the service's light
// and state, Start / Stop, a visible install or repair start, Sarolin's
// set-up, the service's log; the switch for starting it by itself; and which
// of the maker's fourteen plug-ins are in the Plugins folder. Everything but
// the switch is read from the engine manager and the file system whenever the
// page refreshes (on the manager's change messages and twice a second) or
// paints. While a page is open the manager keeps polling the service, so the
// card follows one the user started outside the program. Message thread.

#include "ui/settings/SettingsForm.h"

#include <functional>

class TolvaEngine;

class EnginePage final : public Page,
                         private juce::ChangeListener,
                         private juce::Timer
{
public:
    // `open` shows a file or folder with the desktop's program for it.
    EnginePage (TolvaEngine&, std::function<void (const juce::File&)> open);
    ~EnginePage() override;

    int getPreferredHeight() override { return 560; }
    void refresh() override;
    juce::StringArray rowTexts() const override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // What the card says under the state (tests read it as painted).
    juce::String detailText() const;
    juce::String scriptsText() const;
    juce::String pluginsNote() const;
    // Whether the i-th of the maker's plug-ins is in the Plugins folder.
    static bool isPresent (int index);
    // The grid cell of the i-th plug-in at this page width.
    static juce::Rectangle<int> cellFor (int index, int width);

    juce::TextButton& getStartButton() noexcept     { return startButton; }
    juce::TextButton& getInstallButton() noexcept   { return installButton; }
    juce::TextButton& getSetupButton() noexcept     { return setupButton; }
    juce::TextButton& getLogButton() noexcept       { return logButton; }
    juce::TextButton& getPluginsButton() noexcept   { return pluginsButton; }
    Switch& getAutoStart() noexcept                 { return autoStart; }

private:
    TolvaEngine& engine;
    std::function<void (const juce::File&)> open;

    juce::TextButton startButton { "Start" }, installButton { "Install..." }, setupButton { "Set up Sarolin..." },
                     logButton { "Show the log" }, pluginsButton { "Show the Plugins folder" };
    Switch autoStart;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
    void timerCallback() override { refresh(); }
};
