// The piano roll's ruler (Shift + drag scrolls, a click still seeks), the
// Draw tool's model note, the keys lit while the transport plays, a channel's
// pattern copied, pasted onto another sample channel and cut, and the roll
// following the channel chosen in the Sequencer. Each part on a drum starter
// project of its own.

#include "selftest/checks/actions/ActionsPhases.h"
#include "selftest/checks/actions/PianoRollDriving.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/UiDriving.h"

#include "engine/model/Edit.h"
#include "engine/model/TransportControl.h"
#include "session/Session.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionSequences.h"
#include "session/ops/SessionTransport.h"
#include "ui/editors/PianoRoll.h"

#include <bitset>

namespace FeatureTests::actionsPhases
{
namespace
{
    juce::Point<float> centreOf (juce::Rectangle<float> r)   { return r.getCentre(); }

    /** Down at the ruler's (integer) centre, four drags to the distance, up there. */
    void dragRuler (PianoRoll& roll, float distance, int modifiers)
    {
        const auto ruler = roll.getRulerBounds();
        const juce::Point<float> centre ((float) (ruler.getX() + ruler.getWidth() / 2),
                                         (float) (ruler.getY() + ruler.getHeight() / 2));
        // A distance of 0 leaves the mouse where it was pressed, which makes the gesture a plain
        // click; the seek check uses it that way.
        dragInQuarters (roll, centre, distance, modifiers | leftButton);
    }

    double transportSeconds (Session& s)    { return s.getEdit().getTransport().getPosition(); }

    // Looks up channel and lane with find, so asking for a lane never creates one. No sequence, no
    // channel entry and no lane all give the same empty list, which is static because a reference
    // is returned.
    const std::vector<SessionRecords::ControllerPoint>& lanePoints (const Session& s, int channel, int laneId)
    {
        static const std::vector<SessionRecords::ControllerPoint> none;
        const auto& m = s.getModel();
        if (! juce::isPositiveAndBelow (m.currentSequence, (int) m.sequences.size()))
            return none;
        const auto& lanes = m.sequences[(size_t) m.currentSequence].controllerLanes;
        const auto channelLanes = lanes.find (channel);
        if (channelLanes == lanes.end())
            return none;
        const auto lane = channelLanes->second.find (laneId);
        return lane != channelLanes->second.end() ? lane->second : none;
    }

    // Three gestures in a row on one roll, each starting from the scroll position the one before
    // left.
    void ruler (bool& pass, engine::Engine& engine)
    {
        auto s = newDrumStarterProject (engine);
        auto roll = openRoll (*s, 0, true, true);
        s->getTransport().setPlayMode (PlayMode::pattern);
        // From 0 any seek shows as a time above 0, so the first check can tell that the scroll
        // didn't move the playhead.
        s->getTransport().setPlayheadBeats (0.0);

        // 240 pixels at 120 a beat are two beats; the check asks only for more than one.
        dragRuler (*roll, -240.0f, shift);
        check (pass, "Piano roll: Shift + drag left on the ruler scrolls on (240 px), the playhead stays",
               roll->scrollBeat > 1.0 && transportSeconds (*s) < 1e-6, juce::String (roll->scrollBeat, 3));

        // Four beats back from about two would end before the start, so the view must stop at
        // exactly 0.
        dragRuler (*roll, 480.0f, shift);
        check (pass, "...dragging right: back, never before the start", roll->scrollBeat == 0.0,
               juce::String (roll->scrollBeat, 3));

        // The middle of the ruler lies to the right of beat 0, so a seek there must give a time
        // above 0.
        dragRuler (*roll, 0.0f, 0);
        check (pass, "...a plain click on the ruler still moves the playhead, no scroll",
               transportSeconds (*s) > 0.0 && roll->scrollBeat == 0.0);
    }

