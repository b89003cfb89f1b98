// An audio item under the Tracks view's own mouse handlers: a Point-tool click
// selects it and puts the playhead under the click, a drag moves it and leaves
// the playhead; the Stretch tool's drags of its end and its start change its
// length and speed together (fades along), stop at a quarter speed, leave a
// locked item alone, and each comes back whole in one undo step.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"
#include "selftest/feature/UiDriving.h"

#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "ui/timeline/TracksPanel.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    /** A plain new project holding one audio item of 8 beats from beat 2 on
        Track 1. The item's file is never written: neither its rectangle nor
        the gestures depend on its sound. */
    std::unique_ptr<Session> projectWithOneItem (engine::Engine& engine, const juce::String& fileName, double fadeIn)
    {
        auto session = std::make_unique<Session> (engine);
        auto& s = *session;
        if (s.getModel().lanes.empty())
            s.getLanes().addLane();

        SessionRecords::AudioItem item;
        item.lane = 0;
        item.start = s.getTempo().beatsToTime (2.0);
        item.length = s.getTempo().beatsToTime (8.0);
        item.fadeIn = fadeIn;
        item.file = temporaryFolder().getChildFile (fileName).getFullPathName();
        s.applyEdit ({}, [&item] (SessionModel& m)
        {
            m.audioItems.clear();
            m.audioItems.push_back (item);
        });
        s.getItems().rebuildAllAudioItems();
        return session;
    }

    void press (juce::Component& view, juce::Point<float> at)
    {
        view.mouseDown (makeMouseEvent (view, at, leftButton, 1.0f, at, 1, false));
    }

    void click (juce::Component& view, juce::Point<float> at)
    {
        press (view, at);
        view.mouseUp (makeMouseEvent (view, at, leftButton, 1.0f, at, 1, false));
    }

    void drag (juce::Component& view, juce::Point<float> from, juce::Point<float> to)
    {
        press (view, from);
        view.mouseDrag (makeMouseEvent (view, to, leftButton, 1.0f, from, 1, true));
        view.mouseUp (makeMouseEvent (view, to, leftButton, 1.0f, from, 1, true));
    }

    /** Grabs item 0 at that fraction of its width, half way down, and drags it
        by a number of beats (pixelsPerBeat as the phase measured it). */
    void dragItemBy (TracksPanel& view, float fraction, double beats, double pixelsPerBeat)
    {
        const auto r = view.getAudioItemBoundsAt (0);
        const juce::Point<float> from (r.getX() + fraction * r.getWidth(), r.getY() + 0.5f * r.getHeight());
        drag (view, from, from.translated ((float) (beats * pixelsPerBeat), 0.0f));
    }

    juce::String dp3 (double v) { return juce::String (v, 3); }

    void clickInAnItem (bool& pass, engine::Engine& engine)
    {
        auto session = projectWithOneItem (engine, "tolva-click-test.wav", 0.0);
        auto& s = *session;
        TracksPanel view (s);
        view.setSize (1400, 600);
        view.selectTool (0);
        s.getTransport().setPlayheadBeats (0.0);

        const auto r = view.getAudioItemBoundsAt (0);
        const juce::Point<float> p (r.getX() + 0.6f * r.getWidth(), r.getY() + 0.5f * r.getHeight());
        click (view, p);
        check (pass, "click in an audio item: selected", view.selectedItemIsAudio && view.selectedItemIndex == 0);
        const auto playhead = s.getPlayheadBeats();
        check (pass, "...and the playhead goes there", std::abs (playhead - 6.8) < 0.1, dp3 (playhead) + " / " + dp3 (6.8));

        // The item must have moved as well: a drag that did nothing would
        // leave the playhead alone just the same.
        s.getTransport().setPlayheadBeats (0.0);
        drag (view, p, p.translated (60.0f, 0.0f));
        const auto after = s.getPlayheadBeats();
        const auto& items = s.getModel().audioItems;
        const auto itemStart = items.empty() ? 0.0 : s.getTempo().timeToBeats (items.front().start);
        check (pass, "...a drag moves the item, not the playhead", after < 0.01 && itemStart > 2.01,
               dp3 (after) + ", the item at " + dp3 (itemStart));
    }

    void stretchTool (bool& pass, engine::Engine& engine)
    {
        auto session = projectWithOneItem (engine, "tolva-stretch-test.wav", 0.5);
        auto& s = *session;
        TracksPanel view (s);
        view.setSize (1400, 600);
        view.selectTool (5);

        const double pixelsPerBeat = view.getAudioItemBoundsAt (0).getWidth() * 0.125;
        const auto& items = s.getModel().audioItems;
        const SessionRecords::AudioItem none;
        const auto item = [&items, &none]() -> const SessionRecords::AudioItem& { return items.empty() ? none : items.front(); };
        const auto beats = [&s] (double seconds) { return s.getTempo().timeToBeats (seconds); };

        dragItemBy (view, 0.75f, 4.0, pixelsPerBeat);
        check (pass, "Stretch: the end 4 beats later = 12 beats long, speed 2/3, start kept",
               std::abs (beats (item().length) - 12.0) < 0.05 && std::abs (item().speed - 2.0 / 3.0) < 0.01
                   && std::abs (beats (item().start) - 2.0) < 0.01,
               dp3 (beats (item().length)) + " beats, speed " + dp3 (item().speed));
        check (pass, "...fades stretch with it", std::abs (item().fadeIn - 0.75) < 0.01, dp3 (item().fadeIn));

        s.undo();
        check (pass, "...undo: as it was", std::abs (item().speed - 1.0) < 1e-6 && std::abs (beats (item().length) - 8.0) < 0.01);

        dragItemBy (view, 0.25f, -2.0, pixelsPerBeat);
        check (pass, "the start 2 beats earlier: 10 beats, speed 0.8, the end stays",
               std::abs (beats (item().length) - 10.0) < 0.05 && std::abs (item().speed - 0.8) < 0.01
                   && std::abs (beats (item().end()) - 10.0) < 0.01,
               dp3 (beats (item().start)) + " .. " + dp3 (beats (item().end())) + ", speed " + dp3 (item().speed));

        s.undo();
        dragItemBy (view, 0.75f, 200.0, pixelsPerBeat);
        check (pass, "no slower than 0.25x (as the Speed knob)",
               std::abs (item().speed - 0.25) < 1e-6 && std::abs (beats (item().length) - 32.0) < 0.05, dp3 (item().speed));

        s.undo();
        s.applyEdit ({}, [] (SessionModel& m)
        {
            if (! m.audioItems.empty())
                m.audioItems.front().locked = true;
        });
        dragItemBy (view, 0.75f, 4.0, pixelsPerBeat);
        check (pass, "a locked item doesn't stretch", std::abs (item().speed - 1.0) < 1e-6);
    }
}

void audioItemClickAndStretch (bool& pass, engine::Engine& engine)
{
    clickInAnItem (pass, engine);
    stretchTool (pass, engine);
}
} // namespace FeatureTests::actionsPhases
