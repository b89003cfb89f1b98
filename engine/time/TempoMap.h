#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine
{

struct TempoPoint
{
    double startBeat = 0.0;
    double bpm = 120.0;
    /** 0 = the tempo holds until the next point (a jump there); otherwise the tempo
        moves in a straight line (in beats) to the next point's tempo. */
    float curve = 0.0f;
};

struct TimeSigPoint
{
    double startBeat = 0.0;
    int numerator = 4, denominator = 4;

    /** Quarter-note beats in one bar. */
    double beatsPerBar() const noexcept     { return numerator * 4.0 / std::max (1, denominator); }
};

/** A position as whole bars from the start (0-based) and beats into the bar. */
struct BarsAndBeats
{
    int bars = 0;
    double beats = 0.0;
    int getWholeBeats() const noexcept
    {
        // Not a number counts as none; far out stays far out instead of wrapping.
        return beats >= 0.0 ? (int) std::floor (std::min (beats, 2.0e9))
                            : (beats < 0.0 ? (int) std::floor (std::max (beats, -2.0e9)) : 0);
    }
    double getFractionalBeats() const noexcept { return beats - std::floor (beats); }
};

/** A tempo and time-signature map compiled for conversions: beats (quarter
    notes) to seconds and back, bars, the tempo and signature at a point. Plain
    data with nothing of the Edit: the Edit's tempo sequence builds one from its
    points, and the playback graph keeps a copy of its own.

    Threads: made on any thread; once made it does not change, and every const
    function may run on any thread (the audio thread too: none allocates). */
class TempoMap
{
public:
    /** The fastest tempo a map plays, whatever its points ask for. */
    static constexpr double fastestBpm = 1000.0;

    /** 120 BPM in 4/4 from the start. */
    TempoMap();

    /** The map of these points, in any order. The first of each kind starts at
        beat 0 whatever it says; a tempo that is not a positive finite number
        plays at 120, and one above fastestBpm at fastestBpm; a signature's
        numbers are at least 1; a signature that starts inside a bar starts a
        new bar. */
    TempoMap (std::vector<TempoPoint> tempos, std::vector<TimeSigPoint> timeSigs);

    double toTime (double beats) const noexcept;
    double toBeats (double seconds) const noexcept;
    BarsAndBeats toBarsAndBeats (double seconds) const noexcept;
    double toTime (BarsAndBeats) const noexcept;

    double getBpmAtBeat (double beat) const noexcept;
    double getBpmAtTime (double seconds) const noexcept  { return getBpmAtBeat (toBeats (seconds)); }
    TimeSigPoint getTimeSigAtBeat (double beat) const noexcept;

    /** The signatures in beat order, the first at beat 0 (never empty). */
    struct SigSection
    {
        double startBeat;
        int startBar;
        TimeSigPoint sig;
    };
    const std::vector<SigSection>& getTimeSigSections() const noexcept    { return sigs; }

    /** A tempo as the map plays it. */
    static double sanitiseBpm (double bpm) noexcept;

private:
    struct Section
    {
        double startBeat, startTime, bpm, slope;   // slope: BPM per beat (0 = constant)
    };

    std::vector<Section> sections;
    std::vector<SigSection> sigs;

    static double timeOfBeatsInSection (const Section&, double beats) noexcept;
    static double beatsOfTimeInSection (const Section&, double seconds) noexcept;
    const Section& sectionForBeat (double beat) const noexcept;
    const Section& sectionForTime (double seconds) const noexcept;
    const SigSection& sigForBeat (double beat) const noexcept;
};

} // namespace engine
