/*
 * Opens a plug-in's window through the host on first showing, reuses it while it exists, and keeps
 * its last bounds so that a later window can go where the old one was.
 */
#include "engine/hosting/PluginWindowState.h"
#include "engine/hosting/PluginHost.h"

namespace engine
{

PluginWindowState::PluginWindowState (PluginHost& h) : host (h) {}

PluginWindowState::~PluginWindowState()
{
    // Members are destroyed in reverse order, so left to itself the window would outlive
    // lastWindowBounds, which is declared after it.
    deleteWindow();
}

void PluginWindowState::showWindowExplicitly()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (pluginWindow == nullptr)
        pluginWindow = host.createPluginWindow (*this);

    if (pluginWindow != nullptr)
    {
        pluginWindow->setVisible (true);
        pluginWindow->toFront (false);
    }
}

void PluginWindowState::closeWindowExplicitly()
{
    deleteWindow();
}

bool PluginWindowState::isWindowShowing() const
{
    return pluginWindow != nullptr && pluginWindow->isShowing();
}

void PluginWindowState::recreateWindowIfShowing()
{
    if (pluginWindow == nullptr)
        return;

    deleteWindow();
    showWindowExplicitly();
}

void PluginWindowState::recordWindowBounds (juce::Rectangle<int> bounds)
{
    lastWindowBounds = bounds;
}

void PluginWindowState::deleteWindow()
{
    if (pluginWindow != nullptr)
        lastWindowBounds = pluginWindow->getBounds();

    pluginWindow.reset();
}

juce::Point<int> PluginWindowState::choosePositionForPluginWindow() const
{
    if (lastWindowBounds)
        return lastWindowBounds->getPosition();

    // Cascade new windows a little from the top left of the main display.
    static int counter = 0;
    // The offset wraps after eight windows: 100, 124 and so on up to 268, then 100 again. The
    // counter is shared by all plug-ins.
    auto step = (counter++ % 8) * 24;
    return { 100 + step, 100 + step };
}

} // namespace engine
