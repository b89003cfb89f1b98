/*
 * Checks where windows land and how they appear. The first test passes plain rectangles to
 * fixedSizeBounds, the second sends a probe window's bounds text through the settings store to
 * placeWindow, and the third steps a hand-driven clock through the mixer's fade.
 */
#include "tests/ui/main/MainTesting.h"

#include "ui/main/WindowPlacement.h"

namespace
{
using juce::Rectangle;

TEST (WindowPlacement, AFixedSizeWindowKeepsItsSizeInsideTheDisplay)
{
    const Rectangle<int> area (0, 0, 1920, 1040);
    struct Case { Rectangle<int> saved; int w, h; Rectangle<int> expected; };
    // The saved width and height are ignored; w and h count. In the second case the right edge
    // would fall at 1500 + 1160 = 2660, so x becomes 1920 - 1160 = 760, and likewise y becomes
    // 1040 - 640 = 400.
    const Case cases[] = {
        { { 100, 80, 900, 700 }, 1160, 640, { 100, 80, 1160, 640 } },
        { { 1500, 900, 300, 200 }, 1160, 640, { 760, 400, 1160, 640 } },     // pulled back in
        { { -400, -50, 300, 200 }, 920, 660, { 0, 0, 920, 660 } },
        { { 10, 10, 300, 200 }, 2400, 1200, { 0, 0, 1920, 1040 } },         // larger than the display
    };
    for (const auto& c : cases)
        EXPECT_EQ (WindowPlacement::fixedSizeBounds (c.saved, c.w, c.h, area), c.expected) << c.saved.toString();

    // An area that doesn't start at x = 0: its right edge is 1920 + 1280 = 3200, so x is held to
    // 3200 - 920 = 2280, while y = 50 already fits.
    const Rectangle<int> second (1920, 0, 1280, 1000);
    EXPECT_EQ (WindowPlacement::fixedSizeBounds ({ 3100, 50, 10, 10 }, 920, 660, second), Rectangle<int> (2280, 50, 920, 660));
}

TEST_F (MainComponentTest, AFixedSizeWindowUsesOnlyTheSavedPosition)
{
    auto main = makeMain (*session);
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    juce::DocumentWindow probe ("probe", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    probe.setResizable (true, false);
    // Starts 200 pixels from the right edge, so even the 420 wide window below would stick out by
    // 220 if it took this position unchanged.
    probe.setBounds (area.getRight() - 200, area.getY() + 30, 900, 700);
    probe.setVisible (true); // a window keeps its state text only while it shows
    store->set ("window.render", MainComponent::windowBoundsText (probe));

    juce::DocumentWindow fixed ("Render", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    fixed.setResizable (false, false);
    fixed.setBounds (50, 50, 420, 300);
    main->placeWindow (fixed, "render");
    EXPECT_EQ (fixed.getWidth(), 420);
    EXPECT_EQ (fixed.getHeight(), 300);
    EXPECT_TRUE (area.contains (fixed.getBounds())) << fixed.getBounds().toString();

    // A resizable window takes the saved bounds as they are.
    juce::DocumentWindow sizeable ("Mixer", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    sizeable.setResizable (true, false);
    // Starts 420 wide, so the 900 checked below has to come from the saved text.
    sizeable.setBounds (50, 50, 420, 300);
    store->set ("window.mixer", MainComponent::windowBoundsText (probe));
    main->placeWindow (sizeable, "mixer");
    EXPECT_EQ (sizeable.getWidth(), 900) << MainComponent::windowBoundsText (probe) << " / " << sizeable.getBounds().toString() << " / " << area.toString();
}

TEST_F (MainComponentTest, WindowsFadeInOverATenthOfASecondUnlessMotionIsReduced)
{
    kittest::HandDrivenClock clock;
    auto main = makeMain (*session);

    main->toggleMixer();
    auto* mixer = main->getMixerWindow();
    ASSERT_NE (mixer, nullptr);
    EXPECT_NEAR (mixer->getAlpha(), 0.15f, 0.01f);
    EXPECT_LT (mixer->getContentComponent()->getTransform().mat00, 1.0f);
    // Four ticks leave the fade part way; after nine in all, alpha must be exactly 1 and the
    // scaling gone.
    clock.ticks (4);
    EXPECT_GT (mixer->getAlpha(), 0.5f);
    EXPECT_LT (mixer->getAlpha(), 1.0f);
    clock.ticks (5);
    EXPECT_EQ (mixer->getAlpha(), 1.0f);
    EXPECT_TRUE (mixer->getContentComponent()->getTransform().isIdentity());

    // The mixer opens with it every time; with motion reduced it just appears.
    main->toggleMixer();
    // Set while the mixer is hidden. No tick follows the reopening, so full alpha has to be there
    // at once. The pointer from the first opening is used again, so toggling must hide the window
    // and not delete it.
    store->set ("ui.reduceMotion", true);
    main->toggleMixer();
    EXPECT_TRUE (mixer->isVisible());
    EXPECT_EQ (mixer->getAlpha(), 1.0f);
}
} // namespace
