/*
 * Turns a playhead position into the next or previous bar, beat or video cut, and a run of taps
 * into a tempo. The step functions keep no state; TapTempo holds its tap times between calls. Cuts
 * are compared in video time and the answer is converted back to timeline seconds.
 */
#include "ui/main/TransportSteps.h"

#include "ui/kit/TapTempoComponent.h"

#include <algorithm>
#include <cmath>

namespace TransportSteps
{
double barBack (double beats, double beatsPerBar)
{
    const double bar = beatsPerBar > 0.0 ? beatsPerBar : 4.0;
    // In bars of four, beat 8.003 gives 2.00075 - 0.001, just under 2, and so steps to beat 4;
    // beat 8.1 steps to 8.
    return std::max (0.0, std::floor (beats / bar - 0.001) * bar);
}

double barNext (double beats, double beatsPerBar)
{
    const double bar = beatsPerBar > 0.0 ? beatsPerBar : 4.0;
    return (std::floor (beats / bar) + 1.0) * bar;
}

double beatBack (double beats)  { return std::max (0.0, std::ceil (beats - 1.001)); }
double beatNext (double beats)  { return std::floor (beats + 1.0); }

namespace
{
double framesPerSecond (const VideoLink& video) { return std::max (1.0, video.fps); }

double quarterFrameAfter (const VideoLink& video, double cut)
{
    return std::max (0.0, video.toVideoTime (cut + 0.25 / framesPerSecond (video)));
}
} // namespace

std::optional<double> nextCut (const VideoLink& video, double playheadSeconds)
{
    const double halfFrame = 0.5 / framesPerSecond (video);
    const double now = video.fromVideoTime (playheadSeconds);

    // The first match is returned, so the cuts must be in ascending order.
    for (double cut : video.cuts)
        if (cut > now + halfFrame)
            return quarterFrameAfter (video, cut);

    return std::nullopt;
}

double previousCut (const VideoLink& video, double playheadSeconds)
{
    // A jump lands a quarter frame past its cut, inside this margin, so a repeated step back finds
    // the cut before it.
    const double halfFrame = 0.5 / framesPerSecond (video);
    const double now = video.fromVideoTime (playheadSeconds);

    double found = 0.0;
    for (double cut : video.cuts)
        if (cut < now - halfFrame)
            found = std::max (found, cut);

    return quarterFrameAfter (video, found);
}

double tempoStep (double bpm, int direction)
{
    return std::clamp (std::round (bpm) + (direction >= 0 ? 1.0 : -1.0), 10.0, 999.0);
}

std::optional<double> TapTempo::tap (double nowMs)
{
    // The same counting as the tap-tempo pop-up's, which also works out the tempo.
    if (! taps.empty() && nowMs - taps.back() > TapTempoComponent::forgetAfterMs)
        taps.clear();

    taps.push_back (nowMs);
    if ((int) taps.size() > TapTempoComponent::maxTaps)
        taps.erase (taps.begin());

    if (taps.size() < 4 || taps.back() <= taps.front())
        return std::nullopt;

    return std::round (TapTempoComponent::tempoOfTaps (taps) * 10.0) / 10.0;
}
} // namespace TransportSteps
