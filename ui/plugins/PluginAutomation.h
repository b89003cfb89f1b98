#pragma once

// The hooks through which the plug-in windows, their headers and the
// workstation's parameter controls reach the project without knowing it: plain
// function objects the main window fills when it shows a project and empties
// when it goes. An empty hook means the service is missing; every caller
// checks before it calls. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class Session;

namespace engine { class Plugin; }

namespace PluginAutomation
{
/** The bar a plug-in window shows above an instrument's editor (the
    instrument bar of the channel the instrument plays). */
class ChannelBarBase : public juce::Component
{
public:
    /** Called when the bar's settings button is clicked; the window sets it. */
    std::function<void()> onSettingsClicked;

    /** The window shows (true) or hides the channel's settings page. */
    virtual void setChannelSettingsShown (bool shown) = 0;
};

/** The project the main window shows; null while none is. */
extern Session* currentSession;

/** The automation target text of a plug-in's parameter (empty: none). */
extern std::function<juce::String (engine::Plugin&, const juce::String& paramID)> parameterTargetHook;
/** A short text of the controller links of a target; empty when none. */
extern std::function<juce::String (const juce::String& target)> controllerLinkTextHook;
/** "item:" targets: an envelope on the audio item; others: an automation clip named `label`. */
extern std::function<void (const juce::String& target, const juce::String& label)> createAutomationHook;
/** Starts linking a MIDI controller to the target. */
extern std::function<void (const juce::String& target, const juce::String& label)> learnControllerHook;
/** Removes the controller links of the target. */
extern std::function<void (const juce::String& target)> removeControllerLinkHook;
/** "None", or the name of the mixer track that keys the plug-in; empty when it takes no key. */
extern std::function<juce::String (engine::Plugin&)> sidechainSourceHook;
/** Shows the key-source menu under the screen area, applies the choice and repaints `from`. */
extern std::function<void (engine::Plugin&, juce::Component& from, juce::Rectangle<int> screenArea)> sidechainMenuHook;
/** Switches a plug-in off (true) or on: one undo step for an effect of the
    mixer's slots, set as it is elsewhere. */
extern std::function<void (engine::Plugin&, bool bypassed)> bypassHook;
/** Makes the channel bar of an instrument, or null. */
extern std::function<std::unique_ptr<ChannelBarBase> (engine::Plugin&)> channelBarFactory;
/** Makes the channel settings page of the channel an instrument plays, or null. */
extern std::function<std::unique_ptr<juce::Component> (engine::Plugin&)> channelSettingsFactory;
/** The screen area a new window of the plug-in is centred on, or an empty rectangle. */
extern std::function<juce::Rectangle<int> (engine::Plugin&)> windowAnchorHook;
/** Runs the workstation's key bindings in plug-in windows; null until the main window exists. */
extern juce::KeyListener* keyListener;

/** Where the plug-in windows and the effects-chain editor tell the user
    something: an asynchronous message box, unless the hook is set (the
    workstation's own self-tests read the messages through it). */
extern std::function<void (const juce::String& title, const juce::String& text)> messageHook;
void showMessage (juce::MessageBoxIconType, const juce::String& title, const juce::String& text);

/** Points every project hook above at the Session (null empties them): the
    main window calls it when it shows a project and before it lets one go.
    The channel bar and settings factories and the anchor are left to their
    owners. */
void attachSession (Session*);
} // namespace PluginAutomation
