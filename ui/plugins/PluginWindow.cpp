#include "ui/plugins/PluginWindow.h"
#include "ui/plugins/KeysEditor.h"
#include "ui/plugins/drums/DrumsEditor.h"
#include "ui/plugins/SynthEditor.h"
#include "ui/plugins/pads/PadsEditor.h"
#include "ui/plugins/orchestra/OrchestraEditor.h"
#include "ui/plugins/guitars/GuitarsEditor.h"

#include "engine/hosting/ExternalPlugin.h"
#include "ui/kit/NativeKeys.h"
#include "ui/kit/Theme.h"
#include "ui/kit/WindowKeeper.h"
#include "settings/Settings.h"

#include <optional>

namespace
{
const juce::Colour windowBg { 0xff0b0b0d };

juce::Rectangle<int> userAreaAt (juce::Point<int> p)
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (p))
        return display->userArea;
    if (auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return main->userArea;
    return { 0, 0, 1920, 1080 };
}

/** The rectangle moved right or down to the area's left or top, then left or up
    to end inside it, shrunk to the area's size when larger. */
juce::Rectangle<int> fitted (juce::Rectangle<int> r, juce::Rectangle<int> area)
{
    r.setSize (juce::jmin (r.getWidth(), area.getWidth()), juce::jmin (r.getHeight(), area.getHeight()));
    if (r.getX() < area.getX())            r.setX (area.getX());
    if (r.getY() < area.getY())            r.setY (area.getY());
    if (r.getRight() > area.getRight())    r.setX (area.getRight() - r.getWidth());
    if (r.getBottom() > area.getBottom())  r.setY (area.getBottom() - r.getHeight());
    return r;
}

// The frame the window manager last gave a plug-in window, for each of a
// fixed size and a resizable one (openbox draws no grip under a window that
// cannot be resized, so the two differ). Kept in the settings as "t l b r",
// so that the first window after a restart is fitted with it too.
juce::String frameKey (bool resizable)
{
    return resizable ? "window.pluginFrame.resizable" : "window.pluginFrame.fixed";
}

std::optional<juce::BorderSize<int>> rememberedFrame (bool resizable)
{
    const auto parts = juce::StringArray::fromTokens (settings::getString (frameKey (resizable), {}), " ", {});
    if (parts.size() != 4 || parts[0].getIntValue() <= 0)
        return std::nullopt;
    return juce::BorderSize<int> (parts[0].getIntValue(), parts[1].getIntValue(), parts[2].getIntValue(), parts[3].getIntValue());
}

void rememberFrame (bool resizable, juce::BorderSize<int> frame)
{
    // An unchanged text costs nothing (the settings compare it first).
    if (frame.getTop() > 0)
        settings::set (frameKey (resizable), juce::String (frame.getTop()) + " " + juce::String (frame.getLeft()) + " "
                                                 + juce::String (frame.getBottom()) + " " + juce::String (frame.getRight()));
}
} // namespace

bool PluginWindow::lastEditorFailed = false;

std::unique_ptr<juce::Component> PluginWindow::makeEditorFor (engine::Plugin& plugin)
{
    lastEditorFailed = false;
    // Making an outside editor runs the plug-in's own code in this process:
    // what a C++ exception can carry out of it is caught and the window then
    // has no editor (the caller reports it). A crash inside it cannot be caught.
    try
    {
        KeysEditor::install();
        DrumsEditor::install();
        SynthEditor::install();
        PadsEditor::install();
        OrchestraEditor::install();
        GuitarsEditor::install();

        if (auto own = plugin.createEditor())
            return own;

        if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin))
            if (auto* instance = outside->getAudioPluginInstance())
            {
                if (instance->hasEditor())
                    if (auto* made = instance->createEditorIfNeeded())
                    {
                        // The plug-in draws at the interface's scale too (its
                        // own window is sized by it, its content is not).
                        if (const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor(); scale != 1.0f)
                            made->setScaleFactor (scale);
                        return std::unique_ptr<juce::Component> (made);
                    }
                return std::make_unique<juce::GenericAudioProcessorEditor> (*instance);
            }
    }
    catch (...)
    {
        lastEditorFailed = true;
    }
    return {};
}

