// The piano roll's mouse: hit-testing, the six tools and their modifiers, new
// notes, hearing notes while they are placed, the keyboard column, the ruler,
// the cursors and the read-out. Each gesture that changes notes is one undo
// step taken before it began. Message thread.

#include "ui/editors/PianoRoll.h"

#include "session/Session.h"
#include "session/ops/SessionSequences.h"
#include "settings/Settings.h"
#include "ui/kit/ThemeCursors.h"

#include <cmath>

namespace
{
const juce::MouseCursor& toolCursor (Theme::ToolCursor tool, juce::MouseCursor::StandardCursorType fallback)
{
    // Each cursor is made once, on first use, and the fallback counts only then. References into a
    // std::map stay valid as entries are added, so returning one is sound.
    static std::map<int, juce::MouseCursor> cursors;
    auto it = cursors.find ((int) tool);
    if (it == cursors.end())
        it = cursors.emplace ((int) tool, Theme::makeCursor (Theme::toolCursorArt (tool), fallback)).first;
    return it->second;
}
} // namespace

// Gives the index of the note under p and whether p is on its right edge, or -1 and false. Later
// notes are tried first, so where notes overlap the one added last is found.
std::pair<int, bool> PianoRoll::hitTestNote (juce::Point<int> p) const
{
    const auto& notes = getNotes();
    for (int i = (int) notes.size() - 1; i >= 0; --i)
    {
        const auto& n = notes[(size_t) i];
        const auto nx = beatToX (n.start);
        // A pixel is left free between adjoining notes, and even a very short note stays 4 pixels
        // wide for the mouse.
        const auto nw = std::max (pixelsPerBeat * n.length - 1.0, 4.0);
        const auto ny = pitchToY (n.note);
        if (nx <= p.x && p.x < nx + nw && ny <= p.y && p.y < ny + rowHeight)
            return { i, p.x > nx + nw - std::min (nw / 3.0, 7.0) };
    }
    return { -1, false };
}

// The length of a new note in beats: fixed, one snap step, or by default that of the note last
// handled. With snapping off, the snap mode falls back to 0.25.
double PianoRoll::getNewNoteLength() const
{
    switch (settings::getInt ("pianoroll.lengthMode", 0))
    {
        case 1: { const auto g = getSnapLength(); return g > 0.0 ? g : 0.25; }
        case 2: return 0.25;
        case 3: return 0.5;
        case 4: return 1.0;
        case 5: return 2.0;
        default: return lastLength;
    }
}

PianoRoll::Note PianoRoll::makeNote (int pitch, double beat) const
{
    // Starts from the template, the note last picked up with Draw or Paint, so a new note inherits
    // its other properties. Pitch, start, length and mute are then always replaced, velocity only
    // in the fixed mode.
    auto n = templateNote;
    n.note = juce::jlimit (0, 127, pitch);
    n.start = std::max (0.0, beat);
    n.length = getNewNoteLength();
    n.muted = false;
    if (settings::getInt ("pianoroll.velocityMode", 0) == 1)
        n.velocity = juce::jlimit (1, 127, settings::getInt ("pianoroll.velocity", 100));
    return n;
}

// Records the selected notes with their indices as they are now. Move, resize and stretch compute
// from this record and not from the last mouse event, so errors don't add up and a drag can return
// to its start. Call it once the selection is final.
void PianoRoll::beginDrag()
{
    dragStartNotes.clear();
    const auto& notes = getNotes();
    for (auto i : getSelectedIndices())
        dragStartNotes.emplace_back (i, notes[(size_t) i]);
}

