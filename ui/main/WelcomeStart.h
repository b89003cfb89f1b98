#pragma once

// What the welcome screen's choices do to the program's project: the window
// shown over the main window (modal), a choice carried out after the
// question to save the current project (an empty project, a recent one, a
// mode or a template opened as a new untitled project, then saved at once
// when asked), and the screen at start-up when nothing was opened meanwhile.
// Message thread only.

#include "ui/main/Welcome.h"

#include <functional>
#include <memory>

class ProjectLife;
namespace engine { class Engine; }

class WelcomeStart
{
public:
    WelcomeStart (ProjectLife&, engine::Engine&, juce::Component& over);
    ~WelcomeStart();

    /** Shows the welcome window (brings it to the front when it is open). */
    void show();
    /** Carries a choice out (what the window's choice runs, a turn later). */
    void start (const WelcomeComponent::Choice&);
    /** The start-up check: shows the window 250 ms later when no project is
        being opened and the project has no file. `delayed` schedules it. */
    void showAtStartup (std::function<void (int ms, std::function<void()>)> delayed = {});

    WelcomeWindow* getWindow() const noexcept { return window.get(); }
    /** Closes the window without a choice (nothing when it is not open). */
    void close() { closeWindow(); }
    /** A failed save of the new project: (title, text). */
    std::function<void (const juce::String&, const juce::String&)> warn;

private:
    ProjectLife& life;
    engine::Engine& engine;
    juce::Component::SafePointer<juce::Component> over;
    std::unique_ptr<WelcomeWindow> window;

    void closeWindow();
    void saveNew (const WelcomeComponent::Choice&);

    JUCE_DECLARE_WEAK_REFERENCEABLE (WelcomeStart)
};
