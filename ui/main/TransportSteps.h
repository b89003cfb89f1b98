#pragma once

// Where the transport's step keys move the playhead, and the tap-tempo
// counter, as plain functions: the main window's actions call them with the
// playhead where it is now and move it where they say.

#include "session/model/VideoLink.h"

#include <optional>
#include <vector>

namespace TransportSteps
{
// Bars are `beatsPerBar` beats long (the current time signature's bar).
// Back: the start of the current bar, or of the one before when the playhead
// is within a thousandth of a bar after a bar start; never before 0.
double barBack (double beats, double beatsPerBar);
double barNext (double beats, double beatsPerBar);

// Back: the beat before, counting a playhead a thousandth of a beat past a
// beat as on it (5.0 -> 4, 5.5 -> 5); never before 0. Next: the next whole beat.
double beatBack (double beats);
double beatNext (double beats);

// The timeline position a quarter frame after the video cut before / after the
// playhead (in timeline seconds). Next: none when no cut lies more than half a
// frame after the playhead's video time. Back: the last cut more than half a
// frame before it, or the video's start when there is none.
std::optional<double> nextCut (const VideoLink& video, double playheadSeconds);
double previousCut (const VideoLink& video, double playheadSeconds);

// Tempo +/- 1 BPM from the rounded tempo, kept to 10..999 here (the Session's
// tempo setter keeps its own narrower range).
double tempoStep (double bpm, int direction);

// Counts taps: a tap more than two seconds after the one before starts over,
// at most nine taps are kept, and from the fourth on each tap gives a tempo.
class TapTempo
{
public:
    // The tempo the taps so far give (20..400 BPM, one decimal), or none while
    // fewer than four are counted. `nowMs` is a monotonic clock in milliseconds.
    std::optional<double> tap (double nowMs);

    int getTapCount() const noexcept { return (int) taps.size(); }

private:
    std::vector<double> taps;
};
} // namespace TransportSteps
