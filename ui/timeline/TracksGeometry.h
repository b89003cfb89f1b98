#pragma once

// The Tracks panel's coordinate system as plain numbers: where a beat lies on
// screen and back, the zoom and scroll limits, the grid step for a zoom, the
// header column's limits, and where following the playhead scrolls to. The
// panel keeps one TracksView and asks it; drawing, mouse handling and the
// tests share these rules. Message thread (plain values, no state of its own).

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tracks
{
// Fixed rows of the panel, px from its top.
inline constexpr int markerStripTop = 36;
inline constexpr int rulerTop = 54;
inline constexpr int lanesTop = 80;
inline constexpr int defaultLaneHeight = 54;
inline constexpr int minLaneHeight = 34, maxLaneHeight = 300;

// The header column's limits.
inline constexpr int defaultHeaderWidth = 196;
inline constexpr int minHeaderWidth = 150, maxHeaderWidth = 560, minMixerHeaderWidth = 280;

// Zoom along the time axis, px per beat.
inline constexpr double minPixelsPerBeat = 1.0e-5, maxPixelsPerBeat = 1.0e7;
inline constexpr double defaultPixelsPerBeat = 16.0;

/** The view onto the timeline: the panel's local bounds, the header column,
    the zoom and the two scrolls. */
struct TracksView
{
    juce::Rectangle<int> bounds;
    int headerWidth = defaultHeaderWidth;
    double pixelsPerBeat = defaultPixelsPerBeat;
    double scrollBeats = 0.0;       // the beat at the lanes area's left edge; never below 0
    int verticalScroll = 0;         // px the lanes are scrolled up

    double beatToX (double beat) const noexcept
    {
        return bounds.getX() + headerWidth + (beat - scrollBeats) * pixelsPerBeat;
    }
    double xToBeat (double x) const noexcept
    {
        return (x - (headerWidth + bounds.getX())) / pixelsPerBeat + scrollBeats;
    }
    /** Right of the header column, below the ruler. */
    juce::Rectangle<int> getLanesArea() const noexcept;
    /** The visible length of the lanes area in beats. */
    double getVisibleBeats() const noexcept;

    /** Zooms by `factor` around the playhead: it keeps its x while visible,
        else it comes to the middle of the lanes area. */
    void zoomBy (double factor, double playheadBeat) noexcept;
    /** Shows beat 0 to `endBeats` x 1.04 (at least 4 beats) across the lanes area. */
    void zoomToLength (double endBeats) noexcept;
    /** Scrolls so that the playhead sits a quarter of the lanes width from the left. */
    void centreOn (double playheadBeat) noexcept;

    /** Beats between grid lines at this zoom so that lines are at least
        `minPixels` apart (a bar counts as 4 beats): powers of two of a bar
        upwards, 4, 1, or the finest power-of-two part of a beat. */
    double getGridStep (double minPixels) const noexcept;

    /** A rectangle from x to right (at least minWidth wide), clamped to 2000 px
        beyond the lanes area so that extreme zoom never makes huge numbers. */
    juce::Rectangle<float> makeItemRect (double x, double right, double minWidth, float y, float height) const noexcept;
};

/** Limits a wanted header width: 150 (280 while lanes feed the mixer) up to
    560, and never more than the panel width minus 120. */
int limitHeaderWidth (int wanted, bool routeToMixer, int panelWidth) noexcept;
/** The header width the settings ask for: clamped to 150..560, at least 280
    while lanes feed the mixer. */
int headerWidthFromSetting (int setting, bool routeToMixer) noexcept;

/** Where following the playhead puts the view's left edge: mode 2 keeps the
    playhead at 40 % of the lanes width; any other non-zero mode turns the
    page when the playhead passes 96 % of it or lies left of it, to 4 % before
    the playhead. Never below 0. */
double followTarget (int mode, double playheadBeat, double scrollBeats, double visibleBeats) noexcept;

/** Level scales of the lane headers: the meter's y for a level (-12 dB half
    way), and the insert fader's position <-> dB (0.5 is -12 dB, 1 is +6 dB). */
float meterYForDb (float dB, juce::Rectangle<float> r) noexcept;
float faderPositionToDb (float position) noexcept;
float dbToFaderPosition (float dB) noexcept;

} // namespace tracks
