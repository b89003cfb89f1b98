// The plug-in windows the engine asks the program for: the plug-in's own
// editor in a window named after it, a plain note for one without, the last
// place kept, and the close button closing it through the window state.

#include "ui/main/PluginWindow.h"

#include "engine/model/Edit.h"
#include "engine/hosting/PluginCache.h"
#include "tests/session/SessionTestEngine.h"

namespace
{
struct EditorPlugin : engine::Plugin
{
    static constexpr const char* xmlTypeName = "tolvaTestEditorPlugin";
    using engine::Plugin::Plugin;
    juce::String getPluginType() override { return xmlTypeName; }
    juce::String getName() const override { return "Test editor plug-in"; }

    struct Editor : engine::Plugin::EditorComponent
    {
        Editor() { setSize (240, 130); }
    };
    std::unique_ptr<EditorComponent> createEditor() override { return std::make_unique<Editor>(); }
};

engine::Engine& engineWithTheTestType()
{
    auto& e = SessionTest::getEngine();
    static const bool registered = (e.getPluginManager().createBuiltInType<EditorPlugin>(), true);
    juce::ignoreUnused (registered);
    return e;
}
} // namespace

TEST (PluginWindow, ShowsThePluginsOwnEditorAndClosesThroughItsState)
{
    auto edit = engine::Edit::createEmptyEdit (engineWithTheTestType());
    auto plugin = edit->getPluginCache().createNewPlugin (EditorPlugin::xmlTypeName, {});
    ASSERT_NE (plugin, nullptr);
    auto& state = *plugin->windowState;

    state.lastWindowBounds = juce::Rectangle<int> (150, 120, 10, 10);
    state.pluginWindow = PluginWindow::create (state);
    auto* window = dynamic_cast<PluginWindow*> (state.pluginWindow.get());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Test editor plug-in");
    ASSERT_NE (dynamic_cast<EditorPlugin::Editor*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (window->getContentComponent()->getWidth(), 240);
    EXPECT_EQ (window->getPosition(), juce::Point<int> (150, 120));

    window->closeButtonPressed();
    EXPECT_NE (state.pluginWindow, nullptr);   // not from inside its own callback
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (state.pluginWindow, nullptr);
}

TEST (PluginWindow, APluginWithNothingToShowSaysSo)
{
    auto edit = engine::Edit::createEmptyEdit (engineWithTheTestType());
    auto plugin = edit->getPluginCache().createNewPlugin ("volume", {});
    ASSERT_NE (plugin, nullptr);
    auto window = PluginWindow::create (*plugin->windowState);
    auto* doc = dynamic_cast<PluginWindow*> (window.get());
    ASSERT_NE (doc, nullptr);
    auto* label = dynamic_cast<juce::Label*> (doc->getContentComponent());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), PluginWindow::nothingToShow);

    // For review: the window as it draws, in <build>/gallery.
    doc->setVisible (true);
    const auto picture = doc->createComponentSnapshot (doc->getLocalBounds());
    juce::File (TOLVA_GALLERY_DIR).createDirectory();
    juce::FileOutputStream out (juce::File (TOLVA_GALLERY_DIR).getChildFile ("plugin-window-empty.png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (picture, out);
}
