#pragma once

// The workstation's main component: the content of the main window. It holds
// the open Session's views (the top bar, the panels and their splitters) and
// the hooks through which the program's project life reaches the interface.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class Session;

class MainComponent : public juce::Component
{
public:
    // The Session outlives the component: the program owns both and deletes
    // the component first.
    explicit MainComponent (Session& session);
    ~MainComponent() override;

    Session& getSession() const noexcept { return session; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    Session& session;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
