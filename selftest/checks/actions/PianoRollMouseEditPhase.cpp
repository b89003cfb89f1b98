// Note edits with the piano roll's mouse: velocity-lane clicks on a chord
// with and without Ctrl, Alt against the Snap grid for moves, resizes and
// drawn notes, velocity sticks dragged with and without Shift (one undo step),
// the Point tool's clicks and box; and the Draw tool's right-click on a
// Sequence block in the Tracks view, which leaves a ghost for a moment.

#include "selftest/checks/actions/ActionsPhases.h"
#include "selftest/checks/actions/PianoRollDriving.h"

#include "selftest/feature/CheckPictures.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/UiDriving.h"

#include "session/Session.h"
#include "ui/editors/PianoRoll.h"
#include "ui/timeline/TracksMouse.h"
#include "ui/timeline/TracksPanel.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    /** On the quarter-beat grid the roll snaps to. */
    bool onSnapGrid (double beat)    { return std::abs (4.0 * beat - std::round (4.0 * beat)) < 1e-6; }

    // Text for a check's message only; an index past the end shows as "-" rather than being read.
    juce::String velocities (const std::vector<Note>& notes, std::initializer_list<size_t> which)
    {
        juce::StringArray parts;
        for (auto i : which)
            parts.add (i < notes.size() ? juce::String (notes[i].velocity) : juce::String ("-"));
        return parts.joinIntoString (" ");
    }

    // The trailing space is trimmed, so the result can be compared as a whole with a text such as
    // "30 60 90 120".
    juce::String allVelocities (const std::vector<Note>& notes)
    {
        juce::String text;
        for (const auto& n : notes)
            text << n.velocity << " ";
        return text.trim();
    }

    // Gives -1 for a missing note. A check that wants a low velocity therefore also asks for at
    // least 0, or a missing note would pass as a quiet one.
    int velocityOf (const std::vector<Note>& notes, size_t i)    { return i < notes.size() ? notes[i].velocity : -1; }

    juce::Rectangle<float> laneOf (const PianoRoll& roll)        { return roll.getLaneBounds().toFloat(); }

    // Three clicks at one x and different heights, with the selection changed in between. The
    // heights are far apart, so each click's effect can be told from the one before.
    void velocityClicksOnAChord (bool& pass, engine::Engine& engine)
    {
        auto s = newDrumStarterProject (engine);
        auto roll = openRoll (*s, 0, true, true);
        // Notes 1 and 2 start together at beat 2 and form the chord; note 0 stands alone at 0.5.
        // All start at 64, so each change shows.
        std::vector<Note> chord { makeRollNote (60, 0.5, 0.5, 64), makeRollNote (62, 2.0, 0.5, 64),
                                  makeRollNote (66, 2.0, 0.5, 64) };
        setChannelNotes (*s, 0, chord);
        // The selected note is not under the click, so the selection must neither keep the chord
        // from changing nor make note 0 change.
        roll->setSelected (0, true);

        const auto lane = laneOf (*roll);
        // One pixel inside the left edge of note 1, which is also where note 2 starts, so a click
        // at this x meets both.
        const auto x = noteBounds (*roll, 1).getX() + 1.0f;
        // Read anew each time: an undo puts back the records, not the lists read before.
        const auto notes = [&s] { return channelNotes (*s, 0); };

        // A tenth of the way down from the top is a high value, hence more than 100 expected for
        // both chord notes.
        clickWithCtrl (*roll, x, lane.getY() + 0.1f * lane.getHeight(), false);
        check (pass, "Piano roll: an unselected note's velocity changes (another note selected)",
               velocityOf (notes(), 1) > 100 && velocityOf (notes(), 2) > 100 && velocityOf (notes(), 0) == 64,
               velocities (notes(), { 0, 1, 2 }));

        // Now one note of the chord is selected and the other isn't, which is the case where Ctrl
        // makes a difference.
        roll->setSelected (0, false);
        roll->setSelected (2, true);
        const auto before = velocityOf (notes(), 1);
        // Four fifths of the way down gives a low value: the selected note must fall below 50
        // while its neighbour keeps what the first click gave it.
        clickWithCtrl (*roll, x, lane.getY() + 0.8f * lane.getHeight(), true);
        check (pass, "...holding Ctrl: only the selected notes change",
               velocityOf (notes(), 2) >= 0 && velocityOf (notes(), 2) < 50 && velocityOf (notes(), 1) == before,
               velocities (notes(), { 1, 2 }));

        // Half height differs from both earlier clicks, so equal velocities that also differ from
        // the old one show that both notes were set by this click.
        clickWithCtrl (*roll, x, lane.getY() + 0.5f * lane.getHeight(), false);
        check (pass, "...without Ctrl: the whole chord, selected or not",
               velocityOf (notes(), 1) == velocityOf (notes(), 2) && velocityOf (notes(), 1) != before,
               velocities (notes(), { 1, 2 }));
    }

    /** Alt against the Snap grid, then the velocity sticks on the same roll. */
    void snapAndSticks (bool& pass, engine::Engine& engine)
    {
        auto s = newDrumStarterProject (engine);
        // The zoom of 120 pixels a beat is what the drag distances below are worked out from. The
        // roll is declared after the Session it refers to, so it is also destroyed before it.
        auto roll = openRoll (*s, 0, true, true);
        roll->setTool (1);
        setChannelNotes (*s, 0, { makeRollNote (60, 1.0, 1.0, 100) });
        // Read anew each time: an undo puts back the records, not the lists read before.
        const auto notes = [&s] { return channelNotes (*s, 0); };
        const auto startOf = [&notes] { return notes().empty() ? -1.0 : notes().front().start; };
        const auto lengthOf = [&notes] { return notes().empty() ? -1.0 : notes().front().length; };

        auto r = noteBounds (*roll, 0);
        const auto text = juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth())
                        + " " + juce::String (r.getHeight());
        // Checked first, because a drag on a note outside the view would fail the checks below for
        // a reason that has nothing to do with Snap.
        check (pass, "alt-drag test: the note is on screen",
               r.getWidth() > 0.0f && r.getHeight() > 0.0f && roll->getLocalBounds().toFloat().contains (r.getCentre()), text);

        // 44.4 pixels are 0.37 beat. Without snapping the note would go from 1.0 to 1.37, which is
        // off the quarter-beat grid.
        dragInQuarters (*roll, r.getCentre(), 44.4f, leftButton);
        check (pass, "move without Alt lands on the Snap grid", onSnapGrid (startOf()), juce::String (startOf(), 4));

        // Read after the snapped move, so it lies on the grid and adding 0.37 to it must leave the
        // grid.
        const auto old = startOf();
        // The note has moved, so its bounds are measured again before each drag; with the old ones
        // the press could miss it.
        r = noteBounds (*roll, 0);
        dragInQuarters (*roll, r.getCentre(), 44.4f, alt | leftButton);
        check (pass, "Alt + move ignores Snap", ! onSnapGrid (startOf()) && std::abs (startOf() - (old + 0.37)) < 0.02,
               juce::String (startOf(), 4));

        const auto oldLength = lengthOf();
        r = noteBounds (*roll, 0);
        // Two pixels inside the right edge takes hold of the note's end rather than its body. 34.8
        // pixels are 0.29 beat.
        dragInQuarters (*roll, { r.getRight() - 2.0f, r.getCentreY() }, 34.8f, alt | leftButton);
        check (pass, "Alt + resize ignores Snap",
               std::abs (lengthOf() - (oldLength + 0.29)) < 0.02 && ! onSnapGrid (startOf() + lengthOf()),
               juce::String (oldLength, 4) + " -> " + juce::String (lengthOf(), 4));

        r = noteBounds (*roll, 0);
        // 13.2 pixels are 0.11 beat. The Alt drags left the end 1.66 beats past the old start, so
        // unsnapped it would now be at 1.77, still off the grid; only snapping can put it there.
        dragInQuarters (*roll, { r.getRight() - 2.0f, r.getCentreY() }, 13.2f, leftButton);
        check (pass, "resize without Alt ends on the Snap grid", onSnapGrid (startOf() + lengthOf()),
               juce::String (startOf() + lengthOf(), 4));

        juce::Rectangle<float> first;
        // 6.37 is off the grid and clear of the first note. Alt must keep it within 0.02 beat,
        // while the click at 9.37 without Alt has to land on a quarter.
        auto v = clickPianoRollAt (*roll, 120.0, first, 6.37, alt);
        check (pass, "Alt + click (Draw) puts the note where you click, off the grid",
               v > 0.0 && ! onSnapGrid (v) && std::abs (v - 6.37) < 0.02, juce::String (v, 4));
        v = clickPianoRollAt (*roll, 120.0, first, 9.37, 0);
        check (pass, "...without Alt it starts on the Snap grid", v > 0.0 && onSnapGrid (v), juce::String (v, 4));

        // The sticks: four notes, one a beat, velocities rising.
        setChannelNotes (*s, 0, { makeRollNote (60, 1.0, 0.5, 30), makeRollNote (60, 2.0, 0.5, 60),
                                  makeRollNote (60, 3.0, 0.5, 90), makeRollNote (60, 4.0, 0.5, 120) });
        roll->repaint();
        const auto lane = laneOf (*roll);
        // A note's stick stands at its left edge, so the x comes from the note's bounds and is
        // measured at each call.
        const auto stickX = [&roll] (int i) { return noteBounds (*roll, i).getX(); };

        // A quarter of the way down the lane on the first stick, which the check takes as a
        // velocity from 71 to 114.
        const juce::Point<float> from (stickX (0), lane.getY() + 0.25f * lane.getHeight());
        // Two pixels past the last stick, so that the drag crosses all four, and close to the
        // bottom, so that a stick following the mouse would get a very different value from the
        // first.
        const juce::Point<float> across (stickX (3) + 2.0f, lane.getBottom() - 6.0f);
        mouseAction (*roll, from, shift | leftButton, 0, from);
        mouseAction (*roll, across, shift | leftButton, 1, from);
        mouseAction (*roll, across, shift | leftButton, 2, from);
        auto sticks = allVelocities (notes());
        // Starts as false for an empty list, as the loop would otherwise find nothing to object
        // to.
        bool allFirst = ! notes().empty();
        for (const auto& n : notes())
            allFirst = allFirst && n.velocity == notes().front().velocity;
        check (pass, "velocity: Shift + drag gives every stick the first one clicked's value (" + sticks + ")",
               allFirst && velocityOf (notes(), 0) >= 71 && velocityOf (notes(), 0) <= 114);

        // One undo must bring back all four velocities and no more: a step for each stick would
        // leave some changed.
        s->undo();
        sticks = allVelocities (notes());
        check (pass, "...one undo step puts them back (" + sticks + ")", sticks == "30 60 90 120");

        // Near the bottom on the second stick. The two started at 30 and 60, so more than 70 for
        // the first and less than 30 for the second means that both followed the mouse.
        const juce::Point<float> low (stickX (1), lane.getY() + 0.9f * lane.getHeight());
        mouseAction (*roll, from, leftButton, 0, from);
        mouseAction (*roll, low, leftButton, 1, from);
        mouseAction (*roll, low, leftButton, 2, from);
        check (pass, "...without Shift each stick takes the mouse's height",
               velocityOf (notes(), 0) > 70 && velocityOf (notes(), 1) >= 0 && velocityOf (notes(), 1) < 30,
               velocities (notes(), { 0, 1 }));
    }

    // Three gestures on a single note, with the count taken after each one so that an added and a
    // deleted note can't cancel out.
    void pointTool (bool& pass, engine::Engine& engine)
    {
        auto s = newDrumStarterProject (engine);
        auto roll = openRoll (*s, 0, true, true);
        roll->setTool (0);
        setChannelNotes (*s, 0, { makeRollNote (60, 1.0, 1.0, 100) });
        // Read anew each time: an undo puts back the records, not the lists read before.
        const auto notes = [&s] { return channelNotes (*s, 0); };

        const auto r = noteBounds (*roll, 0);
        // 200 pixels at 120 a beat is about 1.7 beats past the note's end, in the same row.
        const juce::Point<float> empty (r.getRight() + 200.0f, r.getCentreY());
        mouseAction (*roll, empty, leftButton, 0, empty);
        // On release no button is held any more, so the modifiers are 0.
        mouseAction (*roll, empty, 0, 2, empty);
        const auto a1 = notes().size();

        mouseAction (*roll, r.getCentre(), rightButton, 0, r.getCentre());
        mouseAction (*roll, r.getCentre(), 0, 2, r.getCentre());
        const auto a2 = notes().size();

        // The note is deselected first, as the clicks before may have selected it; after this only
        // the box can.
        roll->setSelected (0, false);
        // The corners lie 30 pixels outside the note on every side, so the box holds all of it.
        const juce::Point<float> corner (r.getX() - 30.0f, r.getY() - 30.0f);
        const juce::Point<float> farCorner (r.getRight() + 30.0f, r.getBottom() + 30.0f);
        mouseAction (*roll, corner, leftButton, 0, corner);
        mouseAction (*roll, farCorner, leftButton, 1, corner);
        mouseAction (*roll, farCorner, 0, 2, corner);
        check (pass, "Piano roll, Point tool: a click on an empty place adds no note, a right-click doesn't delete, "
                     "a drag selects with a box",
               a1 == 1 && a2 == 1 && notes().size() == 1 && roll->isSelected (0));
    }

    // Deletes a block with a right-click, then watches its ghost while the messages run. What it
    // compares are live references into the model and the view, so the same names give the new
    // state after each step.
    void drawRightClickGhost (bool& pass, engine::Engine& engine)
    {
        auto q = newDrumStarterProject (engine);
        auto view = std::make_unique<TracksPanel> (*q);
        view->setSize (1400, 500);
        view->selectTool (1);
        const auto& blocks = q->getModel().placements;
        // The number is copied before the click, since blocks refers to the model's own list,
        // which gets shorter.
        const auto c = blocks.size();
        // The bounds are kept by value: after the deletion index 1 is no longer this block, and
        // the pictures still need its place.
        const auto r = blocks.size() > 1 ? view->getMidiBlockBounds (blocks[1]) : juce::Rectangle<float>();

        downOrUp (*view, r.getCentre(), rightButton, false);
        downOrUp (*view, r.getCentre(), 0, true);
        const auto& ghosts = view->getMouse().fadingBlocks;
        check (pass, "right-click with Draw deletes the block and leaves a ghost", blocks.size() + 1 == c && ghosts.size() == 1);

        // 40 pixels of surroundings, cut to the view so that the picture takes in nothing outside
        // it.
        const auto area = r.expanded (40.0f).getSmallestIntegerContainer().getIntersection (view->getLocalBounds());
        for (int i = 0; i < 4; ++i)
        {
            // Pictures of the fade as it goes; nothing is judged by them.
            const auto picture = view->createComponentSnapshot (area, true, 2.0f);
            const auto file = FeatureTests::pictureFile ("ghost_" + juce::String (i) + ".png");
            juce::FileOutputStream out (file, 16384);
            if (out.openedOk())
            {
                // JUCE opens an existing file for writing at its end. Going back to 0 and
                // truncating replaces the picture of an earlier run instead of adding to it.
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (picture, out);
            }
            pump (110);
        }
        // With the four waits of 110 ms this makes at least 740 ms since the click, well past the
        // half second the ghost may last.
        pump (300);
        check (pass, "...and it's gone after half a second", ghosts.empty());
    }
}

// Each part makes its own project, so none of them depends on the notes or the selection another
// one left.
void pianoRollMouseEdits (bool& pass, engine::Engine& engine)
{
    velocityClicksOnAChord (pass, engine);
    snapAndSticks (pass, engine);
    pointTool (pass, engine);
    drawRightClickGhost (pass, engine);
}
} // namespace FeatureTests::actionsPhases
