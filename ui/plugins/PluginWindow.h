#pragma once

// The window of one plug-in: its own editor (a built-in type's, or an outside
// plug-in's, with JUCE's generic editor for one that has none) under the
// plug-in header, or under the channel bar for an instrument that plays a
// channel, whose settings page can take the editor's place. The window sizes
// itself to the editor, scales a built-in editor down to fit the display,
// opens where it was last moved to (kept in the plug-in's state, so saved with
// the project) or centred over the mixer, stays on top, and lets the
// workstation's keys work while it has the focus. The engine owns it through
// the plug-in's window state and deletes it; its close button asks the state.
// Message thread.

#include "engine/hosting/Plugin.h"
#include "ui/plugins/PluginAutomation.h"
#include "ui/plugins/PluginHeader.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginWindow final : public juce::DocumentWindow
{
public:
    /** Builds and places the window; it is not made visible. */
    explicit PluginWindow (engine::Plugin&);
    ~PluginWindow() override;

    engine::Plugin& getPlugin() const noexcept                { return plugin; }

    /** Replaces the editor (null: none). */
    void setEditor (std::unique_ptr<juce::Component>);
    /** A new editor from the plug-in. */
    void recreateEditor();
    /** The editor goes at once and a new one is made 50 ms later, if the window still exists. */
    void recreateEditorAsync();
    /** Swaps between the editor and the channel's settings page. */
    void showChannelSettings (bool show);

    /** The height above the editor. */
    int topAreaHeight() const;

    juce::Component* getEditor() const noexcept               { return editor.get(); }
    juce::Component* getChannelSettings() const noexcept      { return channelSettings.get(); }
    PluginAutomation::ChannelBarBase* getChannelBar() const noexcept { return channelBar.get(); }
    PluginHeader& getHeader() noexcept                        { return header; }
    bool isShowingChannelSettings() const noexcept            { return settingsShown; }
    float getEditorScale() const noexcept                     { return editorScale; }

    /** The plug-in's editor, or for an outside plug-in its own (or the generic)
        editor; null when it has none or making it failed. Never throws. */
    static std::unique_ptr<juce::Component> makeEditorFor (engine::Plugin&);
    /** Whether the last makeEditorFor failed (rather than finding no editor). */
    static bool lastEditorFailed;

    /** The scale of a built-in editor of that size in a user area with this
        much above the editor: fits it, never below 0.5 nor above 1. */
    static float scaleToFit (juce::Rectangle<int> userArea, int editorWidth, int editorHeight, int topHeight);

    /** Narrowest content with and without a channel bar. */
    static constexpr int minWidthWithBar = 440, minWidthWithHeader = 480;

    void closeButtonPressed() override;
    void userTriedToCloseWindow() override;
    void moved() override;
    void visibilityChanged() override;

private:
    struct Content final : public juce::Component
    {
        explicit Content (PluginWindow& w) : window (w) {}
        void resized() override;
        void childBoundsChanged (juce::Component*) override;
        PluginWindow& window;
        bool busy = false;
    };

    std::unique_ptr<juce::Component> editor;
    engine::Plugin& plugin;
    std::unique_ptr<PluginAutomation::ChannelBarBase> channelBar;
    std::unique_ptr<juce::Component> channelSettings;
    bool settingsShown = false;
    float editorScale = 1.0f;
    PluginHeader header;
    Content content { *this };
    bool ready = false;

    bool headerVisible() const noexcept                        { return channelBar == nullptr || settingsShown; }
    int barHeight() const noexcept                             { return channelBar != nullptr ? channelBar->getHeight() : 0; }
    juce::Point<int> editorBasedSize() const;
    void updateResizability();
    void leaveKeysToAnOutsideEditor();
    void placeEditor();
    void layoutTopArea();
    juce::BorderSize<int> frameSize() const;        // a usual frame while none is known (for fitting)
    juce::BorderSize<int> knownFrameSize() const;   // none while none is known

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginWindow)
    JUCE_DECLARE_NON_COPYABLE (PluginWindow)
};
