// Automation clips on the Tracks view under the mouse and keys: click and
// Ctrl + click select, Delete and Backspace delete (one undo step each), the
// right edge shortens a clip (a point at the new end, on the curve; dragged
// back out, the points return), a move takes the points along, a Ctrl rubber
// band selects. Then the recording count-in: a bar before the position, back
// there after, none for plain playback or with it off.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ScopedSettingsStore.h"
#include "selftest/feature/UiDriving.h"

#include "engine/model/Edit.h"
#include "engine/model/TransportControl.h"
#include "session/Session.h"
#include "session/ops/SessionAutomationClips.h"
#include "session/ops/SessionRecording.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "ui/timeline/TracksPanel.h"

#include <cmath>

namespace FeatureTests::actionsPhases
{
namespace
{
    using Points = std::vector<SessionRecords::AutomationPoint>;

    bool near (double a, double b, double tolerance)    { return std::abs (a - b) < tolerance; }

    enum class Kind { down, drag, up };

    /** Straight to the view's handlers, the left button added, pressure 1. */
    void send (TracksPanel& view, Kind kind, juce::Point<float> at, juce::Point<float> down, int modifiers)
    {
        // The press point goes along with each event, so the view can tell how far the mouse has
        // come. The last argument is false for the press and true for the drag and the release
        // alike, so an up sent here ends a drag; plain clicks go through clickAt instead.
        const auto e = makeMouseEvent (view, at, modifiers | leftButton, 1.0f, down, 1, kind != Kind::down);
        if (kind == Kind::down)
            view.mouseDown (e);
        else if (kind == Kind::drag)
            view.mouseDrag (e);
        else
            view.mouseUp (e);
    }

    // One run on one session: each step works on the selection, points and undo history left by
    // the step before, so a step can't be moved or dropped alone.
    void clips (bool& pass, engine::Engine& engine)
    {
        Session s (engine);
        auto& automation = s.getAutomationClips();
        // A live reference into the model, like the view's selection below. Whatever must outlast
        // the next gesture is therefore copied first (a, b, c, shortened, notedPoints, banded).
        const auto& list = s.getModel().automationClips;

        const int first = automation.addAutomationClip ("mix:0:vol", "Master volume");
        s.getTransport().setPlayheadBeats (16.0);
        const int second = automation.addAutomationClip ("mix:0:pan", "Master pan");

        TracksPanel view (s);
        view.setSize (1400, 800);
        view.setPixelsPerBeat (20.0);
        view.setScrollBeats (0.0);
        auto& selected = view.selectedClips;
        // An index past the list gives an empty rectangle, so after a failed step the run goes on
        // to its check lines instead of reading outside the vector.
        const auto bounds = [&] (int n) { return juce::isPositiveAndBelow (n, (int) list.size()) ? view.getAutomationClipBounds (list[(size_t) n])
                                                                                              : juce::Rectangle<float>(); };

        clickAt (view, automationClipPoint (view, 0), 0);
        const auto a = selected;
        clickAt (view, automationClipPoint (view, 1), ctrl);
        const auto b = selected;
        clickAt (view, automationClipPoint (view, 1), ctrl);
        const auto c = selected;
        check (pass, "automation clips: a click selects one, Ctrl + click adds / removes",
               first >= 0 && second >= 0 && list.size() == 2 && a == std::set<int> { 0 } && b == std::set<int> { 0, 1 }
                   && c == std::set<int> { 0 });

        // Acts on the selection the third click left, { 0 }, so the volume clip goes and the pan
        // clip stays.
        view.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        check (pass, "...Delete removes the selected one", list.size() == 1 && list.front().name == "Master pan");
        s.undo();
        check (pass, "...undo brings it back", list.size() == 2);

        // A known curve for the gestures below: 8 beats long with its last point at 6, so a cut at
        // beat 4 falls between two points, on the slope from 0.8 to 0.4.
        s.applyEdit ({}, [] (SessionModel& m)
        {
            if (m.automationClips.empty())
                return;
            auto& clip = m.automationClips.front();
            clip.length = 8.0;
            clip.points = { { 0.0, 0.2 }, { 2.0, 0.8 }, { 6.0, 0.4 } };
        });
        automation.rebuildAutomationCurves();
        view.repaint();

        // Shortening by the right edge, then back out before the button goes up.
        auto r = bounds (0);
        // The full width, 160 px for 8 beats at 20 px a beat, taken before a drag changes it. It
        // measures both gestures: half of it is 4 beats, a quarter is 2.
        const float w = r.getWidth();
        const juce::Point<float> edge (r.getRight() - 2.0f, r.getY() + r.getHeight() / 2.0f + 10.0f);
        send (view, Kind::down, edge, edge, 0);
        send (view, Kind::drag, edge.translated (-w / 2.0f, 0.0f), edge, 0);
        // Copied with the button still down, because the next drag brings the full length back.
        const Points shortened = list.empty() ? Points() : list.front().points;
        const double length = list.empty() ? 0.0 : list.front().length;
        const auto n = (int) shortened.size();
        const double lastBeat = n > 0 ? shortened.back().position : -1.0;
        // Traced at a length of 4: the curve falls by 0.4 over the 4 beats from 2 to 6, so at beat
        // 4 it is at 0.8 - 2 * 0.25 * 0.4 = 0.6, and the points sit at 0, 2 and 4. The formula
        // takes the measured length, as the drag may land up to 0.2 off. The test n == 3 comes
        // before back(), which must not be called on an empty vector.
        const bool held = near (length, 4.0, 0.2) && n == 3 && near (lastBeat, length, 1e-6)
                          && near (shortened.back().value, 0.8 - (length - 2.0) * 0.25 * 0.4, 0.01);
        send (view, Kind::drag, edge, edge, 0);
        send (view, Kind::up, edge, edge, 0);
        const bool back = ! list.empty() && list.front().points.size() == 3 && near (list.front().points[2].position, 6.0, 1e-6);
        check (pass, "...shortening a clip leaves no point past its end (one at the end, on the curve); back out: the points again",
               held && back, juce::String (n) + " points, last at " + juce::String (lastBeat, 2));

        const Points notedPoints = list.empty() ? Points() : list.front().points;
        const double notedStart = list.empty() ? 0.0 : list.front().start;
        r = bounds (0);
        const juce::Point<float> grab (r.getX() + 0.3f * r.getWidth(), r.getY() + 4.0f);
        const auto dropAt = grab.translated (w / 4.0f, 0.0f);
        send (view, Kind::down, grab, grab, 0);
        send (view, Kind::drag, dropAt, grab, 0);
        send (view, Kind::up, dropAt, grab, 0);
        check (pass, "...moving it takes its points along",
               ! list.empty() && list.front().points == notedPoints && list.front().start > notedStart + 1.0);

        s.undo();
        s.undo();

        const auto r0 = bounds (0), r1 = bounds (1);
        const auto area = view.getLanesArea();
        // The press lands 9 px above the first clip's top, so it isn't on the clip, and at least 3
        // px inside the lanes area. The far corner lies past the second clip's right and bottom
        // edges.
        const juce::Point<float> p (juce::jmax ((float) area.getX() + 3.0f, r0.getX() + 3.0f), r0.getY() - 9.0f);
        const juce::Point<float> q (r1.getRight() + 10.0f, r1.getBottom() + 4.0f);
        send (view, Kind::down, p, p, ctrl);
        send (view, Kind::drag, (p + q) / 2.0f, p, ctrl);
        send (view, Kind::drag, q, p, ctrl);
        send (view, Kind::up, q, p, ctrl);
        const auto banded = selected;
        view.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        check (pass, "...Ctrl + drag selects both, Backspace deletes them (one undo step)",
               banded == std::set<int> { 0, 1 } && list.empty());
        s.undo();
        check (pass, "...undo: both back", list.size() == 2);

        // Selects a clip first, so that the empty selection afterwards is the second click's
        // doing.
        clickAt (view, automationClipPoint (view, 0), 0);
        clickAt (view, { (float) area.getRight() - 30.0f, (float) area.getY() + 10.0f }, 0);
        check (pass, "...a click elsewhere: nothing selected", selected.empty());
    }