    // Touches a note to make it the model, draws a second one, resizes a third and then looks at
    // the drawn one. The drawn note is judged last, after the list has been changed and put back.
    void drawModel (bool& pass, engine::Engine& engine)
    {
        auto s = newDrumStarterProject (engine);
        auto roll = openRoll (*s, 0, true, true);
        roll->setTool (1);

        // Unusual values throughout, so that a drawn note with the same ones must have got them
        // from this note and not from the defaults.
        auto model = makeRollNote (64, 0.0, 1.5, 57);
        model.pan = 0.5f;
        model.finePitch = -20.0f;
        model.release = 0.8f;
        setChannelNotes (*s, 0, { model });

        const auto first = noteBounds (*roll, 0);
        clickAt (*roll, centreOf (first), 0);
        check (pass, "Draw tool touches a note: it's the model",
               std::abs (roll->lastLength - 1.5) < 1e-9 && roll->templateNote.velocity == 57 && roll->templateNote.pan == 0.5f,
               juce::String (roll->lastLength) + " / " + juce::String (roll->templateNote.velocity));

        // 480 pixels are four beats further on, and two rows lower is another pitch, so the click
        // hits an empty place and draws.
        clickAt (*roll, centreOf (first) + juce::Point<float> (480.0f, 2.0f * first.getHeight()), 0);
        // Counted now, as the list gets a further note below. Two means that the click added
        // exactly one.
        const auto n = (int) channelNotes (*s, 0).size();

        auto other = channelNotes (*s, 0).front();
        other.start = 6.0;
        other.length = 0.5;
        // A length of 0.5 and a velocity of 20 are far from the model's 1.5 and 57, so it would
        // show if the resize took them over.
        other.velocity = 20;
        auto withOther = channelNotes (*s, 0);
        withOther.push_back (other);
        setChannelNotes (*s, 0, withOther);
        // The notes are stored in the order given, so the added one is the last.
        const auto otherIndex = (int) withOther.size() - 1;
        const auto edge = noteBounds (*roll, otherIndex);
        const juce::Point<float> grab (edge.getRight() - 1.0f, edge.getCentreY());
        // 240 pixels make the note two beats longer, from 0.5 to about 2.5. Asking for more than
        // 1.0 makes sure that the resize really happened before the unchanged model counts for
        // anything.
        const juce::Point<float> to (grab.x + 240.0f, grab.y);
        mouseAction (*roll, grab, leftButton, 0, grab);
        mouseAction (*roll, to, leftButton, 1, grab);
        mouseAction (*roll, to, leftButton, 2, grab);
        const auto& afterResize = channelNotes (*s, 0);
        const auto resized = juce::isPositiveAndBelow (otherIndex, (int) afterResize.size())
                           ? afterResize[(size_t) otherIndex].length : 0.0;
        check (pass, "...resizing another note by its side doesn't count (model still 1.5 / 57)",
               resized > 1.0 && std::abs (roll->lastLength - 1.5) < 1e-9 && roll->templateNote.velocity == 57,
               juce::String (resized) + " resized; model " + juce::String (roll->lastLength) + " / "
                   + juce::String (roll->templateNote.velocity));
        // A copy, as the accessor gives only a const reference into the model. Without the resized
        // note the list is the model note and the drawn one again.
        auto without = channelNotes (*s, 0);
        if (juce::isPositiveAndBelow (otherIndex, (int) without.size()))
            without.erase (without.begin() + otherIndex);
        setChannelNotes (*s, 0, without);

        const auto& notes = channelNotes (*s, 0);
        if (n == 2 && notes.size() >= 2)
        {
            const auto& drawn = notes[1];
            check (pass, "...the next note drawn has its length, velocity, pan, fine and release",
                   std::abs (drawn.length - 1.5) < 1e-9 && drawn.velocity == 57 && drawn.pan == 0.5f
                       && drawn.finePitch == -20.0f && drawn.release == 0.8f && drawn.note != 64,
                   juce::String (drawn.length) + " / " + juce::String (drawn.velocity) + " / pitch " + juce::String (drawn.note));
        }
        else
        {
            // Reports the same check as failed when there is no drawn note to look at, so that it
            // doesn't just go missing from the results.
            check (pass, "...the next note drawn has its length, velocity, pan, fine and release", false,
                   juce::String (n) + " notes");
        }
    }

