/*
 * Holds one constant list of actions and answers questions about it: the whole list, one row by
 * its id, a row's default keys as JUCE objects, and the ids of the tools by index. The table is
 * built inside rows(), and find() scans that same table, so a row pointer obtained from find()
 * refers to the shared list and not to a copy. defaultKeys() works from a row the caller already
 * has and turns its text into key presses. toolIds() keeps a second, separate list whose entries
 * must stay in step with the ids in the table.
 */
#include "ui/main/ActionTable.h"

namespace ActionTable
{
// The table is a local static, so it is built on the first call, whichever caller comes first, and
// does not depend on the order in which other static objects are initialised. C++ guarantees that
// this happens once. After that the vector is const and never grows, which is what lets callers
// keep references and row pointers for as long as the program runs normally.
const std::vector<Row>& rows()
{
    // Each row is filled by position: id, label, group, default key. All four are plain C strings,
    // so two swapped entries still compile and only show up as a wrong label or an id that find()
    // cannot match. Groups are not contiguous: the "Markers" rows sit between "ripple" and "copy",
    // both "Edit", so code that shows actions by group has to gather them by the group field and
    // not by neighbouring rows. An id may not be renamed freely, since stored bindings and find()
    // match its text exactly. Nothing here checks that ids or default keys are unique.
    static const std::vector<Row> table {
        // Transport
        { "play", "Play / Stop", "Transport", "spacebar" },
        { "stopHere", "Stop here (don't go back)", "Transport", "shift + spacebar" },
        { "stop", "Stop (twice: back to start, silence everything)", "Transport", "" },
        { "record", "Record", "Transport", "" },
        { "start", "Go to start", "Transport", "home" },
        { "end", "Go to end", "Transport", "end" },
        { "barBack", "Back one bar", "Transport", "" },
        { "barNext", "Forward one bar", "Transport", "" },
        { "loop", "Loop on / off", "Transport", "" },
        { "metronome", "Metronome on / off", "Transport", "" },
        { "preCount", "Pre-count on / off (a bar of metronome before recording)", "Transport", "" },
        { "mode", "Switch SEQ / TRACKS", "Transport", "L" },
        { "panic", "Stop all sound", "Transport", "" },
        { "playFromStart", "Play from the start", "Transport", "" },
        { "beatBack", "Back one beat", "Transport", "" },
        { "beatNext", "Forward one beat", "Transport", "" },
        { "secondBack", "Back one second", "Transport", "" },
        { "secondNext", "Forward one second", "Transport", "" },
        { "frameBack", "Back one video frame", "Transport", "" },
        { "frameNext", "Forward one video frame", "Transport", "" },
        { "cutBack", "Previous video cut (scene change)", "Transport", "" },
        { "cutNext", "Next video cut (scene change)", "Transport", "" },
        { "loopStart", "Go to the loop start", "Transport", "" },
        { "loopEnd", "Go to the loop end", "Transport", "" },
        { "clearLoop", "Clear the loop range", "Transport", "" },
        { "tempoUp", "Tempo +1 BPM", "Transport", "" },
        { "tempoDown", "Tempo -1 BPM", "Transport", "" },
        { "tapTempo", "Tap tempo (from the 4th tap the tempo follows)", "Transport", "" },
        { "tapTempoWindow", "Tap tempo...", "Transport", "" },
        { "seqMode", "SEQ mode (loop the Sequence)", "Transport", "" },
        { "tracksMode", "TRACKS mode (the song)", "Transport", "" },
        { "recAudio", "Record audio on / off", "Transport", "" },
        { "recMidi", "Record MIDI on / off", "Transport", "" },
        { "recAutomation", "Record automation on / off", "Transport", "" },

        // File
        { "new", "New project", "File", "ctrl + N" },
        { "open", "Open project...", "File", "ctrl + O" },
        { "save", "Save", "File", "ctrl + S" },
        { "saveAs", "Save as...", "File", "ctrl + shift + S" },
        { "saveTemplate", "Save as template...", "File", "" },
        { "templatesFolder", "Open the templates folder", "File", "" },
        { "render", "Render...", "File", "ctrl + R" },
        { "importTimeline", "Import EDL / AAF / OMF...", "File", "" },
        { "importReaper", "Import REAPER project (.rpp)...", "File", "" },
        { "importMidi", "Import MIDI file into the Piano roll...", "File", "" },
        { "importAudio", "Import audio file... (at the playhead)", "File", "" },
        { "quit", "Quit", "File", "" },

        // Edit
        { "undo", "Undo", "Edit", "ctrl + Z" },
        { "redo", "Redo", "Edit", "ctrl + Y" },
        { "addTrack", "Add a Track (under the selected one)", "Edit", "" },
        { "rename", "Rename the selected channel", "Edit", "F2" },
        { "moveChannelUp", "Move the selected channel up (Sequencer; its MIDI controls go with it)", "Edit", "alt + cursor up" },
        { "moveChannelDown", "Move the selected channel down (Sequencer; its MIDI controls go with it)", "Edit", "alt + cursor down" },
        { "nextChannel", "Select next channel", "Edit", "" },
        { "prevChannel", "Select previous channel", "Edit", "" },
        { "deleteSelected", "Delete selected (Tracks)", "Edit", "" },
        { "selectAll", "Select everything on Tracks", "Edit", "ctrl + A" },
        { "deselect", "Select nothing", "Edit", "" },
        { "split", "Split at the playhead (selected, else all under it)", "Edit", "S" },
        { "duplicate", "Duplicate selected", "Edit", "ctrl + D" },
        { "muteSelected", "Mute / unmute selected", "Edit", "" },
        { "reverseSelected", "Reverse selected audio items", "Edit", "" },
        { "makeUnique", "Make unique (selected blocks and audio items)", "Edit", "" },
        { "consolidate", "Consolidate (render the selected audio items in place; several on a Track: glue)", "Edit", "" },
        { "ripple", "Ripple edit: Off / Single Track / All Tracks", "Edit", "" },

        // Markers
        { "addMarker", "Add a marker at the playhead", "Markers", "M" },
        { "addRegion", "Add a region (the loop, or 4 bars from the playhead)", "Markers", "" },
        { "nextMarker", "Go to the next marker", "Markers", "" },
        { "prevMarker", "Go to the previous marker", "Markers", "" },

        // Edit, continued
        { "copy", "Copy (selected; the playhead goes to the end of it)", "Edit", "ctrl + C" },
        { "cut", "Cut (selected)", "Edit", "ctrl + X" },
        { "paste", "Paste at the playhead", "Edit", "ctrl + V" },
        { "removeTrack", "Remove the selected item's Track", "Edit", "" },
        { "toolPoint", "Tool: Point", "Edit", "" },
        { "toolDraw", "Tool: Draw", "Edit", "" },
        { "toolPaint", "Tool: Paint", "Edit", "" },
        { "toolSlice", "Tool: Slice", "Edit", "" },
        { "toolSlide", "Tool: Slide", "Edit", "" },
        { "toolStretch", "Tool: Stretch (Tracks: audio items; Piano roll: notes)", "Edit", "" },
        { "toolMute", "Tool: Mute", "Edit", "" },
        { "snap", "Snap on / off", "Edit", "" },
        { "newSequence", "New Sequence", "Edit", "" },
        { "nextSequence", "Next Sequence", "Edit", "" },
        { "prevSequence", "Previous Sequence", "Edit", "" },
        { "addChannel", "Add a channel...", "Edit", "" },

        // Sequencer
        { "addSample", "Add sample...", "Sequencer", "" },
        { "addInstrument", "Add instrument... (the list of your instruments)", "Sequencer", "" },
        { "addMidiControl", "Add MIDI control (plays the selected instrument)", "Sequencer", "" },

        // Edit, continued
        { "channelOnOff", "Selected channel on / off", "Edit", "" },
        { "deleteChannel", "Delete the selected channel...", "Edit", "" },

        // Mixer
        { "addInsert", "Add a Mixer track", "Mixer", "" },
        { "listen", "Listen: fold-down / speakers", "Mixer", "" },

        // View
        { "mixer", "Mixer", "View", "F9" },
        { "video", "Video", "View", "F8" },
        { "mediaExplorer", "Media Explorer (open / close)", "View", "ctrl + alt + X" },
        { "browser", "Browser", "View", "F5" },
        { "sequencer", "Sequencer", "View", "F6" },
        { "pianoroll", "Piano roll (selected channel)", "View", "F7" },
        { "channel", "Channel settings (selected channel)", "View", "" },
        { "settings", "Settings", "View", "" },
        { "help", "Help: the user guide (on the website)", "View", "F1" },
        { "plugins", "Plugin list / scan", "View", "" },
        { "audioItem", "Audio item window (selected item)", "View", "" },
        { "routing", "Routing (the selected item's Track)", "View", "" },
        { "zoomIn", "Zoom in (Tracks)", "View", "ctrl + =" },
        { "zoomOut", "Zoom out (Tracks)", "View", "ctrl + -" },
        { "zoomFit", "Zoom to the whole project", "View", "" },
        { "followPlayhead", "Scroll to the playhead", "View", "" },
        { "floatTracks", "Tracks in their own window / back", "View", "" },
    };
    // Handed out by reference: a caller that copies the vector gets rows at other addresses, which
    // will not compare equal to pointers from find().
    return table;
}

// Looks the id up by a linear scan from the top, so with a duplicated id the first row would win
// and the later one could not be reached. The comparison is on the whole text and respects case:
// "loop" finds the loop switch and not "loopStart", and "Loop" finds nothing.
const Row* find (const juce::String& id)
{
    // The reference in the loop matters: the address returned below must be that of the element in
    // the static table. A by-value loop variable would be gone once the function returns.
    for (const auto& row : rows())
        if (id == row.id)
            return &row;
    // An unknown id is an ordinary result, for example one read from stored data that no row has,
    // so callers must test for null before using the row.
    return nullptr;
}

// Returns an array and not a single key so that "no default" is simply an empty array, which a
// caller can loop over without a special case.
juce::Array<juce::KeyPress> defaultKeys (const Row& row)
{
    // createFromDescription always returns a KeyPress, so without this test a row with "" would
    // yield an array of one key instead of an empty one.
    if (juce::String (row.defaultKey).isEmpty())
        return {};
    // The text is parsed on each call; "ctrl + shift + S" becomes one KeyPress with the S key and
    // both modifiers, which is distinct from "ctrl + S" and from the plain "S" that splits.
    return { juce::KeyPress::createFromDescription (row.defaultKey) };
}

// The position in this list is the tool's index, so reordering it changes which tool an index
// means: index 3 is "toolSlice" and index 5 is "toolStretch".
const juce::StringArray& toolIds()
{
    // Every entry is also the id of an "Edit" row in the table. The compiler does not tie the two
    // together, so a renamed or added tool has to be changed in both places.
    static const juce::StringArray ids { "toolPoint", "toolDraw", "toolPaint", "toolSlice",
                                         "toolSlide", "toolStretch", "toolMute" };
    return ids;
}
} // namespace ActionTable
