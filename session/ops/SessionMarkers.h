#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

class Session;

/** Edits of the Session's markers and regions, which are records of its model
    kept in order of their start (seconds). A record whose end lies after its
    start is a region, else a marker.

    An index that names no record, a time that is not a finite number and an
    edit that would leave the record as it is change nothing and take no undo
    step. Reached as Session::getMarkers(). Message thread. */
class SessionMarkers
{
public:
    explicit SessionMarkers (Session& s) : session (s) {}

    /** A marker at max(seconds, 0), named "Marker <n>" when the name is empty;
        one undo step. Returns its index after sorting (the first marker of
        that name at that time), or -1 when nothing was added. */
    int addMarker (double seconds, const juce::String& name);
    /** A region between the two times in either order; one shorter than a
        millisecond is a marker at the earlier time. "Region <n>" when the name
        is empty. Returns its index after sorting, or -1. */
    int addRegion (double from, double to, const juce::String& name);
    /** Moves the record's start to max(seconds, 0), a region with its length;
        quick repeats (a drag) merge into one undo step. Does not sort: the view
        sorts when the drag ends. */
    void moveMarker (int index, double seconds);
    /** Regions only: the end, at least 10 ms after the start; a drag merges. */
    void setRegionEnd (int index, double seconds);
    void deleteMarker (int index);
    /** The name trimmed at both ends (an empty result is kept too). */
    void setMarkerName (int index, const juce::String& name);
    /** Transparent means the view's own colour. */
    void setMarkerColour (int index, juce::Colour);

    /** Puts the records in order of their start, equal starts as they were;
        sets the modified flag and sends a change message. */
    void sortMarkers();

private:
    Session& session;

    bool isMarker (int index) const;
    int findAdded (double start, const juce::String& name, bool region) const;

    JUCE_DECLARE_NON_COPYABLE (SessionMarkers)
};
