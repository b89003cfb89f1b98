#pragma once

// The workstation's one top-level document window. It holds the main content,
// keeps its bounds in the settings store ("window.main"), always starts
// maximised, and looks after the other top-level windows (mixer, piano roll,
// plug-in windows...) when it is minimised: it hides them with it and brings
// them back, in their old places and order, when it comes back.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class MainWindow final : public juce::DocumentWindow, private juce::Timer
{
public:
    // A window hidden with the main window, as it was when hidden.
    struct HiddenWindow
    {
        juce::WeakReference<juce::Component> component;
        juce::Rectangle<int> bounds;
        bool inFront = false; // it stood in front of the main window
    };

    // Takes the content over (the window takes its size from it) and shows itself.
    explicit MainWindow (std::unique_ptr<juce::Component> content);
    ~MainWindow() override;

    void hideOtherWindows();
    void restoreHiddenWindows();
    bool areOtherWindowsHidden() const noexcept { return hidden; }
    const std::vector<HiddenWindow>& getHiddenWindows() const noexcept { return hiddenWindows; }

    // Shows the windows of the records again; returns how many are showing.
    // With force, the window of a visible component is shown even when it
    // already reports itself showing (the restore itself); without, only those
    // a window manager has not mapped yet (the look a moment later).
    static int bringBackWindows (const std::vector<HiddenWindow>& records, bool force);

    // What the close button does: the application's quit request.
    std::function<void()> onCloseButton;

    void closeButtonPressed() override;
    void minimisationStateChanged (bool isNowMinimised) override;
    void activeWindowStatusChanged() override;
    void parentSizeChanged() override;

private:
    void timerCallback() override;
    bool nativeWindowIsMinimised() const;
    void capMinimum();

    bool hidden = false;
    std::vector<HiddenWindow> hiddenWindows;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainWindow)
};
