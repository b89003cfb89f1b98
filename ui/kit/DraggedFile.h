#pragma once

// The file a drag inside the program carries, read the same way by every drop
// target (Tracks, the Sequencer, the piano roll, the audio-item window, the
// drum pads, the channel window). Two kinds of drag carry one:
//   - "tolva-browser" from a file tree (the Browser's): the tree's first
//     selected file, which the drag does not copy, so that it is read when
//     the drag lands;
//   - "tolva-file:" and a full path (the media explorer, the pads' library).
// Anything else carries none. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace DraggedFile
{
/** The description the Browser's file tree gives its drags. */
inline constexpr const char* browserTree = "tolva-browser";
/** The start of a description that names its file. */
inline constexpr const char* filePrefix = "tolva-file:";

/** The file the drag carries, or no file (`juce::File()`). */
juce::File of (const juce::DragAndDropTarget::SourceDetails&);
/** The same from a description and the component the drag started from (may be null). */
juce::File of (const juce::var& description, juce::Component* source);

/** "tolva-file:" and the file's full path. */
juce::String describe (const juce::File&);
} // namespace DraggedFile
