// Marker and region edits.

#include "session/ops/SessionMarkers.h"
#include "session/Session.h"
#include "session/SessionWriteAccess.h"

#include <cmath>
#include <limits>

namespace
{
    using Marker = SessionRecords::Marker;

    /** Equal within one unit in the last place of the larger value (or both
        next to zero): a start found again after a sort compares equal. */
    bool nearlyEqual (double a, double b)
    {
        // The tolerance scales with the values: near 1.0 it is about 2.2e-16, near 1000 about
        // 2.2e-13. The fixed minimum covers values so small that the scaled one vanishes.
        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<double>::min()
            || difference <= std::max (std::abs (a), std::abs (b)) * std::ldexp (1.0, -52);
    }

    // Markers and regions are counted apart for their default names: with two markers and three
    // regions the next marker is "Marker 3" and the next region "Region 4".
    int countOf (const std::vector<Marker>& markers, bool regions)
    {
        return (int) std::count_if (markers.begin(), markers.end(), [regions] (const Marker& m) { return m.isRegion() == regions; });
    }
}

bool SessionMarkers::isMarker (int index) const
{
    return juce::isPositiveAndBelow (index, (int) session.editModel().markers.size());
}

// Sorting may put a new record anywhere, so its index is looked up afterwards by kind, name and
// start together. Among equal records the lowest index wins.
int SessionMarkers::findAdded (double start, const juce::String& name, bool region) const
{
    const auto& markers = session.getModel().markers;
    for (size_t i = 0; i < markers.size(); ++i)
        if (markers[i].isRegion() == region && markers[i].name == name && nearlyEqual (markers[i].start, start))
            return (int) i;
    return -1;
}

int SessionMarkers::addMarker (double seconds, const juce::String& name)
{
    // A NaN start would also break the ordering that the sort's comparison relies on.
    if (! std::isfinite (seconds))
        return -1;

    Marker m;
    m.start = std::max (seconds, 0.0);
    m.name = name.isNotEmpty() ? name : "Marker " + juce::String (1 + countOf (session.editModel().markers, false));
    session.applyEdit ({}, [&] (SessionModel& model)
    {
        model.markers.push_back (m);
        // Runs inside the edit that added the record, so adding and ordering belong to the same
        // undo step.
        sortMarkers();
    });
    return findAdded (m.start, m.name, false);
}

int SessionMarkers::addRegion (double from, double to, const juce::String& name)
{
    if (! std::isfinite (from) || ! std::isfinite (to))
        return -1;

    if (to < from)
        std::swap (from, to);
    // Measured after the swap, so the length is never negative: 5.0 to 5.0005 becomes a marker at
    // 5.0, and with an empty name it is numbered among the markers.
    if (to - from < 0.001)
        return addMarker (from, name);

    Marker m;
    // Only the start is limited to zero: -2 to 3 becomes 0 to 3, while -2 to 0 becomes 0 to 0,
    // which no longer counts as a region.
    m.start = std::max (from, 0.0);
    m.end = to;
    m.name = name.isNotEmpty() ? name : "Region " + juce::String (1 + countOf (session.editModel().markers, true));
    session.applyEdit ({}, [&] (SessionModel& model)
    {
        model.markers.push_back (m);
        sortMarkers();
    });
    // A region that reached below zero and was cut there may have become too
    // short to be one; it is found either way.
    return findAdded (m.start, m.name, m.isRegion());
}

void SessionMarkers::moveMarker (int index, double seconds)
{
    if (! isMarker (index) || ! std::isfinite (seconds))
        return;

    const auto start = std::max (seconds, 0.0);
    // Compared with the limited start, so dragging further left at zero takes no step.
    if (start == session.editModel().markers[(size_t) index].start)
        return;

    session.applyEdit ("movemarker", [&] (SessionModel& model)
    {
        auto& m = model.markers[(size_t) index];
        // The end must shift while m.start still holds the old value: a region from 4 to 6 moved
        // to 10 gets 6 + (10 - 4) = 12. The list is left unsorted so that the index the drag holds
        // stays valid.
        if (m.isRegion())
            m.end += start - m.start;
        m.start = start;
    });
}

void SessionMarkers::setRegionEnd (int index, double seconds)
{
    if (! isMarker (index) || ! std::isfinite (seconds) || ! session.editModel().markers[(size_t) index].isRegion())
        return;

    const auto& m = session.getModel().markers[(size_t) index];
    // With a start of 2.0, a drag to 1.5 gives 2.01, so the record stays a region.
    const auto end = std::max (seconds, m.start + 0.01);
    if (end == m.end)
        return;

    session.applyEdit ("regionend", [&] (SessionModel& model) { model.markers[(size_t) index].end = end; });
}

void SessionMarkers::deleteMarker (int index)
{
    if (! isMarker (index))
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        // The index refers to the order before sorting, so the erase has to come first.
        model.markers.erase (model.markers.begin() + index);
        sortMarkers();
    });
}

void SessionMarkers::setMarkerName (int index, const juce::String& name)
{
    // Trimmed before the comparison, so "Verse " on a record named "Verse" takes no step.
    const auto trimmed = name.trim();
    if (! isMarker (index) || session.editModel().markers[(size_t) index].name == trimmed)
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        model.markers[(size_t) index].name = trimmed;
        sortMarkers();
    });
}

void SessionMarkers::setMarkerColour (int index, juce::Colour colour)
{
    if (! isMarker (index) || session.editModel().markers[(size_t) index].colour == colour)
        return;

    session.applyEdit ({}, [&] (SessionModel& model)
    {
        model.markers[(size_t) index].colour = colour;
        sortMarkers();
    });
}

void SessionMarkers::sortMarkers()
{
    // Also called by views when a drag ends: an edit of its own then, with no
    // step (the drag's steps hold the order it began with).
    session.continueEdit ([] (SessionModel& model)
    {
        // Stability matters: records sharing a start keep their order, so sorting an ordered list
        // again moves no index.
        std::stable_sort (model.markers.begin(), model.markers.end(), [] (const Marker& a, const Marker& b)
                          { return a.start < b.start; });
    });
}
