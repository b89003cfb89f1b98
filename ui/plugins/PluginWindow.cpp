#include "ui/main/PluginWindow.h"

#include "engine/hosting/ExternalPlugin.h"
#include "engine/hosting/Plugin.h"
#include "ui/kit/Theme.h"

namespace
{
std::unique_ptr<juce::Component> editorFor (engine::Plugin& plugin)
{
    if (auto own = plugin.createEditor())
        return own;

    if (auto* outside = dynamic_cast<engine::ExternalPlugin*> (&plugin))
        if (auto* instance = outside->getAudioPluginInstance())
        {
            if (instance->hasEditor())
                if (auto* editor = instance->createEditorIfNeeded())
                    return std::unique_ptr<juce::Component> (editor);
            return std::make_unique<juce::GenericAudioProcessorEditor> (*instance);
        }

    auto label = std::make_unique<juce::Label> (juce::String(), PluginWindow::nothingToShow);
    label->setJustificationType (juce::Justification::centred);
    label->setSize (320, 80);
    return label;
}
} // namespace

std::unique_ptr<juce::Component> PluginWindow::create (engine::PluginWindowState& state)
{
    auto* pluginState = dynamic_cast<engine::Plugin::WindowState*> (&state);
    if (pluginState == nullptr)
        return {};

    auto& plugin = pluginState->plugin;
    return std::make_unique<PluginWindow> (state, plugin.getName(), editorFor (plugin));
}

PluginWindow::PluginWindow (engine::PluginWindowState& s, const juce::String& title, std::unique_ptr<juce::Component> content)
    : juce::DocumentWindow (title, Theme::bg, juce::DocumentWindow::closeButton), state (s)
{
    setUsingNativeTitleBar (true);
    const auto width = juce::jmax (120, content->getWidth()), height = juce::jmax (60, content->getHeight());
    setContentOwned (content.release(), true);
    setContentComponentSize (width, height);

    if (state.lastWindowBounds)
        setTopLeftPosition (state.lastWindowBounds->getPosition());
    else
        setTopLeftPosition (state.choosePositionForPluginWindow());
}

PluginWindow::~PluginWindow()
{
    // The editor goes before the window (an outside plug-in's editor tells its processor).
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    // The state deletes this window: not from inside its own callback.
    juce::Component::SafePointer<PluginWindow> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* window = self.getComponent())
            window->state.closeWindowExplicitly();
    });
}

void PluginWindow::moved()
{
    juce::DocumentWindow::moved();
    state.lastWindowBounds = getBounds();
}
