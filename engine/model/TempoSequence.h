#pragma once

#include "engine/time/TempoMap.h"
#include "lockfree/RetiredObjectBin.h"

#include <juce_data_structures/juce_data_structures.h>
#include <atomic>
#include <vector>

namespace engine
{

class Edit;

/** The Edit's tempo and time-signature map: TEMPO and TIMESIG children of the
    TEMPOSEQUENCE element. Beats are quarter notes. There is always at least one
    tempo point and one time signature, both at beat 0.

    The message thread edits it; each change compiles a new TempoMap (engine/time)
    that is swapped in atomically, so the conversions here are safe on any thread.
    The audio thread uses none of them: the playback graph keeps its own copy of
    the map (getTempoMap()). */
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
    // Any thread (not the audio thread's: it reads its graph's copy of the map).
    double toBeats (double seconds) const;
    double toTime (double beats) const;
    BarsAndBeats toBarsAndBeats (double seconds) const;
    double toTime (BarsAndBeats) const;

    /** A copy of the map as it stands, for a reader that keeps it (the graph
        builder). Any thread; it allocates. */
    TempoMap getTempoMap() const;

private:
    // A reader counts itself in, loads the pointer and uses that map for one
    // conversion. A replaced map goes into the bin, which the message thread
    // empties only at a moment no reader is counted in: every reader after that
    // moment loads the newer map. So no reader sees a map disappear under it and
    // none takes a lock.
    std::atomic<const TempoMap*> current { new TempoMap() };   // owned
    mutable std::atomic<int> readers { 0 };
    lockfree::RetiredObjectBin retiredMaps { 32 };
    bool suppressRebuild = false;

    template <typename Use>
    auto read (Use&& use) const
    {
        readers.fetch_add (1);
        auto result = use (*current.load());
        readers.fetch_sub (1);
        return result;
    }

    void ensureDefaults();
    double readBeat (const juce::ValueTree& point) const;
    void rebuildMap();
    void freeMapsNoReaderHolds();
    void remapEdit (const TempoMap& before);
    juce::ValueTree childOfType (const juce::Identifier&, int index) const;
    int countOfType (const juce::Identifier&) const;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
};

} // namespace engine
