#pragma once

// The window of one plug-in, as the engine asks the program for it (the
// engine's UI behaviour hands its window states here): the plug-in's own
// editor (a built-in type's, or an outside plug-in's, with JUCE's generic
// editor for one that has none), titled with the plug-in's name, placed where
// it was last or where the engine suggests. Its close button closes it
// through the window state, on the next message-loop turn. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace engine { class PluginWindowState; }

class PluginWindow final : public juce::DocumentWindow
{
public:
    // The window for a state (null for a state that belongs to no plug-in).
    static std::unique_ptr<juce::Component> create (engine::PluginWindowState&);

    PluginWindow (engine::PluginWindowState&, const juce::String& title, std::unique_ptr<juce::Component> content);
    ~PluginWindow() override;

    void closeButtonPressed() override;
    void moved() override;

    // The text shown for a plug-in with nothing to show.
    static constexpr const char* nothingToShow = "This plug-in has no window of its own.";

private:
    engine::PluginWindowState& state;
};
