// The Tracks panel's coordinate system: beat <-> x at the zoom limits, zoom
// around the playhead, zoom to the project, the scroll limit, the grid step,
// the header column's limits, following the playhead, the level scales.

#include "ui/timeline/TracksGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using tracks::TracksView;

namespace
{
TracksView viewOf (int width, double ppb, double scroll, int header = 196)
{
    TracksView v;
    v.bounds = { 0, 0, width, 400 };
    v.headerWidth = header;
    v.pixelsPerBeat = ppb;
    v.scrollBeats = scroll;
    return v;
}
} // namespace

TEST (TracksGeometry, BeatsMapToXAndBackAcrossTheZoomRange)
{
    struct Case { double ppb, scroll, beat, x; };
    const Case cases[] = {
        { 16.0, 0.0, 0.0, 196.0 },
        { 16.0, 0.0, 4.0, 260.0 },
        { 16.0, 2.0, 4.0, 228.0 },
        { 16.0, 8.0, 4.0, 132.0 },              // left of the lanes area
        { 1.0e-5, 0.0, 1.0e6, 206.0 },          // the widest zoom: a million beats in 10 px
        { 1.0e7, 3.0, 3.0 + 1.0e-6, 206.0 },    // the closest: a millionth of a beat is 10 px
    };
    for (const auto& c : cases)
    {
        const auto v = viewOf (1000, c.ppb, c.scroll);
        EXPECT_NEAR (v.beatToX (c.beat), c.x, 1.0e-6) << c.ppb << " " << c.beat;
        EXPECT_NEAR (v.xToBeat (c.x), c.beat, std::abs (c.beat) * 1.0e-12 + 1.0e-9) << c.ppb << " " << c.x;
    }
}

TEST (TracksGeometry, ZoomKeepsAVisiblePlayheadInPlaceAndCentresAHiddenOne)
{
    struct Case { double scroll, playhead, factor, wantPpb, wantX; };
    // Lanes area: x 196 .. 1000 (804 px), 16 px per beat.
    const Case cases[] = {
        { 0.0, 10.0, 1.5, 24.0, 196.0 + 160.0 },        // visible: keeps its x
        { 0.0, 10.0, 2.0 / 3.0, 16.0 * 2.0 / 3.0, 356.0 },
        { 0.0, 100.0, 1.5, 24.0, 196.0 + 402.0 },       // right of the view: to the middle
        { 50.0, 10.0, 1.5, 24.0, 196.0 + 402.0 },       // left of the view: to the middle
    };
    for (const auto& c : cases)
    {
        auto v = viewOf (1000, 16.0, c.scroll);
        v.zoomBy (c.factor, c.playhead);
        EXPECT_NEAR (v.pixelsPerBeat, c.wantPpb, 1.0e-9);
        // The scroll never goes below 0, so a playhead near 0 may not reach the middle.
        EXPECT_NEAR (v.beatToX (c.playhead), juce::jmin (c.wantX, 196.0 + c.playhead * c.wantPpb), 1.0e-6);
        EXPECT_GE (v.scrollBeats, 0.0);
    }
}

TEST (TracksGeometry, RepeatedZoomStopsAtItsLimitsAndTheScrollAtZero)
{
    auto v = viewOf (1000, 16.0, 0.0);
    for (int i = 0; i < 200; ++i)
        v.zoomBy (1.5, 0.5);
    EXPECT_EQ (v.pixelsPerBeat, tracks::maxPixelsPerBeat);
    for (int i = 0; i < 400; ++i)
        v.zoomBy (2.0 / 3.0, 0.5);
    EXPECT_EQ (v.pixelsPerBeat, tracks::minPixelsPerBeat);
    EXPECT_GE (v.scrollBeats, 0.0);

    // A hidden playhead near the start would come to the middle only with a
    // negative scroll: the view stops at beat 0 instead.
    auto w = viewOf (1000, 16.0, 10.0);
    w.zoomBy (1.5, 1.0);
    EXPECT_EQ (w.scrollBeats, 0.0);

    w.zoomBy (0.0, 3.0);                // a factor that is no zoom leaves the zoom alone
    EXPECT_EQ (w.pixelsPerBeat, 24.0);
}

TEST (TracksGeometry, ZoomToProjectShowsTheProjectWithAMarginAndAtLeastFourBeats)
{
    struct Case { double end, visibleBeats; };
    const Case cases[] = { { 0.0, 4.0 }, { 3.0, 4.0 }, { 100.0, 104.0 }, { 1000.0, 1040.0 } };
    for (const auto& c : cases)
    {
        auto v = viewOf (1000, 16.0, 30.0);
        v.zoomToLength (c.end);
        EXPECT_EQ (v.scrollBeats, 0.0);
        EXPECT_NEAR (v.getVisibleBeats(), c.visibleBeats, 1.0e-9) << c.end;
    }
}

TEST (TracksGeometry, CentringPutsThePlayheadAQuarterInButNeverScrollsBelowZero)
{
    struct Case { double playhead, scroll; };
    // 804 px at 16 px per beat: 50.25 beats visible; a quarter is 12.5625.
    const Case cases[] = { { 100.0, 100.0 - 12.5625 }, { 5.0, 0.0 }, { 12.5625, 0.0 } };
    for (const auto& c : cases)
    {
        auto v = viewOf (1000, 16.0, 40.0);
        v.centreOn (c.playhead);
        EXPECT_NEAR (v.scrollBeats, c.scroll, 1.0e-9);
    }
}