//==============================================================================
void PianoRoll::mouseDown (const juce::MouseEvent& e)
{
    altHeld = e.mods.isAltDown();
    dragMode = DragMode::none;
    autoSelected = false;
    grabKeyboardFocus();
    mouseDownPos = mousePos = e.getPosition();
    shiftAtDown = e.mods.isShiftDown();
    const auto p = e.getPosition();

    // The areas are tested in turn and each returns, so a press belongs to exactly one. The
    // toolbar, resize bar, lane menu, ruler and keyboard come before beginEdit and open no edit.
    if (p.y < 78)
    {
        for (auto& r : regions)
            if (r.bounds.contains (p))
            {
                toolbarClicked (r.id, r.bounds);
                return;
            }
        if (channelNameArea.contains (p))
            toolbarClicked (26, channelNameArea);
        return;
    }

    const auto g = getGridHeight();
    const auto laneTop = 106 + g;
    if (p.y >= gridTop + g && p.y < laneTop)
    {
        // The height and scroll at the press are kept because the drag works from the total
        // distance since then.
        laneHeightAtDown = laneHeight;
        dragMode = DragMode::laneResize;
        return;
    }
    if (p.y >= laneTop && p.x < keyboardWidth)
    {
        showLaneMenu();
        return;
    }
    if (getRulerBounds().contains (p))
    {
        scrollAtDown = scrollBeat;
        if (e.mods.isShiftDown())
            dragMode = DragMode::rulerScroll;
        else
        {
            dragMode = DragMode::rulerSeek;
            rulerMove (p.x);
        }
        return;
    }
    if (p.x < keyboardWidth && p.y >= gridTop && p.y < gridTop + g)
    {
        dragMode = DragMode::keyboardPlay;
        // Anything still sounding is ended before the new key plays.
        stopHearing();
        heardPitch = yToPitch (p.y);
        preview (heardPitch, 100);
        hearHold = 0;
        repaint (0, gridTop, keyboardWidth, g);
        return;
    }

    // Opened before it is known whether the press changes anything. mouseUp closes it, also when
    // no gesture begins and dragMode stays none.
    beginEdit();
    if (getLaneBounds().contains (p) && p.x < getWidth() - rightMargin)
    {
        laneDown (e);
        repaint();
        return;
    }
    if (! getNoteArea().contains (p) || ! notesAccess.hasChannel (channel))
        return;

    noteAreaDown (e);
    // Taken after the press has acted, so it is true when a note was added or copied. A move that
    // ends where it began goes back to this value and not simply to false.
    changedAtDown = changed;
    repaint();
}

