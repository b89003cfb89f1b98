#include "tests/ui/main/MainTesting.h"

#include "ui/kit/ThemeLookAndFeel.h"

namespace
{
void writeSnapshot (juce::Component& c, const juce::String& name)
{
    const auto file = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
}

// Pictures of the main window's content for review, at two window sizes and
// with Tracks floated; each checks that the areas are where the layout says.
TEST_F (MainComponentTest, SnapshotsOfTheMainWindowAtTwoSizes)
{
    // The program's look, as the application installs it.
    Theme::LookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    struct Restore { ~Restore() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } } restore;

    auto main = makeMain (*session);
    main->interfaceTick();
    for (auto [w, h] : { std::pair { 1280, 800 }, std::pair { 1920, 1080 } })
    {
        main->setSize (w, h);
        EXPECT_EQ (main->getTopBar()->getBounds(), juce::Rectangle<int> (0, 0, w, 56));
        EXPECT_EQ (main->getTracksPanel()->getBounds(), juce::Rectangle<int> (256, 56, w - 256, h - 56 - 324));
        writeSnapshot (*main, "main-" + juce::String (w) + "x" + juce::String (h));
    }

    main->setSize (1280, 800);
    main->toggleFloat (*main->getTracksPanel());
    main->toggleSequencer();
    writeSnapshot (*main, "main-tracks-floated");
}
} // namespace