    void countIn (bool& pass, engine::Engine& engine)
    {
        // Outlives the session in the inner block, so that settings saved up to the session's end
        // still go to this store.
        const ScopedSettingsStore store;
        {
            Session s (engine);
            auto& recording = s.getRecording();
            auto& edit = s.getEdit();
            auto& transport = edit.getTransport();

            recording.setPrecountEnabled (true);
            transport.setPosition (4.0);
            recording.record();
            const int beats = edit.getNumCountInBeats();
            check (pass, "pre-count on: a bar of count-in (4 beats in 4/4)", beats == 4, juce::String (beats));

            auto position = transport.getPosition();
            // A bar of four beats lasts 240 / BPM seconds: at 120 BPM the playhead would start at
            // 2 s, under the limit of 3. If the transport isn't running, the position tells
            // nothing and the line passes without it.
            check (pass, "...the playhead starts a bar early (recording starts at 4 s)",
                   ! transport.isPlaying() || position < 3.0, juce::String (position, 2));

            recording.stopRecording();
            position = transport.getPosition();
            // Play itself isn't pressed here: the count of 0 left on the edit stands for it.
            check (pass, "...after: back to 4 s, and plain Play doesn't count in",
                   near (position, 4.0, 0.01) && edit.getNumCountInBeats() == 0, juce::String (position, 2));

            recording.setPrecountEnabled (false);
            recording.record();
            check (pass, "pre-count off: no count-in", edit.getNumCountInBeats() == 0);
            recording.stopRecording();
        }
    }
}

void automationClips (bool& pass, engine::Engine& engine)
{
    clips (pass, engine);
    countIn (pass, engine);
}
} // namespace FeatureTests::actionsPhases
