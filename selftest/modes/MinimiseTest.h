#pragma once

// "--minimise-test": minimising the main window hides the workstation's other
// windows without closing them, and restoring it brings each back where it
// was, even one that was moved and hidden meanwhile. The main window's own
// minimise and restore handling is driven directly (the native main window is
// not minimised), on an ordinary start with its windows open. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace SelfTest
{
/** What the test needs of the main window: the window itself, its handler of
    the native window's minimise state, and the windows it holds hidden now. */
struct MinimiseSubject
{
    juce::Component* mainWindow = nullptr;
    std::function<void (bool isNowMinimised)> minimisationChanged;
    std::function<std::vector<juce::Component*>()> hiddenWindows;
};

/** The desktop's visible top-level components other than the main window and
    the tooltip windows, in desktop order. */
std::vector<juce::Component*> otherWindows (const juce::Component* mainWindow);

/** Prints the check lines and "MINIMISE PASS" or "MINIMISE FAIL"; returns the verdict. */
bool minimiseTest (const MinimiseSubject&);
} // namespace SelfTest