void PianoRoll::noteAreaDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    auto [index, onEdge] = hitTestNote (p);
    // Drags measure from the unsnapped press position, so a note doesn't jump when it is grabbed
    // away from its start.
    grabBeat = xToBeat (p.x);
    grabPitch = yToPitch (p.y);
    const auto& notes = getNotes();
    const auto ctrl = e.mods.isCommandDown() || e.mods.isCtrlDown();

    // The secondary button selects with tool 0, unmutes with tool 5 and erases with the others. A
    // note already in the selection leaves it as it is, so a group isn't lost.
    if (e.mods.isPopupMenu())
    {
        if (tool == 0)
        {
            if (index >= 0 && ! isSelected (index))
            {
                deselectAll();
                setSelected (index, true);
            }
            return;
        }
        if (tool == 5)
        {
            dragMode = DragMode::mutePaint;
            // The drag that follows sets this same value on each note it crosses, so the secondary
            // button unmutes throughout.
            muteValue = false;
            if (index >= 0 && notes[(size_t) index].muted)
            {
                auto n = notes[(size_t) index];
                n.muted = false;
                putNote (index, n);
                changed = true;
            }
            return;
        }
        dragMode = DragMode::erase;
        if (index >= 0)
        {
            removeNote (index);
            changed = true;
        }
        return;
    }

    // Ctrl on empty space draws a marquee with any tool, so one can select without changing tools.
    if (index < 0 && (tool == 0 || ctrl))
    {
        if (! e.mods.isShiftDown())
            deselectAll();
        // With Shift the earlier selection is still there and is recorded, so that the marquee can
        // add to it; without Shift the record is empty.
        beginDrag();
        marquee = { p, p };
        dragMode = DragMode::marquee;
        return;
    }
    if (index >= 0 && ctrl)
    {
        // dragMode stays none, so moving on after a Ctrl click drags nothing.
        setSelected (index, ! isSelected (index));
        return;
    }
    if (tool == 3)
    {
        dragMode = DragMode::slice;
        return;
    }
    if (tool == 4)
    {
        // With nothing selected the stretch takes in all notes. autoSelected makes mouseUp clear
        // that selection again.
        if (getSelectedIndices().empty())
        {
            selectAllNotes (true);
            autoSelected = true;
        }
        beginDrag();
        dragMode = DragMode::stretch;
        return;
    }
    if (tool == 5)
    {
        dragMode = DragMode::mutePaint;
        // A press on empty space prepares to mute the notes crossed. A press on a note flips it,
        // and the new state is then painted on the others.
        if (index < 0)
            muteValue = true;
        else
        {
            auto n = notes[(size_t) index];
            n.muted = ! n.muted;
            muteValue = n.muted;
            putNote (index, n);
            changed = true;
        }
        return;
    }

    if (index < 0)   // Draw or Paint on empty space
    {
        deselectAll();
        auto n = makeNote (yToPitch (p.y), std::max (0.0, snapBeatDown (xToBeat (p.x))));
        const auto& model = session.getModel();
        // With a scale set and Alt held, a tone outside the scale goes up a semitone: 61 becomes
        // 62.
        if (model.scaleType > 0 && altHeld && ! NoteEdits::isNoteInScale (n.note, model.scaleRoot, model.scaleType))
            n.note = n.note < 127 ? n.note + 1 : n.note - 1;   // row 127 has no tone above it
        appendNote (n, true);
        addAnimation (0, n);
        changed = true;
        // Where Paint puts its next note: past this one and at least one snap step on. A note at
        // 1.0 with length 0.5 and snap 0.25 gives 1.5.
        nextPaintBeat = n.start + std::max (getSnapLength(), getNewNoteLength());
        if (hearNotes)
            hearNote (n.note, n.velocity);
        if (tool == 2)
            dragMode = DragMode::paint;
        else
        {
            // Relies on appendNote putting the note at the back. Draw then carries on as a move of
            // the new note, so it can be placed while the button is held.
            grabbedIndex = (int) getNotes().size() - 1;
            beginDrag();
            dragMode = DragMode::move;
        }
        return;
    }

    // Point, Draw or Paint on a note
    if ((tool == 1 || tool == 2) && ! onEdge)
    {
        // Picking up a note makes it the model for the next ones, though never its mute. A press
        // on the edge is a resize and leaves the template alone.
        templateNote = notes[(size_t) index];
        templateNote.muted = false;
        lastLength = templateNote.length;
    }
    // A note already selected keeps the whole group, so the group can be dragged by any of its
    // notes. mouseUp narrows it to one if no drag followed.
    if (! isSelected (index))
    {
        if (! e.mods.isShiftDown())
            deselectAll();
        setSelected (index, true);
    }
    // Shift drags copies: the originals stay put and lose the selection, and the copies at the
    // back of the list take it over. index moves to the copy of the grabbed note, so the drag
    // follows that one.
    if (e.mods.isShiftDown() && ! onEdge)
    {
        const auto grabbed = notes[(size_t) index];
        const auto selected = getSelectedIndices();
        int copyOfGrabbed = -1;
        for (auto i : selected)
        {
            // Copied by value, since appending may move the list's storage. Indices already
            // collected stay right because new notes only go to the end.
            const auto copy = getNotes()[(size_t) i];
            setSelected (i, false);
            appendNote (copy, true);
            if (i == index)
                copyOfGrabbed = (int) getNotes().size() - 1;
        }
        changed = true;
        index = copyOfGrabbed >= 0 ? copyOfGrabbed : index;
        juce::ignoreUnused (grabbed);
    }
    if (hearNotes)
        hearNote (getNotes()[(size_t) index].note, getNotes()[(size_t) index].velocity);
    grabbedIndex = index;
    beginDrag();
    dragMode = onEdge ? DragMode::resize : DragMode::move;
}