juce::BorderSize<int> PluginWindow::knownFrameSize() const
{
    if (auto* peer = getPeer())
        if (auto frame = peer->getFrameSizeIfPresent())
            return *frame;
    return {};
}

juce::BorderSize<int> PluginWindow::frameSize() const
{
    // The native frame is not known before the window is mapped (X11): the
    // window is then placed with the frame the window manager last gave a
    // plug-in window like it, so that one left against the work area's end
    // opens exactly there again; before any, as if it had a usual title bar
    // and borders, so that a window put at the top keeps its title bar on it.
    if (auto* peer = getPeer())
        if (auto frame = peer->getFrameSizeIfPresent(); frame && frame->getTop() > 0)
            return *frame;
    if (const auto frame = rememberedFrame (isResizable()))
        return *frame;
    return { 32, 4, 4, 4 };
}

float PluginWindow::scaleToFit (juce::Rectangle<int> userArea, int editorWidth, int editorHeight, int topHeight)
{
    if (editorWidth <= 0 || editorHeight <= 0)
        return 1.0f;
    const auto scale = juce::jmin ((float) (userArea.getWidth() - 16) / (float) editorWidth,
                                   (float) (userArea.getHeight() - topHeight - 44) / (float) editorHeight);
    return scale < 0.5f ? 0.5f : juce::jmin (1.0f, scale);
}

PluginWindow::PluginWindow (engine::Plugin& p)
    : juce::DocumentWindow (p.getName(), windowBg, juce::DocumentWindow::closeButton, true),
      plugin (p), header (p)
{
    header.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setUsingNativeTitleBar (true);

    // The title bar never leaves the screen.
    if (auto* c = getConstrainer())
        c->setMinimumOnscreenAmounts (0x10000, 50, 30, 50);
    setResizeLimits (100, 50, 4000, 4000);

    if (PluginAutomation::channelBarFactory)
        channelBar = PluginAutomation::channelBarFactory (plugin);
    if (channelBar != nullptr)
    {
        juce::WeakReference<PluginWindow> self (this);
        channelBar->onSettingsClicked = [self]
        {
            if (auto* w = self.get())
                w->showChannelSettings (! w->settingsShown);
        };
    }

    if (PluginAutomation::keyListener != nullptr)
        addKeyListener (PluginAutomation::keyListener);

    setEditor (nullptr);
    setEditor (makeEditorFor (plugin));

    // Where it was last, or the engine's cascade for a first window.
    auto& state = *plugin.windowState;
    setTopLeftPosition (state.lastWindowBounds ? state.lastWindowBounds->getPosition() : state.choosePositionForPluginWindow());

    if (PluginAutomation::windowAnchorHook)
    {
        const auto anchor = PluginAutomation::windowAnchorHook (plugin);
        if (anchor.getWidth() > 0 && anchor.getHeight() > 0)
        {
            const auto frame = knownFrameSize();
            auto full = frame.addedTo (getBounds());
            full.setPosition (anchor.getX() + anchor.getWidth() / 2 - full.getWidth() / 2,
                              anchor.getY() + anchor.getHeight() / 2 - full.getHeight() / 2);
            setBounds (frame.subtractedFrom (fitted (full, userAreaAt (anchor.getCentre()))));
        }
    }

    const auto frame = frameSize();
    const auto full = frame.addedTo (getBounds());
    const auto inside = fitted (full, userAreaAt (full.getCentre()));
    if (inside != full)
        setBounds (frame.subtractedFrom (inside));

    setAlwaysOnTop (true);
    // (Staying on top made the native window again.)
    leaveKeysToAnOutsideEditor();
    // Shown again and again, the window stays where it is now (see WindowKeeper).
    WindowKeeper::keep (*this);
    ready = true;
}