    // Reads the lit keys twice while F#4 plays, once before and once during a press on D5, and
    // judges both readings only after the loop.
    void litKeys (bool& pass, engine::Engine& engine)
    {
        auto s = newDrumStarterProject (engine);
        // The notes come before the roll opens, so that its first view shows
        // both rows (it opens a little above the highest note) and the click
        // below lands on D5 itself.
        setChannelNotes (*s, 0, { makeRollNote (66, 1.0, 1.0), makeRollNote (74, 3.0, 1.0) });
        auto roll = openRoll (*s, 0, true, false);
        s->getChannels().refreshChannel (0);
        s->getTransport().setPlayMode (PlayMode::pattern);
        check (pass, "keys: none lit while stopped", roll->getSoundingKeys().none());

        auto& transport = s->getEdit().getTransport();
        const auto sequence = s->getModel().currentSequence;
        // The end is left out, as at beat 2 the note is over.
        const auto insideA = [] (double beat) { return beat >= 1.0 && beat < 2.0; };
        transport.play (false);
        std::bitset<128> lit1, lit2;
        double b = -1.0;
        // The transport runs on while the loop runs: a loaded machine may let it
        // pass the end of F#4 (beat 2) before the keys are read, which says
        // nothing of the keys. Such a reading is taken again, a bounded number of times.
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            // Each attempt starts again from the middle of F#4, half a beat from either end.
            s->getTransport().setPlayheadBeats (1.5);
            pump (50);
            b = s->getSequences().getSequencePlayhead (sequence);
            // Kept as a copy, so stopping the transport later doesn't change what is judged.
            lit1 = roll->getSoundingKeys();

            roll->setTool (1);
            const auto d5 = centreOf (noteBounds (*roll, 1));
            mouseAction (*roll, d5, leftButton, 0, d5);
            // Read between press and release, when a key lit by the click would show.
            lit2 = roll->getSoundingKeys();
            const auto clickedAt = s->getSequences().getSequencePlayhead (sequence);
            mouseAction (*roll, d5, leftButton, 2, d5);
            // The first position was read before the first set of keys, the second after the
            // second set. With both inside F#4, and the transport only running forward between
            // them, both sets were read while it played.
            if (insideA (b) && insideA (clickedAt))
                break;
        }
        check (pass, "...clicking D5 while playing: not heard (only what plays)", ! lit2[74] && lit2[66]);

        transport.stop (false, false, true);
        check (pass, "...playing at beat 1.5: F#4 lit, D5 not", lit1[66] && ! lit1[74],
               "beat " + juce::String (b, 2) + ", " + juce::String ((int) lit1.count()) + " lit");
    }

