#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <deque>
#include <vector>

namespace engine
{

class Edit;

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

/** The Edit's tempo and time-signature map: TEMPO and TIMESIG children of the
    TEMPOSEQUENCE element. Beats are quarter notes. There is always at least one
    tempo point and one time signature, both at beat 0.

    The message thread edits it; conversions read a snapshot that is swapped
    atomically, so they are safe on any thread. */
class TempoSequence : private juce::ValueTree::Listener
{
public:
    explicit TempoSequence (Edit&);
    ~TempoSequence() override;

    void initialise (const juce::ValueTree& tempoSequenceState);

    juce::ValueTree state;
    Edit& edit;

    static constexpr double minBPM = 20.0, maxBPM = 400.0;

    /** The latest beat a tempo or time-signature point can start on: the Edit's
        longest length at the fastest tempo the map plays. Points read from the
        tree are kept within 0..this, whatever the file says. */
    double getLatestBeat() const;

    //==============================================================================
    int getNumTempos() const;
    TempoPoint getTempo (int index) const;
    std::vector<TempoPoint> getTempos() const;
    juce::ValueTree getTempoState (int index) const;

    /** Inserts a point (replacing one at the same beat); returns its index. */
    int insertTempo (double beat, double bpm, float curve);
    /** Removes a point (never the first). With remapping, clips and automation keep
        their beat positions. */
    void removeTempo (int index, bool remapEditPositions);
    /** Moves a point by a number of beats (not before the previous one, not the first). */
    void moveTempoStart (int index, double deltaBeats, bool remapEditPositions);
    void setTempoBpm (int index, double bpm);

    double getBpmAtBeat (double beat) const;
    double getBpmAtTime (double seconds) const;

    //==============================================================================
    int getNumTimeSigs() const;
    TimeSigPoint getTimeSig (int index) const;
    std::vector<TimeSigPoint> getTimeSigs() const;
    int insertTimeSig (double beat, int numerator, int denominator);
    void removeTimeSig (int index);
    void setTimeSig (int index, int numerator, int denominator);
    TimeSigPoint getTimeSigAtBeat (double beat) const;

    //==============================================================================
    double toBeats (double seconds) const;
    double toTime (double beats) const;
    BarsAndBeats toBarsAndBeats (double seconds) const;
    double toTime (BarsAndBeats) const;

    /** The conversions of one state of the map; immutable once made. */
    struct Snapshot;

private:
    // Readers load the pointer and use the snapshot for one conversion; replaced
    // snapshots are kept a while before they are freed, so a reader on another
    // thread never sees one disappear under it and never takes a lock.
    std::atomic<const Snapshot*> current { nullptr };
    std::deque<std::unique_ptr<const Snapshot>> snapshots;
    bool suppressRebuild = false;

    void ensureDefaults();
    double readBeat (const juce::ValueTree& point) const;
    void rebuildSnapshot();
    const Snapshot& getSnapshot() const;
    void remapEdit (const Snapshot& before);
    juce::ValueTree childOfType (const juce::Identifier&, int index) const;
    int countOfType (const juce::Identifier&) const;
    void sortPoints (const juce::Identifier&);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
};

} // namespace engine
