// The piano roll's keyboard commands: undo and redo, the note clipboard,
// nudging and transposing, the tools' letters and the note operations of the
// Quantise and Scale menus. Each command that changes notes is one edit
// transaction and so one undo step, or none when nothing changed. Message thread.

#include "ui/editors/PianoRoll.h"

#include "session/Session.h"

#include <cmath>

namespace
{
/** The one note clipboard of the run, shared by every piano roll. */
std::vector<SessionRecords::Note>& noteClipboard()
{
    // Built on the first call and kept until the program ends. It holds copies of notes, so a cut
    // or deleted note can still be pasted, and a paste may go into another channel.
    static std::vector<SessionRecords::Note> notes;
    return notes;
}
} // namespace

// Returns true when the key was used; false lets JUCE offer it to the parent component. The tests
// run in order: delete and escape, arrows, Ctrl combinations, then plain letters, so an earlier
// group wins over a later one.
bool PianoRoll::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto ctrl = mods.isCommandDown();
    const auto code = key.getKeyCode();
    // A letter matches by its upper or lower case key code, or by the character typed, so the test
    // doesn't depend on the case in which the key arrives.
    auto is = [&] (char letter)
    {
        return code == letter || code == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) letter)
            || juce::CharacterFunctions::toUpperCase (key.getTextCharacter()) == (juce::juce_wchar) letter;
    };

    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        runEdit ([this] { deleteSelection(); });
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        // A gesture still running is called off first, so that it can't go on with notes whose
        // selection is cleared beneath it.
        if (dragMode != DragMode::none)
            cancelGesture();
        selectAllNotes (false);
        return true;
    }
    const auto arrows = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey
                     || code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;
    if (arrows)
    {
        // With nothing selected the arrows are left to the parent.
        if (getSelectedIndices().empty())
            return false;
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        {
            // Shift or Ctrl moves by an octave, otherwise by one semitone: Shift+Up on note 60
            // asks for 72.
            const auto step = mods.isShiftDown() || ctrl ? 12 : 1;
            runEdit ([this, step, up = code == juce::KeyPress::upKey] { moveSelection (0.0, up ? step : -step); });
        }
        else
        {
            // Left and right move by the grid that operationGrid derives from the snap length, or
            // by a whole bar with Shift. Ctrl makes no difference here.
            const auto grid = NoteEdits::operationGrid (getSnapLength());
            const auto beats = mods.isShiftDown() ? beatsPerBar() : grid;
            runEdit ([this, beats, right = code == juce::KeyPress::rightKey] { moveSelection (right ? beats : -beats, 0); });
        }
        return true;
    }

    // This block returns in every case, so a Ctrl combination never reaches the tool letters:
    // Ctrl+B duplicates, while B alone picks a tool.
    if (ctrl)
    {
        // The session's own result is passed on, so the key counts as used only when it reports
        // true.
        if (is ('Z'))
            return mods.isShiftDown() ? session.redo() : session.undo();
        if (is ('Y'))
            return session.redo();
        if (is ('A'))   { selectAllNotes (true); return true; }
        if (is ('C'))   { copySelection(); return true; }
        // Copy must come before delete, as it reads the selection that delete empties. Both run
        // inside one runEdit.
        if (is ('X'))   { runEdit ([this] { copySelection(); deleteSelection(); }); return true; }
        if (is ('V'))   { runEdit ([this] { pasteNotes(); }); return true; }
        if (is ('B') || is ('D')) { runEdit ([this] { duplicateSelection(); }); return true; }
        if (is ('Q'))   { applyNoteOperation (2); return true; }
        if (is ('L'))   { applyNoteOperation (4); return true; }
        if (is ('H'))   { applyNoteOperation (5); return true; }
        return false;
    }

    // The position in this table is the number given to setTool and later compared with tool in
    // the mouse code: E is 0, P is 1, up to T, which is 5.
    const char tools[] = { 'E', 'P', 'B', 'C', 'S', 'T' };
    for (int i = 0; i < 6; ++i)
        if (is (tools[i]))
        {
            setTool (i);
            return true;
        }
    if (is ('Q'))
    {
        // Without a snap length there is no grid to work with, so Q does nothing, yet the key
        // still counts as used.
        if (getSnapLength() > 0.0)
            applyNoteOperation (1);
        return true;
    }
    return false;
}

//==============================================================================
void PianoRoll::copySelection()
{
    // The old contents go even when nothing is selected, so copying an empty selection empties the
    // clipboard.
    auto& clipboard = noteClipboard();
    clipboard.clear();
    const auto& notes = getNotes();
    for (auto i : getSelectedIndices())
        clipboard.push_back (notes[(size_t) i]);
}