PluginWindow::~PluginWindow()
{
    ready = false;
    // A menu of its header (a parameter's "Create automation clip") or of its
    // editor would stay on the screen over nothing: JUCE keeps a menu whose
    // target has gone until it is clicked.
    juce::PopupMenu::dismissAllActiveMenus();
    if (plugin.hasChangedSinceLastFlush())
        plugin.flushPluginStateToValueTree();
    setEditor (nullptr);
    if (PluginAutomation::keyListener != nullptr)
        removeKeyListener (PluginAutomation::keyListener);
    clearContentComponent();
}

int PluginWindow::topAreaHeight() const
{
    if (channelBar != nullptr && ! settingsShown)
        return channelBar->getHeight();
    return barHeight() + PluginHeader::height;
}

juce::Point<int> PluginWindow::editorBasedSize() const
{
    const auto minWidth = channelBar != nullptr ? minWidthWithBar : minWidthWithHeader;
    const auto w = editor != nullptr ? juce::roundToInt ((float) editor->getWidth() * editorScale) : 0;
    const auto h = editor != nullptr ? juce::roundToInt ((float) editor->getHeight() * editorScale) : 0;
    return { juce::jmax (w, minWidth), h + barHeight() + (headerVisible() ? PluginHeader::height : 0) };
}

void PluginWindow::updateResizability()
{
    auto* own = dynamic_cast<engine::Plugin::EditorComponent*> (editor.get());
    setResizable (own != nullptr && own->allowWindowResizing() && ! settingsShown, false);
}

void PluginWindow::setEditor (std::unique_ptr<juce::Component> newEditor)
{
    clearContentComponent();
    if (editor != nullptr)
    {
        content.removeChildComponent (editor.get());
        editor.reset();
    }

    if (newEditor != nullptr)
        editor = std::move (newEditor);

    if (channelBar != nullptr)
        content.addAndMakeVisible (*channelBar);
    content.addChildComponent (header);
    header.setVisible (headerVisible());
    if (editor != nullptr)
    {
        content.addChildComponent (*editor);
        editor->setVisible (! settingsShown);
    }

    editorScale = 1.0f;
    if (editor != nullptr && dynamic_cast<engine::ExternalPlugin*> (&plugin) == nullptr)
        editorScale = scaleToFit (userAreaAt (juce::Desktop::getMousePosition()), editor->getWidth(), editor->getHeight(), topAreaHeight());

    {
        const juce::ScopedValueSetter<bool> guard (content.busy, true);
        if (settingsShown && channelSettings != nullptr)
            content.setSize (juce::jmax (channelSettings->getWidth(), minWidthWithBar), topAreaHeight() + channelSettings->getHeight());
        else if (editor != nullptr)
        {
            const auto size = editorBasedSize();
            content.setSize (size.x, size.y);
        }
        else if (content.getWidth() == 0)
            content.setSize (channelBar != nullptr ? minWidthWithBar : minWidthWithHeader, topAreaHeight());
    }

    setContentNonOwned (&content, true);
    layoutTopArea();
    placeEditor();
    updateResizability();
    leaveKeysToAnOutsideEditor();
}

void PluginWindow::leaveKeysToAnOutsideEditor()
{
    // An outside plug-in's editor is a native window of its own inside this
    // one; a window manager that gave this window the keyboard on a click
    // would take it from the editor's text field just clicked (NativeKeys.h).
    // Made again with the window's every change of style, so each time.
    if (editor != nullptr && dynamic_cast<engine::ExternalPlugin*> (&plugin) != nullptr)
        NativeKeys::leaveKeysToTheProgram (*this);
}

void PluginWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    leaveKeysToAnOutsideEditor();
}

void PluginWindow::recreateEditor()
{
    setEditor (nullptr);
    setEditor (makeEditorFor (plugin));
}

void PluginWindow::recreateEditorAsync()
{
    setEditor (nullptr);
    juce::WeakReference<PluginWindow> self (this);
    juce::Timer::callAfterDelay (50, [self]
    {
        if (auto* w = self.get())
            w->recreateEditor();
    });
}

