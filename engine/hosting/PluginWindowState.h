#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

namespace engine
{

class PluginHost;

/** Keeps a plug-in's window: the engine owns the window object (made by the
    program through the plug-in's host) and deletes it; the window never deletes
    itself. Message thread. */
class PluginWindowState
{
public:
    explicit PluginWindowState (PluginHost&);
    virtual ~PluginWindowState();

    PluginHost& host;

    /** Shows the window, asking the host to make it when none is open. */
    void showWindowExplicitly();
    void closeWindowExplicitly();
    bool isWindowShowing() const;
    /** Closes and reopens an open window (a new editor). */
    void recreateWindowIfShowing();

    juce::Component* getWindow() const noexcept         { return pluginWindow.get(); }

    std::unique_ptr<juce::Component> pluginWindow;

    /** The window's bounds when it was last moved; windows record them. */
    std::optional<juce::Rectangle<int>> lastWindowBounds;

    /** Records where the window now is (a window calls it when moved). A
        plug-in's state also keeps the place, so that it is saved with the Edit. */
    virtual void recordWindowBounds (juce::Rectangle<int>);

    /** Where a new window goes when there are no recorded bounds. */
    juce::Point<int> choosePositionForPluginWindow() const;

protected:
    void deleteWindow();
};

} // namespace engine