TEST (TracksGeometry, GridStepKeepsLinesAtLeastTheAskedDistanceApart)
{
    struct Case { double ppb, minPixels, step; };
    const Case cases[] = {
        { 16.0, 10.0, 1.0 }, { 16.0, 20.0, 4.0 }, { 16.0, 100.0, 8.0 }, { 16.0, 5.0, 0.5 },
        { 16.0, 64.0, 4.0 }, { 16.0, 65.0, 8.0 }, { 16.0, 2.0, 0.125 },
        { 1.0e-5, 8.0, 4.0 * std::pow (2.0, 18.0) },    // 4 x 2^18 x 1e-5 = 10.5 px
        { 1.0e7, 8.0, 1.0 / 1048576.0 },                 // halving until 2^-20 (9.5 px)
    };
    for (const auto& c : cases)
    {
        const auto v = viewOf (1000, c.ppb, 0.0);
        EXPECT_DOUBLE_EQ (v.getGridStep (c.minPixels), c.step) << c.ppb << " " << c.minPixels;
    }
}

TEST (TracksGeometry, HeaderWidthStaysWithinItsLimits)
{
    struct Case { int wanted; bool mixer; int panelWidth; int width; };
    const Case cases[] = {
        { 100, false, 2000, 150 }, { 1000, false, 2000, 560 }, { 200, true, 2000, 280 },
        { 400, false, 500, 380 }, { 100, false, 100, 150 }, { 300, true, 300, 280 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tracks::limitHeaderWidth (c.wanted, c.mixer, c.panelWidth), c.width) << c.wanted;

    EXPECT_EQ (tracks::headerWidthFromSetting (100, false), 150);
    EXPECT_EQ (tracks::headerWidthFromSetting (1000, false), 560);
    EXPECT_EQ (tracks::headerWidthFromSetting (200, true), 280);
    EXPECT_EQ (tracks::headerWidthFromSetting (300, true), 300);
}

TEST (TracksGeometry, ItemRectanglesAreClampedNearTheView)
{
    const auto v = viewOf (1000, 16.0, 0.0);
    struct Case { double x, right, minWidth; float wantX, wantWidth; };
    const Case cases[] = {
        { 300.0, 400.0, 3.0, 300.0f, 100.0f },
        { 300.0, 300.5, 3.0, 300.0f, 3.0f },                 // at least the minimum width
        { -1.0e12, 1.0e12, 3.0, -1804.0f, 4804.0f },
        { 5.0e6, 6.0e6, 4.0, 3000.0f, 0.0f },                // wholly beyond: a zero-width sliver at the limit
    };
    for (const auto& c : cases)
    {
        const auto r = v.makeItemRect (c.x, c.right, c.minWidth, 10.0f, 20.0f);
        EXPECT_FLOAT_EQ (r.getX(), c.wantX);
        EXPECT_FLOAT_EQ (r.getWidth(), c.wantWidth);
    }
}

TEST (TracksGeometry, FollowingTurnsPagesOrKeepsThePlayheadAtFortyPercent)
{
    struct Case { int mode; double playhead, scroll, target; };
    // 100 beats visible.
    const Case cases[] = {
        { 1, 95.0, 0.0, 0.0 },          // at 95 %: nothing
        { 1, 97.0, 0.0, 93.0 },         // past 96 %: the playhead lands at 4 %
        { 1, 10.0, 50.0, 6.0 },         // left of the view: a page back
        { 1, 2.0, 50.0, 0.0 },          // never below 0
        { 2, 200.0, 0.0, 160.0 },       // continuous: at 40 %
        { 2, 20.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (tracks::followTarget (c.mode, c.playhead, c.scroll, 100.0), c.target, 1.0e-9) << c.mode << " " << c.playhead;
}

TEST (TracksGeometry, LevelScalesMeetAtTheirFixedPoints)
{
    EXPECT_NEAR (tracks::faderPositionToDb (0.5f), -12.0f, 1.0e-4f);
    EXPECT_NEAR (tracks::faderPositionToDb (1.0f), 6.0f, 1.0e-4f);
    EXPECT_EQ (tracks::faderPositionToDb (0.001f), -100.0f);
    EXPECT_EQ (tracks::dbToFaderPosition (-100.0f), 0.0f);
    for (float p : { 0.1f, 0.3f, 0.5f, 0.8f, 1.0f })
        EXPECT_NEAR (tracks::dbToFaderPosition (tracks::faderPositionToDb (p)), p, 1.0e-4f);

    const juce::Rectangle<float> r (0.0f, 10.0f, 10.0f, 106.0f);
    EXPECT_NEAR (tracks::meterYForDb (-12.0f, r), 10.0f + 3.0f + 50.0f, 1.0e-3f);
    EXPECT_NEAR (tracks::meterYForDb (12.0f, r), 13.0f, 1.0e-3f);
    EXPECT_NEAR (tracks::meterYForDb (-200.0f, r), 113.0f, 1.0e-3f);
}
