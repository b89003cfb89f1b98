/*
 * Connects plug-ins' window states with the PluginWindow objects on screen. open asks the plug-in
 * to show itself and then reads the state's window back, so a null there is its sign of failure
 * and the cue to work out a reason. createWindow makes the window, and windowOf finds it again for
 * recreateContent.
 */
#include "ui/plugins/PluginWindows.h"

#include "engine/hosting/ExternalPlugin.h"
#include "ui/plugins/PluginAutomation.h"
#include "ui/plugins/PluginWindow.h"

namespace PluginWindows
{
std::unique_ptr<juce::Component> createWindow (engine::PluginWindowState& state)
{
    auto* pluginState = dynamic_cast<engine::Plugin::WindowState*> (&state);
    if (pluginState == nullptr)
        return {};

    auto& plugin = pluginState->plugin;
    if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin); outside != nullptr && outside->getAudioPluginInstance() == nullptr)
        return {};

    auto window = std::make_unique<PluginWindow> (plugin);
    // The window is dropped here before setVisible, so a plug-in without an editor does not flash
    // up an empty frame.
    if (window->getEditor() == nullptr)
        return {};

    window->setVisible (true);
    window->toFront (false);
    return window;
}

PluginWindow* windowOf (engine::Plugin& plugin)
{
    return plugin.windowState != nullptr ? dynamic_cast<PluginWindow*> (plugin.windowState->getWindow()) : nullptr;
}

bool open (engine::Plugin& plugin)
{
    plugin.showWindowExplicitly();
    if (plugin.windowState->getWindow() != nullptr)
        return true;

    juce::String why = "It has no window of its own.";
    // The load state is tested first because it gives the most exact reason. After that,
    // lastEditorFailed tells an editor that failed from one that does not exist.
    if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin); outside != nullptr && outside->getAudioPluginInstance() == nullptr)
        why = outside->getLoadError().isNotEmpty() ? "It is not loaded: " + outside->getLoadError() : juce::String ("It is not loaded.");
    else if (PluginWindow::lastEditorFailed || dynamic_cast<engine::ExternalPlugin*> (&plugin) != nullptr)
        why = "Its window could not be opened.";
    PluginAutomation::showMessage (juce::MessageBoxIconType::WarningIcon, plugin.getName(),
                                            plugin.getName() + ": " + why);
    return false;
}

void close (engine::Plugin& plugin)
{
    plugin.closeWindowExplicitly();
}

bool recreateContent (engine::Plugin& plugin)
{
    if (auto* window = windowOf (plugin))
    {
        window->recreateEditorAsync();
        return true;
    }
    return false;
}
} // namespace PluginWindows
