#pragma once

#include "session/ops/PartPeers.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

class Session;

namespace engine { class TempoMap; }

/** The Session's tempo map and time signature, and the conversions between
    beats and seconds through it. Holds no state of its own: the tempo points
    and signatures live in the Edit, the bar length of this Session in its
    model (`SessionModel::beatsPerBar`), so another Session (one loading in the
    background, say) never changes this one's bars.

    Point 0 of the Edit's tempo sequence is the project tempo; tempo change i is
    point i + 1. Tempos are kept within 20..400 BPM.

    Audio items that follow the tempo keep their place in the music through
    every edit of the map: their start and end stay on the same beats and their
    speed follows the stretch. A value that is not a finite number, an index
    that names no change and an edit that leaves the map as it was change
    nothing and take no undo step. Reached as Session::getTempo(). Message
    thread. */
class SessionTempo
{
public:
    SessionTempo (Session& s, TempoFollowers& f) : session (s), followers (f) {}

    /** The project tempo; tagged "tempo", so quick repeats merge. */
    void setTempo (double bpm);

    /** A tempo change at max(beat, one bar) (replacing one on that beat);
        returns its change index, or -1. */
    int addTempoChange (double beat, double bpm);
    /** Tagged "tempovalue". */
    void setTempoChangeBpm (int change, double bpm);
    /** To max(beat, 1), staying a sixteenth after the change ahead of it and
        before the one after (so that no two meet and one is lost); clips and
        automation keep their beats. Tagged "tempomove". */
    void moveTempoChange (int change, double beat);
    void deleteTempoChange (int change);
    int getNumTempoChanges() const;

    /** Numerator 1..32, denominator 2, 4, 8 or 16 (else 4); tagged "timesig". */
    void setTimeSignature (int numerator, int denominator);
    /** "3/4" */
    juce::String getTimeSignatureText() const;

    double beatsToTime (double beats) const;
    double timeToBeats (double seconds) const;
    /** The tempo of the first tempo point, and the tempo at a beat. */
    double getBpm() const;
    double getBpmAt (double beats) const;

    // --- undo --------------------------------------------------------------
    /** Every tempo point and time signature as a "TEMPOMAP" tree. */
    juce::ValueTree createTempoMapTree() const;
    /** Puts the map of such a tree back into the Edit, and the bar length into
        the model; nothing when the tree is not one or the map is the same.
        True when the map changed. Rebuilds nothing: the caller (undo)
        rebuilds what it put back. */
    bool applyTempoMapTree (const juce::ValueTree&);

private:
    Session& session;
    TempoFollowers& followers;

    /** After the map changed from `before`: the following items back on
        their beats (not while snapshots are suspended: undo puts them back
        itself), the channels' clips and the automation curves rebuilt. */
    void followMapChange (const engine::TempoMap& before);
    bool isChange (int change) const;

    JUCE_DECLARE_NON_COPYABLE (SessionTempo)
};
