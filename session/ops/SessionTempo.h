#pragma once

#include <juce_core/juce_core.h>

class Session;

/** The Session's tempo and time signature (of the first tempo point) and the
    conversions between beats and seconds through the Edit's tempo map.
    Holds no state of its own: the tempo lives in the Edit, the bar length in
    the model. Reached as Session::getTempo(). Message thread. */
class SessionTempo
{
public:
    explicit SessionTempo (Session& s) : session (s) {}

    /** One undo step (quick repeats merge); items that follow the tempo keep
        their place in the music. */
    void setTempo (double bpm);
    /** Numerator 1..32, denominator 2, 4, 8 or 16 (else 4); one undo step. */
    void setTimeSignature (int numerator, int denominator);
    /** "3/4" */
    juce::String getTimeSignatureText() const;

    double beatsToTime (double beats) const;
    double timeToBeats (double seconds) const;
    /** The tempo of the first tempo point, and the tempo at a beat. */
    double getBpm() const;
    double getBpmAt (double beats) const;

private:
    Session& session;

    JUCE_DECLARE_NON_COPYABLE (SessionTempo)
};