//==============================================================================
void PianoRoll::mouseDrag (const juce::MouseEvent& e)
{
    altHeld = e.mods.isAltDown();
    mousePos = e.getPosition();
    const auto p = mousePos;

    switch (dragMode)
    {
        case DragMode::laneResize:
            // Dragging up enlarges the lane: from height 120, a drag 40 pixels up gives 160. The
            // inner max keeps the upper limit from falling below 60 in a low window.
            laneHeight = juce::jlimit (60, std::max (getHeight() - 220, 60), laneHeightAtDown + (mouseDownPos.y - p.y));
            resized();
            break;
        case DragMode::rulerSeek:
            rulerMove (p.x);
            break;
        case DragMode::rulerScroll:
            // The grid follows the hand: at 40 pixels per beat, dragging 80 pixels right shows the
            // view two beats earlier, but never before beat 0.
            scrollBeat = std::max (0.0, scrollAtDown - (p.x - mouseDownPos.x) / pixelsPerBeat);
            updateScrollBars();
            break;
        case DragMode::keyboardPlay:
        {
            const auto pitch = yToPitch (p.y);
            // Acts only when the pointer reaches another key, so small movements don't strike the
            // same key again. The old key is sent velocity 0 first.
            if (pitch != heardPitch)
            {
                if (heardPitch >= 0)
                    preview (heardPitch, 0);
                heardPitch = pitch;
                preview (pitch, 100);
                repaint (0, gridTop, keyboardWidth, getGridHeight());
            }
            break;
        }
        case DragMode::stickEdit: case DragMode::stickLine: case DragMode::laneDraw:
        case DragMode::laneLine: case DragMode::laneErase:
            laneDrag (e);
            break;
        case DragMode::none:
            break;
        default:
            noteAreaDrag (e);
            break;
    }
    repaint();
}

