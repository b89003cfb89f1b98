#pragma once

// What stands in the main window's places until the real views are built:
// the Browser, Tracks and Sequencer panels (each a Panel with
// its title and float button, and an empty body), and the named tool windows
// the main window opens on demand (mixer, piano roll, video, media explorer,
// settings). They take their place in the layout and in the saved window
// state exactly as the real ones will. Message thread.

#include "ui/kit/Panel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A panel of the main window with its header and an empty body that says
// which view it holds.
class NamedPanel final : public Panel
{
public:
    explicit NamedPanel (const juce::String& title);
    void paint (juce::Graphics&) override;
};

// A tool window with an empty named panel as its content: it keeps its
// bounds and open state like every window of the main window, and its close
// button hides it.
class ToolWindow final : public juce::DocumentWindow
{
public:
    // `name` is the window's bounds key ("mixer", "pianoroll" ...).
    ToolWindow (const juce::String& title, const juce::String& name, int width, int height);

    const juce::String name;
    NamedPanel& getPanel() noexcept { return panel; }

    // The channel a piano roll shows; -1 for other windows.
    int channel = -1;
    // The edit tool of a piano roll (0..5).
    int tool = 1;

    void closeButtonPressed() override { setVisible (false); }

private:
    NamedPanel panel;
};