// Collects the selected indices in ascending order, removes them in one call and then replaces the
// selection flags. It opens no edit itself; keyPressed calls it through runEdit.
void PianoRoll::deleteSelection()
{
    if (! notesAccess.hasChannel (channel))
        return;
    // The loop below indexes selection by note, so the flags must first match the number of notes.
    syncSelection();
    const auto& notes = getNotes();
    std::vector<int> removed;
    // Holds one zero for each note that stays. With five notes and two of them removed it ends as
    // three zeros, which keeps the flags in step with the shorter note list.
    std::vector<char> keptSelection;
    int animated = 0;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        if (selection[i] == 0)
            keptSelection.push_back (0);
        else
        {
            removed.push_back ((int) i);
            // At most 128 notes get an animation, however many are removed.
            if (animated++ < 128)
                addAnimation (3, notes[i]);
        }
    }
    // Set only when a note was found, so deleting with an empty selection doesn't mark the edit as
    // changed.
    if (! removed.empty())
        changed = true;
    notesAccess.removeNotes (channel, removed);
    selection = std::move (keptSelection);
}

void PianoRoll::pasteNotes()
{
    const auto& clipboard = noteClipboard();
    if (clipboard.empty() || ! notesAccess.hasChannel (channel))
        return;
    // The earliest start is searched for, since the clipboard follows the note list's order, which
    // need not be the order in time.
    auto first = clipboard.front().start;
    for (auto& n : clipboard)
        first = std::min (first, n.start);

    // Without a cursor position, marked by a negative cursorBeat, the notes return to the beats
    // they were copied from.
    auto target = first;
    if (cursorBeat >= 0.0)
    {
        target = cursorBeat;
        const auto grid = getSnapLength();
        // Rounds down to the grid line at or before the cursor: with a grid of 0.25, a cursor at
        // 1.3 gives 1.25. The 1e-9 keeps a cursor that sits on a line, but was computed a hair
        // below it, from falling to the line before. Alt leaves the cursor's beat as it is.
        if (grid > 0.0 && ! altHeld)
            target = std::floor (target / grid + 1e-9) * grid;
    }
    deselectAll();
    for (auto n : clipboard)
    {
        // The earliest note lands on target and the rest keep their distance: starts 2.0 and 2.5
        // pasted at 4.0 become 4.0 and 4.5.
        n.start = n.start - first + target;
        appendNote (n, true);
        addAnimation (1, n);
    }
    changed = true;
}

// Works without the clipboard, so a duplicate leaves what was copied earlier untouched. The copies
// end up selected, and a repeated command goes on from them.
void PianoRoll::duplicateSelection()
{
    const auto selected = getSelectedIndices();
    if (selected.empty() || ! notesAccess.hasChannel (channel))
        return;
    const auto shift = NoteEdits::duplicateShift (getNotes(), selected, beatsPerBar());
    // The notes are copied out before the first append, since appending changes the list that the
    // selected indices refer to.
    std::vector<Note> copies;
    for (auto i : selected)
        copies.push_back (getNotes()[(size_t) i]);
    deselectAll();
    for (auto n : copies)
    {
        n.start += shift;
        appendNote (n, true);
        addAnimation (1, n);
    }
    changed = true;
}

void PianoRoll::moveSelection (double beats, int semitones)
{
    // The move stands on the left of the or, so it runs even when changed is already true, and a
    // move without effect doesn't clear an earlier change.
    if (notesAccess.hasChannel (channel))
        changed = notesAccess.moveNotes (channel, getSelectedIndices(), beats, semitones) || changed;
}

// Opens and closes its own edit, unlike the selection commands above, which need a caller to wrap
// them. It acts on getOperationTargets rather than directly on the selection.
void PianoRoll::applyNoteOperation (int op)
{
    if (! notesAccess.hasChannel (channel))
        return;
    beginEdit();
    changed = notesAccess.applyOperation (channel, getOperationTargets(), op, getSnapLength(), humaniseRandom);
    endEdit();
    repaint();
}

void PianoRoll::fitToScale()
{
    // A scaleType of zero or less means that no scale is set, and the notes are left alone.
    if (! notesAccess.hasChannel (channel) || session.getModel().scaleType <= 0)
        return;
    beginEdit();
    // The count of notes altered becomes the changed flag, and it must be set before endEdit.
    changed = notesAccess.fitToScale (channel, getOperationTargets()) > 0;
    endEdit();
    repaint();
}
