// Standard MIDI files dropped on the piano roll, from the desktop or from a
// drag inside the program: the target bar shown while the file is over the
// view, the import through the Session, and the view brought to the notes
// it added. Message thread; the file is read during the drop.

#include "ui/editors/PianoRoll.h"

#include "session/Session.h"
#include "session/import/MidiImport.h"
#include "ui/kit/DraggedFile.h"

#include <cmath>

bool PianoRoll::isMidiFile (const juce::File& file)
{
    // Judged by the extension alone; the content isn't read until the import. An empty File, such
    // as a drag that carries no file, is refused.
    return file != juce::File() && file.hasFileExtension ("mid;midi;smf");
}

bool PianoRoll::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One MIDI file among several is enough to accept the drag. The path is tested first because a
    // juce::File should be built only from an absolute path.
    for (auto& f : files)
        if (juce::File::isAbsolutePath (f) && isMidiFile (juce::File (f)))
            return true;
    return false;
}

void PianoRoll::updateDropBeat (int x)
{
    const auto beat = xToSnappedBeat (x);
    // Moves within the same snapped beat cause no repaint, as the target bar would stay where it
    // is.
    if (beat != dropBeat)
    {
        dropBeat = beat;
        repaint();
    }
}

void PianoRoll::fileDragEnter (const juce::StringArray&, int x, int)   { updateDropBeat (x); }
void PianoRoll::fileDragMove (const juce::StringArray&, int x, int)    { updateDropBeat (x); }
// A dropBeat of -1 means that no drop target is shown.
void PianoRoll::fileDragExit (const juce::StringArray&)                { dropBeat = -1.0; repaint(); }

void PianoRoll::filesDropped (const juce::StringArray& files, int x, int)
{
    // Only the first MIDI file in the list is imported; the others are ignored.
    for (auto& f : files)
        if (juce::File::isAbsolutePath (f) && isMidiFile (juce::File (f)))
        {
            dropFile (juce::File (f), x);
            return;
        }
    dropBeat = -1.0;
    repaint();
}

bool PianoRoll::isInterestedInDragSource (const SourceDetails& details)
{
    return isMidiFile (DraggedFile::of (details));
}

void PianoRoll::itemDragEnter (const SourceDetails& details)   { updateDropBeat (details.localPosition.x); }
void PianoRoll::itemDragMove (const SourceDetails& details)    { updateDropBeat (details.localPosition.x); }
void PianoRoll::itemDragExit (const SourceDetails&)            { dropBeat = -1.0; repaint(); }

// The file is looked up again here, as the drop carries only the drag's details. If it no longer
// counts as a MIDI file, the target bar is still cleared.
void PianoRoll::itemDropped (const SourceDetails& details)
{
    const auto file = DraggedFile::of (details);
    if (isMidiFile (file))
        dropFile (file, details.localPosition.x);
    else
    {
        dropBeat = -1.0;
        repaint();
    }
}

void PianoRoll::dropFile (const juce::File& file, int x)
{
    // The target bar goes before the import starts, so it is cleared whether the import succeeds
    // or fails. The beat is worked out afresh from x and doesn't depend on dropBeat.
    dropBeat = -1.0;
    repaint();
    const auto error = importMidiFile (file, xToSnappedBeat (x));
    if (error.isNotEmpty() && onImportError)
        onImportError (error);
}

// Returns an empty string on success and otherwise the text that dropFile hands to onImportError.
// The new notes are recognised by their position: those at or beyond the old note count are taken
// as imported and become the selection.
juce::String PianoRoll::importMidiFile (const juce::File& file, double beat)
{
    if (! notesAccess.hasChannel (channel))
        return "No channel in the Piano roll";

    deselectAll();
    const auto before = (int) getNotes().size();
    const auto result = ::importMidiFile (session, file, channel, session.getModel().currentSequence, beat);
    if (result.error.isNotEmpty())
        return result.error;

    const auto& notes = getNotes();
    // The import added notes without going through the selection, so the flags must be brought to
    // the new length before setSelected is used.
    syncSelection();
    for (int i = before; i < (int) notes.size(); ++i)
        setSelected (i, true);

    if (result.notes > 0 && before < (int) notes.size())
    {
        const auto visible = ((double) getWidth() - 80.0) / pixelsPerBeat;
        const auto first = result.start;
        // The view scrolls only when the first imported note lies left of it or in its last fifth,
        // and then leaves a margin of a twentieth. With 20 beats visible from beat 0, a start at
        // 10 leaves the view alone, while a start at 30 scrolls to 29.
        if (first < scrollBeat || first > scrollBeat + 0.8 * visible)
            scrollBeat = std::max (0.0, first - 0.05 * visible);

        // Begun at the opposite ends of the range, so that the first note sets both.
        int hi = 0, lo = 127;
        for (int i = before; i < (int) notes.size(); ++i)
        {
            hi = std::max (hi, notes[(size_t) i].note);
            lo = std::min (lo, notes[(size_t) i].note);
        }
        const auto rows = getGridHeight() / rowHeight;
        // Puts the middle of the imported pitches halfway down the grid. With 40 rows and notes
        // from 60 to 72, the middle is 66 and topNote becomes 86. The lower limit of rows - 1,
        // here 39, keeps the bottom row from going below note 0; it is itself held to 127 so that
        // the limits never cross.
        topNote = juce::jlimit (std::min (rows < 2 ? 0 : rows - 1, 127), 127, (hi + lo) / 2 + std::max (rows, 1) / 2);
        updateScrollBars();
    }
    repaint();
    return {};
}
