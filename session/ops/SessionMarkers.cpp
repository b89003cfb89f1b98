// Marker edits.

#include "session/ops/SessionMarkers.h"
#include "session/Session.h"

void SessionMarkers::sortMarkers()
{
    auto& markers = session.getModel().markers;
    std::stable_sort (markers.begin(), markers.end(), [] (const SessionRecords::Marker& a, const SessionRecords::Marker& b)
                      { return a.start < b.start; });
    session.setModified (true);
    session.sendChangeMessage();
}
