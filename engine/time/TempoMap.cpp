/*
 * Compiles tempo and signature points into two sorted lists of sections, then answers every
 * conversion by finding the section that holds a position and working from its start. The
 * constructor does all the accumulating: each tempo section stores the seconds elapsed before it
 * and each signature section the bars before it. Both lists hold at least one section, which is
 * why the lookups can fall back on the first without a check.
 */
#include "engine/time/TempoMap.h"

#include <limits>

namespace engine
{

static int toIntClamped (double d) noexcept
{
    // Only NaN differs from itself. It has to go before the clamp, since casting NaN or an
    // out-of-range double to int is undefined.
    if (! (d == d))
        return 0;

    return (int) std::clamp (d, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
}

double TempoMap::sanitiseBpm (double bpm) noexcept
{
    return std::isfinite (bpm) && bpm > 0.0 ? std::clamp (bpm, 1.0, fastestBpm) : 120.0;
}

TempoMap::TempoMap() : TempoMap ({}, {}) {}

TempoMap::TempoMap (std::vector<TempoPoint> tempos, std::vector<TimeSigPoint> timeSigs)
{
    // Tempo sections, in beat order; the first always starts at beat 0.
    std::stable_sort (tempos.begin(), tempos.end(), [] (auto& a, auto& b) { return a.startBeat < b.startBeat; });

    if (tempos.empty())
        tempos.push_back ({});

    tempos.front().startBeat = 0.0;
    double time = 0.0;

    for (size_t i = 0; i < tempos.size(); ++i)
    {
        auto& t = tempos[i];
        // Points at negative beats collapse onto beat 0 and take no time, so start times never run
        // backwards.
        Section s { std::max (0.0, t.startBeat), time, sanitiseBpm (t.bpm), 0.0 };

        if (i + 1 < tempos.size())
        {
            auto& next = tempos[i + 1];
            auto beats = next.startBeat - s.startBeat;

            if (t.curve != 0.0f && beats > 0.0)
            {
                // From 120 to 180 BPM over 4 beats the slope is 15 BPM per beat. The last section
                // has no next point and keeps slope 0, so its tempo holds for good.
                s.slope = (sanitiseBpm (next.bpm) - s.bpm) / beats;

                // Points a few hundred orders of magnitude apart ramp no faster than a jump.
                if (! std::isfinite (s.slope))
                    s.slope = 0.0;
            }

            time += timeOfBeatsInSection (s, std::max (0.0, beats));
        }

        sections.push_back (s);
    }

    // Time-signature sections; a signature that starts inside a bar starts a new bar.
    std::stable_sort (timeSigs.begin(), timeSigs.end(), [] (auto& a, auto& b) { return a.startBeat < b.startBeat; });

    if (timeSigs.empty())
        timeSigs.push_back ({});

    timeSigs.front().startBeat = 0.0;
    int bar = 0;

    for (auto& t : timeSigs)
    {
        // Done before the bars are counted below, which divides by beatsPerBar().
        t.numerator = std::max (1, t.numerator);
        t.denominator = std::max (1, t.denominator);
    }

    for (size_t i = 0; i < timeSigs.size(); ++i)
    {
        if (i > 0)
        {
            auto& prev = sigs.back();
            // A 4/4 bar cut short still counts: a signature at beat 6 gives ceil (1.5) = 2, so it
            // starts bar 2. The small subtraction stops rounding error from adding a bar when the
            // signature sits on a bar line.
            auto bars = std::ceil ((timeSigs[i].startBeat - prev.startBeat) / prev.sig.beatsPerBar() - 1.0e-9);
            bar = toIntClamped (prev.startBar + bars);
        }

        sigs.push_back ({ timeSigs[i].startBeat, bar, timeSigs[i] });
    }
}

double TempoMap::timeOfBeatsInSection (const Section& s, double beats) noexcept
{
    if (s.slope == 0.0)
        return beats * 60.0 / s.bpm;

    // The integral of 60 / (bpm + slope * b) over the beats. Going from 120 to 180 in 4 beats
    // takes 60 / 15 * ln (1.5), about 1.62 seconds, against 2 at a steady 120.
    return 60.0 / s.slope * std::log ((s.bpm + s.slope * beats) / s.bpm);
}

double TempoMap::beatsOfTimeInSection (const Section& s, double seconds) noexcept
{
    if (s.slope == 0.0)
        return seconds * s.bpm / 60.0;

    // The exact inverse of the logarithm in timeOfBeatsInSection; change the two together or round
    // trips drift.
    return s.bpm * (std::exp (s.slope * seconds / 60.0) - 1.0) / s.slope;
}

const TempoMap::Section& TempoMap::sectionForBeat (double beat) const noexcept
{
    // Finds the first section starting after the beat and steps back one, so of several points on
    // the same beat the last wins.
    auto it = std::upper_bound (sections.begin(), sections.end(), beat,
                                [] (double b, const Section& s) { return b < s.startBeat; });
    return it == sections.begin() ? sections.front() : *(it - 1);
}

const TempoMap::Section& TempoMap::sectionForTime (double t) const noexcept
{
    auto it = std::upper_bound (sections.begin(), sections.end(), t,
                                [] (double x, const Section& s) { return x < s.startTime; });
    return it == sections.begin() ? sections.front() : *(it - 1);
}

const TempoMap::SigSection& TempoMap::sigForBeat (double beat) const noexcept
{
    auto it = std::upper_bound (sigs.begin(), sigs.end(), beat,
                                [] (double b, const SigSection& s) { return b < s.startBeat; });
    return it == sigs.begin() ? sigs.front() : *(it - 1);
}

double TempoMap::toTime (double beats) const noexcept
{
    auto& s = sectionForBeat (beats);

    // Before the first point the first tempo holds (also for negative beats).
    if (beats < s.startBeat)
        return s.startTime + (beats - s.startBeat) * 60.0 / s.bpm;

    return s.startTime + timeOfBeatsInSection (s, beats - s.startBeat);
}

double TempoMap::toBeats (double t) const noexcept
{
    auto& s = sectionForTime (t);

    if (t < s.startTime)
        return s.startBeat + (t - s.startTime) * s.bpm / 60.0;

    return s.startBeat + beatsOfTimeInSection (s, t - s.startTime);
}

double TempoMap::getBpmAtBeat (double beat) const noexcept
{
    auto& s = sectionForBeat (beat);
    return beat <= s.startBeat ? s.bpm : s.bpm + s.slope * (beat - s.startBeat);
}

TimeSigPoint TempoMap::getTimeSigAtBeat (double beat) const noexcept
{
    return sigForBeat (beat).sig;
}

BarsAndBeats TempoMap::toBarsAndBeats (double seconds) const noexcept
{
    auto beat = toBeats (seconds);

    // NaN would reach the last signature and spoil the beats, so it reads as the very start.
    if (! (beat == beat))
        beat = 0.0;

    auto& s = sigForBeat (beat);
    auto bpb = s.sig.beatsPerBar();
    auto rel = beat - s.startBeat;
    // Floor keeps the beats positive before the start: beat -1 in 4/4 is bar -1, beat 3. The
    // tolerance lets a beat just short of a bar line count as the new bar, and the negative
    // remainder becomes 0 below.
    auto wholeBars = std::floor (rel / bpb + 1.0e-9);
    auto beats = rel - wholeBars * bpb;

    // Far from the start the bar count stops at the ends of an int, and the
    // beats stay within a bar (also when far out there is no precision left).
    return { toIntClamped (s.startBar + wholeBars), beats > 0.0 ? std::min (beats, bpb) : 0.0 };
}

double TempoMap::toTime (BarsAndBeats bb) const noexcept
{
    auto* s = &sigs.front();

    // Keeps the last signature starting at or before the bar; negative bars stay with the first.
    for (auto& sig : sigs)
        if (sig.startBar <= bb.bars)
            s = &sig;

    return toTime (s->startBeat + ((double) bb.bars - s->startBar) * s->sig.beatsPerBar() + bb.beats);
}

} // namespace engine