void PluginWindow::placeEditor()
{
    if (editor == nullptr)
        return;
    if (editorScale >= 1.0f)
    {
        editor->setTransform ({});
        editor->setTopLeftPosition (0, topAreaHeight());
    }
    else
    {
        editor->setTopLeftPosition (0, 0);
        editor->setTransform (juce::AffineTransform::scale (editorScale).translated (0.0f, (float) topAreaHeight()));
    }
}

void PluginWindow::layoutTopArea()
{
    auto r = content.getLocalBounds();
    if (channelBar != nullptr)
        channelBar->setBounds (r.removeFromTop (channelBar->getHeight()));
    if (channelBar != nullptr && ! settingsShown)
        return;
    header.setBounds (r.removeFromTop (PluginHeader::height));
    if (settingsShown && channelSettings != nullptr)
        channelSettings->setBounds (r.getX(), r.getY(), juce::jmax (0, channelSettings->getWidth()), juce::jmax (0, channelSettings->getHeight()));
}

void PluginWindow::showChannelSettings (bool show)
{
    if (show && PluginAutomation::channelSettingsFactory)
    {
        std::unique_ptr<juce::Component> old = std::move (channelSettings);
        if (old != nullptr)
            content.removeChildComponent (old.get());
        channelSettings = PluginAutomation::channelSettingsFactory (plugin);
    }

    settingsShown = show && channelSettings != nullptr;
    if (channelBar != nullptr)
        channelBar->setChannelSettingsShown (settingsShown);

    if (channelSettings != nullptr)
    {
        if (channelSettings->getParentComponent() == nullptr)
            content.addChildComponent (*channelSettings);
        channelSettings->setVisible (settingsShown);
    }
    header.setVisible (headerVisible());
    if (editor != nullptr)
        editor->setVisible (! settingsShown);

    {
        const juce::ScopedValueSetter<bool> guard (content.busy, true);
        if (settingsShown)
            content.setSize (juce::jmax (channelSettings->getWidth(), minWidthWithBar),
                             channelSettings->getHeight() + barHeight() + PluginHeader::height);
        else if (editor != nullptr)
        {
            const auto size = editorBasedSize();
            content.setSize (size.x, size.y);
        }
    }

    updateResizability();
    layoutTopArea();
    if (editor != nullptr && ! settingsShown)
        placeEditor();
}

void PluginWindow::Content::resized()
{
    if (busy)
        return;
    window.layoutTopArea();
    if (window.editor == nullptr || window.settingsShown)
        return;

    const juce::ScopedValueSetter<bool> guard (busy, true);
    auto* own = dynamic_cast<engine::Plugin::EditorComponent*> (window.editor.get());
    if (own != nullptr && own->allowWindowResizing() && window.editorScale >= 1.0f)
    {
        const auto top = window.topAreaHeight();
        window.editor->setBounds (0, top, getWidth(), juce::jmax (0, getHeight() - top));
    }
    else
        window.placeEditor();
}

void PluginWindow::Content::childBoundsChanged (juce::Component* child)
{
    if (busy || child != window.editor.get() || window.settingsShown)
        return;
    const juce::ScopedValueSetter<bool> guard (busy, true);
    const auto size = window.editorBasedSize();
    setSize (size.x, size.y);
    window.layoutTopArea();
}

void PluginWindow::closeButtonPressed()
{
    userTriedToCloseWindow();
}

void PluginWindow::userTriedToCloseWindow()
{
    // The state deletes this window: not from inside its own callback.
    juce::WeakReference<PluginWindow> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* window = self.get())
            window->plugin.windowState->closeWindowExplicitly();
    });
}

void PluginWindow::moved()
{
    juce::DocumentWindow::moved();
    if (! ready)
        return;
    plugin.windowState->recordWindowBounds (getBounds());
    // JUCE learns the frame as it handles the window's configure events, the
    // ones that end here once the window manager has placed it.
    rememberFrame (isResizable(), knownFrameSize());
}