void PianoRoll::noteAreaDrag (const juce::MouseEvent& e)
{
    if (! notesAccess.hasChannel (channel))
        return;
    const auto& notes = getNotes();
    const auto p = e.getPosition();
    const auto beat = xToBeat (p.x);

    switch (dragMode)
    {
        case DragMode::erase:
        {
            const auto index = hitTestNote (p).first;
            if (index >= 0)
            {
                removeNote (index);
                changed = true;
            }
            break;
        }
        case DragMode::mutePaint:
        {
            const auto index = hitTestNote (p).first;
            // Only notes in the other state are touched, so resting on a note doesn't make it
            // flicker and crossing finished notes isn't a change.
            if (index >= 0 && notes[(size_t) index].muted != muteValue)
            {
                auto n = notes[(size_t) index];
                n.muted = muteValue;
                putNote (index, n);
                changed = true;
            }
            break;
        }
        case DragMode::marquee:
        {
            const auto area = getNoteArea().withRight (getWidth() - rightMargin);
            marquee = juce::Rectangle<int> (mouseDownPos, p).getIntersection (area);
            // The selection is rebuilt at each move from the recorded one plus the notes in the
            // box, so notes drop out again when the box shrinks.
            deselectAll();
            for (auto& [i, n] : dragStartNotes)
                setSelected (i, true);
            const auto box = marquee.toFloat();
            for (int i = 0; i < (int) notes.size(); ++i)
                if (! box.isEmpty() && box.intersects (getNoteBounds (notes[(size_t) i])))
                    setSelected (i, true);
            break;
        }
        case DragMode::paint:
        {
            const auto step = getSnapLength() <= 0.0 ? getNewNoteLength() : std::max (getSnapLength(), getNewNoteLength());
            // A step of zero would never bring nextPaintBeat past the pointer, and the loop below
            // wouldn't end.
            if (step <= 0.0)
                break;
            // Fills in all steps since the last event, so a fast drag leaves no holes: with
            // nextPaintBeat 1.5, step 0.5 and the pointer at 2.6, notes go to 1.5, 2.0 and 2.5.
            // Dragging back to the left adds none.
            while (beat >= nextPaintBeat)
            {
                const auto n = makeNote (yToPitch (p.y), nextPaintBeat);
                appendNote (n, false);
                addAnimation (0, n);
                if (hearNotes)
                    hearNote (n.note, n.velocity);
                nextPaintBeat += step;
                changed = true;
            }
            break;
        }
        case DragMode::stretch:
        {
            std::vector<Note> saved;
            for (auto& [i, n] : dragStartNotes)
                saved.push_back (n);
            if (saved.empty())
                break;
            auto first = saved.front().start, last = first;
            for (auto& n : saved)
            {
                first = std::min (first, n.start);
                last = std::max (last, n.start + n.length);
            }
            // A selection without extent has no length to scale.
            if (first >= last)
                break;
            // The end of the selection moves as far as the pointer has: with an end at 4, a press
            // at 3.5 and the pointer at 5.5, the target is 6.
            auto target = beat - grabBeat + last;
            if (! altHeld)
                target = snapBeat (target);
            const auto factor = NoteEdits::stretchFactor (saved, target);
            // Always given the recorded notes, so the factor applies to their original lengths and
            // doesn't multiply with each mouse event.
            notesAccess.stretchNotes (channel, dragStartNotes, factor);
            readout = "x " + juce::String (factor, 2);
            changed = true;
            break;
        }
        case DragMode::move:
        {
            const Note* grabbed = nullptr;
            for (auto& [i, n] : dragStartNotes)
                if (i == grabbedIndex)
                    grabbed = &n;
            if (grabbed == nullptr)
                break;
            // The grabbed note's start is what snaps; the other notes move by the same distance
            // and may stay off the grid.
            auto d = snapBeat (beat - grabBeat + grabbed->start) - grabbed->start;
            auto pitchDelta = yToPitch (p.y) - grabPitch;
            for (auto& [i, n] : dragStartNotes)
            {
                // Each note tightens the common limit, so the group stops as a whole and keeps its
                // shape: for notes 120 and 125, a move of +5 becomes +2. In the same way, starts
                // 0.5 and 2.0 can go back by 0.5 at most.
                pitchDelta = juce::jlimit (-n.note, 127 - n.note, pitchDelta);
                d = std::max (d, -n.start);
            }
            // Read before setNotes, so that the note is heard only when its pitch differs from the
            // one at the last event, not at every mouse move.
            const auto pitchBefore = juce::isPositiveAndBelow (grabbedIndex, (int) notes.size()) ? notes[(size_t) grabbedIndex].note : -1;
            // A drag brought back to where it began changes nothing and leaves no step.
            changed = changedAtDown;
            std::vector<std::pair<int, Note>> moved;
            for (auto& [i, n] : dragStartNotes)
            {
                if (! juce::isPositiveAndBelow (i, (int) notes.size()))
                    continue;
                auto target = n;
                target.start = n.start + d;
                target.note = n.note + pitchDelta;
                if (! (target == n))
                    changed = true;
                moved.emplace_back (i, target);
            }
            // Written even when nothing differs from the start, since the notes may have to return
            // from where the last event put them.
            notesAccess.setNotes (channel, moved);
            if (hearNotes && grabbed->note + pitchDelta != pitchBefore)
                hearNote (grabbed->note + pitchDelta, grabbed->velocity);
            readout = beatText (grabbed->start + d) + "  \xc2\xb7  " + noteName (grabbed->note + pitchDelta);
            break;
        }
        case DragMode::resize:
        {
            const Note* grabbed = nullptr;
            for (auto& [i, n] : dragStartNotes)
                if (i == grabbedIndex)
                    grabbed = &n;
            if (grabbed == nullptr)
                break;
            // The shortest length is one snap step, or 1/32 beat with snapping off or Alt held.
            const auto shortest = getSnapLength() > 0.0 && ! altHeld ? getSnapLength() : 1.0 / 32.0;
            const auto newEnd = snapBeat (grabbed->start + grabbed->length + (beat - grabBeat));
            // The end of the grabbed note is what snaps, while its start stays fixed.
            const auto length = std::max (newEnd - grabbed->start, shortest);
            std::vector<std::pair<int, Note>> resized;
            for (auto& [i, n] : dragStartNotes)
                if (juce::isPositiveAndBelow (i, (int) notes.size()))
                {
                    auto target = notes[(size_t) i];
                    // Every note changes by the same amount, not in proportion. If the grabbed
                    // note goes from 1.0 to 0.5 with a snap of 0.25, a note of 2.0 becomes 1.5 and
                    // one of 0.25 stops at the shortest, 0.25.
                    target.length = std::max (n.length + (length - grabbed->length), shortest);
                    resized.emplace_back (i, target);
                }
            notesAccess.setNotes (channel, resized);
            changed = true;
            readout = "Len " + lengthText (length);
            break;
        }
        default:
            break;
    }
}

