#include "ui/main/MainLayout.h"

#include <gtest/gtest.h>

namespace
{
using juce::Rectangle;

struct SizeCase
{
    int window;         // width for the Browser, height for the Sequencer
    int start, drag;
    int expected;
};

// The Browser keeps 180 px at least and leaves 420 px of the window.
TEST (MainLayout, BrowserSplitterDragStopsAtItsLimits)
{
    const SizeCase cases[] = {
        { 1440, 256, 0, 256 },
        { 1440, 256, 100, 356 },
        { 1440, 256, 5000, 1020 },      // W - 420
        { 1440, 256, -5000, 180 },
        { 500, 256, 0, 180 },           // W - 420 is 80: the minimum wins
        { 500, 256, 400, 180 },
        { 601, 180, 1, 181 },
        { 601, 180, 2, 181 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MainLayout::browserWidthAfterDrag (c.start, c.drag, c.window), c.expected)
            << "window " << c.window << ", start " << c.start << ", drag " << c.drag;
}

// Dragging the sequencer bar up (negative distance) makes it taller, up to H - 196.
TEST (MainLayout, SequencerSplitterDragStopsAtItsLimits)
{
    const SizeCase cases[] = {
        { 900, 324, 0, 324 },
        { 900, 324, -100, 424 },
        { 900, 324, -5000, 704 },       // 900 - 196
        { 900, 324, 5000, 110 },
        { 300, 324, 0, 110 },           // 300 - 196 = 104: the minimum wins
        { 40, 324, -50, 110 },          // shorter than the top bar
    };
    for (const auto& c : cases)
        EXPECT_EQ (MainLayout::sequencerHeightAfterDrag (c.start, c.drag, c.window), c.expected)
            << "window " << c.window << ", start " << c.start << ", drag " << c.drag;
}

MainLayout::Result layoutOf (int w, int h, std::function<void (MainLayout::Input&)> change = {})
{
    MainLayout::Input in;
    in.bounds = { 0, 0, w, h };
    if (change)
        change (in);
    return MainLayout::compute (in);
}

TEST (MainLayout, FullyOpenPanelsShareTheWindowWithTheirSplitters)
{
    const auto r = layoutOf (1440, 900);
    EXPECT_EQ (r.topBar, Rectangle<int> (0, 0, 1440, 56));
    EXPECT_EQ (r.browser, Rectangle<int> (0, 56, 256, 844));
    EXPECT_EQ (r.sequencer, Rectangle<int> (256, 900 - 324, 1440 - 256, 324));
    EXPECT_EQ (r.tracks, Rectangle<int> (256, 56, 1440 - 256, 900 - 56 - 324));
    EXPECT_TRUE (r.browserSplitterVisible);
    EXPECT_EQ (r.browserSplitter, Rectangle<int> (253, 56, 7, 844));
    EXPECT_TRUE (r.sequencerSplitterVisible);
    EXPECT_EQ (r.sequencerSplitter, Rectangle<int> (256, 900 - 324 - 3, 1440 - 256, 7));
}

TEST (MainLayout, StoredSizesAreClampedToTheWindowWithoutChangingThem)
{
    // A narrow, short window: the Browser still gets 180, the Sequencer 110,
    // and Tracks what is left.
    const auto r = layoutOf (500, 300, [] (auto& in) { in.browserWidth = 5000; in.sequencerHeight = -40; });
    EXPECT_EQ (r.browser.getWidth(), 180);
    EXPECT_EQ (r.sequencer.getHeight(), 110);
    EXPECT_EQ (r.tracks, Rectangle<int> (180, 56, 320, 300 - 56 - 110));

    // Smaller than the panels' minimums: nothing goes past the working area.
    const auto tiny = layoutOf (120, 100);
    EXPECT_EQ (tiny.browser.getWidth(), 180);
    EXPECT_LE (tiny.browser.getRight(), 120);
    EXPECT_GE (tiny.sequencer.getY(), 56);
    EXPECT_TRUE (tiny.tracks.isEmpty());
}

// While the Browser slides it keeps its full width and moves in from the
// left edge; its splitter shows only once it is fully open.
TEST (MainLayout, APanelSlidesAtItsFullSize)
{
    struct Case { float open; int browserX; bool visible, splitter; };
    const Case cases[] = {
        { 1.0f, 0, true, true },
        { 0.5f, -128, true, false },
        { 0.25f, -192, true, false },
        { 0.0005f, 0, false, false },
        { 0.0f, 0, false, false },
    };
    for (const auto& c : cases)
    {
        const auto r = layoutOf (1440, 900, [&] (auto& in) { in.browserOpen = c.open; });
        EXPECT_EQ (r.browserVisible, c.visible) << c.open;
        EXPECT_EQ (r.browserSplitterVisible, c.splitter) << c.open;
        if (c.visible)
        {
            EXPECT_EQ (r.browser.getX(), c.browserX) << c.open;
            EXPECT_EQ (r.browser.getWidth(), 256) << c.open;
            EXPECT_EQ (r.tracks.getX(), r.browser.getRight()) << c.open;
        }
        else
            EXPECT_EQ (r.tracks.getX(), 0) << c.open;
    }

    // The Sequencer slides up from the bottom at its full height.
    const auto half = layoutOf (1440, 900, [] (auto& in) { in.sequencerOpen = 0.5f; });
    EXPECT_EQ (half.sequencer, Rectangle<int> (256, 900 - 162, 1184, 324));
    EXPECT_EQ (half.tracks.getBottom(), 900 - 162);
    EXPECT_FALSE (half.sequencerSplitterVisible);
}

TEST (MainLayout, HalvesRoundToEven)
{
    // 0.5 x 257 = 128.5 rounds to 128; 0.5 x 259 = 129.5 rounds to 130.
    EXPECT_EQ (layoutOf (1440, 900, [] (auto& in) { in.browserWidth = 257; in.browserOpen = 0.5f; }).tracks.getX(), 128);
    EXPECT_EQ (layoutOf (1440, 900, [] (auto& in) { in.browserWidth = 259; in.browserOpen = 0.5f; }).tracks.getX(), 130);
}

TEST (MainLayout, FloatedTracksLeavesTheWorkingAreaToTheSequencer)
{
    const auto r = layoutOf (1440, 900, [] (auto& in) { in.tracksFloated = true; });
    EXPECT_EQ (r.sequencer, Rectangle<int> (256, 56, 1184, 844));
    EXPECT_FALSE (r.sequencerSplitterVisible);
    EXPECT_FALSE (r.workingAreaEmpty);

    const auto hidden = layoutOf (1440, 900, [] (auto& in) { in.tracksFloated = true; in.sequencerOpen = 0.0f; });
    EXPECT_TRUE (hidden.workingAreaEmpty);
    const auto floated = layoutOf (1440, 900, [] (auto& in) { in.tracksFloated = true; in.sequencerFloated = true; });
    EXPECT_TRUE (floated.workingAreaEmpty);

    // A floated Browser takes no room and has no splitter.
    const auto browser = layoutOf (1440, 900, [] (auto& in) { in.browserFloated = true; });
    EXPECT_EQ (browser.tracks.getX(), 0);
    EXPECT_FALSE (browser.browserSplitterVisible);
}
} // namespace