    // Copies the Kick's part, pastes it onto the Snare, undoes that, cuts the Kick's part and
    // pastes it back. The clipboard's contents are used from one step to the next, so the order
    // can't be changed.
    void patternClipboard (bool& pass, engine::Engine& engine)
    {
        auto s = newDrumStarterProject (engine);
        s->applyEdit ({}, [] (SessionModel& m)
        {
            // Two semitones above the root the check expects for the Kick, so that every pasted
            // note must come out two higher.
            if (m.channels.size() > 1)
                m.channels[1].rootNote = 62;
        });
        // The number of notes the project starts with; all later counts are compared with it, so
        // it is read before the first paste or cut.
        const auto k = (int) channelNotes (*s, 0).size();
        s->applyEdit ({}, [] (SessionModel& m)
        {
            // Two points in lane 11 and one in lane 1000, so the counts also tell the two lanes
            // apart.
            m.getControllerLane (m.currentSequence, 0, 11) = { { 0.0, 20 }, { 2.0, 110 } };
            m.getControllerLane (m.currentSequence, 0, 1000) = { { 1.0, 64 } };
        });
        s->getChannels().refreshChannel (0);
        auto& sequences = s->getSequences();
        // The clipboard belongs to the class, not to this Session, and the reference follows what
        // later copies and cuts put in it.
        const auto& clipboard = SessionSequences::getPatternClipboard();

        sequences.copyChannelPattern (0);
        check (pass, "Copy: the clipboard has the part", clipboard.hasContent && k > 0);

        sequences.pasteNotesToChannel (1);
        // Both references point into the model and serve only up to the undo; after it the lists
        // are asked for again.
        const auto& kick = channelNotes (*s, 0);
        const auto& snare = channelNotes (*s, 1);
        // The sizes are compared first, so the loop can use one index for both lists and stops at
        // the first difference.
        bool same = (int) snare.size() == k && (int) kick.size() == k;
        for (size_t i = 0; same && i < snare.size(); ++i)
            same = juce::approximatelyEqual (snare[i].start, kick[i].start) && snare[i].note == kick[i].note + 2;
        check (pass, "Paste onto Snare: the Kick's steps, at the Snare's root note", same,
               juce::String ((int) snare.size()) + " / " + juce::String (k));
        check (pass, "...the CC 11 lane comes along, the plugin-parameter lane doesn't (another channel)",
               lanePoints (*s, 1, 11).size() == 2 && lanePoints (*s, 1, 1000).empty());

        s->undo();
        // With no notes to paste, the count couldn't show the undo, so that case is let through
        // here; the Copy check already asks for at least one.
        check (pass, "...one undo step", (int) channelNotes (*s, 1).size() != k || k == 0);

        sequences.cutChannelPattern (0);
        check (pass, "Cut: the Kick's part is gone, still on the clipboard",
               channelNotes (*s, 0).empty() && lanePoints (*s, 0, 11).empty() && clipboard.hasContent);

        // Back on the channel it came from, the part must bring lane 1000 along too, which the
        // paste onto the Snare had to leave out.
        sequences.pasteNotesToChannel (0);
        check (pass, "...pasted back: the notes and both lanes (the same channel)",
               (int) channelNotes (*s, 0).size() == k && lanePoints (*s, 0, 11).size() == 2
                   && lanePoints (*s, 0, 1000).size() == 1);
    }

    // No size or zoom is needed here, as only the roll's channel number is looked at. The
    // following is asked for by hand after each change.
    void followsSequencer (bool& pass, engine::Engine& engine)
    {
        auto s = newDrumStarterProject (engine);
        s->getChannels().selectChannel (0);
        auto roll = openRoll (*s, 0, false, false);

        s->getChannels().selectChannel (2);
        roll->followSelectedChannel();
        check (pass, "Piano roll follows the channel selected in the Sequencer", roll->getChannel() == 2,
               juce::String (roll->getChannel()));

        roll->setChannel (1);
        // The Sequencer still has channel 2 selected while the roll shows 1. Following must react
        // to a new selection and not to the difference, or it would jump back to 2.
        roll->followSelectedChannel();
        check (pass, "...switched in the roll: it stays", roll->getChannel() == 1);

        // The selection now really changes, from 2 to 3, and takes the roll along again despite
        // the switch made in it.
        s->getChannels().selectChannel (3);
        roll->followSelectedChannel();
        check (pass, "...the next Sequencer click shows that one", roll->getChannel() == 3);
    }
}

void pianoRollRulerAndClipboard (bool& pass, engine::Engine& engine)
{
    ruler (pass, engine);
    drawModel (pass, engine);
    litKeys (pass, engine);
    patternClipboard (pass, engine);
    followsSequencer (pass, engine);
}
} // namespace FeatureTests::actionsPhases