// Finishes the gesture in a fixed order: the work left for the release, then endEdit, then the
// reset of the drag state, which the earlier steps still read.
void PianoRoll::mouseUp (const juce::MouseEvent& e)
{
    altHeld = e.mods.isAltDown();
    mousePos = e.getPosition();
    if (dragMode != DragMode::none)
        stopHearing();

    const auto mode = dragMode;
    if (mode == DragMode::move || mode == DragMode::resize)
    {
        const auto& notes = getNotes();
        // A plain click on one note of a group selects just that note. This waits for the release,
        // since at the press it could still become a drag of the group. A note just drawn has set
        // changed and skips this.
        if (! changed && mode == DragMode::move && ! shiftAtDown && e.getPosition() == mouseDownPos
            && juce::isPositiveAndBelow (grabbedIndex, (int) notes.size()))
        {
            deselectAll();
            setSelected (grabbedIndex, true);
        }
        if (mode == DragMode::move && juce::isPositiveAndBelow (grabbedIndex, (int) notes.size()))
        {
            // The moved or clicked note also sets the length and template for the next new note; a
            // resize doesn't.
            lastLength = notes[(size_t) grabbedIndex].length;
            if (tool == 1 || tool == 2)
            {
                templateNote = notes[(size_t) grabbedIndex];
                templateNote.muted = false;
            }
        }
    }
    else if (mode == DragMode::slice)
    {
        if (notesAccess.hasChannel (channel))
        {
            // The cut is made only here: across the pitches from press to release, at the beat of
            // the release. The beat of the press isn't used.
            const auto added = notesAccess.sliceNotes (channel, yToPitch (mouseDownPos.y), yToPitch (mousePos.y),
                                                       snapBeat (xToBeat (mousePos.x)));
            // Slicing changes the number of notes, so the flags must be matched to it again.
            syncSelection();
            changed = changed || ! added.empty();
        }
    }
    else if (mode == DragMode::stickLine || mode == DragMode::laneLine || mode == DragMode::laneErase)
    {
        laneUp (e);
    }

    // Only gestures begun after beginEdit have an edit to close. With no gesture at all, editOpen
    // decides, as after a Ctrl click.
    if (mode != DragMode::none && mode != DragMode::laneResize && mode != DragMode::keyboardPlay
        && mode != DragMode::rulerSeek && mode != DragMode::rulerScroll)
        endEdit();
    else if (mode == DragMode::none && editOpen)
        endEdit();

    if (autoSelected)
        deselectAll();
    autoSelected = false;
    dragMode = DragMode::none;
    grabbedIndex = -1;
    dragStartNotes.clear();
    marquee = {};
    readout = {};
    repaint();
}

