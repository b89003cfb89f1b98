// The project's markers and regions: default names, order by time, renaming,
// moving (a region whole), a region's end, next and previous, deleting and
// undo, clicks in the Tracks view's marker strip (the playhead goes there;
// Alt deletes), and that they survive saving and reading the project back.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"

#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionMarkers.h"
#include "session/ops/SessionTempo.h"
#include "ui/timeline/TracksPanel.h"

#include <cmath>

namespace FeatureTests::actionsPhases
{
namespace
{
    // Runs one Session through a chain of marker edits and checks the model's list after them, so
    // a step can't be dropped or moved without changing what later checks expect. Indexes are
    // places in the time-ordered list, not lasting ids: a marker can change index when it moves. A
    // Tracks view, then a second Session opened from the saved file, work on the list those edits
    // left.
    bool near (double a, double b, double tolerance)    { return std::abs (a - b) < tolerance; }

    /** 4 px into marker n's start, half way down the marker strip; (0, 0) for none. */
    juce::Point<float> markerClickPoint (const TracksPanel& view, const Session& session, int n)
    {
        const auto& markers = session.getModel().markers;
        if (! juce::isPositiveAndBelow (n, (int) markers.size()))
            return {};
        const auto strip = view.getMarkerRowBounds();
        // Markers hold seconds and the view maps beats, so the start goes through the tempo first.
        // Rounding before adding 4 keeps the point on a whole pixel.
        const auto x = std::round (view.beatToX (session.getTempo().timeToBeats (markers[(size_t) n].start))) + 4.0;
        return { (float) x, (float) strip.getCentreY() };
    }
}

void markers (bool& pass, engine::Engine& engine)
{
    auto first = std::make_unique<Session> (engine);
    auto& s = *first;
    auto& edit = s.getMarkers();
    const auto& list = s.getModel().markers;
    const auto name = [&list] (int n) { return juce::isPositiveAndBelow (n, (int) list.size()) ? list[(size_t) n].name : juce::String(); };
    const auto at = [&list] (int n) { return juce::isPositiveAndBelow (n, (int) list.size()) ? list[(size_t) n] : SessionRecords::Marker {}; };

    // Added out of time order (10, 4, 20) so that the sort shows: the list must read 4, 10, 20.
    const int a = edit.addMarker (10.0, {});
    const int b = edit.addMarker (4.0, "Scene 2");
    const int r = edit.addRegion (20.0, 30.0, "Reel 1");
    check (pass, "markers: sorted by time, default names",
           list.size() == 3 && name (0) == "Scene 2" && name (1) == "Marker 1" && at (2).end > at (2).start && near (at (2).end, 30.0, 1e-9),
           juce::String (a) + " " + juce::String (b) + " " + juce::String (r));

    // Index 1 is the marker at 10 s; moved to 2 s it passes Scene 2 at 4 s and becomes index 0.
    edit.setMarkerName (1, "Door slam");
    edit.moveMarker (1, 2.0);
    edit.sortMarkers();
    check (pass, "...rename, move (re-sorted)", name (0) == "Door slam" && near (at (0).start, 2.0, 1e-9));

    edit.moveMarker (2, 25.0);
    check (pass, "...a region moves whole", near (at (2).start, 25.0, 1e-9) && near (at (2).end, 35.0, 1e-9));

    edit.setRegionEnd (2, 40.0);
    check (pass, "...its end", near (at (2).end, 40.0, 1e-9));

    const auto& model = s.getModel();
    // The starts are now 2, 4 and 25. From 3.0 that gives index 1 ahead and 0 behind; 30.0 lies
    // inside the region (25 to 40), whose end doesn't count as a next marker, hence -1.
    check (pass, "...next / previous",
           model.getNextMarkerIndex (3.0) == 1 && model.getPreviousMarkerIndex (3.0) == 0 && model.getNextMarkerIndex (30.0) == -1);

    edit.deleteMarker (0);
    check (pass, "...deleted", list.size() == 2);
    s.undo();
    check (pass, "...undo brings it back", list.size() == 3 && name (0) == "Door slam");

    edit.setMarkerColour (1, juce::Colour (0xff3366cc));
    {
        TracksPanel view (s);
        view.setSize (1400, 600);
        const auto count = list.size();
        clickAt (view, markerClickPoint (view, s, 0), 0);
        // The playhead is kept in beats. The click lands 4 px past the start, but the playhead
        // must be at the start itself, to 0.01 s.
        const auto playhead = s.getTempo().beatsToTime (s.getPlayheadBeats());
        check (pass, "marker click: the playhead goes there", near (playhead, at (0).start, 0.01) && list.size() == count);

        clickAt (view, markerClickPoint (view, s, 0), juce::ModifierKeys::altModifier);
        check (pass, "...Alt + click deletes it", list.size() == count - 1 && name (0) != "Door slam");
        // The read-back below needs this too: it expects three markers with Door slam first.
        s.undo();
        check (pass, "...undo", list.size() == count);
    }

    const auto file = temporaryFolder().getChildFile ("tolva-markers-test.tlv");
    ProjectDocument::SaveOptions options;
    options.adopt = true;
    s.getDocument().saveProject (file, options);
    {
        // In a block of its own, so that this Session is gone before the file is deleted.
        Session again (engine, file);
        const auto& back = again.getModel().markers;
        check (pass, "...saved and read back (names, times, region end, colour)",
               back.size() == 3 && back[0].name == "Door slam" && back[2].end > back[2].start && near (back[2].end, 40.0, 1e-6)
                   && back[1].colour == juce::Colour (0xff3366cc),
               juce::String ((int) back.size()));
    }
    file.deleteFile();
}
} // namespace FeatureTests::actionsPhases
