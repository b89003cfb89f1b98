#pragma once

// Where the main window's four areas go: the top bar across the top, the
// Browser on the left, Tracks in the middle and the Sequencer along the
// bottom, with the two splitter bars between them. A pure function of the
// window's size, the two wanted sizes, how far each docked panel is open and
// which panels float, so the rules can be checked without a window.

#include <juce_graphics/juce_graphics.h>

namespace MainLayout
{
constexpr int topBarHeight = 56;
constexpr int minBrowserWidth = 180;
constexpr int browserWidthMargin = 420;     // what the Browser leaves of the window's width
constexpr int minSequencerHeight = 110;
constexpr int sequencerHeightMargin = 140;  // what the Sequencer leaves of the working height
constexpr int defaultBrowserWidth = 256;
constexpr int defaultSequencerHeight = 324;
constexpr int splitterThickness = 7;

// The widest the Browser may be in a window `width` wide (never below the minimum).
int maxBrowserWidth (int width);
// The tallest the Sequencer may be in a window `height` tall (never below the minimum).
int maxSequencerHeight (int height);

// The wanted sizes after a splitter drag of `distance` px from where it began
// (dragging the sequencer bar up, a negative distance, makes it taller).
int browserWidthAfterDrag (int startWidth, int distance, int windowWidth);
int sequencerHeightAfterDrag (int startHeight, int distance, int windowHeight);

struct Input
{
    juce::Rectangle<int> bounds;
    int browserWidth = defaultBrowserWidth;
    int sequencerHeight = defaultSequencerHeight;
    float browserOpen = 1.0f;       // 0 hidden .. 1 fully open (while it slides)
    float sequencerOpen = 1.0f;
    bool browserFloated = false, tracksFloated = false, sequencerFloated = false;
};

struct Result
{
    juce::Rectangle<int> topBar, browser, tracks, sequencer, browserSplitter, sequencerSplitter;
    bool browserVisible = false, sequencerVisible = false;
    bool browserSplitterVisible = false, sequencerSplitterVisible = false;
    // Tracks floats and nothing is docked beside it: the window shows a notice.
    bool workingAreaEmpty = false;
};

Result compute (const Input&);
} // namespace MainLayout
