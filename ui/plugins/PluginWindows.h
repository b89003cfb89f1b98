#pragma once

// What the engine's UI behaviour and the other windows call to show plug-ins:
// the engine asks for a plug-in's window through its window state
// (createWindow), a plug-in asks for its editor to be rebuilt
// (recreateContent), and the mixer, the effects-chain editor and the channel
// window open a plug-in's window (open). Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace engine
{
class Plugin;
class PluginWindowState;
}

class PluginWindow;

namespace PluginWindows
{
/** Shows the plug-in's window (making it when none is open) and brings it to
    the front; false when the plug-in has nothing to show (an outside plug-in
    that failed to load, or an editor that could not be made), which is then
    said in a message box. */
bool open (engine::Plugin&);

/** Closes the plug-in's window if it is open. */
void close (engine::Plugin&);

/** The plug-in's open window, or null. */
PluginWindow* windowOf (engine::Plugin&);

/** The window for a window state, shown without taking the focus; null for a
    state of no plug-in, an outside plug-in whose instance is not loaded, or a
    plug-in without an editor. */
std::unique_ptr<juce::Component> createWindow (engine::PluginWindowState&);

/** Rebuilds an open window's editor (gone at once, back 50 ms later); false
    when the plug-in has no such window, for the caller's own fallback. */
bool recreateContent (engine::Plugin&);
} // namespace PluginWindows
