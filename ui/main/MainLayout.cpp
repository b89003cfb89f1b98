/*
 * Cuts the window's rectangle down piece by piece: the top bar comes off the top, the Browser off
 * the left, the Sequencer off the bottom of what is left, and Tracks gets the rest. That order is
 * why the Sequencer spans only the width beside the Browser. The drag functions use the same
 * limits as compute, so a dragged size is not clamped again at the same window size.
 */
#include "ui/main/MainLayout.h"

#include <cmath>

namespace MainLayout
{
namespace
{
    // Nearest integer, halves to even.
    int roundEven (float v) { return (int) std::nearbyint (v); }
}

int maxBrowserWidth (int width)
{
    // A 1000 px window allows 580. Below 600 the minimum wins over the margin, which also keeps
    // jlimit's bounds in order.
    return juce::jmax (minBrowserWidth, width - browserWidthMargin);
}

int maxSequencerHeight (int height)
{
    // At a height of 900 the working height is 844, so the limit is 704.
    const auto working = height - juce::jmin (topBarHeight, juce::jmax (0, height));
    return juce::jmax (minSequencerHeight, working - sequencerHeightMargin);
}

int browserWidthAfterDrag (int startWidth, int distance, int windowWidth)
{
    return juce::jlimit (minBrowserWidth, maxBrowserWidth (windowWidth), startWidth + distance);
}

int sequencerHeightAfterDrag (int startHeight, int distance, int windowHeight)
{
    return juce::jlimit (minSequencerHeight, maxSequencerHeight (windowHeight), startHeight - distance);
}

Result compute (const Input& in)
{
    Result out;
    auto r = in.bounds;
    out.topBar = r.removeFromTop (juce::jmin (topBarHeight, juce::jmax (0, r.getHeight())));

    const auto width = juce::jlimit (minBrowserWidth, maxBrowserWidth (in.bounds.getWidth()), in.browserWidth);
    const auto height = juce::jlimit (minSequencerHeight, maxSequencerHeight (in.bounds.getHeight()), in.sequencerHeight);
    const auto fb = juce::jlimit (0.0f, 1.0f, in.browserOpen);
    const auto fs = juce::jlimit (0.0f, 1.0f, in.sequencerOpen);

    if (! in.browserFloated)
    {
        out.browserVisible = fb > 0.001f;
        if (out.browserVisible)
        {
            // At half open, a width of 256 takes 128 px from the area and puts the Browser's left
            // edge 128 px outside it.
            const auto t = juce::jmin (roundEven ((float) width * fb), r.getWidth());
            const auto oldX = r.getX();
            r.removeFromLeft (t);
            // It slides in from the left edge at its full width.
            out.browser = { oldX + t - width, r.getY(), width, r.getHeight() };
            if (fb >= 1.0f)
            {
                // The bar lies over the seam, 3 px on the Browser and 4 px beyond it, and takes no
                // space from either.
                out.browserSplitter = { out.browser.getRight() - 3, out.browser.getY(), splitterThickness, out.browser.getHeight() };
                out.browserSplitterVisible = true;
            }
        }
    }

    bool sequencerTookAll = false;
    if (! in.sequencerFloated)
    {
        out.sequencerVisible = fs > 0.001f;
        if (out.sequencerVisible && in.tracksFloated)
        {
            // With Tracks gone the Sequencer fills the area at once, whatever its height or open
            // fraction, and has no splitter.
            out.sequencer = r;
            r = r.withHeight (0);
            sequencerTookAll = true;
        }
        else if (out.sequencerVisible)
        {
            const auto u = juce::jmin (roundEven ((float) height * fs), r.getHeight());
            const auto oldBottom = r.getBottom();
            r.removeFromBottom (u);
            // It slides up from the bottom edge at its full height.
            out.sequencer = { r.getX(), oldBottom - u, r.getWidth(), height };
            if (fs >= 1.0f)
            {
                out.sequencerSplitter = { out.sequencer.getX(), out.sequencer.getY() - 3, out.sequencer.getWidth(), splitterThickness };
                out.sequencerSplitterVisible = true;
            }
        }
    }

    // When Tracks floats, only a visible docked Sequencer prevents the notice; the Browser is not
    // asked.
    if (! in.tracksFloated)
        out.tracks = r;
    else
        out.workingAreaEmpty = ! sequencerTookAll;

    return out;
}
} // namespace MainLayout
