/*
 * Turns beats into pixels and back through two values, pixelsPerBeat and scrollBeats. The zoom and
 * scroll methods rewrite them in place, and the other methods only read them together with the
 * bounds and header width. The free functions keep no state: followTarget, for one, returns a
 * scroll position that its caller has to store.
 */
#include "ui/timeline/TracksGeometry.h"

#include "ui/kit/ParamSlider.h"

#include <cmath>

namespace tracks
{
juce::Rectangle<int> TracksView::getLanesArea() const noexcept
{
    return { bounds.getX() + headerWidth, bounds.getY() + lanesTop,
             juce::jmax (0, bounds.getWidth() - headerWidth), juce::jmax (0, bounds.getHeight() - lanesTop) };
}

double TracksView::getVisibleBeats() const noexcept
{
    return juce::jmax (0, bounds.getWidth() - headerWidth) / pixelsPerBeat;
}

void TracksView::zoomBy (double factor, double playheadBeat) noexcept
{
    // The anchor is the playhead's distance from the lanes' left edge, taken before the zoom
    // changes. At 16 px per beat and scroll 0, beat 10 lies at 160; factor 2 gives scroll 10 - 160
    // / 32 = 5, so it stays at 160.
    const double left = bounds.getX() + headerWidth;
    const double width = juce::jmax (0.0, bounds.getRight() - left);
    const double p = beatToX (playheadBeat);
    const double anchor = (p >= left && p <= left + width) ? p - left : width * 0.5;
    if (std::isfinite (factor) && factor > 0.0)
        pixelsPerBeat = juce::jlimit (minPixelsPerBeat, maxPixelsPerBeat, pixelsPerBeat * factor);
    scrollBeats = juce::jmax (0.0, playheadBeat - anchor / pixelsPerBeat);
}

void TracksView::zoomToLength (double endBeats) noexcept
{
    // A non-finite length counts as 0 and so shows 4 beats. 100 beats across 1040 px give 1040 /
    // 104 = 10 px per beat.
    const double e = (std::isfinite (endBeats) ? juce::jmax (0.0, endBeats) : 0.0) * 1.04;
    pixelsPerBeat = juce::jlimit (minPixelsPerBeat, maxPixelsPerBeat,
                                  juce::jmax (0, bounds.getWidth() - headerWidth) / juce::jmax (e, 4.0));
    scrollBeats = 0.0;
}

void TracksView::centreOn (double playheadBeat) noexcept
{
    scrollBeats = juce::jmax (0.0, playheadBeat - 0.25 * getVisibleBeats());
}

double TracksView::getGridStep (double minPixels) const noexcept
{
    if (4.0 * pixelsPerBeat < minPixels)
    {
        double step = 4.0;
        while (step * pixelsPerBeat < minPixels && step < 1.0e12)
            step *= 2.0;
        return step;
    }
    if (pixelsPerBeat < minPixels)
        return 4.0;
    if (pixelsPerBeat / 2.0 < minPixels)
        return 1.0;
    // Halves while the next step still fits: 100 px per beat and a minimum of 10 end at 0.125
    // (12.5 px). The 1.0e-9 bound ends the loop when minPixels is 0.
    double step = 1.0;
    while ((step / 2.0) * pixelsPerBeat >= minPixels && step > 1.0e-9)
        step /= 2.0;
    return step;
}

juce::Rectangle<float> TracksView::makeItemRect (double x, double right, double minWidth, float y, float height) const noexcept
{
    const double l = bounds.getX() + headerWidth;
    const double r = juce::jmax (l, (double) bounds.getRight());
    const double lo = l - 2000.0, hi = r + 2000.0;
    // Clamping happens in double, before the cast to float. An item wholly beyond one limit gets
    // width 0.
    const double rightEdge = juce::jlimit (lo, hi, juce::jmax (x + minWidth, right));
    const double left = juce::jlimit (lo, hi, x);
    return { (float) left, y, (float) juce::jmax (0.0, rightEdge - left), height };
}

int limitHeaderWidth (int wanted, bool routeToMixer, int panelWidth) noexcept
{
    const int minimum = routeToMixer ? minMixerHeaderWidth : minHeaderWidth;
    // The minimum wins in a narrow panel: 200 px without routing gives 150, not 80.
    const int maximum = juce::jmax (minimum, juce::jmin (maxHeaderWidth, panelWidth - 120));
    return wanted < minimum ? minimum : juce::jmin (wanted, maximum);
}

int headerWidthFromSetting (int setting, bool routeToMixer) noexcept
{
    int w = juce::jlimit (minHeaderWidth, maxHeaderWidth, setting);
    if (w < minMixerHeaderWidth && routeToMixer)
        w = minMixerHeaderWidth;
    return w;
}

double followTarget (int mode, double p, double s, double v) noexcept
{
    double target = s;
    if (mode == 2)
        target = p - 0.4 * v;
    else if (p > s + 0.96 * v || p < s)
        target = p - 0.04 * v;
    return juce::jmax (0.0, target);
}

float meterYForDb (float dB, juce::Rectangle<float> r) noexcept
{
    // -12 dB gives 48 / 72 = 2/3, which the exponent turns into 0.5.
    const double d = (juce::jlimit (-60.0f, 12.0f, dB) + 60.0) / 72.0;
    const double e = std::pow (d, std::log (0.5) / std::log (2.0 / 3.0));
    return (float) ((1.0 - e) * (r.getHeight() - 6.0f) + r.getY() + 3.0);
}

float faderPositionToDb (float p) noexcept
{
    if (p <= 0.002f)
        return -100.0f;
    return (float) (66.0 * std::pow ((double) juce::jlimit (0.0f, 1.0f, p), std::log (48.0 / 66.0) / std::log (0.5)) - 60.0);
}

float dbToFaderPosition (float dB) noexcept
{
    return dB <= -99.0f ? 0.0f : Fader::positionForDb (dB, 6.0);
}

} // namespace tracks