void PianoRoll::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! getNoteArea().contains (e.getPosition()))
        return;
    const auto index = hitTestNote (e.getPosition()).first;
    if (index < 0)
        return;
    const auto& notes = getNotes();
    const auto pitch = notes[(size_t) index].note;
    // Goes through every note and sets or clears it, so the earlier selection is replaced by all
    // notes of this pitch, visible or not.
    for (int i = 0; i < (int) notes.size(); ++i)
        setSelected (i, notes[(size_t) i].note == pitch);
    repaint();
}

//==============================================================================
void PianoRoll::mouseMove (const juce::MouseEvent& e)
{
    altHeld = e.mods.isAltDown();
    const auto old = mousePos;
    mousePos = e.getPosition();
    readout = {};
    const auto p = mousePos;
    const auto g = getGridHeight();
    const auto laneTop = 106 + g;
    auto cursor = juce::MouseCursor (juce::MouseCursor::NormalCursor);

    // Tested in much the same order as the areas in mouseDown, so the cursor tells what a press
    // would do there.
    if (p.y >= gridTop + g && p.y < laneTop)
        cursor = juce::MouseCursor::UpDownResizeCursor;
    else if (getRulerBounds().contains (p))
        cursor = e.mods.isShiftDown() ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::PointingHandCursor;
    else if (p.y >= laneTop && p.x < keyboardWidth)
        cursor = juce::MouseCursor::PointingHandCursor;
    else if (getLaneBounds().contains (p))
    {
        if (laneIsController)
        {
            cursor = juce::MouseCursor::CrosshairCursor;
            readout = beatText (xToBeat (p.x)) + "  \xc2\xb7  " + laneValueText (yToLaneValue (p.y));
        }
    }
    else if (getNoteArea().contains (p))
    {
        const auto [index, onEdge] = hitTestNote (p);
        if (tool == 3)
            cursor = toolCursor (Theme::ToolCursor::slice, juce::MouseCursor::CrosshairCursor);
        else if (tool == 4)
            cursor = toolCursor (Theme::ToolCursor::stretch, juce::MouseCursor::LeftRightResizeCursor);
        else if (index >= 0)
            cursor = onEdge && tool != 5 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::DraggingHandCursor;
        else if (tool == 1)
            cursor = toolCursor (Theme::ToolCursor::draw, juce::MouseCursor::CrosshairCursor);
        else if (tool == 2)
            cursor = toolCursor (Theme::ToolCursor::paint, juce::MouseCursor::CrosshairCursor);
    }
    setMouseCursor (cursor);

    for (auto& r : regions)
        if (r.bounds.contains (old) != r.bounds.contains (p))
            repaint (r.bounds.expanded (90, 2));
    const auto lane = getLaneBounds();
    // The old position counts too, so that the lane is also repainted once after the pointer has
    // left it.
    if (lane.contains (p) || lane.contains (old) || readout.isNotEmpty())
        repaint (lane.withLeft (0));
}

void PianoRoll::mouseExit (const juce::MouseEvent&)
{
    // A position outside every area, so nothing is painted as if the pointer were still over it.
    mousePos = { -1, -1 };
    readout = {};
    repaint();
}

void PianoRoll::modifierKeysChanged (const juce::ModifierKeys& mods)
{
    // Alt and Shift act without a mouse move, so the flag, the picture and the ruler's cursor are
    // renewed here. During a drag the cursor is left alone.
    altHeld = mods.isAltDown();
    repaint();
    if (dragMode == DragMode::none && getRulerBounds().contains (mousePos))
        setMouseCursor (mods.isShiftDown() ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::PointingHandCursor);
}
