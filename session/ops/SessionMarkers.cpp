// Marker and region edits.

#include "session/ops/SessionMarkers.h"
#include "session/Session.h"

#include <cmath>
#include <limits>

namespace
{
    using Marker = SessionRecords::Marker;

    /** Equal within one unit in the last place of the larger value (or both
        next to zero): a start found again after a sort compares equal. */
    bool nearlyEqual (double a, double b)
    {
        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<double>::min()
            || difference <= std::max (std::abs (a), std::abs (b)) * std::ldexp (1.0, -52);
    }

    int countOf (const std::vector<Marker>& markers, bool regions)
    {
        return (int) std::count_if (markers.begin(), markers.end(), [regions] (const Marker& m) { return m.isRegion() == regions; });
    }
}

bool SessionMarkers::isMarker (int index) const
{
    return juce::isPositiveAndBelow (index, (int) session.getModel().markers.size());
}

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
    if (! std::isfinite (seconds))
        return -1;

    auto& markers = session.getModel().markers;
    session.takeUndoSnapshot ({});

    Marker m;
    m.start = std::max (seconds, 0.0);
    m.name = name.isNotEmpty() ? name : "Marker " + juce::String (1 + countOf (markers, false));
    markers.push_back (m);
    sortMarkers();
    return findAdded (m.start, m.name, false);
}

int SessionMarkers::addRegion (double from, double to, const juce::String& name)
{
    if (! std::isfinite (from) || ! std::isfinite (to))
        return -1;

    if (to < from)
        std::swap (from, to);
    if (to - from < 0.001)
        return addMarker (from, name);

    auto& markers = session.getModel().markers;
    session.takeUndoSnapshot ({});

    Marker m;
    m.start = std::max (from, 0.0);
    m.end = to;
    m.name = name.isNotEmpty() ? name : "Region " + juce::String (1 + countOf (markers, true));
    markers.push_back (m);
    sortMarkers();
    // A region that reached below zero and was cut there may have become too
    // short to be one; it is found either way.
    return findAdded (m.start, m.name, m.isRegion());
}

void SessionMarkers::moveMarker (int index, double seconds)
{
    if (! isMarker (index) || ! std::isfinite (seconds))
        return;

    auto& m = session.getModel().markers[(size_t) index];
    const auto start = std::max (seconds, 0.0);
    if (start == m.start)
        return;

    session.takeUndoSnapshot ("movemarker");
    if (m.isRegion())
        m.end += start - m.start;
    m.start = start;
    session.markModified();
}

void SessionMarkers::setRegionEnd (int index, double seconds)
{
    if (! isMarker (index) || ! std::isfinite (seconds) || ! session.getModel().markers[(size_t) index].isRegion())
        return;

    auto& m = session.getModel().markers[(size_t) index];
    const auto end = std::max (seconds, m.start + 0.01);
    if (end == m.end)
        return;

    session.takeUndoSnapshot ("regionend");
    m.end = end;
    session.markModified();
}

void SessionMarkers::deleteMarker (int index)
{
    if (! isMarker (index))
        return;

    session.takeUndoSnapshot ({});
    auto& markers = session.getModel().markers;
    markers.erase (markers.begin() + index);
    sortMarkers();
}

void SessionMarkers::setMarkerName (int index, const juce::String& name)
{
    const auto trimmed = name.trim();
    if (! isMarker (index) || session.getModel().markers[(size_t) index].name == trimmed)
        return;

    session.takeUndoSnapshot ({});
    session.getModel().markers[(size_t) index].name = trimmed;
    sortMarkers();
}

void SessionMarkers::setMarkerColour (int index, juce::Colour colour)
{
    if (! isMarker (index) || session.getModel().markers[(size_t) index].colour == colour)
        return;

    session.takeUndoSnapshot ({});
    session.getModel().markers[(size_t) index].colour = colour;
    sortMarkers();
}

void SessionMarkers::sortMarkers()
{
    auto& markers = session.getModel().markers;
    std::stable_sort (markers.begin(), markers.end(), [] (const Marker& a, const Marker& b)
                      { return a.start < b.start; });
    session.setModified (true);
    session.sendChangeMessage();
}
