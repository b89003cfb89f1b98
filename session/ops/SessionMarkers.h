#pragma once

#include <juce_core/juce_core.h>

class Session;

/** Edits of the Session's markers, which are records of its model.
    Reached as Session::getMarkers(). Message thread. */
class SessionMarkers
{
public:
    explicit SessionMarkers (Session& s) : session (s) {}

    /** Puts the markers in order of their start, equal starts as they were. */
    void sortMarkers();

private:
    Session& session;

    JUCE_DECLARE_NON_COPYABLE (SessionMarkers)
};
