#pragma once

// The 30 px bar at the top of a plug-in window: "Automate parameter" lists
// every automatable parameter of the plug-in; the middle shows the parameter
// last touched in the plug-in's own editor and offers automation for exactly
// that one; at the right the bypass switch, the presets menu and, for a
// plug-in that takes a key, the sidechain source. It reaches the project only
// through the PluginAutomation hooks. Message thread.

#include "engine/hosting/Plugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class PluginHeader final : public juce::Component,
                           private engine::AutomatableParameter::Listener,
                           private juce::AsyncUpdater
{
public:
    explicit PluginHeader (engine::Plugin&);
    ~PluginHeader() override;

    static constexpr int height = 30;

    /** The menu of every parameter. */
    void showParameterMenu();
    /** The menu of one parameter (automation clip or envelope, controller link). */
    void showActionMenu (engine::AutomatableParameter&);
    /** The presets menu: the plug-in's programs, the saved presets, save and load. */
    void showPresetMenu();

    // --- what the menus offer, for their callbacks and for tests ------------------
    /** The parameter menu's items: the "Last touched" item 1, the parameters
        100 + index (in sub-menus of 40 past 40 of them). */
    juce::PopupMenu buildParameterMenu();
    /** The action menu of a parameter and what its items do. */
    juce::PopupMenu buildActionMenu (engine::AutomatableParameter&);
    static void applyAction (int result, const juce::String& target, const juce::String& label);
    /** The presets menu's items and what choosing one does. */
    juce::PopupMenu buildPresetMenu();
    void applyPreset (int result);

    /** Switches the plug-in off or on (the project's undo step when it has one). */
    void toggleBypass();

    engine::AutomatableParameter* getLastTouched() const noexcept   { return lastTouched.load(); }
    /** The last touched parameter's name and value as the middle shows them
        (empty before a control was touched); composed again on the message
        thread after each change of that parameter, whoever made it. */
    juce::String getLastTouchedText() const;

    // --- geometry (for a header W x H) -----------------------------------------
    juce::Rectangle<int> parameterButton() const;
    juce::Rectangle<int> bypassButton() const;
    juce::Rectangle<int> presetButton() const;
    juce::Rectangle<int> sidechainButton() const;
    juce::Rectangle<int> lastTouchedArea() const;

    /** The preset folder the menu lists and saves to (tests point it elsewhere). */
    juce::File presetFolder;

    /** Preset menu item ids. */
    enum PresetItem { savePresetItem = 1, loadPresetItem = 2, firstProgramItem = 100, firstSavedItem = 1000 };

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    // Opens the action menu once the program holds the focus (see the .cpp);
    // inFront counts the looks in a row that found it in front, reopened the
    // times the menu was opened again after the window system closed it.
    void showActionMenuOnceFocused (engine::AutomatableParameter::Ptr, int attempt, int inFront, int reopened);
    void openActionMenu (engine::AutomatableParameter&, int reopened);

    engine::Plugin& plugin;
    engine::AutomatableParameter::Array parameters;
    // Parameters listened to, held so that they outlive the header's registration.
    engine::AutomatableParameter::Array registered;
    std::atomic<engine::AutomatableParameter*> lastTouched { nullptr };
    juce::String lastTouchedText;
    juce::Array<juce::File> savedPresets;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::String sidechainText() const;
    void touched (engine::AutomatableParameter&);
    void parameterChangeGestureBegin (engine::AutomatableParameter&) override;
    void currentValueChanged (engine::AutomatableParameter&) override;
    void handleAsyncUpdate() override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginHeader)
};

/** A parameter's value with its unit, as the header shows it ("-3.0 dB"). */
juce::String valueTextWithLabel (engine::AutomatableParameter&);
