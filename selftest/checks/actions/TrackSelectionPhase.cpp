// Selecting a Track brings its Mixer track into view and selects it (again:
// it stays selected; Mixer track 1 scrolls back); a double-click on a Sequence
// block asks for the piano roll of its first channel with recorded notes; the
// piano roll's Ctrl + H humanizes in one undo step; and editing a channel's
// notes rebuilds its MIDI clips in place.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/CheckPictures.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/UiDriving.h"

#include "engine/model/Track.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionNotes.h"
#include "ui/editors/PianoRoll.h"
#include "ui/mixer/MixerComponent.h"
#include "ui/timeline/TracksPanel.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    // The lane isn't checked against the list, so it has to exist. Both numbers are copied into
    // the edit.
    void setLaneMixer (Session& s, int lane, int insert)
    {
        s.applyEdit ({}, [=] (SessionModel& m) { m.lanes[(size_t) lane].mixer = insert; });
    }

    // Borrows the first Track: its Mixer track and the routing flag are noted here and put back at
    // the end, because the double-click check uses the same project and view.
    void selectingATrack (bool& pass, Session& s, TracksPanel& view)
    {
        const bool route = s.getModel().routeToMixer;
        const int mixerBefore = s.getModel().lanes[0].mixer;
        s.getSends().setRouteToMixerFlag (true);
        // Far enough to the right that a Mixer 600 px wide has to scroll to it. With fewer than 14
        // Mixer tracks the last one is taken, so 10 give 10.
        const int target = std::min (14, (int) s.getModel().inserts.size());
        setLaneMixer (s, 0, target);

        auto mixer = std::make_unique<MixerComponent> (s);
        mixer->setSize (600, 700);
        pump (200);
        const auto scroll = [&mixer] { return mixer->getScrollingView().getViewPositionX(); };
        // The starting point; the later positions are compared with it and with each other, not
        // with fixed pixels.
        const int scroll0 = scroll();

        // Links the two panels for this check. Mixer tracks count from 1, so a number of 0 or less
        // means there is nothing to scroll to.
        view.onLaneSelected = [&s, &mixer] (int lane)
        {
            const int n = s.getModel().getLaneInsert (lane);
            if (n > 0)
                mixer->scrollToStrip (n);
        };
        view.getMouse().selectLane (0, false);
        const int scroll1 = scroll();
        const int first = mixer->getSelectedStrip();
        // The same Track again, to show that a second selection doesn't switch the strip off.
        view.getMouse().selectLane (0, false);
        const int second = mixer->getSelectedStrip();
        // The Track now feeds the first strip, so the same gesture has to scroll the other way.
        setLaneMixer (s, 0, 1);
        view.getMouse().selectLane (0, false);
        const int scroll2 = scroll();
        const int last = mixer->getSelectedStrip();
        check (pass, "Selecting a Track: its Mixer track " + juce::String (target) + " is selected and scrolled into view (scroll "
                         + juce::String (scroll0) + " -> " + juce::String (scroll1) + "); again: still selected; Mixer track 1: scrolled back ("
                         + juce::String (scroll2) + ")",
               first == target && scroll1 > scroll0 && second == first && scroll2 < scroll1 && last == 1,
               juce::String (first) + " " + juce::String (second) + " " + juce::String (last));

        // Cleared before the last selection and before the Mixer goes: the callback holds
        // references to locals of this function, while the view lives on after it.
        view.onLaneSelected = nullptr;
        setLaneMixer (s, 0, mixerBefore);
        s.getSends().setRouteToMixerFlag (route);
        view.getMouse().selectLane (0, true);
    }

    // Paints the whole view into a picture first, then sends the double-click straight to the
    // view's handler.
    void doubleClickOnABlock (bool& pass, TracksPanel& view)
    {
        {
            juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
            {
                // The inner block ends the Graphics before the image is written out.
                juce::Graphics g (image);
                view.paintEntireComponent (g, true);
            }
            const auto file = FeatureTests::pictureFile ("block_automation.png");
            juce::FileOutputStream out (file, 16384);
            if (out.openedOk())
            {
                // The stream opens at the end of a file that exists. Going back to 0 and cutting
                // there replaces an older picture, where the new one would otherwise be added
                // behind it.
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
        }

        // Stays -1 when the callback never comes, which no channel number equals.
        int opened = -1;
        view.onOpenPianoRoll = [&opened] (int channel) { opened = channel; };
        const auto& blocks = view.getSession().getModel().placements;
        // Without blocks an empty rectangle is used, as front() must not be called on an empty
        // list.
        const auto r = blocks.empty() ? juce::Rectangle<float>() : view.getMidiBlockBounds (blocks.front());
        view.mouseDoubleClick (makeMouseEvent (view, r.getCentre(), leftButton, 1.0f, r.getCentre(), 2, false));
        // The callback refers to a local variable, so it may not outlive this function.
        view.onOpenPianoRoll = nullptr;
        // Channel 2 is the answer because the two before it, Kick and Snare, were emptied and have
        // no notes to show.
        check (pass, "double-click a Sequence block: the Piano roll opens at its first recorded instrument", opened == 2, juce::String (opened));
    }

    // Uses a project of its own, so the undo can be compared with an untouched starting state.
    void humanizeKey (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        PianoRoll roll (s, 0);
        roll.setSize (1200, 700);
        const auto before = notesText (s);
        // 104 is the code of a lower-case h. The key goes directly to the handler, so the roll
        // needs no window or keyboard focus.
        roll.keyPressed (juce::KeyPress (104, juce::ModifierKeys::ctrlModifier, 0));
        const auto after = notesText (s);
        // Notes that vanished would also differ from before, hence the second condition.
        check (pass, "Piano roll Ctrl + H: humanized", after != before && after.isNotEmpty());
        s.undo();
        check (pass, "...one undo step back", notesText (s) == before);
    }

    // Compares the ids of the clips on the channel's engine track before and after an edit. Equal
    // ids mean that the clips were refilled, not replaced.
    void editKeepsClips (bool& pass, engine::Engine& engine)
    {
        auto session = newDrumStarterProject (engine);
        auto& s = *session;
        // Null when the project has no channels. That counts as a failure below, not as a skipped
        // check.
        auto* track = s.getModel().channels.empty() ? nullptr : s.getModel().channels.front().track;
        if (track == nullptr)
        {
            check (pass, "Piano roll edit: the channel keeps its MIDI clips", false, "no track");
            return;
        }
        const auto clipsBefore = clipIdsText (*track);
        const int notesBefore = midiNoteCount (*track);
        s.applyEdit ({}, [] (SessionModel& m)
        {
            SessionRecords::Note note;
            note.note = 67;
            note.start = 0.5;
            // Appended at the end, where the pop_back further down expects to find it again.
            SessionNotes::notesIn (m, 0).push_back (note);
        });
        // The edit changes the model; this brings the channel's clips up to date, so ids and
        // counts are read after it.
        s.getChannels().refreshChannel (0);
        const auto clipsAfter = clipIdsText (*track);
        // Two empty texts would be equal as well, so there has to be a clip to begin with.
        check (pass, "Piano roll edit: the channel keeps its MIDI clips", clipsBefore.isNotEmpty() && clipsAfter == clipsBefore,
               clipsBefore + " -> " + clipsAfter);
        // More, not exactly one more, because several clips may carry the channel's notes.
        const int notesAfter = midiNoteCount (*track);
        check (pass, "...with the new note in them", notesAfter > notesBefore, juce::String (notesBefore) + " -> " + juce::String (notesAfter));

        // Here the count has to match exactly: taking the note out leaves nothing behind, and the
        // clips are still the same ones.
        s.applyEdit ({}, [] (SessionModel& m) { SessionNotes::notesIn (m, 0).pop_back(); });
        s.getChannels().refreshChannel (0);
        check (pass, "...and gone again", midiNoteCount (*track) == notesBefore && clipIdsText (*track) == clipsBefore);
    }
}

// The first two checks share one project and view, so the first has to leave them as it found
// them. The last two each make their own.
void trackSelection (bool& pass, engine::Engine& engine)
{
    // The project the Sequencer and Tracks gestures left: emptied Kick and
    // Snare, the Hat's and Clap's controller points, a 16-beat block on a tall
    // first Track, seen at 60 pixels per beat.
    {
        auto session = makeLongNameProject (engine);
        TracksPanel view (*session);
        view.setSize (1400, 420);
        // At this scale the 16-beat block is 960 px wide, less than the view's 1400.
        view.setPixelsPerBeat (60.0);
        view.setScrollBeats (0.0);
        selectingATrack (pass, *session, view);
        doubleClickOnABlock (pass, view);
    }
    humanizeKey (pass, engine);
    editKeepsClips (pass, engine);
}
} // namespace FeatureTests::actionsPhases
